/*
 * Checks the text of the ratio line by capturing stdout and cutting out its spread field.
 * roundRatios pairs the two sides' rounds and counts the failed ones; printRatioLine turns that
 * result, or a plain vector of ratios, into lowest, median and highest.
 */
#include "bench/ratio_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pelrano::bench {
namespace {

// The spread field of the ratio line printed for `ratios`: what lies between the peer's field and
// the load average.
template <typename Ratios> std::string spreadField(const Ratios& ratios)
{
    testing::internal::CaptureStdout();
    printRatioLine("what", ">= 1.0", "peer", ratios);
    const std::string line = testing::internal::GetCapturedStdout();
    const std::string head = "ratio | what | >= 1.0 | peer | ";
    EXPECT_EQ(line.rfind(head, 0), 0U) << line;
    EXPECT_EQ(line.back(), '\n') << line;
    const std::size_t end = line.rfind(" | ");
    // Without a separator after the head the whole line is returned, so the comparison fails
    // showing it and the unsigned subtraction cannot wrap.
    return end == std::string::npos || end < head.size() ? line : line.substr(head.size(), end - head.size());
}

struct RoundsCase {
    const char* name;
    std::vector<double> ours;
    std::vector<double> peer;
    const char* spread;
};

TEST(RatioLine, CountsEveryFailedRoundAndPrintsHowMany)
{
    const double nan = std::nan("");
    // An even number of ratios takes the upper middle one as median: the first case gives 3, 2, 2,
    // 3, sorted 2, 2, 3, 3, hence 3.00. A zero, negative or NaN figure fails its round, as does a
    // round only one side has, but a peer without rounds prints no failure count.
    const std::vector<RoundsCase> cases = {
        {"every round measured", {3, 4, 6, 9}, {1, 2, 3, 3}, "2.00 3.00 3.00"},
        {"ours failed", {2, 0, 6}, {1, 2, 2}, "2.00 3.00 3.00, 1 of 3 rounds failed"},
        {"the peer failed", {2, 4, 6}, {1, -1, 2}, "2.00 3.00 3.00, 1 of 3 rounds failed"},
        {"not a number", {2, nan, 6}, {1, 2, nan}, "2.00 2.00 2.00, 2 of 3 rounds failed"},
        {"a round missing on our side", {2, 6}, {1, 2, 2}, "2.00 3.00 3.00, 1 of 3 rounds failed"},
        {"a round missing on the peer's side", {2, 6, 4}, {1, 2}, "2.00 3.00 3.00, 1 of 3 rounds failed"},
        {"every round failed", {0, 0}, {1, 1}, "not measured, 2 of 2 rounds failed"},
        {"no peer at all", {1, 2}, {}, "not measured"},
        {"nothing ran", {}, {}, "not measured"},
    };
    for (const RoundsCase& c : cases)
        EXPECT_EQ(spreadField(roundRatios(c.ours, c.peer)), c.spread) << c.name;
}

TEST(RatioLine, RatiosGatheredByTheCallerPrintAsBefore)
{
    EXPECT_EQ(spreadField(std::vector<double>{1.5, 0.5, 1.0}), "0.50 1.00 1.50");
    EXPECT_EQ(spreadField(std::vector<double>{}), "not measured");
}

} // namespace
} // namespace pelrano::bench
