#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace pelrano {

// The listener's count of the conversations it serves: how many in all, and how many from each
// peer address (peerAddressGroup), kept up to date by the conversations themselves as they are
// accepted, refused and deleted, so that a new connection is admitted at a constant cost however
// many are open. Shared between the listener and its conversations, which may outlive it (they
// finish in the conversation keeper). Main thread.
class ConversationTally {
public:
    void addServed() { ++m_served; }
    void removeServed() { --m_served; }
    void addToGroup(const std::string& group) { ++m_perGroup[group]; }
    void removeFromGroup(const std::string& group);

    // The conversations served (not told "SERVER_BUSY").
    std::int32_t served() const { return m_served; }
    // The conversations served from the group.
    std::int32_t inGroup(const std::string& group) const;
    // Groups with a conversation now (the map never keeps an empty one).
    std::size_t groups() const { return m_perGroup.size(); }

private:
    std::int32_t m_served = 0;
    std::unordered_map<std::string, std::int32_t> m_perGroup;
};

} // namespace pelrano
