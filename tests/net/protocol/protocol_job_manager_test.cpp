/*
 * Tests the manager that runs a chain of jobs over one connection, and the talker beneath it that
 * connects and sends commands. A job becomes current, starts, and on completion gives way to the
 * next; the listener hears about each end and finally one allJobsDone. Some tests call the manager
 * directly without a connection, others let it talk to a scripted peer on the loopback address
 * while the test steps the event loop. Much of the rest is about lifetime: a manager may delete
 * itself, or be deleted from inside a listener call, so the tests watch it through a LifeWatch.
 */
#include "net/protocol/protocol_job_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/threads/life_token.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::NamedJob;
using test::RecordingJobListener;
using test::RecordingLogger;
using test::ScriptedPeer;

// Shared by the greeting and the commands in these tests: "+OK" lets the conversation go on, and
// "-ERR" in place of the greeting ends it.
constexpr ResponseTableEntry kOk[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 1, 0, "TEST_LOGIN_ERR"}, kResponseTableEnd};

// A minimal line protocol over the manager: greeting, "USER" log-in, the jobs' "NOOP" commands
// and "QUIT". Without a connection (chain tests), the log-out completes at once.
class TestManager : public ProtocolJobManager {
public:
    TestManager(EventLoop& loop, Logger* logger) : ProtocolJobManager(loop, logger, nullptr, true) {}
    const char* protocolName() override { return "TEST"; }
    // step is the number handed over with the request being answered: 1 with connect(), 3 with
    // USER, 4 with NOOP and 2 with QUIT. The greeting leads to USER, its answer to loggedIn(), and
    // the other two go back to the current job. A new command needs a number of its own here.
    void processResponse(std::int32_t step, const UString&, DataSource&, bool) override
    {
        if (step == 1)
            sendCommand("USER ", "me", 3, kOk, nullptr, nullptr);
        else if (step == 3)
            loggedIn(true);
        else if (step == 2)
            continueCurrentJob();
        else if (step == 4)
            continueCurrentJob();
    }
    void requestLogout() override
    {
        // Set before QUIT goes out, because connection errors during a log-out are not shown to
        // the user as a message.
        setLoggingOut(true);
        if (isConnectionOpen())
            sendCommand("QUIT", nullptr, 2, kOk, nullptr, nullptr);
        else
            continueCurrentJob();
    }
    void noop() { sendCommand("NOOP", nullptr, 4, kOk, nullptr, nullptr); }
};

// A job that sends one NOOP after the log-in and completes on its answer.
class NoopJob : public NamedJob {
public:
    explicit NoopJob(std::string name) : NamedJob(std::move(name), false) {}
    // The cast holds just under a TestManager; this job cannot run under another kind of manager.
    void loggedIn() override { static_cast<TestManager*>(manager())->noop(); }
    // Reached through continueCurrentJob() when the NOOP is answered.
    void continueJob() override { complete(); }
};

// Links the jobs from the back, since a job must already own its followers when it is moved into
// the one before it. The vector must hold at least one job: size() - 1 and jobs[0] both depend on
// it.
std::unique_ptr<ProtocolJob> chain(std::vector<std::unique_ptr<ProtocolJob>> jobs)
{
    for (std::size_t i = jobs.size() - 1; i > 0; --i)
        jobs[i - 1]->setNext(std::move(jobs[i]));
    return std::move(jobs[0]);
}

// The names from the given job to the end of its chain. Jobs before it are not seen, and ownership
// does not change.
std::vector<std::string> names(ProtocolJob* job)
{
    std::vector<std::string> out;
    for (; job != nullptr; job = job->getNext())
        out.push_back(test::jobName(*job));
    return out;
}

// Collects the jobs with push_back because unique_ptr cannot be copied out of an initializer list.
template <typename... Jobs> std::unique_ptr<ProtocolJob> jobs(Jobs... list)
{
    std::vector<std::unique_ptr<ProtocolJob>> all;
    (all.push_back(std::move(list)), ...);
    return chain(std::move(all));
}

// completeAtStart decides whether the job ends inside its own start or stays current, which is how
// the tests hold a chain at a chosen place.
std::unique_ptr<ProtocolJob> named(const char* name, bool completeAtStart)
{
    return std::make_unique<NamedJob>(name, completeAtStart);
}

class ProtocolJobManagerTest : public testing::Test {
protected:
    ProtocolJobManagerTest() { manager.setListener(&listener); }

    // The manager comes last, so that it is built after the loop and logger it is given and
    // destroyed before them and the listener.
    EventLoop loop;
    RecordingLogger logger;
    RecordingJobListener listener;
    TestManager manager{loop, &logger};
};

TEST_F(ProtocolJobManagerTest, ChainRunsToItsEndWithThreeCompletionsThenAllDone)
{
    // Without a connection everything happens inside this call: A and B complete as they start,
    // and the log-out has nothing to send. That is why the loop is not stepped here.
    manager.setCurrentJob(jobs(named("A", true), named("B", true), std::make_unique<LogoutJob>()));
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"completed:A", "completed:B", "completed:logout", "allJobsDone"}));
    EXPECT_EQ(manager.getCurrentJob(), nullptr);
}

TEST_F(ProtocolJobManagerTest, ChainOverALoopbackConversation)
{
    ScriptedPeer peer;
    manager.setServer("127.0.0.1", peer.port(), false, false);
    // The job is set before connecting. It starts, but a NoopJob sends nothing until it is told of
    // the log-in.
    manager.setCurrentJob(
        jobs(std::make_unique<NoopJob>("A"), std::make_unique<NoopJob>("B"), std::make_unique<LogoutJob>()));
    EXPECT_TRUE(listener.events.empty()) << "the first job waits for the log-in";
    // The 1 comes back as the step when the greeting is answered, and processResponse() then sends
    // USER.
    manager.connect(kOk, nullptr, 1, true);
    ASSERT_TRUE(peer.accept(loop));
    peer.send(loop, "+OK hello\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "USER me\r\n")) << testing::PrintToString(logger.lines);
    peer.send(loop, "+OK welcome\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "NOOP\r\n"));
    peer.send(loop, "+OK\r\n");
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return std::find(listener.events.begin(), listener.events.end(), "completed:A") !=
               listener.events.end();
    })) << testing::PrintToString(listener.events);
    ASSERT_EQ(manager.getCurrentJob() != nullptr ? test::jobName(*manager.getCurrentJob()) : "", "B");
    // B started after A's completion; the engine is logged in, so the test moves it on.
    manager.loggedIn(false);
    // The text received by the peer builds up over the conversation, so two NOOP lines in a row
    // prove that B sent one of its own.
    ASSERT_TRUE(peer.receiveUntil(loop, "NOOP\r\nNOOP\r\n"));
    peer.send(loop, "+OK\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "QUIT\r\n"));
    peer.send(loop, "+OK bye\r\n");
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return !listener.events.empty() && listener.events.back() == "allJobsDone"; }));
    // Checked for presence, not for order. The status texts are looked up and not written out, so
    // the test holds when the wording changes.
    const std::vector<std::string> expected = {
        "connected", "status:" + std::string(AppLanguage::lookup("USER_CONNECTED").text8()),
        "status:" + std::string(AppLanguage::lookup("USER_LOGGED_IN").text8()), "completed:A", "completed:B"};
    for (const std::string& event : expected)
        EXPECT_NE(std::find(listener.events.begin(), listener.events.end(), event), listener.events.end())
            << event;
    // The log-out is reported once, and no job is reported as finished, the event for a job cut
    // off before it completed.
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "completed:logout"), 1);
    EXPECT_EQ(std::count_if(listener.events.begin(), listener.events.end(),
                            [](const std::string& e) { return e.rfind("finished:", 0) == 0; }),
              0);
}

TEST_F(ProtocolJobManagerTest, DropMidChainFinishesTheCurrentJobAndDeletesTheRest)
{
    // A is over at once and B waits, so the drop hits the chain with one job done, one running and
    // one not yet started.
    manager.setCurrentJob(jobs(named("A", true), named("B", false), std::make_unique<LogoutJob>()));
    ASSERT_EQ(test::jobName(*manager.getCurrentJob()), "B");
    // Called directly, as if the connection had gone away. B is told as finished and not
    // completed, and the log-out behind it gets no event.
    manager.handleConnectionClosed();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"completed:A", "finished:B", "allJobsDone"}));
    EXPECT_EQ(manager.getCurrentJob(), nullptr) << "the log-out job went without starting";
}

TEST_F(ProtocolJobManagerTest, RefusedLoginEndsTheChainOnce)
{
    ScriptedPeer peer;
    manager.setServer("127.0.0.1", peer.port(), false, false);
    manager.setCurrentJob(jobs(std::make_unique<NoopJob>("A"), std::make_unique<LogoutJob>()));
    manager.connect(kOk, nullptr, 1, false);
    ASSERT_TRUE(peer.accept(loop));
    // The refusal takes the place of the greeting, so USER is not sent and job A is cut off while
    // it waits for the log-in.
    peer.send(loop, "-ERR busy\r\n");
    EXPECT_TRUE(peer.waitForEnd(loop));
    // The loop is run dry before counting, so that a second allJobsDone caused by the closing
    // connection would be caught.
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "allJobsDone"), 1)
        << testing::PrintToString(listener.events);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "finished:A"), 1);
    EXPECT_TRUE(manager.isAborted());
    EXPECT_EQ(manager.getCurrentJob(), nullptr);
}

TEST_F(ProtocolJobManagerTest, AddMoveAndRemoveKeepTheLogoutLast)
{
    manager.setCurrentJob(
        jobs(named("A", false), named("B", false), named("C", false), std::make_unique<LogoutJob>()));
    // These pointers are borrowed, as the chain owns the jobs. The one to C is not used again
    // after its removal below.
    ProtocolJob* a = manager.getCurrentJob();
    ProtocolJob* b = a->getNext();
    ProtocolJob* c = b->getNext();

    EXPECT_TRUE(manager.addJob(named("X", false)));
    EXPECT_EQ(names(a), (std::vector<std::string>{"A", "B", "C", "X", "logout"}));
    // B moves to the end of the waiting jobs, which is the place before the log-out: A, B, C, X
    // becomes A, C, X, B.
    EXPECT_TRUE(manager.moveJobToEnd(b));
    EXPECT_EQ(names(a), (std::vector<std::string>{"A", "C", "X", "B", "logout"}));
    EXPECT_FALSE(manager.moveJobToEnd(b)) << "already the last before the log-out";
    EXPECT_FALSE(manager.moveJobToEnd(a)) << "the current job has started";

    EXPECT_EQ(manager.removeJob(a), a) << "a started current job stays";
    // The result is the current job and not the removed one, just as in the refused removal above.
    EXPECT_EQ(manager.removeJob(c), a);
    EXPECT_EQ(names(a), (std::vector<std::string>{"A", "X", "B", "logout"}));

    // The added chain brings its own log-out, yet the result holds one: Y goes in before the
    // log-out that is already there.
    EXPECT_TRUE(manager.appendJobs(jobs(named("Y", false), std::make_unique<LogoutJob>())));
    EXPECT_EQ(names(a), (std::vector<std::string>{"A", "X", "B", "Y", "logout"}));
    // Rearranging waiting jobs is silent, and so is removing one of them.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ProtocolJobManagerTest, JobsCannotBeAddedBeforeALogoutOnly)
{
    // The fixture's manager is a member, and a manager without a listener deletes itself when its
    // jobs end. It must therefore be given no job in this test.
    manager.setListener(nullptr);
    auto* heap = new TestManager(loop, nullptr);
    RecordingJobListener quiet;
    heap->setListener(&quiet);
    heap->setCurrentJob(jobs(named("A", false)));
    // A is current and started, so the removal is refused and A remains.
    heap->removeJob(heap->getCurrentJob());
    EXPECT_NE(heap->getCurrentJob(), nullptr);
    delete heap;

    auto logoutOnly = std::make_unique<LogoutJob>();
    // With true a log-out does not count. A chain of nothing else has no last job and gives null,
    // while A, B gives B.
    EXPECT_EQ(logoutOnly->getLastJob(true), nullptr);
    auto plain = jobs(named("A", false), named("B", false));
    EXPECT_EQ(test::jobName(*plain->getLastJob(true)), "B");
}

TEST_F(ProtocolJobManagerTest, NothingJobCompletesInsideItsStart)
{
    // The first job completes before its start returns, so the manager has to move on to B in the
    // middle of starting. B must end up current and started.
    manager.setCurrentJob(
        jobs(std::make_unique<NothingJob>(), named("B", false), std::make_unique<LogoutJob>()));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"completed:nothing"}));
    EXPECT_EQ(test::jobName(*manager.getCurrentJob()), "B");
    EXPECT_TRUE(manager.getCurrentJob()->isStarted());
}

TEST_F(ProtocolJobManagerTest, ManagerWithoutListenerDeletesItselfAtTheEnd)
{
    // On the heap because it deletes itself. The watch is taken beforehand, as the pointer must
    // not be used once the jobs are set.
    auto* lonely = new TestManager(loop, nullptr);
    const LifeWatch life = lonely->lifeWatch();
    lonely->setCurrentJob(jobs(named("A", true), std::make_unique<LogoutJob>()));
    EXPECT_TRUE(life.ended()) << "and AddressSanitizer reports no leak";
}

TEST_F(ProtocolJobManagerTest, ListenerMayDeleteTheManagerWhenAllIsDone)
{
    auto* owned = new TestManager(loop, nullptr);
    const LifeWatch life = owned->lifeWatch();
    RecordingJobListener deleter;
    // The deletion happens inside the manager's own call to its listener, so the manager may not
    // touch its members after that call returns.
    deleter.onAllDone = [](ProtocolJobManager& done) { delete &done; };
    owned->setListener(&deleter);
    owned->setCurrentJob(jobs(named("A", false), std::make_unique<LogoutJob>()));
    owned->handleConnectionClosed();
    EXPECT_TRUE(life.ended());
    EXPECT_EQ(deleter.events, (std::vector<std::string>{"finished:A", "allJobsDone"}));
}

// A conversation with a scripted peer: each step waits for the client's text (none for the
// first) and answers; the peer then closes, or resets when `reset`.
struct Conversation {
    const char* name;
    // Pairs of awaited text and answer. An empty first part means do not wait, and an empty second
    // part means send nothing.
    std::vector<std::pair<std::string, std::string>> steps;
    bool reset;
};

// The three endings of a conversation: an orderly log-out, a refusal instead of the greeting, and
// a reset while job A still waits for the answer to its NOOP.
const Conversation kConversations[] = {
    {"served",
     {{"", "+OK hello\r\n"},
      {"USER me\r\n", "+OK welcome\r\n"},
      {"NOOP\r\n", "+OK\r\n"},
      {"QUIT\r\n", "+OK bye\r\n"}},
     false},
    {"refused", {{"", "-ERR busy\r\n"}}, false},
    {"dropped", {{"", "+OK hello\r\n"}, {"USER me\r\n", "+OK welcome\r\n"}, {"NOOP\r\n", ""}}, true},
};

// Runs one chain (job A, log-out) over the conversation with a manager on the heap; the first
// listener event from the loop (after connect returned) that starts with `killAt` (none when
// empty) deletes the manager. The events the listener heard, in order.
std::vector<std::string> converse(const Conversation& talk, const std::string& killAt)
{
    EventLoop loop;
    RecordingLogger logger;
    RecordingJobListener listener;
    ScriptedPeer peer;
    auto* manager = new TestManager(loop, &logger);
    const LifeWatch life = manager->lifeWatch();
    bool fromLoop = false;
    // The test on life keeps a second matching event from deleting the manager again. rfind() with
    // position 0 looks at the start of the event, so "error" also matches "error:refused".
    listener.onEvent = [&](const std::string& event) {
        if (fromLoop && !killAt.empty() && life.alive() && event.rfind(killAt, 0) == 0)
            delete manager;
    };
    manager->setListener(&listener);
    manager->setServer("127.0.0.1", peer.port(), false, false);
    manager->setCurrentJob(jobs(std::make_unique<NoopJob>("A"), std::make_unique<LogoutJob>()));
    manager->connect(kOk, nullptr, 1, true);
    // Set after connect() has returned, so that an event raised inside connect() does not delete
    // the manager while the test is still calling it.
    fromLoop = true;
    if (peer.accept(loop)) {
        for (const auto& [awaited, answer] : talk.steps) {
            // The manager may have been deleted during the previous step, and then nobody would
            // send the awaited text.
            if (life.ended() || (!awaited.empty() && !peer.receiveUntil(loop, awaited)))
                break;
            if (!answer.empty())
                peer.send(loop, answer);
        }
        if (talk.reset)
            peer.resetPeer();
        else
            peer.closePeer();
    }
    // Ends in either of two ways: the manager was deleted, or it reported allJobsDone and is still
    // there.
    EXPECT_TRUE(test::stepUntil(loop, [&] {
        return life.ended() || std::count(listener.events.begin(), listener.events.end(), "allJobsDone") > 0;
    }));
    // What is still queued in the loop runs now, so a late call into a deleted manager shows up
    // before the events are returned.
    EXPECT_TRUE(test::stepUntilIdle(loop));
    // Still alive when the chosen event did not occur or was told before connect() returned.
    if (life.alive())
        delete manager;
    return listener.events;
}

// The listener may delete the manager in errorOccurred and in allJobsDone: in each, in every
// conversation that reaches it, nothing of the manager is touched again (AddressSanitizer) and the
// listener hears nothing more from it.
TEST(ProtocolJobManagerDeletion, DeletedInsideItsListenerItIsNotTouchedAgain)
{
    // Notes which deletions really took place. Without it the test would pass even if no
    // conversation led to the event.
    std::vector<std::string> reached;
    for (const Conversation& talk : kConversations) {
        for (const std::string kind : {"error", "allJobsDone"}) {
            SCOPED_TRACE(std::string(talk.name) + " deleted at " + kind);
            const std::vector<std::string> heard = converse(talk, kind);
            ASSERT_FALSE(heard.empty());
            // After a deletion the chosen event must be the last one heard. If something else is
            // last, the event may not occur at all: "error:x" followed by allJobsDone would mean
            // that a deleted manager went on talking, and the count of 1 fails the test.
            if (heard.back().rfind(kind, 0) != 0) {
                EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                                        [&](const std::string& event) { return event.rfind(kind, 0) == 0; }),
                          0)
                    << "a deleted manager tells nothing more: " << testing::PrintToString(heard);
                continue; // this conversation makes no such call
            }
            reached.push_back(kind);
        }
    }
    for (const char* kind : {"error", "allJobsDone"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), kind), reached.end()) << kind << " never reached";
}

TEST_F(ProtocolJobManagerTest, DeletingARunningManagerTellsNobody)
{
    auto* running = new TestManager(loop, nullptr);
    RecordingJobListener quiet;
    running->setListener(&quiet);
    running->setCurrentJob(jobs(named("A", false), named("B", false), std::make_unique<LogoutJob>()));
    // A is running and two jobs wait, yet deletion reports neither a finished job nor allJobsDone,
    // unlike a closed connection.
    delete running;
    EXPECT_TRUE(quiet.events.empty());
}

TEST_F(ProtocolJobManagerTest, FailingStartIsShownAndRaised)
{
    // Raises from inside its start. The exception must reach the caller of setCurrentJob(), but
    // the listener has to hear a message first.
    class Broken : public ProtocolJob {
        void start(ProtocolJobManager& m) override
        {
            ProtocolJob::start(m);
            step();
        }
    };
    EXPECT_THROW(manager.setCurrentJob(std::make_unique<Broken>()), AppException);
    ASSERT_EQ(listener.events.size(), 1u);
    // Just the beginning is compared; the text that follows the looked-up wording is left open.
    EXPECT_EQ(listener.events[0].rfind(
                  "message:" + std::string(AppLanguage::lookup("ERROR_PROCESSING_JOB").text8()), 0),
              0u);
    EXPECT_NE(manager.getCurrentJob(), nullptr) << "the failed job stays current";
}

TEST_F(ProtocolJobManagerTest, ErrorStatusReachesTheJobAndTheListener)
{
    std::vector<std::string> failures;
    auto job = std::make_unique<NamedJob>("A", false);
    // The job writes its failures into a vector of the test, which can be read after the job
    // itself has been moved into the manager.
    job->failures = &failures;
    manager.setCurrentJob(std::move(job));
    // The true marks the text as an error, and so it goes to the current job as well as to the
    // listener.
    manager.setStatus(UString("broken"), true);
    EXPECT_EQ(failures, (std::vector<std::string>{"A:broken"}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"message:broken"}));

    // The cast relies on the NamedJob set above still being current, since a failure alone does
    // not end it.
    auto* current = static_cast<NamedJob*>(manager.getCurrentJob());
    current->dealsWithFailures = true;
    EXPECT_FALSE(manager.fail(UString("handled"), UString("detail")))
        << "a job that deals with it keeps the talker going";
}

TEST_F(ProtocolJobManagerTest, ConnectionErrorsAreShownUnlessLoggingOut)
{
    manager.setCurrentJob(jobs(named("A", false)));
    // Outside a log-out one error gives two events, the error itself and a message for the user.
    // With the log-out flag set below, the message is left out.
    manager.handleError(AppException(128, UString("refused"), ""));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"error:refused", "message:refused+error"}));
    listener.events.clear();
    manager.setLoggingOut(true);
    manager.handleError(AppException(128, UString("refused"), ""));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"error:refused"}));
}

TEST_F(ProtocolJobManagerTest, ReadProgressEstimatesTheSize)
{
    // The size is unknown at first, so an estimate is reported: 5000000 for the first bytes, and
    // 5500000 once 4500000 have been read, which keeps it ahead of the count. A size that has been
    // set is passed on as it is, here 1234.
    manager.handleReadProgress(10);
    manager.handleReadProgress(4500000);
    manager.setExpectedResponseSize(1234);
    manager.handleReadProgress(10);
    EXPECT_EQ(listener.expectedSizes, (std::vector<std::int64_t>{5000000, 5500000, 1234}));
}

TEST_F(ProtocolJobManagerTest, WriteProgressPast2GiBReachesTheListenerAndTheJobIntact)
{
    using Counts = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct ProgressListener : RecordingJobListener {
        void writeProgress(std::int64_t written, std::int64_t total) override
        {
            seen.emplace_back(written, total);
        }
        Counts seen;
    } progressListener;
    struct ProgressJob : NamedJob {
        ProgressJob() : NamedJob("A", false) {}
        void handleWriteProgress(std::int64_t written, std::int64_t total) override
        {
            seen.emplace_back(written, total);
        }
        Counts seen;
    };
    manager.setListener(&progressListener);
    auto job = std::make_unique<ProgressJob>();
    // Taken before the job is moved into the manager. It stays valid because this job does not
    // complete and remains current.
    ProgressJob* current = job.get();
    manager.setCurrentJob(std::move(job));
    // Sizes that do not fit in 32 bits: 3221225473 would turn negative as a signed value, and
    // 5368709123 would shrink to 1073741827. The small odd parts would also reveal rounding on the
    // way.
    const Counts counts = {{(std::int64_t{3} << 30) + 1, (std::int64_t{5} << 30) + 3},
                           {(std::int64_t{5} << 30) + 3, (std::int64_t{5} << 30) + 3}};
    for (const auto& [written, total] : counts)
        manager.handleWriteProgress(written, total);
    EXPECT_EQ(progressListener.seen, counts);
    EXPECT_EQ(current->seen, counts);
}

TEST_F(ProtocolJobManagerTest, UnimplementedRequestsRaise134)
{
    try {
        manager.notImplemented("requestMoveItem");
        FAIL();
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText.text8(), std::string("134"));
        EXPECT_NE(std::string(error.message.text8()).find(": requestMoveItem"), std::string::npos);
    }
    EXPECT_THROW(manager.continueCurrentJob(), AppException) << "no current job";
}

TEST(ClientProtocolTalker, ServerAddressFromItsParts)
{
    EventLoop loop;
    test::TestTalker talker(loop, nullptr);
    struct Row {
        int port;
        bool tls;
        const char* account;
        const char* address;
    };
    // The port is left out when it is the usual one for the scheme, 443 with TLS and 80 without,
    // so 80 with TLS stays visible. An account name follows as the path and gets a leading slash
    // if it has none.
    const Row rows[] = {
        {443, true, "", "https://files.example"},
        {80, true, "", "https://files.example:80"},
        {80, false, "", "http://files.example"},
        {8080, false, "dav", "http://files.example:8080/dav"},
        {443, true, "/dav/", "https://files.example/dav/"},
    };
    for (const Row& row : rows) {
        // One talker serves the whole table, so a call must also replace what the previous row
        // left behind; that is why the empty account names are set too.
        talker.setServer("files.example", row.port, row.tls, false);
        talker.setAccountName(UString(row.account));
        UString address;
        talker.getServerAddress(address);
        EXPECT_EQ(address.text8(), std::string(row.address));
    }
    // The address is taken apart into port, TLS flag and path, the path becoming the account name.
    // The second argument is what getICSFlag() returns.
    talker.setServerURL(UString("https://files.example:8443/remote/dav"), true);
    UString address;
    talker.getServerAddress(address);
    EXPECT_EQ(address.text8(), std::string("https://files.example:8443/remote/dav"));
    EXPECT_EQ(talker.getPort(), 8443);
    EXPECT_TRUE(talker.getUseSSL());
    EXPECT_TRUE(talker.getICSFlag());
    EXPECT_EQ(talker.getAccountName().text8(), std::string("/remote/dav"));
    // The account name from the address above is still set, so the path shows up again although
    // setServer() was not given one.
    talker.setServer("files.example", 8443, true, false);
    talker.getServerAddress(address);
    EXPECT_EQ(address.text8(), std::string("https://files.example:8443/remote/dav"))
        << "rebuilt from the fields";
}

TEST(ClientProtocolTalker, ConnectLineNamesTheServerAndFlags)
{
    EventLoop loop;
    RecordingLogger logger;
    test::TestTalker talker(loop, &logger);
    // Nobody listens on this port, but that does not matter: the log line, last command and
    // checker are looked at right after connect(), without stepping the loop.
    talker.setServer("127.0.0.1", test::closedLoopbackPort(), true, false);
    talker.connect(kOk, nullptr, 1, false);
    EXPECT_TRUE(logger.hasContaining("Connecting to 127.0.0.1:" + std::to_string(talker.getPort()) +
                                     " protocol=TEST SSL=ON ICs=OFF"));
    EXPECT_EQ(talker.getLastCommand().text8(), std::string("<connect>"));
    EXPECT_NE(talker.getCompletionChecker(), nullptr) << "a single-line checker by default";
}

} // namespace
} // namespace pelrano
