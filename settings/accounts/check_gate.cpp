/*
 * Leads each check from `offer` through the queue to `due`, which starts it, and on to `ended`,
 * which settles what it took. An entry in m_held follows the ticket all the way and goes when the
 * check is refused or ends. Tokens and places are taken only in `due`, so a check that leaves the
 * queue unrun has nothing to give back. Refusals that arise outside `due` wait in m_busy for its
 * next call.
 */
#include "settings/accounts/check_gate.h"

#include <algorithm>
#include <utility>

#include "settings/accounts/source_group.h"

namespace pelrano {

// The members after m_clock copy it, so it must stay declared first; the parameter is already
// moved from by then.
CheckGate::CheckGate(Clock clock, LinkNetworks linkNetworks)
    : m_clock(std::move(clock)), m_rate(m_clock), m_pace(m_clock, std::move(linkNetworks)), m_bound(m_clock),
      m_devices(m_clock)
{
}

std::chrono::steady_clock::time_point CheckGate::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void CheckGate::setLimits(double sourcePerSecond, std::int32_t servicePerSecond, std::int32_t serviceAtOnce)
{
    m_rate.setPace(sourcePerSecond, sourcePerSecond);
    m_bound.setBound(servicePerSecond, serviceAtOnce);
}

// `known` is settled in `offer` and not changed later, so a check's start and finish name the same
// network to the bound.
const std::string& CheckGate::boundNetwork(const Held& held)
{
    // A device that passed at the account is served first and held to no network's share.
    static const std::string kNoNetwork;
    return held.known ? kNoNetwork : held.network;
}

CheckGate::Refusal CheckGate::offer(Ticket ticket, const Check& check)
{
    Held held;
    held.check = check;
    held.known = m_devices.admits(check.account, check.source, check.runId);
    // Only asks; the token is taken in `due`, when the turn comes.
    if (!held.known && !m_pace.mayTake(check.account, check.source))
        return Refusal::account;
    CheckQueue::Waiting waiting;
    waiting.ticket = ticket;
    waiting.network = checkSourceGroup(check.source);
    held.network = waiting.network;
    waiting.address = check.source;
    waiting.standing = held.known                            ? CheckQueue::Standing::known
                       : m_pace.failedAnywhere(check.source) ? CheckQueue::Standing::failed
                                                             : CheckQueue::Standing::fresh;
    waiting.since = now();
    std::optional<Ticket> pushedOut;
    if (!m_queue.add(waiting, pushedOut))
        return Refusal::waiting;
    // Entered only once the queue has taken the check, so a refused ticket leaves no trace here.
    m_held.emplace(ticket, std::move(held));
    if (pushedOut)
        release(*pushedOut, Refusal::waiting, nullptr);
    return Refusal::none;
}

// The ticket must have left the queue already: `due` looks up every waiting ticket with `at`,
// which throws when the entry is gone.
void CheckGate::release(Ticket ticket, Refusal why, Turns* turns)
{
    m_held.erase(ticket);
    if (turns != nullptr)
        turns->busy.emplace_back(ticket, why);
    else
        m_busy.emplace_back(ticket, why);
}

CheckGate::Turns CheckGate::due()
{
    Turns turns;
    turns.busy = std::exchange(m_busy, {});
    // Runs before turns are given, so a check that has waited too long is not started even if it
    // could be now.
    for (const Ticket ticket : m_queue.expire(now()))
        release(ticket, Refusal::waiting, &turns);
    // Takes nothing, as the queue may ask it about several checks before choosing one; a check
    // that cannot start yet is passed over and does not hold up the others.
    const auto startable = [this](const CheckQueue::Waiting& waiting) {
        const Held& held = m_held.at(waiting.ticket);
        if (!m_rate.ready(held.check.source))
            return false;
        return !held.check.service ||
               m_bound.canStart(waiting.standing == CheckQueue::Standing::failed, boundNetwork(held));
    };
    // Asked afresh after each start, since that start may have used up what the next check needs.
    // Once the bound is full, service checks stay queued while others can still go.
    while (const auto next = m_queue.next(startable)) {
        Held& held = m_held.at(next->ticket);
        if (!held.known && !m_pace.take(held.check.account, held.check.source)) {
            release(next->ticket, Refusal::account, &turns);
            continue;
        }
        // A source table full of busy sources has no place for a new one: as the queue's.
        if (!m_rate.take(held.check.source)) {
            // Must come before `release`, which erases the entry that `held` refers to.
            if (!held.known)
                m_pace.untake(held.check.account, held.check.source);
            release(next->ticket, Refusal::waiting, &turns);
            continue;
        }
        if (held.check.service)
            static_cast<void>(
                m_bound.start(next->standing == CheckQueue::Standing::failed, boundNetwork(held)));
        held.started = true;
        turns.start.push_back(next->ticket);
    }
    return turns;
}

void CheckGate::ended(Ticket ticket, Outcome outcome)
{
    // A ticket that is unknown, still waiting or already ended changes nothing, so no token or
    // place is given back twice.
    const auto found = m_held.find(ticket);
    if (found == m_held.end() || !found->second.started)
        return;
    // Both are taken out of the entry before it is erased, since `boundNetwork` may return a
    // reference into it.
    const Check check = std::move(found->second.check);
    const std::string network = boundNetwork(found->second);
    // A known device's check took nothing of the account's bucket.
    const bool taken = !found->second.known;
    m_held.erase(found);
    // The place is freed whatever the outcome, even when the check did not run.
    if (check.service)
        m_bound.finish(network);
    switch (outcome) {
    case Outcome::accepted:
        m_pace.accepted(check.account, check.source, taken);
        m_devices.passed(check.account, check.source, check.runId);
        break;
    case Outcome::refused:
        m_pace.failed(check.account, check.source, taken);
        m_devices.failed(check.account, check.source, check.runId);
        break;
    case Outcome::notRun:
        if (taken)
            m_pace.untake(check.account, check.source);
        break;
    }
}

std::optional<std::chrono::milliseconds> CheckGate::nextWake() const
{
    const auto expiry = m_queue.nextExpiry();
    if (!expiry)
        return std::nullopt;
    // Rounded up so that the caller does not wake just before the expiry: 0.4 ms left gives 1 ms,
    // not 0.
    const auto untilExpiry = std::chrono::ceil<std::chrono::milliseconds>(*expiry - now());
    // An expiry already past gives 0, and one 250 ms away gives 100 ms, as a pace may let a check
    // start sooner.
    return std::clamp(untilExpiry, std::chrono::milliseconds(0), kWakeStep);
}

} // namespace pelrano
