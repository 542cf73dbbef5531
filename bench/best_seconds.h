#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace pelrano {

// The best of `runs` timings of fn, in seconds.
inline double bestSeconds(const std::function<void()>& fn, int runs = 5)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// The best of `runs` timings of each of fns, taken in rounds (each function once per round), so
// on a shared machine every function meets the same spells of load.
inline std::vector<double> bestSecondsEach(const std::vector<std::function<void()>>& fns, int runs = 5)
{
    std::vector<double> best(fns.size(), 1e30);
    for (int i = 0; i < runs; ++i) {
        for (std::size_t f = 0; f < fns.size(); ++f)
            best[f] = std::min(best[f], bestSeconds(fns[f], 1));
    }
    return best;
}

// Runs every one of `sides` once a round for `rounds` rounds, the first of a round moving on from
// round to round, so that on a shared machine each side meets the same spells of load and none
// always goes first.
inline void takeTurns(const std::vector<std::function<void()>>& sides, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k)
            sides[(k + static_cast<std::size_t>(round)) % sides.size()]();
    }
}

// The seconds of each of fns in each round of takeTurns: seconds[f][round].
inline std::vector<std::vector<double>> secondsEachRound(const std::vector<std::function<void()>>& fns,
                                                         int rounds)
{
    std::vector<std::vector<double>> seconds(fns.size());
    std::vector<std::function<void()>> timed;
    for (std::size_t f = 0; f < fns.size(); ++f)
        timed.emplace_back([&, f] { seconds[f].push_back(bestSeconds(fns[f], 1)); });
    takeTurns(timed, rounds);
    return seconds;
}

} // namespace pelrano
