#pragma once

// Where a bench's threads and the programs it spawns run: a spawned program inherits the mask of
// the thread that spawns it, so pinning the spawning thread pins the program too.

#include <sched.h>

#include <vector>

namespace pelrano::bench {

// The processors the bench may use, in order.
inline std::vector<int> allowedProcessors()
{
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    }
    return cpus;
}

// Runs the calling thread (and what it spawns from now) on `cpus` alone; nothing when empty or
// when a processor is negative. Returns the mask it had.
inline cpu_set_t runOn(const std::vector<int>& cpus)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ::sched_getaffinity(0, sizeof before, &before);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (const int cpu : cpus) {
        if (cpu < 0)
            return before;
        CPU_SET(cpu, &chosen);
    }
    if (!cpus.empty())
        ::sched_setaffinity(0, sizeof chosen, &chosen);
    return before;
}

inline cpu_set_t runOn(int cpu)
{
    return runOn(std::vector<int>{cpu});
}

} // namespace pelrano::bench
