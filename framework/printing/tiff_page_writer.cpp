/*
 * Hands page images one at a time from the printing thread to a writing thread through a single
 * slot guarded by a mutex. add fills the slot, write empties it, and one condition variable wakes
 * both sides. finish or the destructor ends the loop, and the file is closed on the writing
 * thread.
 */
#include "framework/printing/tiff_page_writer.h"

#include <utility>

namespace pelrano {

// The thread is the last member, so everything write uses exists before it starts.
TiffPageWriter::TiffPageWriter(const UString& path, bool fax)
    : m_file(path.text(), fax), m_thread([this] { write(); })
{
}

TiffPageWriter::~TiffPageWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_abandoned = true;
        m_page.reset();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool TiffPageWriter::add(const std::function<QImage()>& makePage)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_page.has_value() && !m_writing; });
        if (m_result != 0 || m_ending)
            return false;
    }
    // Made outside the lock: the writer has nothing to do meanwhile, and only this thread hands
    // pages.
    QImage page = makePage();
    {
        std::lock_guard lock(m_mutex);
        m_page = std::move(page);
    }
    m_changed.notify_all();
    return true;
}

int TiffPageWriter::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

void TiffPageWriter::write()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_page.has_value() || m_ending; });
        // Ending alone does not stop the loop while a page is waiting, so finish still gets its
        // last page written.
        if (!m_page.has_value() || m_abandoned)
            break;
        QImage page = std::move(*m_page);
        m_page.reset();
        // Set under the same lock that empties the slot, so add cannot mistake a taken page for a
        // written one.
        m_writing = true;
        lock.unlock();
        const int result = m_file.add(page);
        // Let go before the next page is made.
        page = QImage();
        lock.lock();
        m_writing = false;
        if (result != 0)
            m_result = result;
        m_changed.notify_all();
    }
    lock.unlock();
    m_file.close();
}

} // namespace pelrano
