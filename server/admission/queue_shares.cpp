#include "server/admission/queue_shares.h"

#include "settings/accounts/source_group.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

QueueShares::Room QueueShares::admits(const std::string& address, std::int64_t bytes, std::int64_t arriving,
                                      std::int64_t queueUsed, const ServerLimits& limits) const
{
    // A print of an address, or a network, that holds no such documents is never refused by a
    // share, so that a document larger than one always fits an idle queue: only what is held
    // already is judged, and it can hold no more than one document past its share. An address of
    // a network that took its share, holding none itself, may still take one address's share past
    // it, as in the pools of bytes under way, so that the open conversations of two devices do
    // not keep the rest of their LAN out. The queue's own bound judges the rest.
    const std::int64_t perPeer = limits.queueBytesPerPeerShare();
    const FairShares::Bounds bounds{perPeer, limits.queueBytesPerNetworkShare(), limits.queueBytes, perPeer};
    switch (m_shares.room(checkSourceGroup(address), address, bytes, arriving, queueUsed, bounds)) {
    case FairShares::Room::addressFull:
        return Room::addressFull;
    case FairShares::Room::networkFull:
        return Room::networkFull;
    case FairShares::Room::poolFull:
        return Room::queueFull;
    case FairShares::Room::admitted:
        break;
    }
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
