#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pelrano {

// The thread-owner lock: a recursive lock held by one thread at a time, identified by its
// system thread id. The holder takes it again at once (one more level); anyone else sleeps on a
// condition until the holder's last release frees it. Meant for short critical sections (list
// updates, queue changes), never held across a wait for input; no time-out, so a holder that
// never releases makes waiters wait for ever.
//
// A lock is embedded by value in the object or global it guards and used through
// std::lock_guard. Any thread may call the operations; only the holder should release.
class OwnerLock {
public:
    OwnerLock() = default;
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    // Returns once the calling thread holds the lock.
    void lock();

    // Gives up one level: at the last the lock is free and one waiter takes it. Compares no
    // thread ids; releasing a free lock leaves it free.
    void unlock();

    // The holder's system thread id, 0 while the lock is free.
    std::uint32_t owner() const;

    // How many levels the holder holds, 0 while the lock is free.
    std::int32_t depth() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::uint32_t m_owner = 0;
    std::int32_t m_depth = 0;
};

// The calling thread's system thread id (never 0).
std::uint32_t currentSystemThreadId();

} // namespace pelrano
