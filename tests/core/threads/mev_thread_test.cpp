/*
 * Runs jobs on worker threads and checks that their results come back as callbacks on the thread
 * that runs the pending queue. A job built by job() is handed to MevThread::start, its function
 * stores a result among its values, and the finish function reads that result when
 * runPendingCallbacks reaches it. endMevThreads serves as the point after which started jobs are
 * over and their results queued. The wake hook, the alert hook, the queue and g_gate are shared by
 * the whole process, so each test has to leave them clear for the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/threads/mev_thread.h"
#include "core/time/date_time.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using test::utf8;

// Stands in for the event loop: the wake hook wakes it, and each step is an idle pass that runs the
// pending callbacks.
class TestLoop {
public:
    TestLoop()
    {
        // The hook can be called from whichever thread posts, so the count changes under the mutex
        // that runUntil waits with.
        setCallbackWakeHook([this] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_wakes;
            m_woken.notify_all();
        });
    }
    // The hook holds this object's address and must be gone before the members it uses are
    // destroyed.
    ~TestLoop() { setCallbackWakeHook(nullptr); }
    // A copy's destructor would clear the hook while the first loop still needs it.
    TestLoop(const TestLoop&) = delete;
    TestLoop& operator=(const TestLoop&) = delete;

    // Idle passes until done() holds; false when it still does not after a generous safety limit
    // (a hang guard, not a speed bound).
    template <class Done> bool runUntil(Done done)
    {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        // done() runs on the calling thread between passes, never during one, so it may read what
        // the callbacks wrote without a lock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate catches a wake that came before the wait began. The 10 ms timeout
                // lets a pass run even without a wake, for instance when an earlier pass stopped
                // with callbacks left over.
                m_woken.wait_for(lock, 10ms, [this] { return m_wakes > 0; });
                // Reset before the pass, not after it, so that a post made during the pass is
                // still counted and ends the next wait at once.
                m_wakes = 0;
            }
            runPendingCallbacks(nowMillis());
        }
        return true;
    }

    int wakes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_wakes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    int m_wakes = 0;
};

// A value whose deletion is seen from the test: tells when a job's values were deleted.
class Sentinel : public CoreClass {
public:
    // The flag is atomic because the deletion can happen on a job's thread while the test reads
    // it. It must outlive the sentinel, which keeps only a reference.
    explicit Sentinel(std::atomic<bool>& deleted) : m_deleted(deleted) {}
    ~Sentinel() override { m_deleted = true; }

private:
    std::atomic<bool>& m_deleted;
};

// What the finish functions saw, on the test's thread.
// One pass without a time budget: every pending callback runs, however loaded the machine is.
void runAllPending()
{
    // The first argument is the moment the pass is taken to have begun. An hour in the future
    // keeps the time spent negative, so the budget cannot run out.
    runPendingCallbacks(nowMillis() + 3600000);
}

// The lists have no lock, which holds only while finish runs on the thread that reads them. They
// grow together, so one index describes the same callback in all three.
struct Recorder {
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    std::vector<std::string> results;

    // Static, so that it fits a plain function pointer. The owner comes back as an untyped pointer
    // and must be the address of a Recorder.
    static void finish(void* owner, MevCallback& callback)
    {
        auto* self = static_cast<Recorder*>(owner);
        self->names.push_back(utf8(callback.name()));
        self->threads.push_back(std::this_thread::get_id());
        self->results.push_back(utf8(callback.getString("result")));
    }
};

// A gate a job waits at until the test opens it.
class Gate {
public:
    // The flag stays set once open, so a job that reaches wait() later passes straight through and
    // the order of the two calls does not matter.
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A job function receives nothing but its MevThread, so the gate reaches gatedJob through this
// global. It must be set before the job starts and stay valid until the job is over.
Gate* g_gate = nullptr;

// Reads the "input" value that job() stores and writes the "result" value that Recorder::finish
// reads, so "summaries" comes back as "summaries done".
void echoJob(MevThread& job)
{
    UString result = job.getString("input");
    result += " done";
    job.setValue("result", result);
}

void gatedJob(MevThread& job)
{
    g_gate->wait();
    echoJob(job);
}

void failingJob(MevThread& /*job*/)
{
    throwAppException(AppException(kErrUnexpected, "parse failed", ""));
}

// Differs from failingJob in raising a type outside the framework's own, so a handler for
// AppException alone would not catch it.
void crashingJob(MevThread& /*job*/)
{
    throw std::runtime_error("not a framework error");
}

class MevThreadTest : public ::testing::Test {
protected:
    // The threads end first, so that no job can post after the queue was drained. Both steps run
    // before m_loop is destroyed, while the wake hook is still in place.
    void TearDown() override
    {
        endMevThreads();
        runPendingCallbacks(nowMillis() + 3600000);
    }

    TestLoop m_loop;
};

std::unique_ptr<MevThread> job(MevThreadFunction function, const char* input,
                               std::atomic<bool>* deleted = nullptr)
{
    auto made = std::make_unique<MevThread>(function, "job");
    made->setValue("input", UString(input));
    // The true hands the sentinel over to the job, so the flag turns true when the job's values
    // are deleted. The flag has to outlive the job.
    if (deleted != nullptr)
        made->setValue("sentinel", new Sentinel(*deleted), true);
    return made;
}

TEST_F(MevThreadTest, ResultsReachTheMainThreadWithTheJobsValues)
{
    Recorder recorder;
    MevThread::start(job(echoJob, "summaries"), Recorder::finish, "finishSummaries", &recorder);
    ASSERT_TRUE(m_loop.runUntil([&] { return recorder.names.size() == 1; }));
    EXPECT_EQ(recorder.names[0], "finishSummaries");
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(recorder.results[0], "summaries done");

    // Without a finish function the job just runs.
    std::atomic<bool> deleted{false};
    MevThread::start(job(echoJob, "x", &deleted), nullptr, "", nullptr);
    // With no finish function there is no callback to wait for, so ending the threads is what
    // makes sure the job is over before the flag is read.
    endMevThreads();
    EXPECT_TRUE(deleted);
}

TEST_F(MevThreadTest, ValuesOfEveryKind)
{
    MevThread values(echoJob, "values");
    DataBuffer data;
    data.appendBytes("bytes", 5);
    std::atomic<bool> deleted{false};
    auto* shared = new Sentinel(deleted);
    values.setValue("text", UString("t")).setValue("flag", true).setValue("data", data);
    values.setValue("unowned", shared, false).setValue("text", UString("replaced"));
    // Clearing the source after it was stored shows that the values keep their own copy, which
    // still has 5 bytes below.
    data.clear();
    EXPECT_EQ(utf8(values.getString("text")), "replaced");
    EXPECT_TRUE(values.getString("absent").isEmpty());
    EXPECT_TRUE(values.getBool("flag"));
    EXPECT_FALSE(values.getBool("absent"));
    ASSERT_NE(values.getDataBuffer("data"), nullptr);
    EXPECT_EQ(values.getDataBuffer("data")->length(), 5);
    // The name exists but holds text, and asking for it as another kind gives null just as an
    // absent name would.
    EXPECT_EQ(values.getDataBuffer("text"), nullptr);
    EXPECT_EQ(values.getObject("unowned"), shared);
    // The sentinel was stored with false, so deleting all values leaves it alone and the test has
    // to delete it.
    values.values().deleteAll();
    EXPECT_FALSE(deleted);
    delete shared;
}

TEST_F(MevThreadTest, CallbacksRunInPostingOrder)
{
    Recorder recorder;
    for (const char* name : {"A", "B", "C"})
        (new MevCallback(Recorder::finish, &recorder, name))->post();
    // At least one wake, not three, since several posts may share one.
    EXPECT_GE(m_loop.wakes(), 1);
    runAllPending();
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"A", "B", "C"}));
}

// Each slow callback takes 11 ms on a clock the case steps.
std::int64_t g_budgetClock = 0;

TEST_F(MevThreadTest, EachPassRunsAtLeastOneAndStopsWhenTheBudgetIsSpent)
{
    Recorder recorder;
    auto slow = [](void* owner, MevCallback& callback) {
        g_budgetClock += 11;
        Recorder::finish(owner, callback);
    };
    // With this clock the time spent depends on the callbacks' steps and not on the machine's
    // load. In the second pass the clock stands at 11 and the pass is taken to have begun at -29.
    // B moves the clock to 22, which makes 51 ms spent, and the pass stops before C.
    const auto clock = [] { return g_budgetClock; };
    (new MevCallback(slow, &recorder, "A"))->post();
    (new MevCallback(slow, &recorder, "B"))->post();
    (new MevCallback(Recorder::finish, &recorder, "C"))->post();
    (new MevCallback(Recorder::finish, &recorder, "D"))->post();
    runPendingCallbacks(g_budgetClock - 1000, clock); // budget spent before the pass: one runs
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"A"}));

    // 40 ms spent; the callback that uses up the rest ends the pass.
    runPendingCallbacks(g_budgetClock - 40, clock);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"A", "B"}));

    runAllPending();
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(MevThreadTest, AnOwnerGoneWhileItsJobRunsGetsNothing)
{
    Gate gate;
    g_gate = &gate;
    std::atomic<bool> deleted{false};
    Recorder recorder;
    {
        // The guard ends with this block while the job is held at the gate, so the job always
        // finishes for an owner that is already gone.
        const MevCallbackOwnerGuard owner(&recorder);
        MevThread::start(job(gatedJob, "late", &deleted), Recorder::finish, "finish", &recorder);
    }
    // Must come before endMevThreads, which waits for the job: with the gate shut that wait would
    // never end.
    gate.open();
    endMevThreads();
    EXPECT_TRUE(deleted); // the job and its values were deleted
    runAllPending();
    EXPECT_TRUE(recorder.names.empty());
    g_gate = nullptr;
}

TEST_F(MevThreadTest, AnOwnerGoneAfterThePostGetsNothing)
{
    Recorder recorder;
    Recorder other;
    MevThread::start(job(echoJob, "one"), Recorder::finish, "finish", &recorder);
    MevThread::start(job(echoJob, "two"), Recorder::finish, "finish", &other);
    endMevThreads(); // both results are queued
    // Removal goes by the owner's address, so the result queued for the other recorder stays and
    // is delivered.
    removeCallbacksOfOwner(&recorder);
    runAllPending();
    EXPECT_TRUE(recorder.names.empty());
    EXPECT_EQ(other.results, (std::vector<std::string>{"two done"}));
}

TEST_F(MevThreadTest, AJobThatRaisesProducesNoResult)
{
    Recorder recorder;
    // Both kinds of exception must still lead to the job's values being deleted, with no callback
    // queued.
    for (MevThreadFunction function : {failingJob, crashingJob}) {
        std::atomic<bool> deleted{false};
        MevThread::start(job(function, "bad", &deleted), Recorder::finish, "finish", &recorder);
        endMevThreads();
        EXPECT_TRUE(deleted);
        runAllPending();
        EXPECT_TRUE(recorder.names.empty());
    }
}

// Global because the alert hook is a plain function and has no owner argument to carry a list.
std::vector<std::string> g_alerts;

void recordAlert(const UString& message)
{
    g_alerts.push_back(utf8(message));
}

TEST_F(MevThreadTest, AFinishFunctionsErrorBecomesAnAlert)
{
    g_alerts.clear();
    setAlertHook(recordAlert);
    Recorder recorder;
    auto failing = [](void*, MevCallback&) {
        throwAppException(AppException(kErrUnexpected, "no summary", ""));
    };
    (new MevCallback(failing, nullptr, "failing"))->post();
    (new MevCallback(Recorder::finish, &recorder, "next"))->post();
    // The error of the first callback must not end the pass: the one queued behind it still runs
    // in the same call.
    runAllPending();
    setAlertHook(nullptr);
    EXPECT_EQ(g_alerts, (std::vector<std::string>{"no summary 105"}));
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"next"}));
}

TEST_F(MevThreadTest, AFinishFunctionMayKeepItsCallbackAlive)
{
    // Static, because a lambda that captures a local variable would not convert to the function
    // pointer MevCallback takes.
    static MevCallback* s_seen = nullptr;
    auto again = [](void*, MevCallback& callback) {
        s_seen = &callback;
        // Registering again from inside the finish function keeps the callback live after it has
        // run and gives it a higher sequence number.
        callback.registerCallback();
    };
    // Only the address matters here, as the key by which the callback is removed later.
    int owner = 0;
    auto* callback = new MevCallback(again, &owner, "again");
    callback->post();
    const std::int32_t first = callback->sequenceNumber();
    runAllPending();
    EXPECT_EQ(s_seen, callback);
    EXPECT_TRUE(isCallbackLive(callback));
    EXPECT_GT(callback->sequenceNumber(), first);
    removeCallbacksOfOwner(&owner);
    EXPECT_FALSE(isCallbackLive(callback));
}

TEST_F(MevThreadTest, ManyJobsAndPostsFromSeveralThreads)
{
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 200;
    constexpr int kJobs = 40;
    // Has no lock: the callbacks and the checks share the test's thread, and offMainThread records
    // any callback that breaks this. The main member takes the id of the thread that creates the
    // object.
    struct Seen {
        std::vector<std::vector<int>> perPoster = std::vector<std::vector<int>>(kPosters);
        int jobs = 0;
        bool offMainThread = false;
        std::thread::id main = std::this_thread::get_id();
    } seen;
    auto posted = [](void* owner, MevCallback& callback) {
        auto* s = static_cast<Seen*>(owner);
        s->offMainThread |= std::this_thread::get_id() != s->main;
        s->perPoster[static_cast<std::size_t>(callback.values().getInt("poster"))].push_back(
            callback.values().getInt("n"));
    };
    auto finished = [](void* owner, MevCallback& callback) {
        auto* s = static_cast<Seen*>(owner);
        s->offMainThread |= std::this_thread::get_id() != s->main;
        s->jobs += callback.getString("result").isEmpty() ? 0 : 1;
    };

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&seen, posted, p] {
            for (int n = 0; n < kPerPoster; ++n) {
                auto* callback = new MevCallback(posted, &seen, "posted");
                callback->values().setString("poster", p);
                callback->values().setString("n", n);
                callback->post();
            }
        });
    }
    for (int i = 0; i < kJobs; ++i)
        MevThread::start(job(echoJob, "j"), finished, "finished", &seen);
    // Waits for 4 * 200 posts and 40 jobs, 840 callbacks in all.
    const bool done = m_loop.runUntil([&] {
        int count = seen.jobs;
        for (const auto& list : seen.perPoster)
            count += static_cast<int>(list.size());
        return count == kPosters * kPerPoster + kJobs;
    });
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
    // that is still joinable ends the process.
    for (std::thread& poster : posters)
        poster.join();
    ASSERT_TRUE(done);
    EXPECT_FALSE(seen.offMainThread);
    EXPECT_EQ(seen.jobs, kJobs);
    // Posts from different threads may interleave freely, but those of one thread must arrive as 0
    // to 199 in order.
    for (const auto& list : seen.perPoster) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(kPerPoster));
        for (int n = 0; n < kPerPoster; ++n)
            EXPECT_EQ(list[static_cast<std::size_t>(n)], n);
    }
}

} // namespace
} // namespace pelrano
