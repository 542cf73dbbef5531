#pragma once

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "support/patience.h"

namespace pelrano::test {

// Waits until thread `tid` of this process is blocked in one of the system calls `calls` (their
// numbers, SYS_...), as /proc/self/task/<tid>/syscall tells; false when `limit` passed first.
inline bool waitUntilBlockedIn(int tid, const std::set<long>& calls,
                               std::chrono::milliseconds limit = kPatience)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The number of the system call the thread is blocked in, or "running".
        std::ifstream file(path);
        long number = -1;
        if (file >> number && calls.count(number) != 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

} // namespace pelrano::test
