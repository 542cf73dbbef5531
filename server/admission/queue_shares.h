#pragma once

#include <cstdint>
#include <string>

#include "core/lists/fair_shares.h"

namespace pelrano {

struct ServerLimits;

// Keeps count of the bytes of the print queue that peers hold with documents that cannot print
// yet because their conversation is still open (its batch completes only at the close), per peer
// address (peerAddressGroup) and per network (checkSourceGroup: an IPv6 /64, an IPv4 address by
// itself). Acknowledged documents cannot be given back to make room, so a print is judged
// before it is taken: an address, and its network, hold at most their share of the queue
// (ServerLimits::queueBytesPerPeerShare, queueBytesPerNetworkShare), counting the bytes of the
// address's frames still arriving, and an address that holds any leaves the last per-peer share
// of the queue to addresses that hold none. A holder of nothing is judged only by the queue's
// own bound and may take one per-peer share past its network's (the fresh-address room of every
// byte pool). Conversations kept open therefore never keep the prints of other apps out, those
// of their own network's other devices included.
//
// Main thread only; one tally for the server, shared by its conversations, which give their
// bytes back when their batch completes or they end.
class QueueShares {
public:
    enum class Room : std::uint8_t { admitted, addressFull, networkFull, queueFull };

    // Whether the address may add `bytes` more: `arriving` is what its frames under way hold
    // besides (counted in its own share), `queueUsed` what the queue's files and every frame
    // under way take now, the frame of these bytes excluded.
    Room admits(const std::string& address, std::int64_t bytes, std::int64_t arriving, std::int64_t queueUsed,
                const ServerLimits& limits) const;
    void add(const std::string& address, std::int64_t bytes);
    // Gives back bytes that `add` counted for the address (never more than it holds).
    void remove(const std::string& address, std::int64_t bytes);

    std::int64_t total() const { return m_shares.total(); }
    std::int64_t heldByAddress(const std::string& address) const;
    std::int64_t heldByNetwork(const std::string& address) const;

private:
    FairShares m_shares;
};

} // namespace pelrano
