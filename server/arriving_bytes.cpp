#include "server/arriving_bytes.h"

#include <algorithm>
#include <utility>

#include "settings/admin/server_limits.h"

namespace pelrano {

ArrivingBytes::Hold::Hold(Hold&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_group(std::move(other.m_group)),
      m_bytes(std::exchange(other.m_bytes, 0))
{
}

ArrivingBytes::Hold& ArrivingBytes::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_group = std::move(other.m_group);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void ArrivingBytes::Hold::release()
{
    if (m_owner != nullptr)
        m_owner->give(m_group, m_bytes);
    m_owner = nullptr;
    m_bytes = 0;
}

ArrivingBytes::Room ArrivingBytes::admits(const std::string& group, std::int64_t bytes,
                                          const ServerLimits& limits) const
{
    const std::int64_t mine = held(group);
    if (mine + bytes > limits.arrivingBytesPerPeer)
        return Room::peerFull;
    // A group that already holds something leaves the last share to those that hold nothing.
    const std::int64_t kept = mine > 0 ? limits.arrivingBytesPerPeer : 0;
    if (m_total + bytes > std::max<std::int64_t>(limits.arrivingBytes - kept, 0))
        return Room::serverFull;
    return Room::admitted;
}

ArrivingBytes::Hold ArrivingBytes::take(const std::string& group, std::int64_t bytes)
{
    m_byGroup[group] += bytes;
    m_total += bytes;
    m_peak = std::max(m_peak, m_total);
    return Hold(this, group, bytes);
}

std::int64_t ArrivingBytes::held(const std::string& group) const
{
    const auto found = m_byGroup.find(group);
    return found == m_byGroup.end() ? 0 : found->second;
}

void ArrivingBytes::give(const std::string& group, std::int64_t bytes)
{
    m_total -= bytes;
    const auto found = m_byGroup.find(group);
    if (found == m_byGroup.end())
        return;
    found->second -= bytes;
    if (found->second <= 0)
        m_byGroup.erase(found);
}

} // namespace pelrano
