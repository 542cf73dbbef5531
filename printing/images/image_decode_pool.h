#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "printing/convert/heic_decoder.h"

namespace pelrano {

class CooperativeWait;

// Pictures of queued documents decoded on worker threads (ImageDecoder::decode), several at
// once, while the event loop goes on. The print step starts the decoding of the documents behind
// the one it prints and takes each picture when that document's turn comes, so documents still
// reach the printing system one after another in queue order; only their decoding overlaps.
//
// A picture is known by its document's key (queue file and arrival number) and the size limit
// it was decoded for: take answers nothing for a key never started or started for another
// limit, and the caller decodes itself. At most capacity() pictures, one per worker, are pending
// or decoded at a time (each is up to a page's pixels at the printing resolution). The queue is
// first in, first out.
//
// A HEIC photo is decoded by the decoder program of `heic` (HeicDecoder), which the worker waits
// for. The loop thread calls it; the workers stop and are joined when it is destroyed (a decoding
// under way is finished first; a HEIC decoder still running is ended).
class ImageDecodePool {
public:
    using Key = std::pair<std::u16string, std::int32_t>;

    // `threads` workers; 0: one per processor core, at most 4.
    explicit ImageDecodePool(int threads = 0, HeicDecodeSettings heic = {});
    ~ImageDecodePool();
    ImageDecodePool(const ImageDecodePool&) = delete;
    ImageDecodePool& operator=(const ImageDecodePool&) = delete;

    int threads() const { return static_cast<int>(m_workers.size()); }
    int capacity() const { return threads(); }
    // Starts decoding `bytes` within `limit` for `key`. False, starting nothing, when the pool is
    // full or the key is already there (for any limit).
    bool start(const Key& key, QByteArray bytes, QSize limit);
    bool contains(const Key& key);
    // Whether capacity() pictures are pending or decoded: start would take no more.
    bool isFull();
    // The picture of `key` decoded within `limit` (a null image when the bytes could not be
    // decoded), stepping `wait` until it is ready; it leaves the pool. Raises what the decoding
    // raised (a HEIC decoder out of time or memory). Nothing when `key` was not started for that
    // limit (one started for another limit is dropped).
    std::optional<QImage> take(const Key& key, QSize limit, CooperativeWait& wait);
    // Drops the pictures, pending or decoded, of the keys not in `wanted` (documents that left
    // the queue or changed); one being decoded goes when it is done.
    void keepOnly(const std::vector<Key>& wanted);

private:
    struct Entry {
        QByteArray bytes;
        QSize limit;
        bool running = false;
        bool done = false;
        bool dropped = false;
        QImage image;
        std::exception_ptr error;
    };

    void work();
    // Removes the entry (one being decoded is marked, and goes when it is done); the lock is
    // held. Answers the entry after it.
    std::map<Key, Entry>::iterator drop(std::map<Key, Entry>::iterator it);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<Key, Entry> m_entries;
    std::deque<Key> m_pending;
    bool m_stopping = false;
    // Set as the pool goes: ends a HEIC decoder under way.
    std::atomic<bool> m_stop{false};
    HeicDecodeSettings m_heic;
    // The wait of a take under way: a finished decoding ends its step.
    CooperativeWait* m_waiter = nullptr;
    std::vector<std::thread> m_workers;
};

} // namespace pelrano
