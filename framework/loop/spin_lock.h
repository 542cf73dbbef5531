#pragma once

#include <atomic>
#include <cstdint>

namespace pelrano {

// The thread-owner lock: a recursive lock held by one thread at a time, identified by its
// system thread id. Waiters poll the owner every 1 ms; no system wait object is involved,
// so the lock is meant for short critical sections (list updates, queue changes) and is
// never held across a wait for input.
//
// Invariant: owner is 0 exactly when depth is 0. A lock is embedded by value in the object
// or global it guards. Any thread may call the lock operations; only the owner releases.
struct SpinLock {
    std::atomic<std::uint32_t> owner{0};
    std::atomic<std::int32_t> depth{0};
};

// Owner 0, depth 0. Every lock is initialised before first use.
void spinLockInit(SpinLock& lock);

// Does nothing: the lock holds no system resource.
void spinLockDestroy(SpinLock& lock);

// Returns once the calling thread holds the lock. The owner acquires again at once (depth
// + 1); anyone else sleeps 1 ms between looks until the owner is 0 and then takes the lock
// with one compare-and-exchange of the owner, so two waiters never both take it. No
// time-out: a holder that never releases makes waiters wait for ever.
void spinLockAcquire(SpinLock& lock);

// Gives up one acquisition: depth - 1; at 0 or below the lock is free (owner 0, depth 0).
// Compares no thread ids; releasing a free lock leaves it free.
void spinLockRelease(SpinLock& lock);

// The calling thread's system thread id (never 0).
std::uint32_t currentSystemThreadId();

// Holds a lock for the lifetime of a scope, so every path releases it.
class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) : m_lock(lock) { spinLockAcquire(m_lock); }
    ~SpinLockGuard() { spinLockRelease(m_lock); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& m_lock;
};

} // namespace pelrano
