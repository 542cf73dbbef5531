#include "server/conversation_tally.h"

namespace pelrano {

void ConversationTally::removeFromGroup(const std::string& group)
{
    const auto found = m_perGroup.find(group);
    if (found == m_perGroup.end())
        return;
    if (--found->second <= 0)
        m_perGroup.erase(found);
}

std::int32_t ConversationTally::inGroup(const std::string& group) const
{
    const auto found = m_perGroup.find(group);
    return found == m_perGroup.end() ? 0 : found->second;
}

} // namespace pelrano
