#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelrano {

// Keys that failed of late, in two generations of a Bloom filter of kBits each: a key is marked
// in the current one, and counts as failed while either holds it. A new generation starts every
// `memory`, and also as soon as the current one has kFill of its bits set (its design point), so
// that however many keys a flood marks, a key that never failed is taken for a failed one with a
// chance of at most about 2 * (kFill / kBits)^kHashes (0.4 %). A marked key counts as failed for at
// least `memory` after it was marked, or, while marks come faster than a generation holds in that
// time, for at least the time its generation took to fill; never longer than twice `memory`.
//
// The caller hashes the keys (salted). Time linear in kHashes per call, plus kBits / 8 bytes to
// clear when a generation starts; two generations of kBits / 8 bytes (1 MiB).
class FailedFilter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::size_t kBits = std::size_t{1} << 22;
    static constexpr std::size_t kFill = kBits / 8;
    static constexpr int kHashes = 3;

    explicit FailedFilter(std::chrono::steady_clock::duration memory);

    void mark(std::uint64_t hash, TimePoint at);
    bool marked(std::uint64_t hash, TimePoint at);

private:
    // The generation for `at`: a new one once `memory` has passed since the current began.
    void age(TimePoint at);
    void startGeneration(TimePoint at);

    std::chrono::steady_clock::duration m_memory;
    std::vector<std::uint64_t> m_current;
    std::vector<std::uint64_t> m_previous;
    std::size_t m_currentSet = 0;
    TimePoint m_started{};
    bool m_begun = false;
};

} // namespace pelrano
