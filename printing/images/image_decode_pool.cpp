/*
 * Hands pictures to worker threads and gives the results back in whatever order the caller asks
 * for them. Start files an entry in a map and its key in a queue; a worker pops the key, decodes
 * with the lock released and stores the image or exception in the same entry, where take picks it
 * up. One mutex guards the map, the queue and the waiter pointer, and one condition variable
 * serves both idle workers and a waiting take. An entry holds its slot until it is taken or
 * dropped, so finished pictures nobody takes keep start refusing.
 */
#include "printing/images/image_decode_pool.h"

#include <algorithm>
#include <chrono>

#include "printing/convert/cooperative_wait.h"
#include "printing/images/image_decoder.h"

namespace pelrano {

namespace {

// How long the print step waits for a worker between two steps of its cooperative wait.
constexpr auto kDecodePoll = std::chrono::milliseconds(5);

// Workers by default: one per core, at most this many. The print step lays out and sends one
// page while they decode, so a few keep it supplied, and each holds a picture's memory.
constexpr int kMostThreads = 4;

} // namespace

ImageDecodePool::ImageDecodePool(int threads, HeicDecodeSettings heic) : m_heic(std::move(heic))
{
    // With 8 cores this gives 4 workers, with 2 cores 2; hardware_concurrency may answer 0 when
    // the count is unknown, which becomes 1.
    if (threads <= 0)
        threads = std::min(kMostThreads, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

ImageDecodePool::~ImageDecodePool()
{
    {
        // Set under the lock so that a worker between testing its condition and falling asleep
        // cannot miss the notification, which would hang the join.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop = true;
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ImageDecodePool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_stopping)
            return;
        const Key key = m_pending.front();
        m_pending.pop_front();
        // Map references and entries survive changes to other keys, and drop takes a key out of
        // both containers, so a queued key has its entry here.
        Entry& entry = m_entries[key];
        entry.running = true;
        const QByteArray bytes = std::move(entry.bytes);
        const QSize limit = entry.limit;
        lock.unlock();
        QImage image;
        std::exception_ptr error;
        try {
            ImageDecoder decoder(bytes, m_heic, nullptr, &m_stop);
            image = decoder.decode(limit);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // take to rethrow.
            error = std::current_exception();
        }
        lock.lock();
        // The entry stays where it is while it runs: keepOnly and take only mark it.
        Entry& finished = m_entries[key];
        if (finished.dropped) {
            m_entries.erase(key);
        } else {
            finished.image = std::move(image);
            finished.error = error;
            finished.running = false;
            finished.done = true;
        }
        // Called with the lock held: take clears the pointer under the same lock, so the wait is
        // still alive here.
        if (m_waiter != nullptr)
            m_waiter->wake();
        m_changed.notify_all();
    }
}

bool ImageDecodePool::start(const Key& key, QByteArray bytes, QSize limit)
{
    {
        std::lock_guard lock(m_mutex);
        if (static_cast<int>(m_entries.size()) >= capacity() || m_entries.count(key) != 0)
            return false;
        Entry& entry = m_entries[key];
        entry.bytes = std::move(bytes);
        entry.limit = limit;
        m_pending.push_back(key);
    }
    m_changed.notify_all();
    return true;
}

bool ImageDecodePool::contains(const Key& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    // A dropped picture still being decoded is absent here, yet start refuses its key and counts
    // its slot until the worker finishes.
    return it != m_entries.end() && !it->second.dropped;
}

bool ImageDecodePool::isFull()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size()) >= capacity();
}

std::optional<QImage> ImageDecodePool::take(const Key& key, QSize limit, CooperativeWait& wait)
{
    std::unique_lock lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.dropped)
        return std::nullopt;
    if (it->second.limit != limit) {
        drop(it);
        return std::nullopt;
    }
    m_waiter = &wait;
    // Forgotten under the lock however the take ends (a step may raise while it is let go).
    struct ForgetWaiter {
        std::unique_lock<std::mutex>& lock;
        CooperativeWait*& waiter;
        ~ForgetWaiter()
        {
            if (!lock.owns_lock())
                lock.lock();
            waiter = nullptr;
        }
    } forget{lock, m_waiter};
    for (;;) {
        // Looked up afresh each round, since the entry may have been dropped or erased while the
        // lock was released for the step.
        it = m_entries.find(key);
        if (it == m_entries.end() || it->second.dropped)
            return std::nullopt;
        if (it->second.done)
            break;
        if (m_changed.wait_for(lock, kDecodePoll, [&] {
                const auto found = m_entries.find(key);
                return found == m_entries.end() || found->second.done;
            }))
            continue;
        lock.unlock();
        wait.step();
        lock.lock();
    }
    QImage image = std::move(it->second.image);
    const std::exception_ptr error = it->second.error;
    // Erased before rethrowing, so a failed decoding frees its slot too.
    m_entries.erase(it);
    if (error)
        std::rethrow_exception(error);
    return image;
}

std::map<ImageDecodePool::Key, ImageDecodePool::Entry>::iterator
ImageDecodePool::drop(std::map<Key, Entry>::iterator it)
{
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), it->first), m_pending.end());
    if (!it->second.running)
        return m_entries.erase(it);
    it->second.dropped = true;
    return std::next(it);
}

void ImageDecodePool::keepOnly(const std::vector<Key>& wanted)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = std::find(wanted.begin(), wanted.end(), it->first) != wanted.end() ? std::next(it) : drop(it);
}

} // namespace pelrano
