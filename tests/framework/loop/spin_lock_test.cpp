#include "framework/loop/spin_lock.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pelrano {
namespace {

TEST(SpinLock, RecursionCountsDepthAndLastReleaseFrees)
{
    SpinLock lock;
    spinLockInit(lock);
    spinLockAcquire(lock);
    spinLockAcquire(lock);
    spinLockAcquire(lock);
    EXPECT_EQ(lock.depth.load(), 3);
    spinLockRelease(lock);
    spinLockRelease(lock);
    EXPECT_EQ(lock.owner.load(), currentSystemThreadId());
    EXPECT_EQ(lock.depth.load(), 1);
    spinLockRelease(lock);
    EXPECT_EQ(lock.owner.load(), 0u);
    EXPECT_EQ(lock.depth.load(), 0);
}

TEST(SpinLock, ReleasingAFreeLockLeavesItFree)
{
    SpinLock lock;
    spinLockInit(lock);
    spinLockRelease(lock);
    spinLockRelease(lock);
    EXPECT_EQ(lock.owner.load(), 0u);
    EXPECT_EQ(lock.depth.load(), 0);
    // Still usable afterwards, with a fresh depth.
    spinLockAcquire(lock);
    EXPECT_EQ(lock.depth.load(), 1);
    spinLockRelease(lock);
}

// How often thread `tid` of this process gave up the processor by itself; -1 once it ended. A
// lock waiter does so once per nap, and it naps after each look that found the lock held.
long voluntarySwitchesOf(std::uint32_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Waits until the waiter `tid` has looked at the lock again since the call, or has taken it: the
// first nap counted may have begun before the call, the second follows a later look.
void waitUntilLookedAgain(std::uint32_t tid, const std::atomic<bool>& taken)
{
    const long start = voluntarySwitchesOf(tid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!taken.load() && voluntarySwitchesOf(tid) < start + 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

TEST(SpinLock, WaiterGetsTheLockOnlyAfterTheHoldersLastRelease)
{
    SpinLock lock;
    spinLockInit(lock);
    spinLockAcquire(lock);
    spinLockAcquire(lock);

    std::atomic<bool> taken{false};
    std::atomic<std::uint32_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = currentSystemThreadId();
        spinLockAcquire(lock);
        taken = true;
        EXPECT_EQ(lock.depth.load(), 1);
        spinLockRelease(lock);
    });

    while (waiterId.load() == 0)
        std::this_thread::yield();
    waitUntilLookedAgain(waiterId, taken);
    EXPECT_FALSE(taken.load());
    spinLockRelease(lock); // depth 1: still held
    waitUntilLookedAgain(waiterId, taken);
    EXPECT_FALSE(taken.load());
    EXPECT_EQ(lock.owner.load(), currentSystemThreadId());
    spinLockRelease(lock);
    waiter.join();
    EXPECT_TRUE(taken.load());
    EXPECT_NE(waiterId.load(), currentSystemThreadId());
    EXPECT_EQ(lock.owner.load(), 0u);
}

TEST(SpinLock, ContendingThreadsNeverOverlap)
{
    SpinLock lock;
    spinLockInit(lock);
    int counter = 0; // deliberately unsynchronised: the lock alone must protect it
    int inside = 0;
    std::atomic<bool> overlap{false};
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const SpinLockGuard outer(lock);
                const SpinLockGuard inner(lock); // recursion inside a contended section
                if (++inside != 1)
                    overlap = true;
                ++counter;
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(lock.owner.load(), 0u);
    EXPECT_EQ(lock.depth.load(), 0);
}

TEST(SpinLock, GuardReleasesOnException)
{
    SpinLock lock;
    spinLockInit(lock);
    try {
        const SpinLockGuard guard(lock);
        throw 42;
    } catch (int) {
    }
    EXPECT_EQ(lock.owner.load(), 0u);
}

} // namespace
} // namespace pelrano
