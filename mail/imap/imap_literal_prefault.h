#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pelrano {

// Brings the pages of a large literal's room into memory on a worker thread, a little ahead of
// the reads that fill it. Fresh memory costs a page fault (and the kernel's zeroing of the page)
// at its first touch; taken by the socket reads themselves, that is more of the loop's time than
// the copy of the bytes, and the server waits meanwhile once the socket's buffers are full.
//
// The worker asks the kernel to map the pages writable without touching them
// (MADV_POPULATE_WRITE), so bytes already read into a page are never changed. It goes kStep at a
// time and stays at most kAhead bytes past what has arrived (advance), so a server that announces a large
// literal and sends nothing makes no more than that resident. Where the kernel cannot populate, the worker
// ends and the reads fault the pages in as before.
//
// stop() ends the worker and waits for it; it must be called before the room may move or be
// freed (the reply grows past the room, or is completed, dropped or destroyed). Destruction stops.
//
// Thread: start, advance and stop on the loop's thread.
class IMAPLiteralPrefault {
public:
    // Most bytes populated past the last byte that arrived.
    static constexpr std::int64_t kAhead = 8 * 1024 * 1024;
    // Bytes populated per kernel call: the longest stop() waits for.
    static constexpr std::int64_t kStep = 1024 * 1024;

    IMAPLiteralPrefault() = default;
    ~IMAPLiteralPrefault() { stop(); }
    IMAPLiteralPrefault(const IMAPLiteralPrefault&) = delete;
    IMAPLiteralPrefault& operator=(const IMAPLiteralPrefault&) = delete;

    // Stops a worker under way, then populates the whole pages of [room, room + length) as the
    // bytes arrive there: room is where the next byte read goes, length how many are still to
    // come. Does nothing where the kernel's headers have no populating.
    void start(char* room, std::int64_t length);
    // `arrived` bytes have been read into the room since start.
    void advance(std::int64_t arrived);
    void stop();
    bool running() const { return m_worker.joinable(); }

private:
    void run(char* room, std::int64_t length);

    std::thread m_worker;
    std::mutex m_lock;
    std::condition_variable m_moved;
    // Guarded by m_lock: the bytes that arrived, what the waiting worker needs (-1: not waiting).
    std::int64_t m_arrived = 0;
    std::int64_t m_waitFor = -1;
    bool m_stopping = false;
};

} // namespace pelrano
