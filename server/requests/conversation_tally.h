#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/lists/fair_shares.h"

namespace pelrano {

class RequestConnection;

// The listener's count of the conversations it serves: how many in all, and which from each
// peer address (peerAddressGroup) and network (an IPv6 /64, an IPv4 address by itself:
// checkSourceGroup), kept up to date by the conversations themselves as they are accepted,
// refused and deleted, so that a new connection is admitted at a cost that does not grow with
// the conversations open. Shared between the listener and its conversations, which may outlive
// it (they finish in the conversation keeper). Main thread.
class ConversationTally {
public:
    void addServed() { ++m_served; }
    void removeServed() { --m_served; }
    // Counts the conversation under its address (and the address's network) until removed.
    void addToGroup(const std::string& group, RequestConnection* conversation);
    void removeFromGroup(const std::string& group, RequestConnection* conversation);

    // The conversations served (not told "SERVER_BUSY").
    std::int32_t served() const { return m_served; }
    // The conversations served from the address.
    std::int32_t inGroup(const std::string& group) const;
    // Addresses with a conversation now (the map never keeps an empty one).
    std::size_t groups() const { return m_byGroup.size(); }
    // The conversations of the address, in the order they came.
    const std::vector<RequestConnection*>& conversationsOf(const std::string& group) const;
    // What the network of `group` (checkSourceGroup) holds of the slots.
    std::int32_t inNetwork(const std::string& group) const;
    // The conversation that gives its slot to a newcomer from `group` (the FairShares rule: of
    // its own network once that holds `networkShare`, else when the slots are `full` of the
    // network holding most), the one that moved least lately (LeastMoving: then of the address
    // holding most, then the longest idle); none when no network yields. Time linear in the
    // conversations of the yielding networks.
    RequestConnection* yieldingTo(const std::string& group, std::int32_t networkShare, bool full) const;
    // Whether a holder of `holder` may give a slot to a newcomer from `group`: its network holds
    // no less than the newcomer's would after taking one, or it is the newcomer's own network
    // (which leaves every share as it was).
    bool mayYieldTo(const std::string& holder, const std::string& group) const;

private:
    std::int32_t m_served = 0;
    FairShares m_shares;
    std::unordered_map<std::string, std::vector<RequestConnection*>> m_byGroup;
    // The addresses with a conversation, per network.
    std::unordered_map<std::string, std::unordered_set<std::string>> m_addresses;
};

} // namespace pelrano
