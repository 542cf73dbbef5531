#include "server/queue_shares.h"

#include "settings/accounts/source_group.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

QueueShares::Room QueueShares::admits(const std::string& address, std::int64_t bytes, std::int64_t arriving,
                                      std::int64_t queueUsed, const ServerLimits& limits) const
{
    // A print of an address, or a network, that holds no such documents is never refused by a
    // share, so that a document larger than one always fits an idle queue: only what is held
    // already is judged, and it can hold no more than one document past its share.
    const std::int64_t held = heldByAddress(address);
    const std::int64_t network = heldByNetwork(address);
    const std::int64_t perPeer = limits.queueBytesPerPeerShare();
    if (held > 0 && held + arriving + bytes > perPeer)
        return Room::addressFull;
    if (network > 0 && network + arriving + bytes > limits.queueBytesPerNetworkShare())
        return Room::networkFull;
    // An address that holds documents leaves the last share of the queue to those that hold
    // none; one that holds none may take it.
    if (held > 0 && queueUsed + bytes + perPeer > limits.queueBytes)
        return Room::queueFull;
    return Room::admitted;
}

void QueueShares::add(const std::string& address, std::int64_t bytes)
{
    m_shares.add(checkSourceGroup(address), address, bytes);
}

void QueueShares::remove(const std::string& address, std::int64_t bytes)
{
    m_shares.remove(checkSourceGroup(address), address, bytes);
}

std::int64_t QueueShares::heldByAddress(const std::string& address) const
{
    return m_shares.heldByAddress(checkSourceGroup(address), address);
}

std::int64_t QueueShares::heldByNetwork(const std::string& address) const
{
    return m_shares.heldByNetwork(checkSourceGroup(address));
}

} // namespace pelrano
