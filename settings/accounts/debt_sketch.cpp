/*
 * Estimates what a hashed name owes by storing times, not amounts: a cell holds the tick at which
 * its debt is paid, so debts shrink without any write. Reading takes the least over one cell per
 * row, and adding raises those same cells where they are lower. The first add() sets the base from
 * which ticks are counted.
 */
#include "settings/accounts/debt_sketch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/accounts/pace_hash.h"

namespace pelrano {

// A token costs whole ticks, at least 1: a pace of 0.5 a second gives 32 ticks, and 3 a second
// rounds to 5.
DebtSketch::DebtSketch(double perSecond)
    : m_ticksPerToken(
          std::max<std::int64_t>(1, std::llround(static_cast<double>(kTicksPerSecond) / perSecond))),
      m_paidAt(kRows * kColumns, 0)
{
}

std::int64_t DebtSketch::ticks(TimePoint at) const
{
    if (!m_begun || at <= m_base)
        return 0;
    return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>>(
               at - m_base)
        .count();
}

std::size_t DebtSketch::cell(std::uint64_t hash, std::size_t row) const
{
    // Double hashing: the rows' columns are independent enough for a few rows.
    const std::uint64_t step = mixPaceBits(hash) | 1U;
    return row * kColumns + static_cast<std::size_t>((hash + row * step) % kColumns);
}

double DebtSketch::debt(std::uint64_t hash, TimePoint at) const
{
    const std::int64_t now = ticks(at);
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (std::size_t row = 0; row < kRows; ++row)
        least = std::min(least, std::max<std::int64_t>(0, std::int64_t{m_paidAt[cell(hash, row)]} - now));
    return static_cast<double>(least) / static_cast<double>(m_ticksPerToken);
}

void DebtSketch::rebase(TimePoint at)
{
    // Cells and base move by the same number of ticks, which keeps the remaining debts as they
    // were; cells already paid stop at 0.
    const std::int64_t shift = ticks(at);
    for (std::uint32_t& paid : m_paidAt)
        paid = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{paid} - shift));
    m_base += std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>(shift));
}

void DebtSketch::add(std::uint64_t hash, TimePoint at)
{
    if (!m_begun) {
        m_base = at;
        m_begun = true;
    }
    if (ticks(at) > std::int64_t{1} << 31)
        rebase(at);
    const std::int64_t now = ticks(at);
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    // A cell paid in the past counts as `now`. With now at 100, 32 ticks a token and cells 90,
    // 120, 100 and 150, the least is 100: the first three rise to 132 and 150 stays.
    for (std::size_t row = 0; row < kRows; ++row)
        least = std::min(least, std::max(now, std::int64_t{m_paidAt[cell(hash, row)]}));
    // A debt never passes what the caller's bound lets a name owe, far below 2^31 ticks.
    const auto raised = static_cast<std::uint32_t>(
        std::min<std::int64_t>(least + m_ticksPerToken, std::numeric_limits<std::uint32_t>::max()));
    for (std::size_t row = 0; row < kRows; ++row) {
        std::uint32_t& paid = m_paidAt[cell(hash, row)];
        paid = std::max(paid, raised);
    }
}

} // namespace pelrano
