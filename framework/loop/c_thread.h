#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/errors/class_id.h"
#include "framework/loop/c_chore.h"

namespace pelrano {

// Base of the framework's worker threads. Start() runs Run() on a new system thread; when
// Run() ends (normally or by a failure), the thread removes its id from the thread registry
// and hands the object to the main thread in a CDisposeThread urgent chore, which deletes it
// there. So a thread object is never deleted by the thread it describes.
//
// Lifecycle: made (id 0, no handle) -> started (handle set) -> running (id stored) ->
// finished (chore queued) -> deleted on the main thread. Allocate it with new, call Start()
// on the main thread, and do not touch it afterwards: it may be deleted at any time after
// Run() ends. Deleting an object that was never started is fine.
class CThread {
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Waits for the system thread to finish its last steps (it touches the object no more
    // once it has queued the disposal chore), which stands for closing the thread handle.
    virtual ~CThread();

    // This object when `id` is CThread's class id, else null. Subclasses do not override it.
    virtual CThread* IsA(ClassId id);

    // When the thread id is known (not 0), enters it in the thread registry.
    virtual void Register();

    // Creates the system thread, which runs at once. When the system refuses, raises the
    // framework failure for its error number (none when that number is 0: the object then
    // simply has no handle).
    virtual void Start();

    // The subclass's work, run on the new thread.
    virtual void Run() = 0;

    // The system id of the object's thread; 0 until that thread has started running.
    std::uint32_t threadId() const { return m_threadId.load(std::memory_order_acquire); }
    bool hasHandle() const { return m_handle.joinable(); }

    static ClassId classId();

private:
    friend std::int32_t threadEntry(CThread* thread);

    std::atomic<std::uint32_t> m_threadId{0};
    std::thread m_handle;
};

// The start routine of every framework thread (runs on the new thread): stores the thread
// id, runs Run() and catches whatever it raises: a framework failure (CException, the
// program's AppException included) with a code other than 1 (silent) and 6 is reported
// through the thread-failure alert with its message number; anything else is swallowed.
// Then it unregisters the id and queues the disposal chore. Returns the exit code 1.
std::int32_t threadEntry(CThread* thread);

// Receives the built-in message number of a worker thread's failure, on the worker thread.
// The alerts layer installs a function that queues a deferred alert showing that message
// (an empty text for numbers 0 and -1) on the main thread. With none installed the failure
// is only swallowed.
using ThreadFailureAlert = void (*)(std::int32_t messageNumber);
void setThreadFailureAlert(ThreadFailureAlert alert);

// The thread registry: the ids of registered framework threads, at most one entry per id,
// guarded by its own thread-owner lock (any thread may call these).
// registerThreadId removes an entry equal to the id, then appends it.
void registerThreadId(std::uint32_t id);
// Deletes the first entry equal to the id; nothing when there is none.
void unregisterThreadId(std::uint32_t id);
// A copy of the registry, first entry first.
std::vector<std::uint32_t> registeredThreadIds();

// The urgent chore that deletes a finished thread's object on the main thread.
class CDisposeThread : public CChore {
public:
    explicit CDisposeThread(std::unique_ptr<CThread> thread) : m_thread(std::move(thread)) {}

    // Deletes the held thread object and forgets it; nothing when it is already gone.
    void RunChore(std::int32_t* sleep) override;

    const CThread* thread() const { return m_thread.get(); }

private:
    std::unique_ptr<CThread> m_thread;
};

} // namespace pelrano
