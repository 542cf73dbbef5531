#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

namespace pelrano {

// How many account checks each source (a peer address, a relay's invitation) may have passed on:
// a token bucket per source that holds at most `burst` checks and refills at `perSecond`. Sources
// whose bucket is full again are forgotten, and at most kMaxAddresses are tracked: when that many
// are busy at once, a new source waits as a busy one would.
//
// Main thread (one thread at a time); the clock is the caller's, so tests step it.
class CheckRate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr double kPerSecond = 3;
    static constexpr double kBurst = 3;
    static constexpr std::size_t kMaxAddresses = 4096;

    // An empty clock reads the monotonic clock.
    explicit CheckRate(Clock clock = {}, double perSecond = kPerSecond, double burst = kBurst);

    // Changes the pace of every source from now on (the administrator's server limits).
    void setPace(double perSecond, double burst);

    // Whether a check from `address` may be passed on now; takes one from its bucket when it may.
    bool take(const std::string& address);
    // Whether `take` would let a check from `address` pass now (takes nothing).
    bool ready(const std::string& address) const;

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point filled;
    };
    std::chrono::steady_clock::time_point now() const;
    double level(const Bucket& bucket, std::chrono::steady_clock::time_point at) const;
    void forgetFullBuckets(std::chrono::steady_clock::time_point at);

    Clock m_clock;
    double m_perSecond;
    double m_burst;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace pelrano
