#include "server/awaiting_authorisation.h"

#include <algorithm>

namespace pelrano {

AwaitingAuthorisation::AwaitingAuthorisation(std::function<double()> now) : m_now(std::move(now))
{
}

void AwaitingAuthorisation::expire()
{
    const double now = m_now();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        std::erase_if(it->second, [now](const Entry& entry) { return now - entry.time > kWaitSeconds; });
        it = it->second.empty() ? m_entries.erase(it) : std::next(it);
    }
}

bool AwaitingAuthorisation::admits(const std::string& peerAddress, std::int64_t bytes,
                                   std::int32_t maxDocuments, std::int64_t maxBytes)
{
    expire();
    const auto found = m_entries.find(peerAddress);
    std::int64_t count = 0;
    std::int64_t total = bytes;
    if (found != m_entries.end()) {
        count = static_cast<std::int64_t>(found->second.size());
        for (const Entry& entry : found->second)
            total += entry.bytes;
    }
    return count < maxDocuments && total <= maxBytes;
}

void AwaitingAuthorisation::add(const std::string& peerAddress, std::int32_t batch, std::int64_t bytes)
{
    m_entries[peerAddress].push_back(Entry{m_now(), batch, bytes});
}

void AwaitingAuthorisation::release(std::int32_t batch)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        std::erase_if(it->second, [batch](const Entry& entry) { return entry.batch == batch; });
        it = it->second.empty() ? m_entries.erase(it) : std::next(it);
    }
}

std::int32_t AwaitingAuthorisation::documentCount(const std::string& peerAddress)
{
    expire();
    const auto found = m_entries.find(peerAddress);
    return found == m_entries.end() ? 0 : static_cast<std::int32_t>(found->second.size());
}

} // namespace pelrano
