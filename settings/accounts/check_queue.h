#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/lists/fair_shares.h"

namespace pelrano {

// The checks that wait for their turn at the server's bound (ServiceBound) or at their source's
// pace (CheckRate), instead of being refused: at most kMostWaiting, each for at most kLongestWait.
// Turns go by standing first (a device that passed at the account, then a source that has not
// failed of late, then one that has), then to the network (checkSourceGroup) served longest ago,
// within it to the address served longest ago, then to that address's oldest check. The turns
// of the last kMostRemembered addresses served are remembered, whether or not they or their
// network still have a check waiting, and a network's turn as long as one of its addresses' is
// or it has checks waiting: so a flood of addresses asking one check at a time each looks served
// when it asks again, even after all of its checks left the line at once (waited too long
// together), and a new device of its network, never served, comes first. Past kMostRemembered,
// the turn served longest ago is forgotten (that address then counts as never served, as it
// nearly was first).
//
// One network holds at most its share of the places of one standing (kNetworkShare, half of them,
// by default), so that other networks find room without taking any while its addresses each ask
// more than once: a newcomer of a network that holds it takes the place of a check of its own
// network's address holding at least two more than the newcomer's; with none, only an address
// that holds nothing comes in past the share while there is room (a new device of that network;
// a flood of more addresses than its share can so fill the line, whose places the others then
// take from it as below). When
// every place is taken, the checks of the worst standing present make room: for a newcomer of a
// better standing, the network holding most of them yields; for a newcomer of that same
// standing, the one rule of fair shares (FairShares::yielding) among them: the network holding
// most, while it holds at least two more than the newcomer's network, or within the newcomer's
// own network when that holds most, an address holding at least two more than the newcomer's. Checks do not
// move while they wait, so of the yielding networks the address holding most gives up its newest check
// (LeastMoving). Otherwise the newcomer is refused. So a flood holds places past its share only while nobody
// else wants them, a new device of the flooding network itself takes one from the flood's
// heaviest address, and however many networks flood, the devices that passed get their turn first.
//
// Time linear in the checks waiting per call (at most kMostWaiting), and logarithmic in the turns
// remembered. Main thread.
class CheckQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Ticket = std::uint64_t;
    static constexpr std::size_t kMostWaiting = 64;
    static constexpr std::chrono::seconds kLongestWait{20};
    static constexpr std::size_t kNetworkShare = kMostWaiting / 2;
    static constexpr std::size_t kMostRemembered = 16 * kMostWaiting;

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
    explicit CheckQueue(std::size_t networkShare = kNetworkShare);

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
    // The addresses whose turns are remembered (at most kMostRemembered).
    std::size_t rememberedTurns() const { return m_addressTurn.size(); }

private:
    // The check that gives its place to `check` in a full queue; none when nobody may.
    std::optional<std::size_t> yielderFor(const Waiting& check) const;
    // Takes the check at `index` out of line.
    Waiting takeOut(std::size_t index);
    // Records the turn `check` just had.
    void rememberTurn(const Waiting& check);
    // Whether the network has checks waiting.
    bool waits(const std::string& network) const;
    // Forgets the network's turn once it has nothing waiting and none of its addresses' turns
    // is remembered.
    void forgetIfIdle(const std::string& network);
    std::uint64_t turnOf(const std::unordered_map<std::string, std::uint64_t>& turns,
                         const std::string& name) const;

    std::int64_t m_networkShare;
    // In arrival order.
    std::vector<Waiting> m_waiting;
    // What the networks and addresses hold of the places, per standing.
    FairShares m_shares[3];
    // When each network and address remembered last had a turn (a count of turns); a name
    // absent was never served (or is forgotten).
    std::unordered_map<std::string, std::uint64_t> m_networkTurn;
    std::unordered_map<std::string, std::uint64_t> m_addressTurn;
    // The remembered addresses (address, network) by their turns, served longest ago first, and
    // per network.
    std::map<std::uint64_t, std::pair<std::string, std::string>> m_addressByTurn;
    std::unordered_map<std::string, std::unordered_set<std::string>> m_networkAddresses;
    std::uint64_t m_turns = 0;
};

} // namespace pelrano
