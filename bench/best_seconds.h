#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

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

} // namespace pelrano
