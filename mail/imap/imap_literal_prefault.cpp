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
    {
        const std::lock_guard lock(m_lock);
        m_arrived = arrived;
    }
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
        std::uintptr_t upTo = 0;
        {
            std::unique_lock lock(m_lock);
            // Up to kAhead past the bytes that arrived, kStep at a time.
            const auto reachable = [&] {
                return (base + static_cast<std::uintptr_t>(m_arrived + kAhead)) & ~(page - 1);
            };
            m_moved.wait(lock, [&] { return m_stopping || next < reachable(); });
            if (m_stopping)
                return;
            upTo = std::min({next + static_cast<std::uintptr_t>(kStep), end, reachable()});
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
