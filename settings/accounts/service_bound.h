#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace pelrano {

// The bound of the whole server on the checks that reach an account service (the account helper
// and PAM, or the LDAP directory), whatever their source and account: at most `atOnce` under way
// and `perSecond` started a second (a bucket of two seconds' worth). The last kReserve of each
// are kept for sources that have not failed of late, so a flood of guesses from sources that
// failed leaves room for the others. A check past the bound waits its turn (CheckQueue); a
// flood's first wave, from sources that have not failed yet, may fill the kept place and spend
// the kept token too; unlike an account's reserve they come back soon, the place when that check
// ends (its source, if wrong, has failed from then on) and the token within 1 / perSecond.
//
// One network (checkSourceGroup: an IPv6 /64, an IPv4 address by itself) runs at most all the
// places but one (networkShare), however long its checks take: a check cannot be cut short, so a
// flood of one network that held every place would keep another network's newcomer waiting for
// as long as the flood's checks run, past its wait in the line, whereas the place it leaves is
// there for the first newcomer of another network at once. (Beside floods of several networks a
// newcomer waits for the first of their checks to end.) A check given no network (a device that
// passed at the account before, which the line serves first) is held to no network's share, only
// to the bound.
//
// Main thread (one thread at a time); the clock is the caller's, so tests step it.
class ServiceBound {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::int32_t kPerSecond = 3;
    static constexpr std::int32_t kAtOnce = 4;
    static constexpr double kBurstSeconds = 2;
    static constexpr std::int32_t kReserve = 1;

    // An empty clock reads the monotonic clock.
    explicit ServiceBound(Clock clock = {});

    // Changes the bound from now on (the administrator's server limits).
    void setBound(std::int32_t perSecond, std::int32_t atOnce);
    // Whether a check of `network` (empty: of no network's share) from a source that failed of
    // late (`failed`) or not may start now; takes its place when it may.
    bool start(bool failed, const std::string& network);
    // Whether `start` would let the check start now (takes nothing).
    bool canStart(bool failed, const std::string& network);
    // A check of `network` that `start` let run has ended.
    void finish(const std::string& network);
    std::int32_t running() const { return m_running; }
    // The places one network may run at once.
    std::int32_t networkShare() const { return std::max(1, m_atOnce - 1); }

private:
    std::chrono::steady_clock::time_point now() const;
    // Brings the bucket up to now.
    void refill();

    Clock m_clock;
    double m_perSecond = kPerSecond;
    std::int32_t m_atOnce = kAtOnce;
    double m_tokens = kPerSecond * kBurstSeconds;
    std::chrono::steady_clock::time_point m_filled{};
    bool m_begun = false;
    std::int32_t m_running = 0;
    // The checks running per network (networks running none, and the empty one, are not kept).
    std::unordered_map<std::string, std::int32_t> m_byNetwork;
};

} // namespace pelrano
