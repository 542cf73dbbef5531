#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelrano {

// What any number of token buckets owe, in a table of a fixed size that every name maps into (a
// count-min sketch with conservative update): a name's cells are one in each of kRows rows, picked
// by its hash, and each holds the time at which what it owes is paid back, at `perSecond` tokens a
// second. The debt of a name is the least of its cells: never less than what the name owes (so a
// bound kept on it holds however many other names come), and more only where every one of its
// cells is shared with names that owe more. Adding a token raises only the cells below the new
// debt, so a spray of names that owe one token each leaves every cell at about one token at most.
//
// The caller hashes the names (with a salt of its own, so that nobody outside can aim at cells).
// Time linear in kRows per call; kRows * kColumns cells of 4 bytes (2 MiB).
class DebtSketch {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::size_t kRows = 4;
    static constexpr std::size_t kColumns = std::size_t{1} << 17;

    explicit DebtSketch(double perSecond);

    // At least what the name of `hash` owes at `at`, in tokens.
    double debt(std::uint64_t hash, TimePoint at) const;
    // The name of `hash` owes one token more.
    void add(std::uint64_t hash, TimePoint at);

private:
    // Cells count time in 1/16 s since m_base.
    static constexpr std::int64_t kTicksPerSecond = 16;
    std::int64_t ticks(TimePoint at) const;
    std::size_t cell(std::uint64_t hash, std::size_t row) const;
    // Moves the base to `at` before the cells' count outgrows 32 bits (after about four years).
    void rebase(TimePoint at);

    std::int64_t m_ticksPerToken;
    std::vector<std::uint32_t> m_paidAt;
    TimePoint m_base{};
    bool m_begun = false;
};

} // namespace pelrano
