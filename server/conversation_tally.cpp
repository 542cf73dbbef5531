#include "server/conversation_tally.h"

#include <algorithm>

#include "settings/accounts/source_group.h"

namespace pelrano {

void ConversationTally::addToGroup(const std::string& group, RequestConnection* conversation)
{
    m_byGroup[group].push_back(conversation);
    m_shares.add(checkSourceGroup(group), group, 1);
}

void ConversationTally::removeFromGroup(const std::string& group, RequestConnection* conversation)
{
    const auto found = m_byGroup.find(group);
    if (found == m_byGroup.end())
        return;
    std::vector<RequestConnection*>& conversations = found->second;
    const auto at = std::find(conversations.begin(), conversations.end(), conversation);
    if (at == conversations.end())
        return;
    conversations.erase(at);
    if (conversations.empty())
        m_byGroup.erase(found);
    m_shares.remove(checkSourceGroup(group), group, 1);
}

std::int32_t ConversationTally::inGroup(const std::string& group) const
{
    const auto found = m_byGroup.find(group);
    return found == m_byGroup.end() ? 0 : static_cast<std::int32_t>(found->second.size());
}

const std::vector<RequestConnection*>& ConversationTally::conversationsOf(const std::string& group) const
{
    static const std::vector<RequestConnection*> kNone;
    const auto found = m_byGroup.find(group);
    return found == m_byGroup.end() ? kNone : found->second;
}

std::optional<std::string> ConversationTally::yieldingGroup(const std::string& group) const
{
    const std::optional<FairShares::Holder> holder = m_shares.yielder(checkSourceGroup(group), group, 1);
    if (!holder)
        return std::nullopt;
    return holder->address;
}

bool ConversationTally::mayYieldTo(const std::string& holder, const std::string& group) const
{
    if (holder == group)
        return true;
    const std::string holderNetwork = checkSourceGroup(holder);
    const std::string network = checkSourceGroup(group);
    if (holderNetwork != network)
        return m_shares.heldByNetwork(holderNetwork) >= m_shares.heldByNetwork(network) + 1;
    return m_shares.heldByAddress(network, holder) >= m_shares.heldByAddress(network, group) + 1;
}

} // namespace pelrano
