#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace pelrano {

struct ServerLimits;

// Keeps count of the bytes the server's conversations hold of the frames they are receiving, or
// hold behind an answer still to come, for the whole server and per peer (peerAddressGroup), so
// that peers cannot hold the disk with bodies that never complete. A frame counts what has
// arrived of it, and what it has inflated to, as it grows, and holds it until it is answered (or
// dropped): holding room costs a peer as many bytes as it holds. A peer holds at most
// ServerLimits::arrivingBytesPerPeer, all peers together at most ServerLimits::arrivingBytes, of
// which the last arrivingBytesPerPeer are kept for frames of peers that held nothing when they
// began, so that an app of another address still gets in while one address has filled its share.
//
// Main thread only; one tally for the server, shared by its conversations, which it outlives.
class ArrivingBytes {
public:
    enum class Room : std::uint8_t { admitted, peerFull, serverFull };

    // The bounds are read from the server limits each time: by default arrivingBytes and
    // arrivingBytesPerPeer; a tally of other bytes (the memory the frames hold) names its own.
    using Bound = std::int64_t ServerLimits::*;
    ArrivingBytes();
    ArrivingBytes(Bound whole, Bound perPeer) : m_whole(whole), m_perPeer(perPeer) {}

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
        Hold(ArrivingBytes* owner, std::string group, std::int64_t bytes)
            : m_owner(owner), m_group(std::move(group)), m_bytes(bytes)
        {
        }
        void release();

        ArrivingBytes* m_owner = nullptr;
        std::string m_group;
        std::int64_t m_bytes = 0;
    };

    // Whether the group may hold `bytes` more within the limits: within its share, and within
    // the whole less the kept share when `leaveLastShare` (by default: when it holds something).
    Room admits(const std::string& group, std::int64_t bytes, const ServerLimits& limits) const;
    Room admits(const std::string& group, std::int64_t bytes, const ServerLimits& limits,
                bool leaveLastShare) const;
    // Reserves `bytes` for the group (admits said so); the hold gives them back.
    Hold take(const std::string& group, std::int64_t bytes);
    // Adds `bytes` to what the hold (one of this tally's) holds for its group.
    void enlarge(Hold& hold, std::int64_t bytes);

    std::int64_t total() const { return m_total; }
    std::int64_t held(const std::string& group) const;
    // The most held at once since the tally was made.
    std::int64_t peak() const { return m_peak; }

private:
    void give(const std::string& group, std::int64_t bytes);

    Bound m_whole;
    Bound m_perPeer;
    std::int64_t m_total = 0;
    std::int64_t m_peak = 0;
    std::unordered_map<std::string, std::int64_t> m_byGroup;
};

} // namespace pelrano
