/*
 * Remembers keys as bits in two arrays: new marks go to the current one, and lookups search both.
 * mark() and marked() call age() first, which allocates the first array and changes generations
 * when their time is up, so a lookup can change state too.
 */
#include "settings/accounts/failed_filter.h"

#include <utility>

#include "settings/accounts/pace_hash.h"

namespace pelrano {

namespace {

constexpr std::size_t kFilterWordCount = FailedFilter::kBits / 64;

template <typename Visit> void forEachBit(std::uint64_t hash, Visit visit)
{
    // Being odd, the step is never zero, so successive positions differ. Bit 130 is found in word
    // 2 under the mask 1 << 2.
    const std::uint64_t step = mixPaceBits(hash) | 1U;
    for (int i = 0; i < FailedFilter::kHashes; ++i, hash += step) {
        const std::size_t bit = hash % FailedFilter::kBits;
        if (!visit(bit / 64, std::uint64_t{1} << (bit % 64)))
            return;
    }
}

} // namespace

FailedFilter::FailedFilter(std::chrono::steady_clock::duration memory) : m_memory(memory)
{
}

void FailedFilter::startGeneration(TimePoint at)
{
    m_previous = std::move(m_current);
    m_current.assign(kFilterWordCount, 0);
    m_currentSet = 0;
    m_started = at;
}

void FailedFilter::age(TimePoint at)
{
    if (!m_begun) {
        m_current.assign(kFilterWordCount, 0);
        m_started = at;
        m_begun = true;
        return;
    }
    if (at - m_started < m_memory)
        return;
    // The current generation's marks are all older than `memory` too once twice that has passed.
    const bool stale = at - m_started >= 2 * m_memory;
    // `stale` has to be worked out before this call, which resets m_started.
    startGeneration(at);
    if (stale)
        m_previous.clear();
}

void FailedFilter::mark(std::uint64_t hash, TimePoint at)
{
    age(at);
    forEachBit(hash, [this](std::size_t word, std::uint64_t bit) {
        // Counting only bits that were clear keeps a repeated mark from bringing kFill nearer.
        if ((m_current[word] & bit) == 0) {
            m_current[word] |= bit;
            ++m_currentSet;
        }
        return true;
    });
    // The key just marked moves to the previous generation, where marked() still finds it.
    if (m_currentSet >= kFill)
        startGeneration(at);
}

bool FailedFilter::marked(std::uint64_t hash, TimePoint at)
{
    age(at);
    const auto holds = [hash](const std::vector<std::uint64_t>& words) {
        if (words.empty())
            return false;
        bool all = true;
        forEachBit(hash, [&](std::size_t word, std::uint64_t bit) {
            all = (words[word] & bit) != 0;
            return all;
        });
        return all;
    };
    return holds(m_current) || holds(m_previous);
}

} // namespace pelrano
