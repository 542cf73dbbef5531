/*
 * Builds a recursive lock from two atomics: the owner is claimed by compare-and-exchange, and the
 * depth is touched by the holder alone. The release store and acquire load of the owner carry the
 * guarded data from one holder to the next, so the depth can be relaxed.
 */
#include "framework/loop/spin_lock.h"

#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace pelrano {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(1);
}

std::uint32_t currentSystemThreadId()
{
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}

void spinLockInit(SpinLock& lock)
{
    lock.owner.store(0, std::memory_order_release);
    lock.depth.store(0, std::memory_order_relaxed);
}

void spinLockDestroy(SpinLock&)
{
}

void spinLockAcquire(SpinLock& lock)
{
    const std::uint32_t self = currentSystemThreadId();
    // No other thread stores this id, so a match proves that the caller already holds the lock.
    if (lock.owner.load(std::memory_order_acquire) == self) {
        lock.depth.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    for (;;) {
        // Reset on each pass, because a failed exchange writes the current owner into it.
        std::uint32_t expected = 0;
        if (lock.owner.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                               std::memory_order_relaxed))
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    lock.depth.store(1, std::memory_order_relaxed);
}

void spinLockRelease(SpinLock& lock)
{
    if (lock.depth.fetch_sub(1, std::memory_order_relaxed) - 1 <= 0) {
        // The depth is cleared before the owner; the other way round, this store could wipe the 1
        // a new holder has just set.
        lock.depth.store(0, std::memory_order_relaxed);
        lock.owner.store(0, std::memory_order_release);
    }
}

} // namespace pelrano
