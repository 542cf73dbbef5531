/*
 * Decides whether a source may pass on a check now, from a token bucket whose refill is computed
 * when it is looked at, not by a timer. A known source is settled from its own bucket. A new one
 * first needs a place in the table, found by dropping full buckets and then, where the shares
 * allow, one bucket of a yielding network. m_buckets and m_holders describe the same sources, so
 * they have to change together.
 */
#include "settings/accounts/check_rate.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "settings/accounts/source_group.h"

namespace pelrano {

CheckRate::CheckRate(Clock clock, double perSecond, double burst)
    : m_clock(std::move(clock)), m_perSecond(perSecond), m_burst(burst)
{
}

CheckRate::TimePoint CheckRate::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

// Half a token left half a second ago at 3 a second is now 2; a long idle time stops at m_burst,
// and a time before `filled` adds nothing.
double CheckRate::level(const Bucket& bucket, TimePoint at) const
{
    const double seconds = std::chrono::duration<double>(at - bucket.filled).count();
    return std::min(m_burst, bucket.tokens + std::max(0.0, seconds) * m_perSecond);
}

CheckRate::Buckets::iterator CheckRate::forget(Buckets::iterator bucket)
{
    // The shares go first, because the network and address passed here live in the entry erased
    // next.
    m_holders.remove(bucket->second.network, bucket->first, 1);
    return m_buckets.erase(bucket);
}

void CheckRate::forgetFullBuckets(TimePoint at)
{
    for (auto bucket = m_buckets.begin(); bucket != m_buckets.end();)
        bucket = level(bucket->second, at) >= m_burst ? forget(bucket) : std::next(bucket);
}

bool CheckRate::makeRoom(const std::string& network, const std::string& address, TimePoint at)
{
    const auto share = static_cast<std::int64_t>(kNetworkShare);
    const auto crowded = [&] {
        return m_buckets.size() >= kMaxAddresses || m_holders.heldByNetwork(network) >= share;
    };
    if (!crowded())
        return true;
    forgetFullBuckets(at);
    if (!crowded())
        return true;
    const FairShares::Yielding yielding =
        m_holders.yielding(network, address, 1, share, m_buckets.size() >= kMaxAddresses);
    // Each source holds one place: only a bound below one lets them yield.
    if (yielding.networks.empty() || yielding.addressAbove >= 1)
        return false;
    auto chosen = m_buckets.end();
    double highest = 0;
    for (auto bucket = m_buckets.begin(); bucket != m_buckets.end(); ++bucket) {
        const auto& networks = yielding.networks;
        if (std::find(networks.begin(), networks.end(), bucket->second.network) == networks.end())
            continue;
        const double tokens = level(bucket->second, at);
        // The fullest bucket of the yielding networks is chosen; on a tie the one met first stays
        // chosen.
        if (chosen == m_buckets.end() || tokens > highest) {
            chosen = bucket;
            highest = tokens;
        }
    }
    if (chosen == m_buckets.end())
        return false;
    forget(chosen);
    return true;
}

void CheckRate::setPace(double perSecond, double burst)
{
    // Buckets are not touched: level() applies the new pace to the time since each was last
    // settled, and caps it at the new burst.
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
        if (m_burst < 1)
            return false;
        const std::string network = checkSourceGroup(address);
        if (!makeRoom(network, address, at))
            return false;
        // The new bucket starts full and pays for this check at once: a burst of 3 leaves 2.
        m_buckets.emplace(address, Bucket{m_burst - 1, at, network});
        m_holders.add(network, address, 1);
        return true;
    }
    Bucket& bucket = found->second;
    // The refill is stored even when the check is refused, so a fraction of a token counts towards
    // the next call.
    bucket.tokens = level(bucket, at);
    bucket.filled = at;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

} // namespace pelrano
