#include "settings/accounts/check_queue.h"

#include <algorithm>

namespace pelrano {

std::size_t CheckQueue::heldBy(const std::string& group) const
{
    return static_cast<std::size_t>(std::count_if(m_waiting.begin(), m_waiting.end(),
                                                  [&](const Waiting& w) { return w.group == group; }));
}

std::size_t CheckQueue::mostHeld(Standing standing, std::string& group) const
{
    std::unordered_map<std::string, std::size_t> counts;
    std::size_t most = 0;
    for (const Waiting& waiting : m_waiting) {
        if (waiting.standing != standing)
            continue;
        const std::size_t count = ++counts[waiting.group];
        if (count > most) {
            most = count;
            group = waiting.group;
        }
    }
    return most;
}

bool CheckQueue::add(const Waiting& check, std::optional<Ticket>& pushedOut)
{
    pushedOut.reset();
    if (m_waiting.size() >= kMostWaiting) {
        Standing worst = Standing::known;
        for (const Waiting& waiting : m_waiting)
            worst = std::max(worst, waiting.standing);
        std::string group;
        const std::size_t most = mostHeld(worst, group);
        const bool worse = worst > check.standing;
        if (!worse && (worst < check.standing || most < heldBy(check.group) + 2))
            return false;
        // The group's newest check of that standing gives its place up.
        for (auto waiting = m_waiting.rbegin(); waiting != m_waiting.rend(); ++waiting) {
            if (waiting->group == group && waiting->standing == worst) {
                pushedOut = waiting->ticket;
                m_waiting.erase(std::next(waiting).base());
                break;
            }
        }
        if (heldBy(group) == 0)
            m_lastTurn.erase(group);
    }
    m_lastTurn.try_emplace(check.group, 0);
    m_waiting.push_back(check);
    return true;
}

std::optional<CheckQueue::Waiting> CheckQueue::next(const std::function<bool(const Waiting&)>& startable)
{
    auto best = m_waiting.end();
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting) {
        if (best != m_waiting.end()) {
            if (waiting->standing > best->standing)
                continue;
            if (waiting->standing == best->standing && m_lastTurn[waiting->group] >= m_lastTurn[best->group])
                continue;
        }
        if (startable(*waiting))
            best = waiting;
    }
    if (best == m_waiting.end())
        return std::nullopt;
    Waiting taken = *best;
    m_waiting.erase(best);
    m_lastTurn[taken.group] = ++m_turns;
    if (heldBy(taken.group) == 0)
        m_lastTurn.erase(taken.group);
    return taken;
}

std::vector<CheckQueue::Ticket> CheckQueue::expire(TimePoint at)
{
    std::vector<Ticket> expired;
    std::erase_if(m_waiting, [&](const Waiting& waiting) {
        if (at - waiting.since < kLongestWait)
            return false;
        expired.push_back(waiting.ticket);
        return true;
    });
    std::erase_if(m_lastTurn, [&](const auto& item) { return heldBy(item.first) == 0; });
    return expired;
}

std::optional<CheckQueue::TimePoint> CheckQueue::nextExpiry() const
{
    if (m_waiting.empty())
        return std::nullopt;
    TimePoint first = m_waiting.front().since;
    for (const Waiting& waiting : m_waiting)
        first = std::min(first, waiting.since);
    return first + kLongestWait;
}

} // namespace pelrano
