#pragma once

#include <cstdint>
#include <memory>

#include "core/lists/hash_table.h"
#include "core/text/ustring.h"
#include "core/threads/mev_callback.h"

namespace pelrano {

class DataBuffer;
class DataSource;
class MevThread;

// The work of a job, run on its worker thread: reads the inputs from the job's values and leaves
// its results there.
using MevThreadFunction = void (*)(MevThread& job);

// One job for a worker thread (a std::thread standing in for the framework's thread object): a
// thread function and a bag of named values. When the function returns, the values move into the
// job's completion callback, which is posted to the main thread (runPendingCallbacks). A function
// that raises produces no result: the error is dropped, nothing is posted and the completion is
// deleted with the job.
//
// Thread: made, filled and started on the main thread; afterwards it belongs to its worker thread,
// which deletes it when the function has returned (never touch it after start).
class MevThread : public CoreClass {
public:
    MevThread(MevThreadFunction function, const char* name);
    MevThread(const MevThread&) = delete;
    MevThread& operator=(const MevThread&) = delete;
    // Withdraws (deletes) a completion it still holds while that is still live.
    ~MevThread() override;

    MevThread& setValue(const char* key, const UString& value);
    // "true" or "false".
    MevThread& setValue(const char* key, bool value);
    // A new DataBuffer holding a copy of the source's bytes.
    MevThread& setValue(const char* key, DataSource& data);
    // The object under the key; deleted with the entry when `owns` is set. An entry with the same
    // key is deleted first.
    MevThread& setValue(const char* key, CoreClass* object, bool owns);

    // The stored text, or a shared empty text.
    const UString& getString(const char* key) const { return namedString(m_values, key); }
    bool getBool(const char* key) const { return m_values.getBool(key); }
    DataBuffer* getDataBuffer(const char* key) const { return namedDataBuffer(m_values, key); }
    CoreClass* getObject(const char* key) const { return m_values.get(key); }

    const UString& name() const { return m_name; }
    HashTable& values() { return m_values; }

    // Makes the completion (when a finish function is given: live from now on, owned by `owner`,
    // which must withdraw it before it is gone) and runs the job on a new worker thread, which takes
    // the job over. A thread that cannot be made raises the framework failure of its error number;
    // the job and its completion are then deleted.
    static void start(std::unique_ptr<MevThread> job, MevFinishFunction finish, const char* finishName,
                      void* owner);

    // On the worker thread: the thread function, then the completion posted (see above).
    void run();

private:
    HashTable m_values;
    UString m_name;
    MevCallback* m_completion = nullptr; // live callbacks belong to the callback state
    std::int32_t m_completionSequence = 0;
    MevThreadFunction m_function;
};

// Main thread: joins and deletes the worker threads that have ended (runPendingCallbacks calls it).
void disposeFinishedMevThreads();
// Main thread: waits until every started job has ended, then disposes of the threads. The program
// calls it before it ends, so no worker outlives it.
void endMevThreads();

} // namespace pelrano
