/*
 * Closes descriptors of removed files on a detached background thread, so that callers need not
 * wait for the pages to be freed. removeAndRelease() opens and unlinks a file, then passes the
 * descriptor to releaseRemovedFile(), which queues it in one process-wide Releaser. The queue and
 * the started flag are shared under one mutex, which is dropped before a descriptor is closed.
 */
#include "core/bytes/released_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pelrano {

namespace {

// Move-only through its UniqueFd, so one owner at a time holds the descriptor on its way from
// caller to queue to thread.
struct Release {
    UniqueFd fd;
    RemovedData data;
};

void giveUp(Release& release)
{
    if (release.data == RemovedData::Synced)
        ::posix_fadvise(release.fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    release.fd.reset();
}

// The one thread that gives the descriptors up, started with the first one. Never destroyed:
// a caller on another thread, or in another static object's destructor, may hand a descriptor
// over while the program ends.
class Releaser {
public:
    void take(Release release)
    {
        std::unique_lock lock(m_mutex);
        if (!m_started) {
            // The new thread first blocks on the mutex held here. If it cannot start, m_started
            // stays false and the next call tries again.
            try {
                std::thread([this] { run(); }).detach();
                m_started = true;
            } catch (const std::system_error&) {
                lock.unlock();
                giveUp(release);
                return;
            }
        }
        // With 64 waiting, the next descriptor is closed by its caller, after unlocking so that
        // others can still queue.
        if (m_waiting.size() >= kMaxWaitingReleases) {
            lock.unlock();
            giveUp(release);
            return;
        }
        m_waiting.push_back(std::move(release));
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The predicate covers spurious wake-ups and descriptors queued before the wait began.
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            Release release = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            giveUp(release);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Release> m_waiting;
    bool m_started = false;
};

} // namespace

void releaseRemovedFile(UniqueFd fd, RemovedData data)
{
    if (!fd.valid())
        return;
    static Releaser& releaser = *new Releaser;
    releaser.take(Release{std::move(fd), data});
}

SystemResult removeAndRelease(int folderFd, const std::string& name, RemovedData data)
{
    if (name.empty())
        return SystemResult::failure(ENOENT);
    // Opened before the unlink, while the name still leads to the file. O_NONBLOCK keeps a FIFO
    // from blocking the open; a symbolic link fails to open under O_NOFOLLOW, yet is still
    // unlinked below.
    UniqueFd held(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const SystemResult removed =
        ::unlinkat(folderFd, name.c_str(), 0) == 0 ? SystemResult::success() : SystemResult::lastError();
    releaseRemovedFile(std::move(held), data);
    return removed;
}

} // namespace pelrano
