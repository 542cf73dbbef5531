#include "settings/accounts/check_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pelrano {

namespace {

// A network name no source has: a newcomer that holds nothing anywhere.
const std::string kNobody(1, '\0');

} // namespace

CheckQueue::CheckQueue(std::size_t networkShare) : m_networkShare(static_cast<std::int64_t>(networkShare))
{
}

std::optional<std::size_t> CheckQueue::yielderFor(const Waiting& check) const
{
    const bool full = m_waiting.size() >= kMostWaiting;
    // Room is made among the checks of the worst standing present when the queue is full, else
    // among the newcomer's own standing (for its network's share).
    Standing worst = check.standing;
    if (full) {
        for (const Waiting& waiting : m_waiting)
            worst = std::max(worst, waiting.standing);
    }
    const FairShares& shares = m_shares[static_cast<std::size_t>(worst)];
    // A newcomer of a better standing takes from the heaviest holder whatever it holds.
    const FairShares::Yielding yielding =
        worst > check.standing
            ? shares.yielding(kNobody, kNobody, 0, m_networkShare, true, false)
            : shares.yielding(check.network, check.address, 1, m_networkShare, full, false);
    // Checks do not move while they wait: of the yielding networks' checks the one of the
    // address holding most goes, of equals the newest.
    LeastMoving<std::size_t, std::size_t> least;
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        const Waiting& waiting = m_waiting[i];
        if (waiting.standing != worst || std::find(yielding.networks.begin(), yielding.networks.end(),
                                                   waiting.network) == yielding.networks.end())
            continue;
        const std::int64_t held = shares.heldByAddress(waiting.network, waiting.address);
        if (held > yielding.addressAbove)
            least.offer(i, 0, held, i);
    }
    return least.chosen();
}

bool CheckQueue::add(const Waiting& check, std::optional<Ticket>& pushedOut)
{
    pushedOut.reset();
    const bool full = m_waiting.size() >= kMostWaiting;
    const FairShares& own = m_shares[static_cast<std::size_t>(check.standing)];
    if (full || own.heldByNetwork(check.network) >= m_networkShare) {
        const auto yielder = yielderFor(check);
        // Past its network's share, with none of its own to give way, only an address that
        // holds nothing yet comes in while there is room: a new device of that network.
        if (!yielder && (full || own.heldByAddress(check.network, check.address) > 0))
            return false;
        if (yielder) {
            const Waiting taken = takeOut(*yielder);
            pushedOut = taken.ticket;
            if (taken.network != check.network)
                forgetIfIdle(taken.network);
        }
    }
    m_waiting.push_back(check);
    m_shares[static_cast<std::size_t>(check.standing)].add(check.network, check.address, 1);
    return true;
}

CheckQueue::Waiting CheckQueue::takeOut(std::size_t index)
{
    Waiting taken = std::move(m_waiting[index]);
    m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(index));
    m_shares[static_cast<std::size_t>(taken.standing)].remove(taken.network, taken.address, 1);
    return taken;
}

std::optional<CheckQueue::Waiting> CheckQueue::next(const std::function<bool(const Waiting&)>& startable)
{
    // Whether `a` has its turn before `b`, of the checks that may start.
    const auto before = [this](const Waiting& a, const Waiting& b) {
        if (a.standing != b.standing)
            return a.standing < b.standing;
        const std::uint64_t networkA = turnOf(m_networkTurn, a.network);
        const std::uint64_t networkB = turnOf(m_networkTurn, b.network);
        if (networkA != networkB)
            return networkA < networkB;
        return turnOf(m_addressTurn, a.address) < turnOf(m_addressTurn, b.address);
    };
    auto best = m_waiting.end();
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting) {
        if (best != m_waiting.end() && !before(*waiting, *best))
            continue;
        if (startable(*waiting))
            best = waiting;
    }
    if (best == m_waiting.end())
        return std::nullopt;
    Waiting taken = takeOut(static_cast<std::size_t>(best - m_waiting.begin()));
    rememberTurn(taken);
    forgetIfIdle(taken.network);
    return taken;
}

std::uint64_t CheckQueue::turnOf(const std::unordered_map<std::string, std::uint64_t>& turns,
                                 const std::string& name) const
{
    const auto found = turns.find(name);
    return found == turns.end() ? 0 : found->second;
}

void CheckQueue::rememberTurn(const Waiting& check)
{
    ++m_turns;
    m_networkTurn[check.network] = m_turns;
    const auto [at, added] = m_addressTurn.try_emplace(check.address, m_turns);
    if (!added) {
        m_addressByTurn.erase(at->second);
        at->second = m_turns;
    } else {
        m_networkAddresses[check.network].insert(check.address);
    }
    m_addressByTurn.emplace(m_turns, std::make_pair(check.address, check.network));
    if (m_addressTurn.size() <= kMostRemembered)
        return;
    // The address served longest ago counts as never served from now on, and so does its
    // network once none of its addresses is remembered and it has nothing waiting.
    const auto oldest = m_addressByTurn.begin();
    const std::string address = oldest->second.first;
    const std::string network = oldest->second.second;
    m_addressTurn.erase(address);
    m_addressByTurn.erase(oldest);
    const auto addresses = m_networkAddresses.find(network);
    if (addresses != m_networkAddresses.end()) {
        addresses->second.erase(address);
        if (addresses->second.empty())
            m_networkAddresses.erase(addresses);
    }
    forgetIfIdle(network);
}

bool CheckQueue::waits(const std::string& network) const
{
    return std::any_of(std::begin(m_shares), std::end(m_shares),
                       [&](const FairShares& shares) { return shares.heldByNetwork(network) > 0; });
}

void CheckQueue::forgetIfIdle(const std::string& network)
{
    if (!waits(network) && m_networkAddresses.find(network) == m_networkAddresses.end())
        m_networkTurn.erase(network);
}

std::vector<CheckQueue::Ticket> CheckQueue::expire(TimePoint at)
{
    std::vector<Ticket> expired;
    for (std::size_t i = m_waiting.size(); i-- > 0;) {
        if (at - m_waiting[i].since >= kLongestWait) {
            const Waiting taken = takeOut(i);
            expired.push_back(taken.ticket);
            forgetIfIdle(taken.network);
        }
    }
    std::reverse(expired.begin(), expired.end());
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
