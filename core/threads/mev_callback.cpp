#include "core/threads/mev_callback.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/threads/mev_thread.h"
#include "core/time/date_time.h"

namespace pelrano {

namespace {

// Program-wide callback state. Callbacks still live at program end are deleted with it.
struct CallbackState {
    MevThreadLock lock;
    std::vector<MevCallback*> live;
    std::deque<MevCallback*> pending;
    std::int32_t sequence = 0;
    CallbackWakeHook wake;

    ~CallbackState()
    {
        std::vector<MevCallback*> remaining;
        remaining.swap(live);
        for (MevCallback* callback : remaining)
            delete callback;
    }
};

CallbackState& state()
{
    static CallbackState s_state;
    return s_state;
}

// Callers hold the lock.
std::vector<MevCallback*>::iterator findLive(const MevCallback* callback)
{
    std::vector<MevCallback*>& live = state().live;
    return std::find(live.begin(), live.end(), callback);
}

// The callback at this address is live and is still the registration `sequence` (a withdrawn
// callback's address may have been reused by a newer one). Callers hold the lock.
bool isLiveAs(const MevCallback* callback, std::int32_t sequence)
{
    return findLive(callback) != state().live.end() && callback->sequenceNumber() == sequence;
}

void enqueueLocked(MevCallback* callback)
{
    state().pending.push_back(callback);
}

} // namespace

MevThreadLock& callbackLock()
{
    return state().lock;
}

MevCallback::MevCallback(MevFinishFunction function, void* owner, const char* name)
    : m_name(name), m_owner(owner), m_function(function)
{
}

MevCallback::~MevCallback()
{
    const std::lock_guard<MevThreadLock> guard(callbackLock());
    CallbackState& s = state();
    const auto it = findLive(this);
    if (it != s.live.end())
        s.live.erase(it);
    s.pending.erase(std::remove(s.pending.begin(), s.pending.end(), this), s.pending.end());
}

void MevCallback::registerCallback()
{
    const std::lock_guard<MevThreadLock> guard(callbackLock());
    CallbackState& s = state();
    if (findLive(this) == s.live.end())
        s.live.push_back(this);
    // Sequence numbers stay positive: 0 means "never registered".
    s.sequence = s.sequence == INT32_MAX ? 1 : s.sequence + 1;
    m_sequence = s.sequence;
}

void MevCallback::scheduleAfter(double /*seconds*/)
{
    if (m_sequence == 0)
        registerCallback();
}

void MevCallback::post()
{
    if (m_sequence == 0)
        registerCallback();
    {
        const std::lock_guard<MevThreadLock> guard(callbackLock());
        enqueueLocked(this);
    }
    wakeCallbackLoop();
}

// Taken out of the live list while its function runs; afterwards deleted unless the function
// registered it again. Whatever the function raises, the callback is not lost: a framework error
// becomes an alert, any other exception passes on after the callback has been dealt with.
void MevCallback::invoke()
{
    {
        const std::lock_guard<MevThreadLock> guard(callbackLock());
        const auto it = findLive(this);
        if (it != state().live.end())
            state().live.erase(it);
    }
    try {
        if (m_function != nullptr)
            m_function(m_owner, *this);
    } catch (const CException& e) {
        UString text;
        appExceptionText(text, AppException(e), "");
        finishInvoke();
        showAlertMessage(text);
        return;
    } catch (...) {
        finishInvoke();
        throw;
    }
    finishInvoke();
}

void MevCallback::finishInvoke()
{
    bool liveAgain = false;
    {
        const std::lock_guard<MevThreadLock> guard(callbackLock());
        liveAgain = findLive(this) != state().live.end();
    }
    if (!liveAgain)
        delete this;
}

void MevCallback::takeValues(HashTable& other)
{
    m_values.deleteAll();
    m_values.takeAll(other);
}

const UString& namedString(const HashTable& values, const char* key)
{
    static const UString kEmpty;
    const UString* text = values.getStringObject(key);
    return text == nullptr ? kEmpty : *text;
}

DataBuffer* namedDataBuffer(const HashTable& values, const char* key)
{
    return dynamic_cast<DataBuffer*>(values.get(key));
}

bool isCallbackLive(const MevCallback* callback)
{
    const std::lock_guard<MevThreadLock> guard(callbackLock());
    return findLive(callback) != state().live.end();
}

void removeCallbacksOfOwner(const void* owner)
{
    std::unique_lock<MevThreadLock> guard(callbackLock());
    std::vector<MevCallback*>& live = state().live;
    std::size_t i = 0;
    while (i < live.size()) {
        MevCallback* callback = live[i];
        if (callback->owner() != owner) {
            ++i;
            continue;
        }
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        // Workers may post while the callback is deleted; the next entry has moved to index i.
        guard.unlock();
        delete callback;
        guard.lock();
    }
}

void runPendingCallbacks(std::int64_t startMillis)
{
    runPendingCallbacks(startMillis, nowMillis);
}

void runPendingCallbacks(std::int64_t startMillis, const std::function<std::int64_t()>& now)
{
    disposeFinishedMevThreads();
    std::unique_lock<MevThreadLock> guard(callbackLock());
    CallbackState& s = state();
    while (!s.pending.empty()) {
        MevCallback* callback = s.pending.front();
        s.pending.pop_front();
        if (findLive(callback) != s.live.end()) {
            guard.unlock();
            callback->invoke();
            guard.lock();
        }
        if (now() - startMillis > kCallbackBudgetMillis)
            break;
    }
}

void setCallbackWakeHook(CallbackWakeHook hook)
{
    const std::lock_guard<MevThreadLock> guard(callbackLock());
    state().wake = std::move(hook);
}

void wakeCallbackLoop()
{
    CallbackWakeHook wake;
    {
        const std::lock_guard<MevThreadLock> guard(callbackLock());
        wake = state().wake;
    }
    if (wake)
        wake();
}

bool postCompletionIfLive(MevCallback* callback, std::int32_t sequence, HashTable& values)
{
    {
        const std::lock_guard<MevThreadLock> guard(callbackLock());
        if (!isLiveAs(callback, sequence))
            return false;
        callback->takeValues(values);
        enqueueLocked(callback);
    }
    wakeCallbackLoop();
    return true;
}

void withdrawIfLive(MevCallback* callback, std::int32_t sequence)
{
    {
        std::unique_lock<MevThreadLock> guard(callbackLock());
        const auto it = findLive(callback);
        if (it == state().live.end() || callback->sequenceNumber() != sequence)
            return;
        state().live.erase(it);
    }
    delete callback;
}

} // namespace pelrano
