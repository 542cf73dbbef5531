#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lists/fair_shares.h"

namespace pelrano {

// The checks that wait for their turn at the server's bound (ServiceBound) or at their source's
// pace (CheckRate), instead of being refused: at most kMostWaiting, each for at most kLongestWait.
// Turns go by standing first (a device that passed at the account, then a source that has not
// failed of late, then one that has), then to the network (checkSourceGroup) served longest ago,
// within it to the address served longest ago, then to that address's oldest check.
//
// One network holds at most its share of the places of one standing (the caller's; by default
// all of them, the full queue's rule below making room for the others): a newcomer of a network
// that holds it takes the place of a check of its own network's address holding at least two
// more than the newcomer's; with none, only an address that holds nothing comes in past the
// share while there is room (a new device of that network). When
// every place is taken, the checks of the worst standing present make room: for a newcomer of a
// better standing, the network holding most of them yields; for a newcomer of that same
// standing, the one rule of fair shares (FairShares::yielding) among them: the network holding
// most, while it holds at least two more than the newcomer's network, or within the newcomer's
// own network when that holds most, an address holding at least two more than the newcomer's. Checks do not
// move while they wait, so of the yielding networks the address holding most gives up its newest check
// (LeastMoving). Otherwise the newcomer is refused. So a flood holds places only while nobody else wants them
// and never more than its share, a new device of the flooding network itself takes one from the flood's
// heaviest address, and however many networks flood, the devices that passed get their turn first.
//
// Time linear in the checks waiting per call (at most kMostWaiting). Main thread.
class CheckQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Ticket = std::uint64_t;
    static constexpr std::size_t kMostWaiting = 64;
    static constexpr std::chrono::seconds kLongestWait{20};

    enum class Standing : std::uint8_t { known = 0, fresh = 1, failed = 2 };
    struct Waiting {
        Ticket ticket = 0;
        // The source's network (checkSourceGroup) and the source itself.
        std::string network;
        std::string address;
        Standing standing = Standing::fresh;
        TimePoint since;
    };

    // `networkShare`: what one network may hold of the places of one standing.
    explicit CheckQueue(std::size_t networkShare = kMostWaiting);

    // Puts the check in line. False when there is no room for it; `pushedOut` names the check
    // whose place it took (the caller answers that one as refused unrun).
    bool add(const Waiting& check, std::optional<Ticket>& pushedOut);
    // Takes out and returns the check whose turn it is among those `startable` lets start now.
    std::optional<Waiting> next(const std::function<bool(const Waiting&)>& startable);
    // Takes out the checks that have waited kLongestWait at `at`.
    std::vector<Ticket> expire(TimePoint at);
    // When the check that waits longest has waited kLongestWait; none when nothing waits.
    std::optional<TimePoint> nextExpiry() const;
    bool empty() const { return m_waiting.empty(); }
    std::size_t size() const { return m_waiting.size(); }

private:
    // The check that gives its place to `check` in a full queue; none when nobody may.
    std::optional<std::size_t> yielderFor(const Waiting& check) const;
    // Takes the check at `index` out of line.
    Waiting takeOut(std::size_t index);
    // Forgets the turns of the networks and addresses that have nothing waiting.
    void forgetIdleTurns();

    std::int64_t m_networkShare;
    // In arrival order.
    std::vector<Waiting> m_waiting;
    // What the networks and addresses hold of the places, per standing.
    FairShares m_shares[3];
    // When each waiting network and each waiting address last had a turn (a count of turns).
    std::unordered_map<std::string, std::uint64_t> m_networkTurn;
    std::unordered_map<std::string, std::uint64_t> m_addressTurn;
    std::uint64_t m_turns = 0;
};

} // namespace pelrano
