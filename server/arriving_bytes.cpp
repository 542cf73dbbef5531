#include "server/arriving_bytes.h"

#include <algorithm>
#include <utility>

#include "settings/admin/server_limits.h"

namespace pelrano {

ArrivingBytes::ArrivingBytes()
    : ArrivingBytes(&ServerLimits::arrivingBytes, &ServerLimits::arrivingBytesPerPeer)
{
}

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
    return admits(group, bytes, limits, held(group) > 0);
}

ArrivingBytes::Room ArrivingBytes::admits(const std::string& group, std::int64_t bytes,
                                          const ServerLimits& limits, bool leaveLastShare) const
{
    if (held(group) + bytes > limits.*m_perPeer)
        return Room::peerFull;
    // A group that already holds something leaves the last share to those that hold nothing.
    const std::int64_t kept = leaveLastShare ? limits.*m_perPeer : 0;
    if (m_total + bytes > std::max<std::int64_t>(limits.*m_whole - kept, 0))
        return Room::serverFull;
    return Room::admitted;
}

ArrivingBytes::Hold ArrivingBytes::take(const std::string& group, std::int64_t bytes)
{
    Hold hold(this, group, 0);
    enlarge(hold, bytes);
    return hold;
}

void ArrivingBytes::enlarge(Hold& hold, std::int64_t bytes)
{
    if (bytes <= 0)
        return;
    m_byGroup[hold.m_group] += bytes;
    m_total += bytes;
    m_peak = std::max(m_peak, m_total);
    hold.m_bytes += bytes;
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
