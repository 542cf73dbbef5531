#include "server/awaiting_authorisation.h"

#include <algorithm>

#include "server/peer_flags.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

AwaitingAuthorisation::AwaitingAuthorisation(std::function<double()> now) : m_now(std::move(now))
{
}

void AwaitingAuthorisation::forget(const Entry& entry)
{
    m_totalBytes -= entry.bytes;
    const auto found = m_byGroup.find(entry.group);
    if (found == m_byGroup.end())
        return;
    found->second.documents -= 1;
    found->second.bytes -= entry.bytes;
    if (found->second.documents <= 0)
        m_byGroup.erase(found);
}

void AwaitingAuthorisation::expire()
{
    const double now = m_now();
    while (!m_entries.empty() && now - m_entries.front().time > kWaitSeconds) {
        forget(m_entries.front());
        m_entries.pop_front();
    }
}

AwaitingAuthorisation::Room AwaitingAuthorisation::admits(const std::string& peerAddress, std::int64_t bytes,
                                                          const ServerLimits& limits)
{
    expire();
    if (m_totalBytes + bytes > limits.awaitingAuthorisationTotal())
        return Room::serverFull;
    const auto found = m_byGroup.find(peerAddressGroup(peerAddress));
    const Tally tally = found == m_byGroup.end() ? Tally() : found->second;
    if (tally.documents >= limits.awaitingDocuments || tally.bytes + bytes > limits.awaitingBytes)
        return Room::peerFull;
    return Room::admitted;
}

void AwaitingAuthorisation::add(const std::string& peerAddress, std::int32_t batch, std::int64_t bytes)
{
    Entry entry{m_now(), batch, bytes, peerAddressGroup(peerAddress)};
    Tally& tally = m_byGroup[entry.group];
    tally.documents += 1;
    tally.bytes += bytes;
    m_totalBytes += bytes;
    m_entries.push_back(std::move(entry));
}

void AwaitingAuthorisation::release(std::int32_t batch)
{
    std::erase_if(m_entries, [this, batch](const Entry& entry) {
        if (entry.batch != batch)
            return false;
        forget(entry);
        return true;
    });
}

std::int32_t AwaitingAuthorisation::documentCount(const std::string& peerAddress)
{
    expire();
    const auto found = m_byGroup.find(peerAddressGroup(peerAddress));
    return found == m_byGroup.end() ? 0 : found->second.documents;
}

} // namespace pelrano
