#include "framework/loop/spin_lock.h"

#include <atomic>
#include <chrono>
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

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken.load());
    spinLockRelease(lock); // depth 1: still held
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
