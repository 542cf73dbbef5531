#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/lists/fair_shares.h"

namespace pelrano {

// How many account checks each source (a peer address, a relay's invitation) may have passed on:
// a token bucket per source that holds at most `burst` checks and refills at `perSecond`. Sources
// whose bucket is full again are forgotten, and at most kMaxAddresses are tracked, shared as every
// pool the apps share (FairShares), per network (checkSourceGroup) and per address: one network
// tracks at most kNetworkShare of them, past that a new source of it takes the place of one of
// its own network's, and when the table is full the network tracking most gives a place to a
// newcomer of another network. The source that gives its place is the one whose bucket is
// nearest full (it asked least of late); it starts afresh when it comes back, which costs
// nothing that a new address of its network could not have had. Only when every network tracks
// as much as the newcomer's would (a table of 4,096 networks of one busy source each) does a new
// source wait as a busy one would. So a device's fresh addresses spend only its own network's
// share of the table.
//
// Main thread (one thread at a time); the clock is the caller's, so tests step it.
class CheckRate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr double kPerSecond = 3;
    static constexpr double kBurst = 3;
    static constexpr std::size_t kMaxAddresses = 4096;
    static constexpr std::size_t kNetworkShare = kMaxAddresses / 2;

    // An empty clock reads the monotonic clock.
    explicit CheckRate(Clock clock = {}, double perSecond = kPerSecond, double burst = kBurst);

    // Changes the pace of every source from now on (the administrator's server limits).
    void setPace(double perSecond, double burst);

    // Whether a check from `address` may be passed on now; takes one from its bucket when it may.
    bool take(const std::string& address);
    // Whether `take` would let a check from `address` pass now (takes nothing).
    bool ready(const std::string& address) const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Bucket {
        double tokens;
        TimePoint filled;
        // checkSourceGroup of the source.
        std::string network;
    };
    using Buckets = std::unordered_map<std::string, Bucket>;
    TimePoint now() const;
    double level(const Bucket& bucket, TimePoint at) const;
    Buckets::iterator forget(Buckets::iterator bucket);
    void forgetFullBuckets(TimePoint at);
    // Whether a new source of `network` has a place, after forgetting full buckets and, where
    // the shares say so, the bucket nearest full of a network that yields.
    bool makeRoom(const std::string& network, const std::string& address, TimePoint at);

    Clock m_clock;
    double m_perSecond;
    double m_burst;
    Buckets m_buckets;
    // The tracked sources, one place each.
    FairShares m_holders;
};

} // namespace pelrano
