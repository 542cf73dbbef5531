#pragma once

// Comparisons measured in pairs: each turn runs our side and the peer's of every comparison back
// to back, so that the two figures of a ratio lie seconds apart at most and meet the same spells
// of load (a shared or virtual machine changes its speed from spell to spell of a few seconds).
// A round is several turns; a side's round figure is the median of its turns, a round's ratio the
// median of its turns' ratios.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/ratio_line.h"

namespace pelrano::bench {

// One side's figures, round by round and turn by turn (higher is better; 0 for a run that
// failed).
struct TurnSeries {
    std::string name;
    std::vector<std::vector<double>> rounds;

    // A round's figure: the median of its turns, which a spell of other work on the machine
    // during one turn does not move; 0 when one failed.
    static double figure(const std::vector<double>& turns)
    {
        return std::find(turns.begin(), turns.end(), 0.0) != turns.end() ? 0 : spreadOf(turns).median;
    }

    // One line: `prefix`, the name, min, median and max of the round figures in `unit` and their
    // spread (max over min); nothing before the first round.
    void print(const std::string& unit, const std::string& prefix = "") const
    {
        std::vector<double> figures;
        for (const std::vector<double>& round : rounds)
            figures.push_back(figure(round));
        if (figures.empty())
            return;
        const Spread spread = spreadOf(figures);
        std::printf("%s%-34s min %7.1f  median %7.1f  max %7.1f %s, spread %4.1f %%\n", prefix.c_str(),
                    name.c_str(), spread.min, spread.median, spread.max, unit.c_str(),
                    spread.min > 0 ? (spread.max / spread.min - 1) * 100 : 0.0);
    }
};

// A comparison: our side and the peer's, each with its series and one run of it (its figure).
struct PairedComparison {
    std::string what;
    std::string goal;
    TurnSeries ours;
    TurnSeries peer;
    std::function<double()> ourRun;
    std::function<double()> peerRun;
};

// `rounds` rounds of `perRound` turns. A turn runs every comparison's two sides back to back, the
// first comparison of a turn moving on from turn to turn and the side going first alternating.
inline void runPairedTurns(std::vector<PairedComparison>& comparisons, int rounds, int perRound)
{
    for (int round = 0; round < rounds; ++round) {
        for (PairedComparison& comparison : comparisons) {
            comparison.ours.rounds.emplace_back();
            comparison.peer.rounds.emplace_back();
        }
        for (int turn = 0; turn < perRound; ++turn) {
            const std::size_t at = static_cast<std::size_t>(round * perRound + turn);
            for (std::size_t k = 0; k < comparisons.size(); ++k) {
                PairedComparison& comparison = comparisons[(k + at) % comparisons.size()];
                if (at % 2 == 0) {
                    comparison.ours.rounds.back().push_back(comparison.ourRun());
                    comparison.peer.rounds.back().push_back(comparison.peerRun());
                } else {
                    comparison.peer.rounds.back().push_back(comparison.peerRun());
                    comparison.ours.rounds.back().push_back(comparison.ourRun());
                }
            }
        }
    }
}

// The comparison's round ratios: each round's the median of its turns' ratios of ours over the
// peer's; a round with a failed run on either side is a failed round.
inline RoundRatios pairedRatios(const PairedComparison& comparison)
{
    RoundRatios ratios;
    const std::vector<std::vector<double>>& ours = comparison.ours.rounds;
    const std::vector<std::vector<double>>& peer = comparison.peer.rounds;
    for (std::size_t round = 0; round < std::min(ours.size(), peer.size()); ++round) {
        const RoundRatios turns = roundRatios(ours[round], peer[round]);
        if (!turns.ratios.empty() && turns.failed == 0)
            ratios.ratios.push_back(spreadOf(turns.ratios).median);
        else
            ++ratios.failed;
    }
    return ratios;
}

// The spread of the comparison's round ratios (max over min) on a line of its own, then its ratio
// line.
inline void printPairedRatio(const PairedComparison& comparison)
{
    const RoundRatios ratios = pairedRatios(comparison);
    const Spread spread = spreadOf(ratios.ratios);
    if (spread.min > 0)
        std::printf("%s: round ratios spread %.1f %% (max over min)\n", comparison.what.c_str(),
                    (spread.max / spread.min - 1) * 100);
    printRatioLine(comparison.what, comparison.goal, comparison.peer.name, ratios);
}

} // namespace pelrano::bench
