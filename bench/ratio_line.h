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

// Each round's figure of ours over the same round's figure of the peer, for sides that took turns
// round by round (rounds where either figure is missing or not positive are left out).
inline std::vector<double> roundRatios(const std::vector<double>& ours, const std::vector<double>& peer)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), peer.size()); ++i) {
        if (ours[i] > 0 && peer[i] > 0)
            ratios.push_back(ours[i] / peer[i]);
    }
    return ratios;
}

// One comparison as a single line: what is compared, the goal, the peer configuration it was
// compared with, the spread of the round ratios and the load average when it was printed. Fields
// are separated by " | ", so none of the texts may hold one.
inline void printRatioLine(const std::string& what, const std::string& goal, const std::string& peer,
                           const std::vector<double>& ratios)
{
    if (ratios.empty()) {
        std::printf("ratio | %s | %s | %s | not measured | %s\n", what.c_str(), goal.c_str(), peer.c_str(),
                    loadAverage().c_str());
    } else {
        const Spread spread = spreadOf(ratios);
        std::printf("ratio | %s | %s | %s | %.2f %.2f %.2f | %s\n", what.c_str(), goal.c_str(), peer.c_str(),
                    spread.min, spread.median, spread.max, loadAverage().c_str());
    }
    // Flushed at once: a child forked later must not print the line again from its copy.
    std::fflush(stdout);
}

} // namespace pelrano::bench
