#pragma once

#include <cstdint>
#include <string>

#include "core/lists/fair_shares.h"

namespace pelrano {

struct ServerLimits;

// Keeps count of the bytes the server's conversations hold of the frames they are receiving, or
// hold behind an answer still to come, for the whole server, per network (checkSourceGroup: an
// IPv6 /64, an IPv4 address by itself) and per peer (peerAddressGroup), so that peers cannot
// hold the disk with bodies that never complete. A frame counts what has arrived of it, and what
// it has inflated to, as it grows, and holds it until it is answered (or dropped): holding room
// costs a peer as many bytes as it holds. A peer holds at most ServerLimits::arrivingBytesPerPeer,
// the peers of one network together at most ServerLimits::arrivingNetworkShare (a peer that held
// nothing when its frame began may take its own share past that), all peers together at most
// ServerLimits::arrivingBytes, of which the last arrivingBytesPerPeer are kept for frames of
// peers that held nothing when they began and whose network holds nothing else, so that an app
// of another address still gets in while one device with many addresses of its LAN has filled
// its network's share.
//
// Main thread only; one tally for the server, shared by its conversations, which it outlives.
class ArrivingBytes {
public:
    enum class Room : std::uint8_t { admitted, peerFull, serverFull };

    // The bounds are read from the server limits each time: by default arrivingBytes,
    // arrivingBytesPerPeer and arrivingNetworkShare; a tally of other bytes (the memory the
    // frames hold) names its own.
    using Bound = std::int64_t ServerLimits::*;
    using NetworkBound = std::int64_t (ServerLimits::*)() const;
    ArrivingBytes();
    ArrivingBytes(Bound whole, Bound perPeer, NetworkBound perNetwork)
        : m_whole(whole), m_perPeer(perPeer), m_perNetwork(perNetwork)
    {
    }

    // One frame's reservation; given back when destroyed or replaced. Empty: holds nothing.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        std::int64_t bytes() const { return m_bytes; }
        // Whether it is a hold of a tally (of 0 bytes or more), not an empty one.
        bool active() const { return m_owner != nullptr; }
        const std::string& group() const { return m_group; }

    private:
        friend class ArrivingBytes;
        Hold(ArrivingBytes* owner, std::string group, std::string network)
            : m_owner(owner), m_group(std::move(group)), m_network(std::move(network))
        {
        }
        void release();

        ArrivingBytes* m_owner = nullptr;
        std::string m_group;
        std::string m_network;
        std::int64_t m_bytes = 0;
    };

    // Whether the group may hold `bytes` more within the limits: within its share, its
    // network's and the whole; `heldBefore` whether it held something when the frame that grows
    // began (by default: whether it holds something now), which leaves the kept share of the
    // whole to others and takes no room past its network's share.
    Room admits(const std::string& group, std::int64_t bytes, const ServerLimits& limits) const;
    Room admits(const std::string& group, std::int64_t bytes, const ServerLimits& limits,
                bool heldBefore) const;
    // Reserves `bytes` for the group (admits said so); the hold gives them back.
    Hold take(const std::string& group, std::int64_t bytes);
    // Adds `bytes` to what the hold (one of this tally's) holds for its group.
    void enlarge(Hold& hold, std::int64_t bytes);

    std::int64_t total() const { return m_shares.total(); }
    std::int64_t held(const std::string& group) const;
    // What the peers of the group's network hold together.
    std::int64_t heldByNetwork(const std::string& group) const;
    // The most held at once since the tally was made.
    std::int64_t peak() const { return m_peak; }

private:
    Bound m_whole;
    Bound m_perPeer;
    NetworkBound m_perNetwork;
    std::int64_t m_peak = 0;
    FairShares m_shares;
};

} // namespace pelrano
