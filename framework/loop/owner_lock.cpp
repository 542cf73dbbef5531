/*
 * A small mutex guards the owner and depth and is held only while they are read or changed, so a
 * long hold of the lock itself never blocks owner() or depth().
 */
#include "framework/loop/owner_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace pelrano {

std::uint32_t currentSystemThreadId()
{
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}

void OwnerLock::lock()
{
    const std::uint32_t self = currentSystemThreadId();
    std::unique_lock guard(m_mutex);
    if (m_owner == self) {
        ++m_depth;
        return;
    }
    // The owner is checked again after each wake, since another thread may have taken the lock
    // first.
    m_freed.wait(guard, [this] { return m_owner == 0; });
    m_owner = self;
    m_depth = 1;
}

void OwnerLock::unlock()
{
    {
        const std::lock_guard guard(m_mutex);
        if (--m_depth > 0)
            return;
        m_depth = 0;
        m_owner = 0;
    }
    // Only one waiter can win, so waking one is enough.
    m_freed.notify_one();
}

std::uint32_t OwnerLock::owner() const
{
    const std::lock_guard guard(m_mutex);
    return m_owner;
}

std::int32_t OwnerLock::depth() const
{
    const std::lock_guard guard(m_mutex);
    return m_depth;
}

} // namespace pelrano
