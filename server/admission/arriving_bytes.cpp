/*
 * Reserves bytes per peer group and network against limits read at each call. A caller asks
 * admits, which changes nothing, then calls take or enlarge, which add to the shared tally without
 * checking again. Each Hold remembers its tally, its keys and its amount, so release subtracts
 * exactly what was added.
 */
#include "server/admission/arriving_bytes.h"

#include <algorithm>
#include <utility>

#include "settings/accounts/source_group.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

ArrivingBytes::ArrivingBytes()
    : ArrivingBytes(&ServerLimits::arrivingBytes, &ServerLimits::arrivingBytesPerPeer,
                    &ServerLimits::arrivingNetworkShare)
{
}

// The source loses its owner, so its destructor gives nothing back and the bytes are not
// subtracted twice.
ArrivingBytes::Hold::Hold(Hold&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_group(std::move(other.m_group)),
      m_network(std::move(other.m_network)), m_bytes(std::exchange(other.m_bytes, 0))
{
}

ArrivingBytes::Hold& ArrivingBytes::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // The old reservation goes back first, while its group, network and byte count are still
        // there to name it.
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_group = std::move(other.m_group);
        m_network = std::move(other.m_network);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void ArrivingBytes::Hold::release()
{
    if (m_owner != nullptr)
        m_owner->m_shares.remove(m_network, m_group, m_bytes);
    // Without an owner a second release does nothing.
    m_owner = nullptr;
    m_bytes = 0;
}

ArrivingBytes::Room ArrivingBytes::admits(const std::string& group, std::int64_t bytes,
                                          const ServerLimits& limits) const
{
    return admits(group, bytes, limits, held(group) > 0);
}

ArrivingBytes::Room ArrivingBytes::admits(const std::string& group, std::int64_t bytes,
                                          const ServerLimits& limits, bool heldBefore) const
{
    const std::int64_t perPeer = limits.*m_perPeer;
    const std::int64_t whole = limits.*m_whole;
    // The peer's own share is judged first, so a peer over it gets peerFull even when the server
    // is full too. With a share of 100 and 80 held, 20 more pass and 21 do not.
    if (held(group) + bytes > perPeer)
        return Room::peerFull;
    if (total() + bytes > whole)
        return Room::serverFull;
    const FairShares::Bounds bounds{perPeer, (limits.*m_perNetwork)(), whole, perPeer};
    // A refusal here, a full network included, comes back as serverFull. `heldBefore` describes
    // the moment the frame began, so a peer's first frame keeps its standing as it grows.
    return m_shares.room(checkSourceGroup(group), group, bytes, 0, total(), bounds, !heldBefore) ==
                   FairShares::Room::admitted
               ? Room::admitted
               : Room::serverFull;
}

ArrivingBytes::Hold ArrivingBytes::take(const std::string& group, std::int64_t bytes)
{
    // The hold gets its owner before any bytes are counted, so taking 0 bytes still gives an
    // active hold.
    Hold hold(this, group, checkSourceGroup(group));
    enlarge(hold, bytes);
    return hold;
}

void ArrivingBytes::enlarge(Hold& hold, std::int64_t bytes)
{
    if (bytes <= 0)
        return;
    // Counted under the keys stored in the hold, the same ones release uses.
    m_shares.add(hold.m_network, hold.m_group, bytes);
    m_peak = std::max(m_peak, total());
    hold.m_bytes += bytes;
}

std::int64_t ArrivingBytes::held(const std::string& group) const
{
    return m_shares.heldByAddress(checkSourceGroup(group), group);
}

std::int64_t ArrivingBytes::heldByNetwork(const std::string& group) const
{
    return m_shares.heldByNetwork(checkSourceGroup(group));
}

} // namespace pelrano
