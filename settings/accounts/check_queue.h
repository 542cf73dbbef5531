#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelrano {

// The checks that wait for their turn at the server's bound (ServiceBound) or at their source's
// pace (CheckRate), instead of being refused: at most kMostWaiting, each for at most kLongestWait.
// Turns go by standing first (a device that passed at the account, then a source that has not
// failed of late, then one that has), then to the group (checkSourceGroup) served longest ago,
// then to the group's oldest check. When every place is taken, a newcomer takes the place of the
// newest check of the group that holds the most checks of the worst standing present: of a worse
// standing than the newcomer's, or of its own when that group holds at least two more than the
// newcomer's group; otherwise the newcomer is refused. So a flood from one network holds places
// only while nobody else wants them, and however many groups flood, the devices that passed get
// their turn first.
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
        std::string group;
        Standing standing = Standing::fresh;
        TimePoint since;
    };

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
    // The groups holding the most checks of `standing`, and how many that is.
    std::size_t mostHeld(Standing standing, std::string& group) const;
    std::size_t heldBy(const std::string& group) const;

    // In arrival order.
    std::vector<Waiting> m_waiting;
    // When each waiting group last had a turn (a count of turns); groups with nothing waiting are
    // forgotten.
    std::unordered_map<std::string, std::uint64_t> m_lastTurn;
    std::uint64_t m_turns = 0;
};

} // namespace pelrano
