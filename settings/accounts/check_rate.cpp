#include "settings/accounts/check_rate.h"

#include <algorithm>
#include <utility>

namespace pelrano {

CheckRate::CheckRate(Clock clock, double perSecond, double burst)
    : m_clock(std::move(clock)), m_perSecond(perSecond), m_burst(burst)
{
}

std::chrono::steady_clock::time_point CheckRate::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

double CheckRate::level(const Bucket& bucket, std::chrono::steady_clock::time_point at) const
{
    const double seconds = std::chrono::duration<double>(at - bucket.filled).count();
    return std::min(m_burst, bucket.tokens + std::max(0.0, seconds) * m_perSecond);
}

void CheckRate::forgetFullBuckets(std::chrono::steady_clock::time_point at)
{
    std::erase_if(m_buckets, [&](const auto& entry) { return level(entry.second, at) >= m_burst; });
}

void CheckRate::setPace(double perSecond, double burst)
{
    m_perSecond = perSecond;
    m_burst = burst;
}

bool CheckRate::ready(const std::string& address) const
{
    const auto found = m_buckets.find(address);
    if (found == m_buckets.end())
        return m_burst >= 1;
    return level(found->second, now()) >= 1;
}

bool CheckRate::take(const std::string& address)
{
    const auto at = now();
    auto found = m_buckets.find(address);
    if (found == m_buckets.end()) {
        if (m_buckets.size() >= kMaxAddresses)
            forgetFullBuckets(at);
        if (m_buckets.size() >= kMaxAddresses || m_burst < 1)
            return false;
        m_buckets.emplace(address, Bucket{m_burst - 1, at});
        return true;
    }
    Bucket& bucket = found->second;
    bucket.tokens = level(bucket, at);
    bucket.filled = at;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

} // namespace pelrano
