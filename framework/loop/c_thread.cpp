/*
 * Runs a worker's life from start to disposal and keeps the list of registered thread ids. Start
 * launches threadEntry, which stores the id, calls Run, reports a failure, unregisters and queues
 * a CDisposeThread chore. That chore's deletion joins the system thread, so the object outlives
 * its last use there.
 */
#include "framework/loop/c_thread.h"

#include <cstring>
#include <system_error>

#include "core/errors/c_exception.h"
#include "framework/loop/owner_lock.h"
#include "framework/loop/urgent_chore_queue.h"
#include "framework/memory/c_array.h"

namespace pelrano {

namespace {

// Failure code that, like the silent failure, ends a worker thread without an alert.
constexpr std::int32_t kQuietThreadFailure = 6;

std::atomic<ThreadFailureAlert> g_failureAlert{nullptr};

struct ThreadRegistry {
    OwnerLock lock;
    CArray ids{sizeof(std::uint32_t), 3};
};

ThreadRegistry& registry()
{
    static ThreadRegistry r;
    return r;
}

int compareId(const void* key, const void* item)
{
    // Copied out bytewise, so the item needs no alignment. The result tells only equal from
    // different, so it cannot order a sorted search.
    std::uint32_t value = 0;
    std::memcpy(&value, item, sizeof value);
    return value == *static_cast<const std::uint32_t*>(key) ? 0 : 1;
}

} // namespace

void setThreadFailureAlert(ThreadFailureAlert alert)
{
    g_failureAlert.store(alert, std::memory_order_release);
}

ClassId CThread::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CThread::~CThread()
{
    if (!m_handle.joinable())
        return;
    if (m_handle.get_id() == std::this_thread::get_id())
        m_handle.detach(); // never meant to happen: the object is deleted on the main thread
    else
        m_handle.join();
}

CThread* CThread::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

void CThread::Register()
{
    if (const std::uint32_t id = threadId(); id != 0)
        registerThreadId(id);
}

void registerThreadId(std::uint32_t id)
{
    ThreadRegistry& r = registry();
    const std::lock_guard guard(r.lock);
    // This call takes the same lock again on the same thread, so the lock must allow its owner to
    // re-enter.
    unregisterThreadId(id);
    r.ids.Add(&id);
}

void unregisterThreadId(std::uint32_t id)
{
    ThreadRegistry& r = registry();
    const std::lock_guard guard(r.lock);
    // Items count from 1; an index of 0 or less means not found.
    if (const std::int32_t index = r.ids.Search(&id, compareId); index > 0)
        r.ids.DeleteItem(index);
}

std::vector<std::uint32_t> registeredThreadIds()
{
    ThreadRegistry& r = registry();
    const std::lock_guard guard(r.lock);
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(r.ids.GetNumItems()));
    for (std::int32_t i = 1; i <= r.ids.GetNumItems(); ++i)
        r.ids.GetItem(&ids[static_cast<std::size_t>(i - 1)], i);
    return ids;
}

void CThread::Start()
{
    try {
        m_handle = std::thread(threadEntry, this);
    } catch (const std::system_error& e) {
        failIfError(e.code().value());
    }
}

std::int32_t threadEntry(CThread* thread)
{
    // Stored before Run, so that Register called from inside Run finds an id other than 0.
    thread->m_threadId.store(currentSystemThreadId(), std::memory_order_release);
    try {
        // The outer try also catches what the alert itself throws; an exception leaving a thread's
        // start routine would end the program.
        try {
            thread->Run();
        } catch (const CException& e) {
            // The exception itself carries the values: failures are thrown by value.
            if (!isFrameworkFailure(e, kSilentFailure) && !isFrameworkFailure(e, kQuietThreadFailure)) {
                if (const ThreadFailureAlert alert = g_failureAlert.load(std::memory_order_acquire))
                    alert(e.messageNumber);
            }
        }
    } catch (...) {
    }
    // Must come before the queueing: once the chore holds the object, the main thread may delete
    // it at any moment.
    unregisterThreadId(thread->threadId());
    queueUrgentChore(std::make_unique<CDisposeThread>(std::unique_ptr<CThread>(thread)));
    return 1;
}

void CDisposeThread::RunChore(std::int32_t*)
{
    m_thread.reset();
}

} // namespace pelrano
