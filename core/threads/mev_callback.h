#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/lists/hash_table.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataBuffer;
class MevCallback;

// The getters of the named values of jobs and callbacks: the stored text or a shared empty text; the
// stored object when it is a DataBuffer, else null.
const UString& namedString(const HashTable& values, const char* key);
DataBuffer* namedDataBuffer(const HashTable& values, const char* key);

// The finish function of a callback: called on the main thread with the callback's owner and the
// callback, whose values hold the results.
using MevFinishFunction = void (*)(void* owner, MevCallback& callback);

// The callback lock: a recursive lock (std::recursive_mutex standing in for the framework's
// thread-owner lock, with the same observable behaviour: one holder thread, re-entry by it). One
// program-wide instance guards the live list, the pending queue and the sequence counter.
class MevThreadLock : public CoreClass {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

MevThreadLock& callbackLock();

// The completion of a job, run later on the main thread by runPendingCallbacks.
//
// Lifecycle: made (not live) -> registered (live; from then on the program-wide callback state owns
// it) -> posted (in the pending queue) -> invoked (not live while its finish function runs) ->
// deleted, or live again when the finish function registered it anew. Its owner may withdraw it at
// any point before it is invoked (removeCallbacksOfOwner): it is deleted and never runs. A callback
// that is not live belongs to whoever made it. Deleting a callback also takes it out of the pending
// queue, so the queue never refers to a deleted callback.
//
// Thread: post from any thread; everything else on the main thread.
class MevCallback : public CoreClass {
public:
    MevCallback(MevFinishFunction function, void* owner, const char* name);
    MevCallback(const MevCallback&) = delete;
    MevCallback& operator=(const MevCallback&) = delete;
    ~MevCallback() override;

    // Makes the callback live (when it is not) and gives it the next sequence number.
    virtual void registerCallback();
    // Runs the finish function; see mev_callback.cpp. Called only by runPendingCallbacks.
    virtual void invoke();
    // Registers when never registered; queues nothing (nothing in the program posts with a delay).
    virtual void scheduleAfter(double seconds);
    // Registers when never registered, appends the callback to the pending queue and wakes the main
    // thread's loop through the wake hook.
    virtual void post();
    virtual void postNow() { post(); }

    // Deletes the own values, then moves every entry of `other` here in order; other ends empty.
    void takeValues(HashTable& other);

    // The stored text, or a shared empty text.
    const UString& getString(const char* key) const { return namedString(m_values, key); }
    bool getBool(const char* key) const { return m_values.getBool(key); }
    // The stored object when it is a DataBuffer, else null.
    DataBuffer* getDataBuffer(const char* key) const { return namedDataBuffer(m_values, key); }
    CoreClass* getObject(const char* key) const { return m_values.get(key); }

    HashTable& values() { return m_values; }
    const UString& name() const { return m_name; }
    std::int32_t sequenceNumber() const { return m_sequence; }
    void* owner() const { return m_owner; }

private:
    friend bool postCompletionIfLive(MevCallback* callback, std::int32_t sequence, HashTable& values);
    void finishInvoke();

    HashTable m_values;
    UString m_name;
    std::int32_t m_sequence = 0;
    void* m_owner;
    MevFinishFunction m_function;
};

// Whether the callback is live (the very object is in the live list).
bool isCallbackLive(const MevCallback* callback);

// Withdraws and deletes every live callback of the owner: none of them runs afterwards, and a result
// that a worker finishes later is dropped. Main thread; the owner calls it before it is gone (a
// MevCallbackOwnerGuard member does so).
void removeCallbacksOfOwner(const void* owner);

// Withdraws the owner's callbacks when destroyed.
class MevCallbackOwnerGuard {
public:
    explicit MevCallbackOwnerGuard(const void* owner) : m_owner(owner) {}
    MevCallbackOwnerGuard(const MevCallbackOwnerGuard&) = delete;
    MevCallbackOwnerGuard& operator=(const MevCallbackOwnerGuard&) = delete;
    ~MevCallbackOwnerGuard() { removeCallbacksOfOwner(m_owner); }

private:
    const void* m_owner;
};

// The idle pass budget: callbacks run until more than this many milliseconds have passed since the
// pass began (at least one runs per call).
inline constexpr std::int64_t kCallbackBudgetMillis = 50;

// Main thread, from the idle task at the end of each pass, with nowMillis() taken when the pass
// began: first disposes of finished worker threads, then runs pending callbacks in posting order
// (skipping withdrawn ones) until the queue is empty or the budget is spent. The lock is not held
// while a finish function runs. A finish function's framework error is shown as an alert; any other
// exception leaves this function (the callbacks not yet run stay queued).
void runPendingCallbacks(std::int64_t startMillis);
// The same, with the budget read on `now` (milliseconds on nowMillis's scale) instead of nowMillis:
// tests pass a clock they step.
void runPendingCallbacks(std::int64_t startMillis, const std::function<std::int64_t()>& now);

// How the main thread's loop is woken when a callback is posted or a worker ends: installed once by
// the event loop layer (a test loop in tests). Called on the posting thread, never under the callback
// lock. An empty hook wakes nothing.
using CallbackWakeHook = std::function<void()>;
void setCallbackWakeHook(CallbackWakeHook hook);
void wakeCallbackLoop();

// For MevThread: when the callback is still live as the registration `sequence`, moves the values
// into it and posts it, as one step under the callback lock; then wakes the loop. False when it was
// withdrawn (the values stay where they were).
bool postCompletionIfLive(MevCallback* callback, std::int32_t sequence, HashTable& values);
// For MevThread: deletes the callback when it is still live as the registration `sequence`.
void withdrawIfLive(MevCallback* callback, std::int32_t sequence);

} // namespace pelrano
