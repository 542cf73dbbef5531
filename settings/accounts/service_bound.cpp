#include "settings/accounts/service_bound.h"

#include <algorithm>
#include <utility>

namespace pelrano {

ServiceBound::ServiceBound(Clock clock) : m_clock(std::move(clock))
{
}

std::chrono::steady_clock::time_point ServiceBound::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void ServiceBound::setBound(std::int32_t perSecond, std::int32_t atOnce)
{
    m_perSecond = perSecond;
    m_atOnce = atOnce;
}

void ServiceBound::refill()
{
    const auto at = now();
    const double burst = m_perSecond * kBurstSeconds;
    if (!m_begun) {
        m_tokens = burst;
        m_begun = true;
    } else {
        const double seconds = std::max(0.0, std::chrono::duration<double>(at - m_filled).count());
        m_tokens = std::min(burst, m_tokens + seconds * m_perSecond);
    }
    m_filled = at;
}

bool ServiceBound::canStart(bool failed, const std::string& network)
{
    refill();
    // A bound of one place keeps none back.
    const std::int32_t kept = failed ? std::min(kReserve, m_atOnce - 1) : 0;
    if (m_running >= m_atOnce - kept || m_tokens - 1 < kept)
        return false;
    if (network.empty())
        return true;
    const auto found = m_byNetwork.find(network);
    return found == m_byNetwork.end() || found->second < networkShare();
}

bool ServiceBound::start(bool failed, const std::string& network)
{
    if (!canStart(failed, network))
        return false;
    m_tokens -= 1;
    ++m_running;
    if (!network.empty())
        ++m_byNetwork[network];
    return true;
}

void ServiceBound::finish(const std::string& network)
{
    m_running = std::max(0, m_running - 1);
    const auto found = m_byNetwork.find(network);
    if (found != m_byNetwork.end() && --found->second <= 0)
        m_byNetwork.erase(found);
}

} // namespace pelrano
