#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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
    // The address that gives a slot to a newcomer from `group` when every slot is taken (the
    // FairShares rule over addresses and networks); none when no holder has more than the
    // newcomer would after taking its slot.
    std::optional<std::string> yieldingGroup(const std::string& group) const;
    // Whether a holder of `holder` may give a slot to a newcomer from `group`: it holds, by the
    // FairShares measure, no less than the newcomer would after taking one; an address always
    // may to its own newcomer (an app that comes back while its old conversation idles), which
    // leaves every share as it was.
    bool mayYieldTo(const std::string& holder, const std::string& group) const;

private:
    std::int32_t m_served = 0;
    FairShares m_shares;
    std::unordered_map<std::string, std::vector<RequestConnection*>> m_byGroup;
};

} // namespace pelrano
