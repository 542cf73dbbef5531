/*
 * Keeps three records in step: the entries in order of arrival, a document count per peer, and a
 * byte tally per network and peer. add writes all three; forget takes one entry out of the two
 * tallies, and its callers, expire and release, drop the entry itself. No timer runs: old entries
 * go when admits or documentCount is next called.
 */
#include "server/admission/awaiting_authorisation.h"

#include <algorithm>

#include "server/wire/peer_flags.h"
#include "settings/accounts/source_group.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

AwaitingAuthorisation::AwaitingAuthorisation(std::function<double()> now) : m_now(std::move(now))
{
}

void AwaitingAuthorisation::forget(const Entry& entry)
{
    m_bytes.remove(entry.network, entry.group, entry.bytes);
    const auto found = m_documents.find(entry.group);
    // A peer's count is erased at zero, so the map holds only peers with documents waiting.
    if (found != m_documents.end() && --found->second <= 0)
        m_documents.erase(found);
}

void AwaitingAuthorisation::expire()
{
    const double now = m_now();
    // An entry added at second 10 still counts at 310 and goes just after. The loop may stop at
    // the first entry young enough, since those behind it are no older.
    while (!m_entries.empty() && now - m_entries.front().time > kWaitSeconds) {
        // forget reads the entry by reference, so it must run before the pop.
        forget(m_entries.front());
        m_entries.pop_front();
    }
}

AwaitingAuthorisation::Room AwaitingAuthorisation::admits(const std::string& peerAddress, std::int64_t bytes,
                                                          const ServerLimits& limits)
{
    expire();
    const std::int64_t total = limits.awaitingAuthorisationTotal();
    if (m_bytes.total() + bytes > total)
        return Room::serverFull;
    const std::string group = peerAddressGroup(peerAddress);
    const auto found = m_documents.find(group);
    // The new document would be one more, so a peer already at the limit is refused: with a limit
    // of 3, the third is admitted and the fourth is not.
    if (found != m_documents.end() && found->second >= limits.awaitingDocuments)
        return Room::peerFull;
    const std::int64_t perPeer = limits.awaitingAuthorisationPeerShare();
    const FairShares::Bounds bounds{perPeer, limits.awaitingAuthorisationNetworkShare(), total, perPeer};
    switch (m_bytes.room(checkSourceGroup(peerAddress), group, bytes, 0, m_bytes.total(), bounds)) {
    case FairShares::Room::addressFull:
        return Room::peerFull;
    case FairShares::Room::networkFull:
    case FairShares::Room::poolFull:
        return Room::serverFull;
    case FairShares::Room::admitted:
        break;
    }
    // One document past the address's own bytes, even as its first, never waits.
    if (bytes > limits.awaitingBytes)
        return Room::peerFull;
    return Room::admitted;
}

void AwaitingAuthorisation::add(const std::string& peerAddress, std::int32_t batch, std::int64_t bytes)
{
    // Both keys are stored with the entry, so forget subtracts under the same names that were
    // added here.
    Entry entry{m_now(), batch, bytes, peerAddressGroup(peerAddress), checkSourceGroup(peerAddress)};
    m_documents[entry.group] += 1;
    m_bytes.add(entry.network, entry.group, bytes);
    // The entry is moved last because the lines above still read its group and network.
    m_entries.push_back(std::move(entry));
}

void AwaitingAuthorisation::release(std::int32_t batch)
{
    // A batch may have several entries anywhere in the queue, so all are looked at. Those left
    // keep their order, which expire depends on; an unknown batch changes nothing.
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
    // Looked up with find, so asking about a peer adds no empty count for it.
    const auto found = m_documents.find(peerAddressGroup(peerAddress));
    return found == m_documents.end() ? 0 : found->second;
}

} // namespace pelrano
