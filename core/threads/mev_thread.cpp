#include "core/threads/mev_thread.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"

namespace pelrano {

// The worker thread of one job. Deleted on the main thread after the job has ended.
class CMevThread {
public:
    explicit CMevThread(std::unique_ptr<MevThread> job) : m_job(std::move(job)) {}
    void Run();

    std::unique_ptr<MevThread> m_job;
    std::thread m_thread;
};

namespace {

struct ThreadRegistry {
    std::mutex mutex;
    std::condition_variable ended;
    std::list<std::unique_ptr<CMevThread>> running;
    std::vector<std::unique_ptr<CMevThread>> finished;

    ~ThreadRegistry()
    {
        // Program end: no worker may outlive the state it posts to.
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return running.empty(); });
        for (auto& thread : finished)
            thread->m_thread.join();
    }
};

ThreadRegistry& registry()
{
    // The callback state is made first, so it is ended after the registry has joined every worker.
    callbackLock();
    static ThreadRegistry s_registry;
    return s_registry;
}

void markFinished(CMevThread* thread)
{
    {
        ThreadRegistry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.running.begin(); it != r.running.end(); ++it) {
            if (it->get() == thread) {
                r.finished.push_back(std::move(*it));
                r.running.erase(it);
                break;
            }
        }
        r.ended.notify_all();
    }
    wakeCallbackLoop();
}

} // namespace

void CMevThread::Run()
{
    try {
        m_job->run();
    } catch (...) {
        // The thread's catch-all: a failure that is no framework error ends the job like one.
    }
    m_job.reset();
    markFinished(this);
}

MevThread::MevThread(MevThreadFunction function, const char* name) : m_name(name), m_function(function)
{
}

MevThread::~MevThread()
{
    if (m_completion != nullptr)
        withdrawIfLive(m_completion, m_completionSequence);
}

MevThread& MevThread::setValue(const char* key, const UString& value)
{
    m_values.setString(key, value);
    return *this;
}

MevThread& MevThread::setValue(const char* key, bool value)
{
    m_values.setBool(key, value);
    return *this;
}

MevThread& MevThread::setValue(const char* key, DataSource& data)
{
    auto copy = std::make_unique<DataBuffer>();
    copy->appendSource(data);
    m_values.adopt(UString(key), std::move(copy));
    return *this;
}

MevThread& MevThread::setValue(const char* key, CoreClass* object, bool owns)
{
    m_values.put(std::make_unique<OwnKeyObject<CoreClass>>(UString(key), object, owns));
    return *this;
}

void MevThread::start(std::unique_ptr<MevThread> job, MevFinishFunction finish, const char* finishName,
                      void* owner)
{
    if (job->m_completion != nullptr) {
        withdrawIfLive(job->m_completion, job->m_completionSequence);
        job->m_completion = nullptr;
    }
    if (finish != nullptr) {
        auto completion = std::make_unique<MevCallback>(finish, owner, finishName);
        completion->registerCallback();
        job->m_completionSequence = completion->sequenceNumber();
        job->m_completion = completion.release(); // the callback state owns it while it is live
    }
    ThreadRegistry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.running.push_back(std::make_unique<CMevThread>(std::move(job)));
    CMevThread* thread = r.running.back().get();
    try {
        // The registry lock is held until the thread is stored, so its end always finds it listed.
        thread->m_thread = std::thread([thread] { thread->Run(); });
    } catch (const std::system_error& e) {
        std::unique_ptr<CMevThread> failed = std::move(r.running.back());
        r.running.pop_back();
        failed.reset();
        throwFailureCode(e.code().value());
    }
}

void MevThread::run()
{
    try {
        m_function(*this);
    } catch (const CException&) {
        return; // no result; the completion is withdrawn when the job is deleted
    }
    MevCallback* completion = m_completion;
    m_completion = nullptr;
    if (completion != nullptr)
        postCompletionIfLive(completion, m_completionSequence, m_values);
}

void disposeFinishedMevThreads()
{
    std::vector<std::unique_ptr<CMevThread>> finished;
    {
        ThreadRegistry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        finished.swap(r.finished);
    }
    for (auto& thread : finished)
        thread->m_thread.join();
}

void endMevThreads()
{
    {
        ThreadRegistry& r = registry();
        std::unique_lock<std::mutex> lock(r.mutex);
        r.ended.wait(lock, [&r] { return r.running.empty(); });
    }
    disposeFinishedMevThreads();
}

} // namespace pelrano
