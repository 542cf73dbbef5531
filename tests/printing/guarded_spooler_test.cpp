// The guarded printing system: answers pass through from the worker; a call that hangs is given
// up after the time-out on the caller's clock while the caller's wait keeps stepping, counts as
// unreachable, and gives its job up; hung calls are bounded.
#include "printing/guarded_spooler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text/app_exception.h"
#include "printing/support/fake_spooler.h"
#include "printing/support/stepping_wait.h"

namespace pelrano::test {
namespace {

// The fake printing system behind a gate: while it is shut every call waits at it.
class GatedSpooler : public FakeSpooler {
public:
    void shut()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override
    {
        pass();
        return FakeSpooler::listPrinters(out, error);
    }
    UString defaultPrinterName() override
    {
        pass();
        return FakeSpooler::defaultPrinterName();
    }
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override
    {
        pass();
        return FakeSpooler::describePrinter(name, out, error);
    }
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        // The printing system creates the job before the gate when asked to: the document is on
        // its way, only the answer waits.
        if (createdBeforeGate && job.created)
            job.created->store(true);
        pass();
        std::lock_guard lock(m_mutex);
        lastGivenUp = job.givenUp;
        if (failLate)
            throwAppException(AppException(kErrExternalPrint, "Finish document: refused"));
        return FakeSpooler::submitDocument(job);
    }
    UString jobOwner(const UString* printer, std::int32_t jobId) override
    {
        pass();
        return FakeSpooler::jobOwner(printer, jobId);
    }

    // The threads the calls came on, in their order.
    std::vector<std::thread::id> callers()
    {
        std::lock_guard lock(m_mutex);
        return m_callers;
    }

    std::shared_ptr<const std::atomic<bool>> lastGivenUp;
    std::atomic<bool> createdBeforeGate{false};
    std::atomic<bool> failLate{false};

private:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_callers.push_back(std::this_thread::get_id());
        m_opened.wait(lock, [this] { return m_open; });
    }

    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
    std::vector<std::thread::id> m_callers;
};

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

    std::shared_ptr<GatedSpooler> system = std::make_shared<GatedSpooler>();
    SteppingWait wait{10.0};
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
    std::vector<SpoolerPrinter> printers;
    std::int32_t error = 0;
    EXPECT_FALSE(guarded.listPrinters(printers, error));
    EXPECT_EQ(error, GuardedSpooler::kUnreachableStatus);
    EXPECT_EQ(wait.steps, 3) << "waited the time-out, stepping";
    EXPECT_EQ(guarded.unreachableCount(), 1u);

    PrinterDescription description;
    EXPECT_FALSE(guarded.describePrinter(UString("Office"), description, error));
    EXPECT_TRUE(guarded.defaultPrinterName().isEmpty());
    SpoolJob job;
    job.printer = UString("Office");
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

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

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
        EXPECT_THROW(guarded.submitDocument(job), AppException);
        EXPECT_EQ(guarded.handOverGivenUpAfterCreation(name), r.kept);
        if (r.kept) {
            EXPECT_EQ(guarded.findDocumentJob(name), r.whileOnItsWay);
            EXPECT_TRUE(system->searchedNames.empty()) << "nothing asked while it is on its way";
        }
        system->open();
        while (guarded.stuckCalls() > 0)
            std::this_thread::yield();
        wait.standStill();
        EXPECT_EQ(guarded.findDocumentJob(name), r.afterItsAnswer);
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
        EXPECT_THROW(guarded.submitDocument(job), AppException);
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
