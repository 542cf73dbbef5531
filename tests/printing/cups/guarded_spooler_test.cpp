// The guarded printing system: answers pass through from the worker; a call that hangs is given
// up after the time-out on the caller's clock while the caller's wait keeps stepping, counts as
// unreachable, and gives its job up; hung calls are bounded.
#include "printing/cups/guarded_spooler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/text/app_exception.h"
#include "framework/windows/c_application.h"
#include "printing/support/gated_spooler.h"

namespace pelrano::test {
namespace {

class GuardedSpoolerTest : public ::testing::Test {
protected:
    GuardedSpoolerTest() { system->add("Office"); }
    ~GuardedSpoolerTest() override
    {
        system->open();
        // The workers given up on come back once the gate opens.
        while (guarded.stuckCalls() > 0)
            std::this_thread::yield();
    }

    void giveUpOnItsWay(const SpoolJob& job);

    std::shared_ptr<GatedSpooler> system = std::make_shared<GatedSpooler>();
    HoldingWait wait{10.0};
    GuardedSpooler guarded{system, wait, 30.0};
};

TEST_F(GuardedSpoolerTest, AnswersAndFailuresComeThrough)
{
    // A clock that stands still: however slowly the worker answers on a loaded machine, no call
    // is given up here.
    SteppingWait still{0.0};
    GuardedSpooler patient{system, still, 30.0};
    std::vector<SpoolerPrinter> printers;
    std::int32_t error = -1;
    ASSERT_TRUE(patient.listPrinters(printers, error));
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, UString("Office"));
    EXPECT_EQ(error, 0);
    PrinterDescription description;
    EXPECT_TRUE(patient.describePrinter(UString("Office"), description, error));
    EXPECT_EQ(description.resolution, 600);
    EXPECT_FALSE(patient.describePrinter(UString("Nowhere"), description, error));
    EXPECT_EQ(error, 1030);

    SpoolJob job;
    job.printer = UString("Office");
    job.owner = UString("anna");
    const std::int32_t id = patient.submitDocument(job);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(patient.jobOwner(nullptr, id), UString("anna"));
    try {
        patient.jobOwner(nullptr, 99);
        ADD_FAILURE() << "no such job";
    } catch (const AppException& failure) {
        EXPECT_EQ(failure.codeText, UString("126"));
    }
    EXPECT_EQ(patient.unreachableCount(), 0u);
}

// A hung printing system: every kind of call is given up after the time-out on the caller's
// clock, its wait stepping all along (so the loop keeps serving), and counts as unreachable.
// The job of a given-up submission is marked so the spooler cancels it.
TEST_F(GuardedSpoolerTest, AHungSystemIsGivenUpAfterTheTimeOut)
{
    system->shut();
    // Each call is given up only once a worker brought it to the printing system: a call given
    // up before is never made, and would not stay out.
    std::size_t made = 0;
    wait.holdUntil = [&] { return system->callers().size() >= made; };
    made = 1;
    std::vector<SpoolerPrinter> printers;
    std::int32_t error = 0;
    EXPECT_FALSE(guarded.listPrinters(printers, error));
    EXPECT_EQ(error, GuardedSpooler::kUnreachableStatus);
    EXPECT_EQ(wait.steps, 3) << "waited the time-out, stepping";
    EXPECT_EQ(guarded.unreachableCount(), 1u);

    PrinterDescription description;
    made = 2;
    EXPECT_FALSE(guarded.describePrinter(UString("Office"), description, error));
    made = 3;
    EXPECT_TRUE(guarded.defaultPrinterName().isEmpty());
    SpoolJob job;
    job.printer = UString("Office");
    made = 4;
    EXPECT_THROW(guarded.submitDocument(job), AppException);
    EXPECT_EQ(guarded.unreachableCount(), 4u);
    EXPECT_EQ(guarded.stuckCalls(), 4);

    // With that many calls still out, the next fails at once, without a wait.
    const int steps = wait.steps;
    EXPECT_THROW(guarded.jobOwner(nullptr, 1), AppException);
    EXPECT_EQ(wait.steps, steps);
    EXPECT_EQ(guarded.unreachableCount(), 5u);

    system->open();
    while (guarded.stuckCalls() > 0)
        std::this_thread::yield();
    ASSERT_NE(system->lastGivenUp, nullptr);
    EXPECT_TRUE(system->lastGivenUp->load()) << "the late job knows it was given up";
    wait.standStill(); // the worker's answer may be slow to come on a loaded machine
    EXPECT_TRUE(guarded.listPrinters(printers, error)) << "calls go through again";
}

// The program's stop ends the wait for a hung send at once: one whose job was not made yet was
// stopped by the quit (kErrAborted, which the queue keeps for the next start), and that is no
// failure of the printing system, nor said as one.
TEST_F(GuardedSpoolerTest, AQuitEndsASendsWaitAsAStopNotAsATimeOut)
{
    system->shut();
    // Asked to stop (the service's stop): the program counts as stopped.
    CApplication application;
    application.RequestStop();
    SpoolJob job;
    job.printer = UString("Office");
    job.documentName = UString("quit");
    try {
        guarded.submitDocument(job);
        ADD_FAILURE() << "the send went on";
    } catch (const AppException& failure) {
        EXPECT_EQ(failure.code, kErrAborted);
        const std::string message = failure.message.toMultiByte(65001);
        EXPECT_NE(message.find("stopped by the quit"), std::string::npos) << message;
        EXPECT_EQ(message.find("did not answer in time"), std::string::npos) << message;
    }
    EXPECT_EQ(guarded.unreachableCount(), 0u);
    EXPECT_EQ(wait.steps, 0) << "no time-out was waited for";
}

// A question of a name whose answer outlasts the wait (a long walk of the printing system's jobs)
// is given up, unknown; while it is still asked the name's next question asks nothing beside it,
// and once its answer came that answer is the next question's, without asking again.
TEST_F(GuardedSpoolerTest, ALateAnswerToANamesQuestionAnswersItsNextOne)
{
    system->gateQuestions = true;
    system->jobSearchAnswer = Spooler::JobSearch::found;
    system->shut();
    wait.holdUntil = [&] { return !system->callers().empty(); };
    const UString name("late");
    EXPECT_EQ(guarded.findDocumentJob(name, UString(), 0), Spooler::JobSearch::unknown);
    const int steps = wait.steps;
    EXPECT_EQ(guarded.findDocumentJob(name, UString(), 0), Spooler::JobSearch::unknown);
    EXPECT_EQ(wait.steps, steps) << "answered at once while the first is still asked";
    system->open();
    while (guarded.stuckCalls() > 0)
        std::this_thread::yield();
    wait.standStill();
    EXPECT_EQ(guarded.findDocumentJob(name, UString(), 0), Spooler::JobSearch::found);
    EXPECT_EQ(system->searchedNames.size(), 1u) << "the late answer, not a second question";
    EXPECT_EQ(guarded.findDocumentJob(name, UString(), 0), Spooler::JobSearch::found);
    EXPECT_EQ(system->searchedNames.size(), 2u) << "taken once";
}

// Calls one after another run on the same worker, which keeps its connection to the printing
// system; a worker stuck in a hung call is given up and another takes the calls that follow.
TEST_F(GuardedSpoolerTest, CallsKeepTheirWorkerAndAStuckOneIsReplaced)
{
    wait.standStill();
    std::vector<SpoolerPrinter> printers;
    std::int32_t error = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(guarded.listPrinters(printers, error));
    std::vector<std::thread::id> callers = system->callers();
    ASSERT_EQ(callers.size(), 3u);
    EXPECT_EQ(callers[1], callers[0]) << "a thread, and a connection, per call";
    EXPECT_EQ(callers[2], callers[0]);

    wait.moveBy(10.0);
    system->shut();
    EXPECT_FALSE(guarded.listPrinters(printers, error));
    EXPECT_EQ(guarded.stuckCalls(), 1);
    // The stuck worker still waits in the hung call; the next call is taken by another one and
    // answers once the system does (the hung one's gate is the same: open it from aside).
    std::thread opener([this] {
        while (system->callers().size() < 5)
            std::this_thread::yield();
        system->open();
    });
    wait.standStill();
    PrinterDescription description;
    EXPECT_TRUE(guarded.describePrinter(UString("Office"), description, error));
    opener.join();
    callers = system->callers();
    ASSERT_EQ(callers.size(), 5u);
    EXPECT_NE(callers[4], callers[3]) << "the call after a stuck one waits for it";
    while (guarded.stuckCalls() > 0)
        std::this_thread::yield();
}

// What a thread keeps of the printing system (libcups's connection): counted while it stands.
std::atomic<int> keptConnections{0};
struct KeptConnection {
    KeptConnection() { ++keptConnections; }
    ~KeptConnection() { --keptConnections; }
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
};

class ConnectingSpooler : public FakeSpooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override
    {
        thread_local KeptConnection connection;
        return FakeSpooler::listPrinters(out, error);
    }
};

// A worker no call needs for a while leaves, and the connection its thread kept is closed: an
// idle service holds nothing open on the printing system. A later call gets a worker again.
TEST(GuardedSpoolerIdleTest, AnIdleWorkerLeavesAndItsConnectionCloses)
{
    auto system = std::make_shared<ConnectingSpooler>();
    system->add("Office");
    SteppingWait still{0.0};
    GuardedSpooler guarded{system, still, 30.0, 0.05};
    std::vector<SpoolerPrinter> printers;
    std::int32_t error = 0;
    ASSERT_TRUE(guarded.listPrinters(printers, error));
    EXPECT_EQ(keptConnections.load(), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (keptConnections.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(keptConnections.load(), 0) << "the idle worker still holds its connection";
    ASSERT_TRUE(guarded.listPrinters(printers, error)) << "a new worker takes the next call";
    EXPECT_EQ(printers.size(), 1u);
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// A hand-over whose job was created goes on without its caller (its caller is answered); given up
// once its time-out has passed.
void GuardedSpoolerTest::giveUpOnItsWay(const SpoolJob& job)
{
    wait.standStill();
    EXPECT_EQ(guarded.submitDocument(job), 1) << "answered once its job was created";
    EXPECT_EQ(guarded.handOverEnd(job.documentName).stage, HandOverEnd::Stage::sending);
    wait.moveBy(10.0);
    for (int i = 0; i < 3; ++i)
        wait.step();
    const HandOverEnd end = guarded.handOverEnd(job.documentName);
    EXPECT_EQ(end.stage, HandOverEnd::Stage::failed);
    EXPECT_TRUE(end.unreachable) << "a give-up tries again later";
}

// A hand-over given up after its job was created is kept by its document name: asked for while
// it is still on its way, the answer is unknown (the printing system is not asked); once its late
// answer brought the job, found; once it failed, the printing system is asked. One given up
// before its job existed is not kept. At most kMostGivenUpHandOvers are kept, the oldest going
// first.
TEST_F(GuardedSpoolerTest, AHandOverGivenUpAfterItsJobWasCreatedIsAskedForByItsName)
{
    struct Row {
        const char* what;
        bool created;
        bool failsLate;
        bool kept;
        Spooler::JobSearch whileOnItsWay;
        Spooler::JobSearch afterItsAnswer;
        bool systemAsked;
    } const rows[] = {
        {"given up before its job", false, false, false, Spooler::JobSearch::none, Spooler::JobSearch::none,
         true},
        {"its late answer took it", true, false, true, Spooler::JobSearch::unknown, Spooler::JobSearch::found,
         false},
        {"its late answer failed", true, true, true, Spooler::JobSearch::unknown, Spooler::JobSearch::none,
         true},
    };
    system->jobSearchAnswer = Spooler::JobSearch::none;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const UString name(r.what);
        system->createdBeforeGate = r.created;
        system->failLate = r.failsLate;
        system->searchedNames.clear();
        system->shut();
        SpoolJob job;
        job.printer = UString("Office");
        job.documentName = name;
        if (r.created)
            giveUpOnItsWay(job);
        else
            EXPECT_THROW(guarded.submitDocument(job), AppException);
        EXPECT_EQ(guarded.handOverGivenUpAfterCreation(name), r.kept);
        if (r.kept) {
            EXPECT_EQ(guarded.findDocumentJob(name, UString(), 0), r.whileOnItsWay);
            EXPECT_TRUE(system->searchedNames.empty()) << "nothing asked while it is on its way";
        }
        system->open();
        while (guarded.stuckCalls() > 0)
            std::this_thread::yield();
        wait.standStill();
        EXPECT_EQ(guarded.findDocumentJob(name, UString(), 0), r.afterItsAnswer);
        EXPECT_EQ(system->searchedNames.size(), r.systemAsked ? 1u : 0u);
        EXPECT_FALSE(guarded.handOverGivenUpAfterCreation(name)) << "forgotten once asked";
        wait.moveBy(10.0);
    }

    // More given up than are kept: the oldest is forgotten (and would be asked of the system).
    system->createdBeforeGate = true;
    system->failLate = false;
    for (std::size_t n = 0; n <= GuardedSpooler::kMostGivenUpHandOvers; ++n) {
        system->shut();
        SpoolJob job;
        job.printer = UString("Office");
        job.documentName = UString(("hand-over-" + std::to_string(n)).c_str());
        giveUpOnItsWay(job);
        system->open();
        while (guarded.stuckCalls() > 0)
            std::this_thread::yield();
    }
    EXPECT_FALSE(guarded.handOverGivenUpAfterCreation(UString("hand-over-0")));
    EXPECT_TRUE(guarded.handOverGivenUpAfterCreation(UString("hand-over-1")));
    EXPECT_TRUE(guarded.handOverGivenUpAfterCreation(
        UString(("hand-over-" + std::to_string(GuardedSpooler::kMostGivenUpHandOvers)).c_str())));
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// A fake printing system that holds the calls of the names it is told to hold until let through;
// it keeps the names of the jobs it created.
class HoldingSpooler : public FakeSpooler {
public:
    void hold(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        held.insert(name);
    }
    void letThrough()
    {
        std::lock_guard lock(m_mutex);
        held.clear();
        m_changed.notify_all();
    }
    std::vector<UString> createdNames()
    {
        std::lock_guard lock(m_mutex);
        return created;
    }

protected:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> held;
    std::vector<UString> created;
};

// A printing system that creates each job at once and then takes its document only when let
// through: the documents of the names it holds wait; it counts how many are on their way at once.
class SlowDocumentSpooler : public HoldingSpooler {
public:
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        job.onCreating();
        std::int32_t id = 0;
        {
            std::unique_lock lock(m_mutex);
            created.push_back(job.documentName);
            id = static_cast<std::int32_t>(created.size());
            mostAtOnce = std::max(mostAtOnce, ++m_onTheirWay);
        }
        job.created->store(true);
        job.onCreated(id);
        job.onOpened();
        // A document that arrived whole only waits for its job's turn.
        if (waitsForTurn)
            job.onWaitingTurn(true);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return held.count(job.documentName.text8()) == 0; });
        if (waitsForTurn)
            job.onWaitingTurn(false);
        --m_onTheirWay;
        const bool givenUp = job.givenUp->load();
        if (!givenUp)
            arrived.push_back(job.documentName);
        return id;
    }
    std::vector<UString> arrivedNames()
    {
        std::lock_guard lock(m_mutex);
        return arrived;
    }
    int most()
    {
        std::lock_guard lock(m_mutex);
        return mostAtOnce;
    }

    // Each document that is held waits for its job's turn (SpoolJob::onWaitingTurn), not for its
    // bytes to move.
    bool waitsForTurn = false;

private:
    std::vector<UString> arrived;
    int m_onTheirWay = 0;
    int mostAtOnce = 0;
};

// The hand-overs of photos to a fake printing system `System` (which lets what it holds through
// with letThrough) through a guarded spooler.
template <typename System> class HandOverFixture : public ::testing::Test {
protected:
    HandOverFixture() { system->add("Office"); }
    ~HandOverFixture() override
    {
        system->letThrough();
        while (guarded.stuckCalls() > 0)
            std::this_thread::yield();
    }

    // Hands over "photo-<n>"; the id it was answered with.
    std::int32_t submitPhoto(int n, UString& name)
    {
        SpoolJob job;
        job.printer = UString("Office");
        job.documentName = UString(("photo-" + std::to_string(n)).c_str());
        name = job.documentName;
        return guarded.submitDocument(job);
    }

    std::shared_ptr<System> system = std::make_shared<System>();
    // 300 wait steps before a call is given up: a worker far slower than this machine's usual
    // still creates its job in time, and a call that waits for its document gives up in seconds.
    SteppingWait wait{1.0};
    GuardedSpooler guarded{system, wait, 300.0};
};

class InFlightTest : public HandOverFixture<SlowDocumentSpooler> {
protected:
    UString submit(int n)
    {
        UString name;
        EXPECT_EQ(submitPhoto(n, name), n + 1);
        return name;
    }
};

// Hand-overs made one after another are answered once their jobs exist: several documents are on
// their way at once, their jobs created in the order of the calls; each ends done once arrived.
TEST_F(InFlightTest, JobsAreCreatedInTheCallersOrderWhileTheirDocumentsGoSideBySide)
{
    for (int n = 0; n < GuardedSpooler::kWorkers; ++n)
        system->hold("photo-" + std::to_string(n));
    std::vector<UString> names;
    for (int n = 0; n < GuardedSpooler::kWorkers; ++n)
        names.push_back(submit(n));
    EXPECT_EQ(system->createdNames(), names);
    EXPECT_EQ(system->most(), GuardedSpooler::kWorkers);
    for (const UString& name : names)
        EXPECT_EQ(guarded.handOverEnd(name).stage, HandOverEnd::Stage::sending);
    system->letThrough();
    wait.standStill();
    for (const UString& name : names) {
        while (guarded.handOverEnd(name).stage == HandOverEnd::Stage::sending)
            std::this_thread::yield();
        EXPECT_EQ(guarded.handOverEnd(name).stage, HandOverEnd::Stage::done);
    }
    EXPECT_EQ(system->arrivedNames().size(), names.size());
}

// Jobs that only wait for their turn hold no worker: more of them than there are workers wait
// side by side, and a question and another hand-over are answered meanwhile on a worker of their
// own; once let through, each arrives.
TEST_F(InFlightTest, JobsWaitingForTheirTurnLeaveTheWorkersToOtherCalls)
{
    system->waitsForTurn = true;
    const int waiting = GuardedSpooler::kWorkers + 2;
    std::vector<UString> names;
    for (int n = 0; n < waiting; ++n) {
        system->hold("photo-" + std::to_string(n));
        names.push_back(submit(n));
    }
    EXPECT_EQ(system->most(), waiting);
    wait.standStill();
    std::vector<SpoolerPrinter> printers;
    std::int32_t error = 0;
    EXPECT_TRUE(guarded.listPrinters(printers, error)) << "answered while the turns are waited for";
    const UString other = submit(waiting);
    while (guarded.handOverEnd(other).stage == HandOverEnd::Stage::sending)
        std::this_thread::yield();
    EXPECT_EQ(guarded.handOverEnd(other).stage, HandOverEnd::Stage::done);
    system->letThrough();
    for (const UString& name : names) {
        while (guarded.handOverEnd(name).stage == HandOverEnd::Stage::sending)
            std::this_thread::yield();
    }
    EXPECT_EQ(system->arrivedNames().size(), names.size() + 1);
    EXPECT_EQ(guarded.stuckCalls(), 0);
}

// One document hangs among those on their way: the others arrive and end done; the hung one is
// given up after the time-out (unreachable, kept by its name for the question before it goes
// again) and its late document is not taken as sent.
TEST_F(InFlightTest, AHungHandOverAmongOthersIsGivenUpAndTheOthersArrive)
{
    system->hold("photo-1");
    std::vector<UString> names;
    for (int n = 0; n < 4; ++n)
        names.push_back(submit(n));
    wait.standStill();
    for (int n : {0, 2, 3}) {
        while (guarded.handOverEnd(names[n]).stage == HandOverEnd::Stage::sending)
            std::this_thread::yield();
    }
    // Side by side, they arrive in any order.
    std::vector<UString> arrived = system->arrivedNames();
    std::sort(arrived.begin(), arrived.end(), [](const UString& a, const UString& b) {
        return std::string(a.text8()) < std::string(b.text8());
    });
    EXPECT_EQ(arrived, (std::vector<UString>{names[0], names[2], names[3]}));
    EXPECT_EQ(guarded.handOverEnd(names[1]).stage, HandOverEnd::Stage::sending);
    wait.moveBy(1.0);
    for (int i = 0; i < 300; ++i)
        wait.step();
    const HandOverEnd end = guarded.handOverEnd(names[1]);
    EXPECT_EQ(end.stage, HandOverEnd::Stage::failed);
    EXPECT_TRUE(end.unreachable);
    EXPECT_TRUE(guarded.handOverGivenUpAfterCreation(names[1]));
    EXPECT_EQ(guarded.stuckCalls(), 1);
    EXPECT_EQ(guarded.findDocumentJob(names[1], UString(), 0), Spooler::JobSearch::unknown)
        << "still on its way";
    // Another hand-over goes through meanwhile, on another worker.
    wait.standStill();
    const UString next = submit(4);
    while (guarded.handOverEnd(next).stage == HandOverEnd::Stage::sending)
        std::this_thread::yield();
    EXPECT_EQ(guarded.handOverEnd(next).stage, HandOverEnd::Stage::done);
    system->letThrough();
    while (guarded.stuckCalls() > 0)
        std::this_thread::yield();
    EXPECT_EQ(system->arrivedNames().size(), 4u) << "the given-up document is not taken";
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// A printing system that holds the creation of the jobs of the names it holds until let through
// (or given up); the document goes with the job. It holds each document open first, as a spooler
// does: the caller may go on from there.
class SlowCreationSpooler : public HoldingSpooler {
public:
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        {
            std::lock_guard lock(m_mutex);
            progress[job.documentName.text8()] = job.progress;
            m_changed.notify_all();
        }
        job.onOpened();
        job.onCreating();
        std::unique_lock lock(m_mutex);
        reached.push_back(job.documentName);
        m_changed.notify_all();
        // A give-up is not told: it is looked for now and then. A moving creation's bytes move
        // meanwhile.
        while (held.count(job.documentName.text8()) != 0 && !job.givenUp->load()) {
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
            if (moving)
                job.progress->fetch_add(1);
        }
        if (job.givenUp->load())
            throwAppException(AppException(kErrExternalPrint, "The job was given up"));
        if (refused.count(job.documentName.text8()) != 0)
            throwAppException(AppException(kErrPrinterByName, "The printer is gone"));
        created.push_back(job.documentName);
        const auto id = static_cast<std::int32_t>(created.size());
        job.created->store(true);
        job.onCreated(id);
        return id;
    }
    // Waits until this many calls came to their creation.
    void awaitReached(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return reached.size() >= count; });
    }
    std::vector<UString> reachedNames()
    {
        std::lock_guard lock(m_mutex);
        return reached;
    }

    // The names whose jobs the printing system refuses to create.
    std::set<std::string> refused;
    // Whether a held creation moves bytes all the same.
    std::atomic<bool> moving{false};
    // The progress of the call of the name, once it came.
    std::shared_ptr<std::atomic<std::uint64_t>> progressOf(const std::string& name)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return progress.count(name) != 0; });
        return progress[name];
    }

private:
    std::vector<UString> reached;
    std::map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> progress;
};

class CreationTurnTest : public HandOverFixture<SlowCreationSpooler> {
protected:
    UString submit(int n)
    {
        UString name;
        submitPhoto(n, name);
        return name;
    }
    // The end of the name's hand-over once it is no longer sending (told once: its end is then
    // forgotten).
    HandOverEnd awaitEnd(const UString& name)
    {
        for (;;) {
            const HandOverEnd end = guarded.handOverEnd(name);
            if (end.stage != HandOverEnd::Stage::sending)
                return end;
            std::this_thread::yield();
        }
    }
};

// The caller goes on once the document is open, before its job exists; the jobs are created in
// the order of the calls all the same: while the first one's creation waits, the ones behind it
// wait for their turn, and once it is let through they follow in order.
TEST_F(CreationTurnTest, TheCallerGoesOnBeforeTheJobIsCreatedAndJobsKeepTheCallsOrder)
{
    wait.standStill();
    system->hold("photo-0");
    std::vector<UString> names;
    for (int n = 0; n < 4; ++n)
        names.push_back(submit(n));
    system->awaitReached(1);
    EXPECT_EQ(system->reachedNames(), std::vector<UString>{names[0]}) << "the others wait for their turn";
    EXPECT_TRUE(system->createdNames().empty());
    for (const UString& name : names)
        EXPECT_EQ(guarded.handOverEnd(name).stage, HandOverEnd::Stage::sending);
    system->letThrough();
    for (const UString& name : names)
        EXPECT_EQ(awaitEnd(name).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(system->createdNames(), names);
}

// A creation that hangs is given up after the time-out (unreachable, to try again later): the
// calls behind it create their jobs then, and its own late creation makes none.
TEST_F(CreationTurnTest, AGivenUpCreationLetsTheCallsBehindItCreateTheirs)
{
    system->hold("photo-0");
    const UString first = submit(0);
    system->awaitReached(1);
    for (int i = 0; i < 200; ++i)
        wait.step();
    const UString second = submit(1);
    for (int i = 0; i < 100; ++i)
        wait.step();
    wait.standStill();
    EXPECT_EQ(guarded.handOverEnd(second).stage, HandOverEnd::Stage::sending) << "its wait is younger";
    const HandOverEnd end = guarded.handOverEnd(first);
    EXPECT_EQ(end.stage, HandOverEnd::Stage::failed);
    EXPECT_TRUE(end.unreachable);
    EXPECT_EQ(awaitEnd(second).stage, HandOverEnd::Stage::done);
    while (guarded.stuckCalls() > 0)
        std::this_thread::yield();
    EXPECT_EQ(system->createdNames(), std::vector<UString>{second});
}

// A creation the printing system refuses, after the caller went on, ends the hand-over failed
// with the refusal's reason and code (no try again), and the call behind it creates its job.
TEST_F(CreationTurnTest, ARefusedCreationEndsItsHandOverWithTheRefusal)
{
    wait.standStill();
    // Held first: the refusal comes once the caller went on.
    system->hold("photo-0");
    system->refused.insert("photo-0");
    const UString first = submit(0);
    const UString second = submit(1);
    system->letThrough();
    const HandOverEnd end = awaitEnd(first);
    EXPECT_EQ(end.stage, HandOverEnd::Stage::failed);
    EXPECT_EQ(end.failure, UString("The printer is gone"));
    EXPECT_EQ(end.failureCode, kErrPrinterByName);
    EXPECT_FALSE(end.unreachable);
    EXPECT_EQ(awaitEnd(second).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(system->createdNames(), std::vector<UString>{second});
}

// A call waiting for its turn behind a creation whose bytes still move is not silent: neither
// is given up, however long past the time-out the first one takes, and both end done.
TEST_F(CreationTurnTest, ACallWaitingBehindAMovingCreationIsNotGivenUp)
{
    system->hold("photo-0");
    system->moving = true;
    const UString first = submit(0);
    const UString second = submit(1);
    const auto moving = system->progressOf("photo-0");
    const auto waiting = system->progressOf("photo-1");
    for (int round = 0; round < 4; ++round) {
        // 100 s a round: 400 s in all, past the 300 s time-out.
        const std::uint64_t seen = waiting->load();
        for (int i = 0; i < 100; ++i)
            wait.step();
        // The waiting call counts the first one's moves as its own within a few of them (it
        // looks twenty times a second, the first moves every 5 ms).
        const std::uint64_t movedBefore = moving->load();
        while (waiting->load() == seen && moving->load() - movedBefore < 1000)
            std::this_thread::yield();
        EXPECT_EQ(guarded.handOverEnd(first).stage, HandOverEnd::Stage::sending);
        EXPECT_EQ(guarded.handOverEnd(second).stage, HandOverEnd::Stage::sending);
    }
    system->letThrough();
    wait.standStill();
    EXPECT_EQ(awaitEnd(first).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(awaitEnd(second).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(system->createdNames(), (std::vector<UString>{first, second}));
}

} // namespace
} // namespace pelrano::test
