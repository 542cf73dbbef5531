#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "core/lists/fair_shares.h"

namespace pelrano {

struct ServerLimits;

// Keeps count of the documents that wait for their printer authorisation, per peer, per network
// and for the whole server, so that peers cannot fill the queue with documents nobody
// authorises: a peer address (peerAddressGroup, as the connection limit counts it) holds at most
// the settings' awaitingDocuments and its byte share (ServerLimits::awaitingAuthorisationPeerShare),
// the addresses of one network (checkSourceGroup: an IPv6 /64, an IPv4 address by itself)
// together at most ServerLimits::awaitingAuthorisationNetworkShare, and all peers together at
// most ServerLimits::awaitingAuthorisationTotal, which leaves the rest of the queue to prints
// that need no authorisation. An address that holds nothing may take one per-address share past
// its network's share, and a holding address or network leaves the last per-address share of
// the total to the networks that hold nothing, so that
// one device with many addresses of a LAN shuts neither its neighbours nor other networks out.
// An entry lasts as long as the queue keeps such a document (kWaitSeconds) or until its batch
// is released.
//
// Main thread only; one tally for the server, shared by its connections.
class AwaitingAuthorisation {
public:
    static constexpr double kWaitSeconds = 300.0;

    // What admits answers: room, the peer's share taken, or its network's or the server's total.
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
        std::string network;
    };
    void expire();
    void forget(const Entry& entry);

    std::function<double()> m_now;
    // Oldest first: the clock never goes back, so expiry takes from the front.
    std::deque<Entry> m_entries;
    // Documents per peer address.
    std::map<std::string, std::int32_t> m_documents;
    // Their bytes per network and address.
    FairShares m_bytes;
};

} // namespace pelrano
