/*
 * Checks a lock that its holder may take repeatedly and that records the holder's thread id and
 * the depth. A free lock shows owner 0 and depth 0. The tests cover nesting, surplus releases, a
 * sleeping waiter, contention and release during an exception; std::lock_guard works on it
 * directly through lock and unlock.
 */
#include "framework/loop/owner_lock.h"

#include <sys/syscall.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/thread_wait.h"

namespace pelrano {
namespace {

TEST(OwnerLock, RecursionCountsDepthAndLastReleaseFrees)
{
    OwnerLock lock;
    lock.lock();
    lock.lock();
    lock.lock();
    EXPECT_EQ(lock.depth(), 3);
    lock.unlock();
    lock.unlock();
    // Two of three releases leave depth 1, and the owner stays recorded until the last one.
    EXPECT_EQ(lock.owner(), currentSystemThreadId());
    EXPECT_EQ(lock.depth(), 1);
    lock.unlock();
    EXPECT_EQ(lock.owner(), 0u);
    EXPECT_EQ(lock.depth(), 0);
}

TEST(OwnerLock, ReleasingAFreeLockLeavesItFree)
{
    OwnerLock lock;
    // Surplus releases must not count below zero; at depth -2 the next lock would show -1 instead
    // of 1.
    lock.unlock();
    lock.unlock();
    EXPECT_EQ(lock.owner(), 0u);
    EXPECT_EQ(lock.depth(), 0);
    // Still usable afterwards, with a fresh depth.
    lock.lock();
    EXPECT_EQ(lock.depth(), 1);
    lock.unlock();
}

TEST(OwnerLock, WaiterSleepsUntilTheHoldersLastRelease)
{
    OwnerLock lock;
    lock.lock();
    // Taken twice so that the first release below is not the last.
    lock.lock();

    std::atomic<bool> taken{false};
    std::atomic<std::uint32_t> waiterId{0};
    std::thread waiter([&] {
        // Published before blocking, because the main thread needs the id to watch this thread in
        // the kernel.
        waiterId = currentSystemThreadId();
        const std::lock_guard guard(lock);
        taken = true;
        EXPECT_EQ(lock.depth(), 1);
    });

    // The waiter sleeps in the kernel (no polling) and stays asleep while the lock is held.
    while (waiterId.load() == 0)
        std::this_thread::yield();
    // Waiting for the futex call first gives the next check its meaning: the waiter has reached
    // the lock and is held up there, not merely late.
    EXPECT_TRUE(test::waitUntilBlockedIn(static_cast<int>(waiterId.load()), {SYS_futex}));
    EXPECT_FALSE(taken.load());
    lock.unlock(); // depth 1: still held
    EXPECT_TRUE(test::waitUntilBlockedIn(static_cast<int>(waiterId.load()), {SYS_futex}));
    EXPECT_FALSE(taken.load());
    EXPECT_EQ(lock.owner(), currentSystemThreadId());
    lock.unlock();
    // After the join the waiter's guard is gone too, so the values below are final.
    waiter.join();
    EXPECT_TRUE(taken.load());
    EXPECT_NE(waiterId.load(), currentSystemThreadId());
    EXPECT_EQ(lock.owner(), 0u);
}

TEST(OwnerLock, ContendingThreadsNeverOverlap)
{
    OwnerLock lock;
    int counter = 0; // deliberately unsynchronised: the lock alone must protect it
    int inside = 0;
    std::atomic<bool> overlap{false};
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::lock_guard outer(lock);
                // Goes first at the end of the round and only lowers the depth from 2 to 1; the
                // lock stays held until outer goes.
                const std::lock_guard inner(lock); // recursion inside a contended section
                if (++inside != 1)
                    overlap = true;
                ++counter;
                // Yielding while inside invites the other threads in, so a lock that let two
                // through would show inside at 2.
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    // 4 threads of 60 rounds make 240; an increment lost to an overlap would leave the sum short.
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(lock.owner(), 0u);
    EXPECT_EQ(lock.depth(), 0);
}

TEST(OwnerLock, GuardReleasesOnException)
{
    OwnerLock lock;
    try {
        const std::lock_guard guard(lock);
        // Unwinding destroys the guard before the handler runs, and that releases the lock.
        throw 42;
    } catch (int) {
    }
    EXPECT_EQ(lock.owner(), 0u);
}

} // namespace
} // namespace pelrano
