/*
 * Drives runPairedTurns with scripted figures, so that the order of the runs and the ratios drawn
 * from them can be checked exactly. Recorded builds the comparisons and logs their runs; the
 * runner stores the figures by round and turn, and pairedRatios reduces them to one ratio for each
 * round that did not fail.
 */
#include "bench/paired_turns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelrano::bench {
namespace {

// Comparisons whose runs record their order in `runs` ("a+", "a-": comparison a, ours or the
// peer's) and answer the next figure of their list.
struct Recorded {
    std::vector<std::string> runs;
    std::vector<PairedComparison> comparisons;

    void add(const std::string& name, std::vector<double> ours, std::vector<double> peer)
    {
        // The closures keep `this`, so the Recorded object must stay in place while they run. Past
        // the end of its list a run answers 0.0, the figure of a failed turn.
        const auto next = [this](std::string run, std::vector<double> figures) {
            return [this, run, figures, at = std::size_t{0}]() mutable {
                runs.push_back(run);
                return at < figures.size() ? figures[at++] : 0.0;
            };
        };
        comparisons.push_back({name,
                               ">= 1.0",
                               {name + " ours", {}},
                               {name + " peer", {}},
                               next(name + "+", ours),
                               next(name + "-", peer)});
    }
};

TEST(PairedTurns, RunsBothSidesOfAComparisonBackToBackTheFirstAlternating)
{
    Recorded recorded;
    recorded.add("a", {1, 1, 1, 1}, {1, 1, 1, 1});
    recorded.add("b", {1, 1, 1, 1}, {1, 1, 1, 1});
    runPairedTurns(recorded.comparisons, 2, 2);
    // The second turn mirrors the first, b before a and peer before ours; the second round repeats
    // both turns.
    const std::vector<std::string> expected = {"a+", "a-", "b+", "b-", "b-", "b+", "a-", "a+",
                                               "a+", "a-", "b+", "b-", "b-", "b+", "a-", "a+"};
    EXPECT_EQ(recorded.runs, expected);
    EXPECT_EQ(recorded.comparisons[0].ours.rounds, (std::vector<std::vector<double>>{{1, 1}, {1, 1}}));
}

TEST(PairedTurns, ARoundsRatioIsItsTurnsMedianAndAFailedTurnFailsIt)
{
    Recorded recorded;
    // Round 1: turn ratios 2, 3, 1 (median 2); round 2: ours failed in a turn; round 3: 1, 1, 4.
    recorded.add("a", {4, 3, 1, 2, 0, 2, 1, 1, 8}, {2, 1, 1, 1, 1, 1, 1, 1, 2});
    runPairedTurns(recorded.comparisons, 3, 3);
    // Dividing the sides' own medians would give 3 / 1 = 3 for round 1, where the median of the
    // turn ratios is 2.
    const RoundRatios ratios = pairedRatios(recorded.comparisons[0]);
    EXPECT_EQ(ratios.ratios, (std::vector<double>{2, 1}));
    EXPECT_EQ(ratios.failed, 1U);
    EXPECT_EQ(TurnSeries::figure({4, 3, 1}), 3);
    // One zero turn makes the figure 0, not the median 1.
    EXPECT_EQ(TurnSeries::figure({4, 0, 1}), 0);
}

} // namespace
} // namespace pelrano::bench
