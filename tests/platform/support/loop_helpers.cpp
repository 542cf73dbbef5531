/*
 * Drives an event loop by hand and watches the process's threads, so that a test waits for a
 * condition instead of sleeping a fixed time. The loop helpers all rest on processStep;
 * stepPastTimers chains stepUntil and stepUntilIdle around a timer of its own. The thread helpers
 * compare sorted snapshots of ids: take one before the work, then hand the newcomers to
 * waitForThreadsToEnd.
 */
#include "platform/support/loop_helpers.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/endpoint.h"
#include "support/thread_wait.h"

namespace pelrano::test {

bool stepUntil(EventLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds without a step,
    // even with a zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.processStep(step);
    }
    return true;
}

bool stepUntilIdle(EventLoop& loop, int maxSteps)
{
    for (int i = 0; i < maxSteps; ++i) {
        if (!loop.processStep(std::chrono::milliseconds(0)))
            return true;
    }
    return false;
}

bool stepPastTimers(EventLoop& loop, std::chrono::milliseconds span)
{
    Endpoint sentinel(loop);
    bool ticked = false;
    sentinel.startTimer(1, span, [&] {
        ticked = true;
        // Stopped at its first tick, so the idle pass that follows has no further tick of the
        // sentinel to deliver.
        sentinel.stopTimer(1);
    });
    return stepUntil(
               loop, [&] { return ticked; }, std::max<std::chrono::milliseconds>(span * 10, kPatience)) &&
           stepUntilIdle(loop);
}

int currentThreadId()
{
    return static_cast<int>(::gettid());
}

bool waitUntilBlockedInPoll(int tid, std::chrono::milliseconds limit)
{
    // Some architectures, arm64 among them, lack the older calls, so those numbers are added only
    // where the headers define them.
    static const std::set<long> waits = {
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
        SYS_ppoll,      SYS_pselect6, SYS_epoll_pwait,
    };
    return waitUntilBlockedIn(tid, waits, limit);
}

std::vector<int> threadIds()
{
    std::vector<int> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.push_back(std::stoi(entry.path().filename().string()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> threadsStartedSince(const std::vector<int>& before)
{
    const std::vector<int> now = threadIds();
    std::vector<int> started;
    // Both lists must be sorted: with before {10, 11} and now {10, 12} the answer is {12}, and the
    // ended 11 is ignored.
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(started));
    return started;
}

bool waitForThreadsToEnd(const std::vector<int>& threads, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto running = [&] {
        const std::vector<int> now = threadIds();
        return std::any_of(threads.begin(), threads.end(),
                           [&](int id) { return std::binary_search(now.begin(), now.end(), id); });
    };
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace pelrano::test
