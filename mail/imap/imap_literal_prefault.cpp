#include "mail/imap/imap_literal_prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace pelrano {

void IMAPLiteralPrefault::start(char* room, std::int64_t length)
{
    stop();
#ifdef MADV_POPULATE_WRITE
    if (room == nullptr || length <= 0)
        return;
    m_arrived = 0;
    m_waitFor = -1;
    m_stopping = false;
    try {
        m_worker = std::thread([this, room, length] { run(room, length); });
    } catch (const std::system_error&) {
        // No thread to be had: the reads fault the pages in themselves.
    }
#else
    static_cast<void>(room);
    static_cast<void>(length);
#endif
}

void IMAPLiteralPrefault::advance(std::int64_t arrived)
{
    if (!running())
        return;
    bool wake = false;
    {
        const std::lock_guard lock(m_lock);
        m_arrived = arrived;
        wake = m_waitFor >= 0 && arrived >= m_waitFor;
    }
    // Woken only once its next step is within reach: not once per read.
    if (wake)
        m_moved.notify_one();
}

void IMAPLiteralPrefault::stop()
{
    if (!running())
        return;
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_moved.notify_one();
    m_worker.join();
}

void IMAPLiteralPrefault::run(char* room, std::int64_t length)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(room);
    // madvise takes whole pages: the room's partial first and last pages are left to the reads.
    const std::uintptr_t first = (base + page - 1) & ~(page - 1);
    const std::uintptr_t end = (base + static_cast<std::uintptr_t>(length)) & ~(page - 1);
    std::uintptr_t next = first;
    while (next < end) {
        // A whole step at a time, once it lies within kAhead of the bytes that arrived.
        const std::uintptr_t upTo = std::min(next + static_cast<std::uintptr_t>(kStep), end);
        const auto needed = static_cast<std::int64_t>(upTo - base) - kAhead;
        {
            std::unique_lock lock(m_lock);
            if (!m_stopping && m_arrived < needed) {
                m_waitFor = needed;
                m_moved.wait(lock, [&] { return m_stopping || m_arrived >= needed; });
                m_waitFor = -1;
            }
            if (m_stopping)
                return;
        }
        // Pages the reads reached first are present already and passed over.
        if (::madvise(reinterpret_cast<void*>(next), upTo - next, MADV_POPULATE_WRITE) != 0)
            return;
        next = upTo;
    }
#else
    static_cast<void>(room);
    static_cast<void>(length);
#endif
}

} // namespace pelrano
