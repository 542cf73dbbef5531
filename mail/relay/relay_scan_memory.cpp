#include "mail/relay/relay_scan_memory.h"

namespace pelrano {

void RelayScanMemory::batchCompleted(const MailKey& mail)
{
    m_completed.insert(mail);
    m_failedPasses.erase(mail);
}

void RelayScanMemory::passFailed(const MailKey& mail)
{
    ++m_failedPasses[mail];
}

std::int32_t RelayScanMemory::failedPasses(const MailKey& mail) const
{
    const auto found = m_failedPasses.find(mail);
    return found != m_failedPasses.end() ? found->second : 0;
}

void RelayScanMemory::forgetAllBut(const std::set<std::u16string>& foundUIDs)
{
    const auto gone = [&foundUIDs](const MailKey& mail) { return foundUIDs.count(mail.first) == 0; };
    std::erase_if(m_completed, gone);
    std::erase_if(m_failedPasses, [&gone](const auto& entry) { return gone(entry.first); });
    std::erase_if(m_skipReported, gone);
    std::erase_if(m_refusalReported, gone);
    std::erase_if(m_fetching, gone);
}

} // namespace pelrano
