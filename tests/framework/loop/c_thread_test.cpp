/*
 * Follows CThread objects from Start, through Run on their own worker thread, to their deletion on
 * the main thread. A finished thread queues its disposal as an urgent chore, and the object lives
 * until the main thread runs that queue. Probe threads report into a Record owned by the test,
 * which can therefore still be read once the object is gone. The chore queue and the thread
 * registry are shared by the whole program, so tests that wait for a chore first drain what is
 * left over. The last tests cover the registry of thread ids.
 */
#include "framework/loop/c_thread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "framework/loop/owner_lock.h"
#include "framework/loop/urgent_chore_queue.h"
#include "support/patience.h"

namespace pelrano {
namespace {

// The ways in which Run can be left; each takes a different path through the thread's failure
// handling.
enum class Ending { Normally, FrameworkFailure, ProgramFailure, OtherException };

// Written by the worker and read by the main thread, hence the atomics. It must outlive the thread
// object, whose destructor still writes to it.
struct Record {
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};
    std::atomic<std::uint32_t> runThreadId{0};
    std::atomic<std::uint32_t> deletingThreadId{0};
};

class ProbeThread : public CThread {
public:
    ProbeThread(Record& record, Ending ending, std::int32_t code = 0, std::int32_t message = 0)
        : m_record(record), m_ending(ending), m_code(code), m_message(message)
    {
    }
    ~ProbeThread() override
    {
        // The id is stored before the count goes up, so whoever sees the deletion also sees who
        // did it.
        m_record.deletingThreadId = currentSystemThreadId();
        ++m_record.deletions;
    }
    void Run() override
    {
        // Takes the id the object holds for itself, so the tests also learn that it is already set
        // when Run begins.
        m_record.runThreadId = threadId();
        ++m_record.runs;
        switch (m_ending) {
        case Ending::Normally:
            return;
        case Ending::FrameworkFailure:
            // The case relies on this call leaving by exception; if it returned, control would run
            // on into the next case.
            throwFailure(m_code, m_message);
        case Ending::ProgramFailure:
            throwAppException(AppException(m_code, "Error sending fax"));
        case Ending::OtherException:
            // An exception type that belongs to neither of the two failure kinds above.
            throw std::runtime_error("worker fault");
        }
    }

private:
    Record& m_record;
    Ending m_ending;
    std::int32_t m_code;
    std::int32_t m_message;
};

// Guards g_alerts wherever it is touched, so an alert may arrive from a worker while the test
// thread reads.
std::mutex g_alertMutex;
std::vector<std::int32_t> g_alerts;

void recordAlert(std::int32_t messageNumber)
{
    const std::lock_guard lock(g_alertMutex);
    g_alerts.push_back(messageNumber);
}

class CThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears chores left by an earlier test; waitForDisposalChore counts on finding exactly
        // one.
        runQueuedUrgentChores();
        const std::lock_guard lock(g_alertMutex);
        g_alerts.clear();
        setThreadFailureAlert(recordAlert);
    }
    void TearDown() override { setThreadFailureAlert(nullptr); }

    // Waits (bounded, against a hang) until the finished thread has queued its disposal.
    static void waitForDisposalChore()
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (queuedUrgentChoreCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Also reports a wait that ran out of time. A fatal failure here leaves only this helper;
        // the calling test goes on.
        ASSERT_EQ(queuedUrgentChoreCount(), 1u);
    }

    // Returns a copy, so the caller compares without holding the mutex.
    static std::vector<std::int32_t> alerts()
    {
        const std::lock_guard lock(g_alertMutex);
        return g_alerts;
    }
};

TEST_F(CThreadTest, FinishedThreadIsDeletedOnceOnTheMainThread)
{
    Record record;
    // Once started, the object belongs to its disposal chore; the test must not delete it and may
    // not use it after the drain.
    auto* thread = new ProbeThread(record, Ending::Normally);
    EXPECT_EQ(thread->threadId(), 0u);
    EXPECT_FALSE(thread->hasHandle());
    thread->Start();
    waitForDisposalChore();

    // Not deleted by its own thread: it waits for the main thread's drain.
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.deletions.load(), 0);
    EXPECT_NE(record.runThreadId.load(), 0u);
    EXPECT_NE(record.runThreadId.load(), currentSystemThreadId());

    // The drain returns how many chores it ran. One now and none on the second call show that the
    // disposal was queued only once.
    EXPECT_EQ(runQueuedUrgentChores(), 1u);
    EXPECT_EQ(record.deletions.load(), 1);
    EXPECT_EQ(record.deletingThreadId.load(), currentSystemThreadId());
    EXPECT_EQ(runQueuedUrgentChores(), 0u);
    EXPECT_EQ(record.deletions.load(), 1);
    EXPECT_TRUE(alerts().empty());
}

// One way for Run to fail, with the message number the alert should carry if there is one.
struct FailureCase {
    const char* name;
    Ending ending;
    std::int32_t code;
    std::int32_t message;
    bool alerted;
};

// Found by GoogleTest through its name; without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CThreadFailureTest : public CThreadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CThreadFailureTest, FailureInRunEndsInAlertOrSilenceAndTheObjectIsStillDisposed)
{
    const FailureCase& c = GetParam();
    // Read before the worker starts, to be compared once its failure has been handled.
    const std::int32_t mainThreadCode = lastFailureCode();
    Record record;
    (new ProbeThread(record, c.ending, c.code, c.message))->Start();
    waitForDisposalChore();
    runQueuedUrgentChores();
    EXPECT_EQ(record.deletions.load(), 1);
    EXPECT_EQ(record.deletingThreadId.load(), currentSystemThreadId());
    // An alert must arrive exactly once and with the number unchanged: a message of -1 is reported
    // as -1, not as 0.
    if (c.alerted)
        EXPECT_EQ(alerts(), std::vector<std::int32_t>{c.message});
    else
        EXPECT_TRUE(alerts().empty());
    // The worker's failure leaves the main thread's failure values alone.
    EXPECT_EQ(lastFailureCode(), mainThreadCode);
}

// The kind of failure counts, not just its number: code 6 stays silent as a framework failure but
// alerts with message 0 as a program failure. The names become part of the test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Endings, CThreadFailureTest,
    ::testing::Values(FailureCase{"silent", Ending::FrameworkFailure, kSilentFailure, 4, false},
                      FailureCase{"quiet6", Ending::FrameworkFailure, 6, 4, false},
                      // A program failure whose errno meets a quiet framework code still alerts.
                      FailureCase{"programErrno1", Ending::ProgramFailure, 1, 0, true},
                      FailureCase{"programErrno6", Ending::ProgramFailure, 6, 0, true},
                      FailureCase{"memory", Ending::FrameworkFailure, kOutOfMemory, 7, true},
                      FailureCase{"noMessage", Ending::FrameworkFailure, 12, 0, true},
                      FailureCase{"noMessageMinus1", Ending::FrameworkFailure, 12, -1, true},
                      FailureCase{"other", Ending::OtherException, 0, 0, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CThreadTest, ManyThreadsEachDisposedExactlyOnce)
{
    constexpr int kCount = 8;
    // Built at its full size because a Record, holding atomics, can't be copied or moved; the
    // references held by the threads stay valid too.
    std::vector<Record> records(kCount);
    for (auto& r : records)
        (new ProbeThread(r, Ending::Normally))->Start();
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    std::size_t disposed = 0;
    // The threads end at different moments, so one drain may find only some of the chores, say 3
    // and later 5; the counts are added up until all 8 are in.
    while (disposed < kCount && std::chrono::steady_clock::now() < deadline) {
        disposed += runQueuedUrgentChores();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(disposed, static_cast<std::size_t>(kCount));
    // The total alone could hide one object deleted twice and another never, so each is checked.
    for (const auto& r : records)
        EXPECT_EQ(r.deletions.load(), 1);
}

TEST(CDisposeThread, AChoreWithoutThreadDoesNothing)
{
    CDisposeThread chore(nullptr);
    chore.RunChore(nullptr);
    EXPECT_EQ(chore.thread(), nullptr);
    EXPECT_NE(chore.IsA(CChore::classId()), nullptr);
}

TEST(CThreadClass, AnswersOnlyToItsOwnClassId)
{
    Record record;
    ProbeThread thread(record, Ending::Normally); // never started: deleting it is fine
    EXPECT_EQ(thread.IsA(CThread::classId()), &thread);
    // The thread itself is no chore; the CDisposeThread made for it is.
    EXPECT_EQ(thread.IsA(CChore::classId()), nullptr);
}

} // namespace
} // namespace pelrano

namespace pelrano {
namespace {

TEST(ThreadRegistry, HoldsOneEntryPerIdAndIgnoresUnknownIds)
{
    // The expectations build on whatever is registered already instead of assuming an empty
    // registry.
    const std::vector<std::uint32_t> before = registeredThreadIds();
    // Far above the thread ids Linux hands out, so it can't collide with a running thread.
    constexpr std::uint32_t kId = 0x7ffffff0;
    registerThreadId(kId);
    registerThreadId(kId + 1);
    registerThreadId(kId); // removed and appended again: still one entry, now last
    std::vector<std::uint32_t> expected = before;
    expected.push_back(kId + 1);
    expected.push_back(kId);
    EXPECT_EQ(registeredThreadIds(), expected);
    // This id was never registered; the list must come through unchanged, order included.
    unregisterThreadId(kId + 2);
    EXPECT_EQ(registeredThreadIds(), expected);
    unregisterThreadId(kId);
    unregisterThreadId(kId + 1);
    EXPECT_EQ(registeredThreadIds(), before);
}

// Looks for its own id from inside Run, the only time when the entry is sure to be there.
class RegisteringThread : public CThread {
public:
    explicit RegisteringThread(std::atomic<bool>& seen) : m_seen(seen) {}
    void Run() override
    {
        Register();
        for (std::uint32_t id : registeredThreadIds()) {
            if (id == threadId())
                m_seen = true;
        }
    }

private:
    std::atomic<bool>& m_seen;
};

TEST(ThreadRegistry, ARegisteredThreadLeavesTheRegistryWhenItEnds)
{
    runQueuedUrgentChores();
    std::atomic<bool> seen{false};
    (new RegisteringThread(seen))->Start();
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    // The queued chore is the sign that the thread has finished its work.
    while (queuedUrgentChoreCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(seen.load());
    // Checked before the drain, while the object still exists: the entry goes with the end of the
    // thread, not with the deletion of the object.
    EXPECT_TRUE(registeredThreadIds().empty());
    runQueuedUrgentChores();
}

} // namespace
} // namespace pelrano
