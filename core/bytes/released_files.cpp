#include "core/bytes/released_files.h"

#include <fcntl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace pelrano {

namespace {

void dropAndClose(UniqueFd& fd)
{
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    fd.reset();
}

// The one thread that gives the descriptors up, started with the first one.
class Releaser {
public:
    ~Releaser()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void take(UniqueFd fd)
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable() && !m_stopping) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                lock.unlock();
                dropAndClose(fd);
                return;
            }
        }
        if (m_stopping) {
            lock.unlock();
            dropAndClose(fd);
            return;
        }
        m_waiting.push_back(std::move(fd));
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_waiting.empty())
                return;
            UniqueFd fd = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            dropAndClose(fd);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<UniqueFd> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

void releaseRemovedFile(UniqueFd fd)
{
    if (!fd.valid())
        return;
    static Releaser releaser;
    releaser.take(std::move(fd));
}

} // namespace pelrano
