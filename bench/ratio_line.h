#pragma once

// The closing figures the comparing benches share: the machine's load average, and one "ratio |"
// line per comparison, which bench/run-ratios gathers into its table.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace pelrano::bench {

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them: the peers
// and the program share the processors with whatever else runs.
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? std::string("unknown") : one + " " + five + " " + fifteen;
}

// Smallest, middle and largest of `values` (the upper middle of an even count); all 0 when empty.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// The round ratios of one comparison: each measured round's figure of ours over the peer's, and
// the rounds that failed (a figure missing or not positive on either side), which count as
// misses: the line says how many, and its min, median and max are of the measured rounds alone.
struct RoundRatios {
    std::vector<double> ratios;
    std::size_t failed = 0;
};

// The round ratios of sides that took turns round by round. When either side has no figure at
// all, nothing was compared (no failure either); otherwise every round that one side lacks or
// failed is a failed round.
inline RoundRatios roundRatios(const std::vector<double>& ours, const std::vector<double>& peer)
{
    RoundRatios result;
    if (ours.empty() || peer.empty())
        return result;
    for (std::size_t i = 0; i < std::max(ours.size(), peer.size()); ++i) {
        if (i < ours.size() && i < peer.size() && ours[i] > 0 && peer[i] > 0)
            result.ratios.push_back(ours[i] / peer[i]);
        else
            ++result.failed;
    }
    return result;
}

// One comparison as a single line: what is compared, the goal, the peer configuration it was
// compared with, the spread of the round ratios and the load average when it was printed. A
// failed round adds ", N of M rounds failed" to the spread ("not measured, ..." when every round
// failed). Fields are separated by " | ", so none of the texts may hold one.
inline void printRatioLine(const std::string& what, const std::string& goal, const std::string& peer,
                           const RoundRatios& rounds)
{
    std::string spread = "not measured";
    if (!rounds.ratios.empty()) {
        const Spread figures = spreadOf(rounds.ratios);
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "%.2f %.2f %.2f", figures.min, figures.median, figures.max);
        spread = numbers;
    }
    if (rounds.failed > 0) {
        spread += ", " + std::to_string(rounds.failed) + " of " +
                  std::to_string(rounds.failed + rounds.ratios.size()) + " rounds failed";
    }
    std::printf("ratio | %s | %s | %s | %s | %s\n", what.c_str(), goal.c_str(), peer.c_str(), spread.c_str(),
                loadAverage().c_str());
    // Flushed at once: a child forked later must not print the line again from its copy.
    std::fflush(stdout);
}

// The same for ratios the caller gathered itself, none of them failed.
inline void printRatioLine(const std::string& what, const std::string& goal, const std::string& peer,
                           const std::vector<double>& ratios)
{
    printRatioLine(what, goal, peer, RoundRatios{ratios, 0});
}

} // namespace pelrano::bench
