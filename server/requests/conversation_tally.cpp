/*
 * Keeps three views of the same conversations in step: lists by address, address sets by network,
 * and the counts in m_shares. Adding and removing update them together, deriving the network from
 * the address each time. yieldingTo goes the other way, from the networks m_shares names to their
 * addresses and conversations. The pointers are not owned, so a conversation must be removed,
 * under the group it was added with, before it is deleted.
 */
#include "server/requests/conversation_tally.h"

#include <algorithm>

#include "server/requests/request_connection.h"
#include "settings/accounts/source_group.h"

namespace pelrano {

void ConversationTally::addToGroup(const std::string& group, RequestConnection* conversation)
{
    m_byGroup[group].push_back(conversation);
    const std::string network = checkSourceGroup(group);
    m_addresses[network].insert(group);
    m_shares.add(network, group, 1);
}

void ConversationTally::removeFromGroup(const std::string& group, RequestConnection* conversation)
{
    // An unknown address or conversation returns before m_shares is touched, so a repeated removal
    // cannot lower the count twice.
    const auto found = m_byGroup.find(group);
    if (found == m_byGroup.end())
        return;
    std::vector<RequestConnection*>& conversations = found->second;
    const auto at = std::find(conversations.begin(), conversations.end(), conversation);
    if (at == conversations.end())
        return;
    conversations.erase(at);
    const std::string network = checkSourceGroup(group);
    if (conversations.empty()) {
        // This ends `conversations`, a reference into the erased entry; nothing below may use it.
        m_byGroup.erase(found);
        const auto addresses = m_addresses.find(network);
        if (addresses != m_addresses.end()) {
            addresses->second.erase(group);
            if (addresses->second.empty())
                m_addresses.erase(addresses);
        }
    }
    m_shares.remove(network, group, 1);
}

std::int32_t ConversationTally::inGroup(const std::string& group) const
{
    const auto found = m_byGroup.find(group);
    return found == m_byGroup.end() ? 0 : static_cast<std::int32_t>(found->second.size());
}

const std::vector<RequestConnection*>& ConversationTally::conversationsOf(const std::string& group) const
{
    // One lasting empty list lets an unknown address get a reference too. Any other result refers
    // into the map and changes with it, so a caller that closes conversations while walking it
    // needs a copy.
    static const std::vector<RequestConnection*> kNone;
    const auto found = m_byGroup.find(group);
    return found == m_byGroup.end() ? kNone : found->second;
}

std::int32_t ConversationTally::inNetwork(const std::string& group) const
{
    return static_cast<std::int32_t>(m_shares.heldByNetwork(checkSourceGroup(group)));
}

RequestConnection* ConversationTally::yieldingTo(const std::string& group, std::int32_t networkShare,
                                                 bool full) const
{
    LeastMoving<RequestConnection*, double> least;
    const FairShares::Yielding yielding =
        m_shares.yielding(checkSourceGroup(group), group, 1, networkShare, full);
    for (const std::string& network : yielding.networks) {
        const auto addresses = m_addresses.find(network);
        if (addresses == m_addresses.end())
            continue;
        for (const std::string& address : addresses->second) {
            const std::vector<RequestConnection*>& conversations = conversationsOf(address);
            const auto held = static_cast<std::int64_t>(conversations.size());
            // With addressAbove 2, an address holding 2 is passed over, while one holding 3 has
            // all its conversations offered.
            if (held <= yielding.addressAbove)
                continue;
            for (RequestConnection* conversation : conversations)
                least.offer(conversation, conversation->recentProgress(), held, conversation->idleSeconds());
        }
    }
    return least.chosen().value_or(nullptr);
}

bool ConversationTally::mayYieldTo(const std::string& holder, const std::string& group) const
{
    const std::string holderNetwork = checkSourceGroup(holder);
    const std::string network = checkSourceGroup(group);
    // A holder at 3 yields to a network at 2 (3 >= 2 + 1), which just swaps their counts; at 2
    // against 2 it does not, so equal networks cannot take slots from each other in turn.
    return holderNetwork == network ||
           m_shares.heldByNetwork(holderNetwork) >= m_shares.heldByNetwork(network) + 1;
}

} // namespace pelrano
