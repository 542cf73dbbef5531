#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace pelrano {

struct ServerLimits;

// Keeps count of the documents that wait for their printer authorisation, per peer and for the
// whole server, so that peers cannot fill the queue with documents nobody authorises: a peer
// address (peerAddressGroup, as the connection limit counts it) holds at most the settings'
// awaitingDocuments and awaitingBytes, and all peers together at most
// ServerLimits::awaitingAuthorisationTotal, which leaves the rest of the queue to prints that
// need no authorisation. An entry lasts as long as the queue keeps such a document
// (kWaitSeconds) or until its batch is released.
//
// Main thread only; one tally for the server, shared by its connections.
class AwaitingAuthorisation {
public:
    static constexpr double kWaitSeconds = 300.0;

    // What admits answers: room, the peer's share taken, or the server's total taken.
    enum class Room : std::uint8_t { admitted, peerFull, serverFull };

    // `now`: seconds on a clock that never goes back.
    explicit AwaitingAuthorisation(std::function<double()> now);

    // Whether the peer may add one more waiting document of `bytes` within the limits.
    Room admits(const std::string& peerAddress, std::int64_t bytes, const ServerLimits& limits);
    void add(const std::string& peerAddress, std::int32_t batch, std::int64_t bytes);
    // The batch was authorised: its documents wait no longer.
    void release(std::int32_t batch);
    std::int32_t documentCount(const std::string& peerAddress);

private:
    struct Entry {
        double time;
        std::int32_t batch;
        std::int64_t bytes;
        std::string group;
    };
    struct Tally {
        std::int32_t documents = 0;
        std::int64_t bytes = 0;
    };
    void expire();
    void forget(const Entry& entry);

    std::function<double()> m_now;
    // Oldest first: the clock never goes back, so expiry takes from the front.
    std::deque<Entry> m_entries;
    std::map<std::string, Tally> m_byGroup;
    std::int64_t m_totalBytes = 0;
};

} // namespace pelrano
