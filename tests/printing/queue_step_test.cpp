// The queue step: time limits on a stepped clock, pause, re-entry, errors of one document, the
// log line of a started job, and the printability check.
#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "framework/dialogs/message_box.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/print_system.h"
#include "framework/windows/c_application.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/named_printer.h"
#include "printing/support/queue_fixture.h"
#include "printing/support/queued_documents.h"
#include "settings/preferences.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano::test {
namespace {

class QueueStepTest : public QueueFixture {
protected:
    // Batch 1 is a finished conversation's: each of its documents may print once queued.
    QueueDocument* queueOne(const char* printer, const char* name, std::int32_t batch = 1,
                            bool authorised = true, const std::string& body = "hello")
    {
        QueueDocument* document = QueueFixture::queueOne(printer, name, batch, authorised, body);
        if (batch == 1)
            queue->printerList().addCompletedBatch(1);
        return document;
    }
    // Documents added to P1 (0) and P2 (1) without queue files, given as {printer, batch, did, pnx}.
    std::vector<QueueDocument*> fill(const std::vector<QueuedDoc>& docs)
    {
        return addQueuedDocuments(queue->printerList(), docs);
    }
    // A document of batch 1 from the app at `sender` (empty: a relay's), its batch complete.
    QueueDocument* queueFrom(const char* sender, const char* name, const std::string& body)
    {
        auto r = request("P1", name, body);
        r->senderGroup = sender;
        QueueDocument* document = queue->files().queuePrintRequest(
            *queue->printerList().findPrinter(UString("P1")), *r, 1, true, UString("ann"));
        queue->printerList().addCompletedBatch(1);
        return document;
    }
    // A file that stands for a document's queue file (it does not read as one).
    std::string writeQueueFile(const char* name)
    {
        const std::string path = home.file(name);
        test::writeWholeFile(path, "queued");
        return path;
    }
};

TEST_F(QueueStepTest, JobIsGivenUpOnlyAfterMoreThan120Seconds)
{
    controller->outcome = ScriptedController::Outcome::keepRunning;
    QueueDocument* first = queueOne("P1", "first");
    queueOne("P1", "second");
    queue->step().processQueue();
    ASSERT_EQ(queue->step().currentDocument, first);
    EXPECT_EQ(first->printStatus(), QueueStatus::printing);

    clock.advanceMillis(120000);
    queue->step().processQueue();
    EXPECT_EQ(queue->step().currentDocument, first);
    EXPECT_EQ(controller->printed.size(), 1u);

    clock.advanceMillis(1);
    queue->step().processQueue();
    EXPECT_EQ(first->printStatus(), QueueStatus::error);
    EXPECT_TRUE(logger.has("A print job took too long"));
    // The next document starts in the same step.
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"first", "second"}));
}

// The first print's question ("Is your printer printing the document OK?") waits for the user
// inside the print, and the queue's passes go on meanwhile (the question's loop serves the idle
// task): however long it stays open, the job is not given up for it; the job's own time still
// counts after it.
TEST_F(QueueStepTest, TheFirstPrintsQuestionOpenForMinutesLeavesTheJobItsTime)
{
    SpoolerPrintSystem system(spooler, logger, *preferences);
    spooler.add("P1");
    spooler.defaultPrinter = UString("P1");
    setPrintSystem(&system);
    int asked = 0;
    setMessageBoxHook([&](std::string_view message, std::string_view, std::uint32_t) {
        ++asked;
        EXPECT_EQ(message, "Is your printer printing the document OK?");
        for (int minute = 0; minute < 3; ++minute) {
            clock.advanceMillis(60000);
            queue->step().processQueue();
        }
        return kAnswerYes;
    });
    controller->outcome = ScriptedController::Outcome::keepRunning;
    controller->onPrint = [&](QueueDocument&) {
        controller->namedPrinter().setPrintOptions(UString("P1"), 1, 0, 0, 0, 0, UString(), UString("ann"),
                                                   UString("first"));
        controller->namedPrinter().ShowPrintDialog();
    };
    QueueDocument* first = queueOne("P1", "first");
    queue->step().processQueue();
    setMessageBoxHook({});
    setPrintSystem(nullptr);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(queue->step().currentDocument, first);
    EXPECT_EQ(first->printStatus(), QueueStatus::printing);
    EXPECT_FALSE(logger.has("A print job took too long"));

    // The job's own time: given up only past its limit after the question.
    clock.advanceMillis(120000);
    queue->step().processQueue();
    EXPECT_EQ(first->printStatus(), QueueStatus::printing);
    clock.advanceMillis(1);
    queue->step().processQueue();
    EXPECT_EQ(first->printStatus(), QueueStatus::error);
}

// Documents that finish within their print call all go in one step, in the order they came.
TEST_F(QueueStepTest, DocumentsFinishedAtOnceAllGoInArrivalOrder)
{
    controller->outcome = ScriptedController::Outcome::finishWithin;
    for (const char* name : {"a", "b", "c", "d", "e"})
        queueOne("P1", name);
    queueOne("P2", "f");
    queue->step().processQueue();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(queue->printerList().countQueuedDocuments(), 0);
    EXPECT_TRUE(folderEntries().empty());
}

// A pass that its time cut short is followed by one that goes on with the same walk: the
// printing system is not asked about its printers again until the walk ends or has gone on for
// kKeptAnswersMillis.
TEST_F(QueueStepTest, PassesOfOneWalkKeepThePrintingSystemsAnswers)
{
    controller->outcome = ScriptedController::Outcome::finishWithin;
    controller->onPrint = [&](QueueDocument&) { clock.advanceMillis(300); };
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        queueOne("P1", name);
    const std::vector<std::pair<std::size_t, int>> expected = {{2, 1}, {4, 1}, {6, 2}, {6, 3}};
    for (std::size_t pass = 0; pass < expected.size(); ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 2)
            clock.advanceMillis(QueueStep::kKeptAnswersMillis);
        queue->step().processQueue();
        EXPECT_EQ(controller->printed.size(), expected[pass].first);
        EXPECT_EQ(spooler.passes, expected[pass].second);
    }
}

// A pass soon after its walk began goes on with it although the pass before ended: documents
// that arrive one by one, each stepping the queue, share the printing system's answers until
// kFreshAnswersMillis have passed since the walk began.
TEST_F(QueueStepTest, PassesSoonAfterTheWalkBeganKeepItsAnswers)
{
    controller->outcome = ScriptedController::Outcome::finishWithin;
    const std::pair<std::int64_t, int> steps[] = {
        {0, 1}, {QueueStep::kFreshAnswersMillis / 2, 1}, {QueueStep::kFreshAnswersMillis, 2}};
    std::size_t printed = 0;
    for (const auto& [wait, passes] : steps) {
        SCOPED_TRACE(wait);
        queueOne("P1", ("d" + std::to_string(printed)).c_str());
        clock.advanceMillis(wait);
        queue->step().processQueue();
        EXPECT_EQ(controller->printed.size(), ++printed);
        EXPECT_EQ(spooler.passes, passes);
    }
}

TEST_F(QueueStepTest, ClockSetBackKeepsWaitingForTheJob)
{
    controller->outcome = ScriptedController::Outcome::keepRunning;
    QueueDocument* first = queueOne("P1", "first");
    queue->step().processQueue();
    clock.millis -= 500000;
    queue->step().processQueue();
    EXPECT_EQ(queue->step().currentDocument, first);
    EXPECT_EQ(first->printStatus(), QueueStatus::printing);
}

TEST_F(QueueStepTest, AuthorisationWaitEndsAfterMoreThan300Seconds)
{
    queueOne("P1", "waiting", 1, false);
    queueOne("P1", "next", 2);
    queue->printerList().addCompletedBatch(2);
    controller->outcome = ScriptedController::Outcome::keepRunning;
    queue->printerList().setDocumentState(*queue->printerList().findPrinter(UString("P1"))->getDocument(1),
                                          QueueStatus::held);

    clock.advanceMillis(300000);
    queue->step().processQueue();
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"waiting", "next"}));

    clock.advanceMillis(1000);
    queue->printerList().setDocumentState(*queue->printerList().findPrinter(UString("P1"))->getDocument(1),
                                          QueueStatus::queued);
    queue->step().processQueue();
    EXPECT_TRUE(logger.has("Deleting queue document with no authorisation, batch=1"));
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"next"}));
    EXPECT_FALSE(queue->printerList().hasCompletedBatch(1)) << "the batch leaves with its document";
    // The document behind it is examined in the same step; the expired one's file is gone.
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"next"}));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"print-1.q"}));
}

TEST_F(QueueStepTest, IncompleteBatchWaitsUntilItCompletes)
{
    queueOne("P1", "late", 8);
    clock.advanceMillis(10000000);
    queue->step().processQueue();
    EXPECT_TRUE(controller->printed.empty());
    queue->printerList().addCompletedBatch(8);
    stepAndFinish();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"late"}));
    // Finished: gone with its file.
    EXPECT_EQ(queue->printerList().countQueuedDocuments(), 0);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(QueueStepTest, PausedPrintingStillExpiresButStartsNothing)
{
    controller->outcome = ScriptedController::Outcome::keepRunning;
    QueueDocument* first = queueOne("P1", "first");
    queueOne("P1", "second");
    queue->step().processQueue();
    DataCollection out;
    queue->printerList().createPrintInvite(out, *request("P1", "x", ""), 0, "10.0.0.5", false);
    preferences->printingPaused = 1;
    clock.advanceMillis(3600001);
    queue->step().processQueue();
    EXPECT_EQ(queue->printerList().invites().count(), 0);
    EXPECT_EQ(first->printStatus(), QueueStatus::error);
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"first"}));
    preferences->printingPaused = 0;
    queue->step().processQueue();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"first", "second"}));
}

TEST_F(QueueStepTest, NestedStepStartsNoSecondDocument)
{
    queueOne("P1", "first");
    queueOne("P2", "second");
    std::int32_t nestedBusy = -1;
    controller->onPrint = [&](QueueDocument& d) {
        if (text(d.getFilename()) != "first")
            return;
        // The print call runs the event loop, and the idle task steps the queue again.
        controller->outcome = ScriptedController::Outcome::keepRunning;
        queue->step().processQueue();
        nestedBusy = queue->step().queueBusy;
    };
    queue->step().processQueue();
    EXPECT_EQ(nestedBusy, 1);
    EXPECT_EQ(queue->step().queueBusy, 0);
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"first"}));
}

// A print that the program's quit stops (the abort, or any failure, raised or reported by the
// controller once the quit began) keeps its document queued with its start uncounted, and the pass
// starts nothing more; the same abort while the program runs is a failure like any other, and the
// walk goes on.
TEST_F(QueueStepTest, AnAbortByTheQuitKeepsTheDocumentQueuedAndEndsThePass)
{
    test::ensureApplication();
    struct Row {
        const char* name;
        bool quit;
        bool raised;
        // The failure's code: the quit's own, or another that a wait or look the quit cut short
        // reports (a printer's look refused its fallback, 157).
        std::int32_t code;
        QueueStatus status;
        std::int32_t printStarts;
        std::vector<std::string> printed;
    } const rows[] = {
        {"raised during the quit", true, true, kErrAborted, QueueStatus::queued, 0, {"stopped"}},
        {"reported during the quit", true, false, kErrAborted, QueueStatus::queued, 0, {"stopped"}},
        {"another failure raised during the quit", true, true, 157, QueueStatus::queued, 0, {"stopped"}},
        {"another failure reported during the quit", true, false, 157, QueueStatus::queued, 0, {"stopped"}},
        {"raised while running", false, true, kErrAborted, QueueStatus::error, 1, {"stopped", "next"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        reload(false);
        queue->printerList().addCompletedBatch(1);
        controller->printed.clear();
        CApplication application;
        application.IApplication();
        QueueDocument* stopped = queueOne("P1", "stopped");
        queueOne("P1", "next");
        controller->outcome = ScriptedController::Outcome::finishWithin;
        controller->onPrint = [&](QueueDocument& d) {
            if (text(d.getFilename()) != "stopped")
                return;
            if (r.quit)
                application.Quit();
            const AppException abort(r.code, UString("stopped"));
            controller->outcome = ScriptedController::Outcome::keepRunning;
            if (r.raised)
                throwAppException(abort);
            queue->step().docProcessedWithError(&d, abort);
        };
        queue->step().processQueue();
        EXPECT_EQ(controller->printed, r.printed);
        EXPECT_EQ(stopped->printStatus(), r.status);
        EXPECT_EQ(stopped->printStarts, r.printStarts);
        EXPECT_NE(queue->step().currentDocument, stopped);
        controller->onPrint = nullptr;
        application.DisposeResources();
    }
}

TEST_F(QueueStepTest, FailingDocumentGoesToErrorAndTheWalkGoesOn)
{
    QueueDocument* lost = queueOne("P1", "lost");
    QueueDocument* failing = queueOne("P1", "failing");
    queueOne("P1", "fine");
    std::filesystem::remove(text(lost->queueFilePath));
    controller->onPrint = [&](QueueDocument& d) {
        controller->outcome = text(d.getFilename()) == "failing" ? ScriptedController::Outcome::fail
                                                                 : ScriptedController::Outcome::finish;
    };
    queue->step().processQueue();
    EXPECT_EQ(lost->printStatus(), QueueStatus::error);
    EXPECT_EQ(failing->printStatus(), QueueStatus::error);
    EXPECT_TRUE(logger.has("Process queue document"));
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"failing", "fine"}));
    EXPECT_EQ(text(queue->step().currentDocument->getFilename()), "fine");
    controller->finishPending(*queue);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"lost", "failing"}));
    EXPECT_EQ(queue->step().currentDocument, nullptr);
    EXPECT_EQ(logger.statusCount(), 0);
}

// A document that fails for good goes to the error state once: it keeps it across a restart
// and is not printed again; past the settings' days it is removed with its file and a log line.
TEST_F(QueueStepTest, ErrorDocumentsStayInErrorAndGoAfterTheirDays)
{
    clock.seconds = nowAbsoluteTime();
    controller->outcome = ScriptedController::Outcome::fail;
    QueueDocument* document = queueOne("P1", "broken");
    const std::string file = text(document->queueFilePath);
    queue->step().processQueue();
    ASSERT_EQ(document->printStatus(), QueueStatus::error);

    reload(true);
    queue->printerList().addCompletedBatch(1);
    controller->outcome = ScriptedController::Outcome::finish;
    queue->step().processQueue();
    ASSERT_EQ(queuedNames("P1"), (std::vector<std::string>{"broken"}));
    EXPECT_EQ(queue->printerList().findPrinter(UString("P1"))->getDocument(0)->printStatus(),
              QueueStatus::error);
    EXPECT_EQ(controller->printed.size(), 1u) << "not printed again after the restart";

    preferences->serverLimits.errorDocumentDays = 7;
    clock.advanceMillis(7LL * 86400 * 1000 - 120000);
    queue->step().processQueue();
    EXPECT_EQ(queuedNames("P1").size(), 1u);
    clock.advanceMillis(QueueStep::kErrorSweepMillis + 120000);
    queue->step().processQueue();
    EXPECT_TRUE(queuedNames("P1").empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(queue->printerList().hasCompletedBatch(1)) << "the batch leaves with its document";
    EXPECT_TRUE(
        logger.has("Removing a document that failed more than 7 days ago, batch=1 \"broken\" on \"P1\""));
}

// Past the settings' size limit a new document is refused with a text that says why; room made
// by a printed document takes the next.
TEST_F(QueueStepTest, AFullQueueRefusesNewDocuments)
{
    QueueDocument* first = queueOne("P1", "first", 1, true, std::string(4000, 'a'));
    const std::int64_t used = queue->files().queuedBytes();
    ASSERT_GT(used, 4000);
    preferences->serverLimits.queueBytes = used + 1000;
    try {
        queueOne("P1", "second", 1, true, std::string(4000, 'b'));
        ADD_FAILURE() << "queued beyond the limit";
    } catch (const AppException& refused) {
        EXPECT_EQ(refused.codeText, UString("125"));
        EXPECT_NE(text(refused.message).find("The print queue is full"), std::string::npos);
    }
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"first"}));
    queueOne("P1", "small", 1, true, "x");
    stepAndFinish();
    EXPECT_NE(first, nullptr);
    EXPECT_NO_THROW(queueOne("P1", "second", 1, true, std::string(4000, 'b')));
}

// Documents that failed for good hold a bounded share of the queue, per sender and in all: past
// it the oldest leave with their files, the latest stay, and a fresh app's print finds room.
TEST_F(QueueStepTest, FailedDocumentsPastTheirShareLeaveOldestFirst)
{
    const std::string body(4000, 'p');
    controller->outcome = ScriptedController::Outcome::fail;
    queueFrom("10.0.0.5", "f1", body);
    const std::int64_t one = queue->files().queuedBytes();
    ASSERT_GT(one, 4000);
    preferences->serverLimits.queueBytes = 8 * one + one / 2;
    preferences->serverLimits.errorDocumentBytes = 5 * one + 10;
    preferences->serverLimits.errorDocumentBytesPerPeer = 3 * one + 10;
    queue->step().processQueue();
    for (const char* name : {"f2", "f3", "f4", "f5", "f6", "f7", "f8"}) {
        queueFrom("10.0.0.5", name, body);
        queue->step().processQueue();
    }
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"f6", "f7", "f8"}));
    EXPECT_EQ(folderEntries().size(), 3u);
    EXPECT_EQ(queue->files().queuedBytes(), 3 * one);
    for (const char* name : {"f1", "f5"})
        EXPECT_TRUE(
            logger.has(std::string("Removing a failed document past the failed documents' share of the "
                                   "queue, batch=1 \"") +
                       name + "\" on \"P1\""))
            << name;

    controller->outcome = ScriptedController::Outcome::finish;
    ASSERT_NO_THROW(queueFrom("10.0.0.6", "fresh", body));
    stepAndFinish();
    EXPECT_EQ(controller->printed.back(), "fresh");
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"f6", "f7", "f8"}));

    // Other senders' failures, and a relay's without an address, count in the whole: the
    // oldest of all goes.
    controller->outcome = ScriptedController::Outcome::fail;
    for (const auto& [sender, name] : std::vector<std::pair<const char*, const char*>>{
             {"10.0.0.7", "g1"}, {"10.0.0.7", "g2"}, {"", "r1"}}) {
        queueFrom(sender, name, body);
        queue->step().processQueue();
    }
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"f7", "f8", "g1", "g2", "r1"}));
    EXPECT_EQ(folderEntries().size(), 5u);
}

// A queue full while failed documents hold part of it says so, and does not ask the app to
// wait for them to print.
TEST_F(QueueStepTest, AQueueFullWithFailedDocumentsSaysTheyWillNotPrint)
{
    constexpr std::int64_t kMiB = 1024 * 1024;
    const std::string body(kMiB, 'q');
    controller->outcome = ScriptedController::Outcome::fail;
    queueFrom("10.0.0.5", "broken", body);
    const std::int64_t one = queue->files().queuedBytes();
    preferences->serverLimits.queueBytes = 3 * one + one / 2;
    preferences->serverLimits.errorDocumentBytes = 2 * one;
    preferences->serverLimits.errorDocumentBytesPerPeer = 2 * one;
    queue->step().processQueue();
    queueOne("P1", "waits", 2, true, body);
    queueOne("P1", "waits too", 2, true, body);
    try {
        queueFrom("10.0.0.6", "fresh", body);
        ADD_FAILURE() << "queued beyond the limit";
    } catch (const AppException& refused) {
        EXPECT_EQ(refused.codeText, UString("125"));
        UString expected = AppLanguage::lookup("ERR_QUEUE_FULL_FAILED", true);
        expected.replaceAll("^0", UString(static_cast<std::int32_t>((2 * one) / kMiB)), false);
        expected.replaceAll("^1", UString(static_cast<std::int32_t>(one / kMiB)), false);
        expected.replaceAll("^2", UString(static_cast<std::int32_t>((3 * one + one / 2) / kMiB)), false);
        EXPECT_EQ(text(refused.message), text(expected));
        EXPECT_EQ(text(refused.message).find("once they have printed"), std::string::npos);
    }
}

TEST_F(QueueStepTest, StartedJobIsLoggedWithItsOptionsAndData)
{
    auto r = request("P1", "with.txt", "12345");
    r->addFormatAttribute(UString("Print to page"), UString("9"));
    r->addFormatAttribute(UString("Paper Tray"), UString("Upper"));
    r->addFormatAttribute(UString("Print from page"), UString("2"));
    queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, 1, true,
                                     UString());
    auto plain = request("P1", "plain.txt", "1");
    plain->addFormatAttribute(UString("Paper Tray"), UString(""));
    queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *plain, 1, true,
                                     UString());
    queue->printerList().addCompletedBatch(1);
    stepAndFinish();
    stepAndFinish();
    EXPECT_TRUE(logger.has(
        "Printing  batch=1 \"with.txt\" to \"P1\" paperTray=\"Upper\" pageFrom=\"2\" pageTo=\"9\""));
    bool plainLine = false;
    for (const std::string& l : logger.lines)
        plainLine = plainLine || l == "Printing  batch=1 \"plain.txt\" to \"P1\"";
    EXPECT_TRUE(plainLine);
    // The data were reloaded from the file just before printing.
    EXPECT_EQ(controller->bodies, (std::vector<std::int64_t>{5, 1}));
}

TEST_F(QueueStepTest, NamesFromTheAppCannotForgeOrHideALogLine)
{
    queue->printerList().addPrinter(new Printer(UString("Front\ndesk")));
    auto r = request("Front\ndesk", "a.txt\nPrinting  batch=7 \"b.txt\" to \"P2\"", "1");
    r->addFormatAttribute(UString("Paper Tray"), UString(u"Upper\u202E\r"));
    queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("Front\ndesk")), *r, 1, true,
                                     UString());
    queue->printerList().addCompletedBatch(1);
    stepAndFinish();
    ASSERT_EQ(controller->printed.size(), 1u);
    EXPECT_TRUE(logger.has("Printing  batch=1 \"a.txt\\x0APrinting  batch=7 \"b.txt\" to \"P2\"\" to "
                           "\"Front\\x0Adesk\" paperTray=\"Upper\\u202E\\x0D\""));
    for (const std::string& l : logger.lines)
        EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
}

TEST_F(QueueStepTest, TemporaryFoldersAreEmptiedAnHourAfterTheLastJob)
{
    queueOne("P1", "a");
    queue->step().processQueue();
    const std::string temp = text(preferences->programFolders().getTempDirectory());
    std::ofstream(temp + "/left") << "x";
    clock.advanceMillis(3600000);
    queue->step().processQueue();
    EXPECT_TRUE(std::filesystem::exists(temp + "/left"));
    clock.advanceMillis(1);
    queue->step().processQueue();
    EXPECT_FALSE(std::filesystem::exists(temp + "/left"));
    EXPECT_EQ(queue->step().jobStartTime, 0);
}

TEST_F(QueueStepTest, PrintabilityCheck)
{
    auto printable = request("P1", "a.txt", "");
    auto unknown = request("P1", "a.xyz", "");
    unknown->setFormat(UString("NOPE"));
    EXPECT_TRUE(queue->step().canPrintDocument(*printable));
    EXPECT_FALSE(queue->step().canPrintDocument(*unknown));

    setServiceMode(true);
    EXPECT_TRUE(queue->step().canPrintDocument(*printable));
    preferences->flags |= PreferencesFlag::compatibilityPrinting;
    try {
        queue->step().canPrintDocument(*printable);
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.toLong(), kErrServiceMode);
        EXPECT_NE(text(e.message), "Manual not available");
    }
    preferences->flags |= PreferencesFlag::printManually;
    try {
        queue->step().canPrintDocument(*printable);
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(text(e.message), "Manual not available");
    }
    EXPECT_FALSE(queue->step().canPrintDocument(*unknown)) << "the desktop's refusal, in the service too";
}

TEST_F(QueueStepTest, HoldForManualPrint)
{
    auto d = fill({{0, 1, 0, 0}});
    queue->step().currentDocument = d[0];
    d[0]->getBodyData().appendBytes("x", 1);
    logger.beginStatus();
    queue->step().holdForManualPrint(d[0]);
    EXPECT_EQ(d[0]->printStatus(), QueueStatus::manual);
    EXPECT_EQ(d[0]->getBodyData().length(), 0);
    EXPECT_EQ(queue->step().currentDocument, nullptr);
    EXPECT_EQ(shownPrinters, 1);
    EXPECT_EQ(logger.statusCount(), 0);
}

TEST_F(QueueStepTest, HoldInServiceModeRaisesAndTouchesNothing)
{
    auto d = fill({{0, 1, 0, 0}});
    d[0]->getBodyData().appendBytes("x", 1);
    logger.beginStatus();
    setServiceMode(true);
    try {
        queue->step().holdForManualPrint(d[0]);
        FAIL() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, UString("157"));
        EXPECT_EQ(e.message, UString("Manual not available"));
    }
    EXPECT_EQ(d[0]->printStatus(), QueueStatus::queued);
    EXPECT_EQ(d[0]->getBodyData().length(), 1);
    EXPECT_EQ(logger.statusCount(), 1);
    EXPECT_EQ(shownPrinters, 0);
}

TEST_F(QueueStepTest, ErrorStateKeepsDocumentAndFile)
{
    auto d = fill({{0, 1, 0, 0}});
    const std::string file = writeQueueFile("q1");
    d[0]->queueFilePath = file.c_str();
    queue->step().currentDocument = d[0];
    queue->step().docProcessedWithError(d[0], AppException(126, UString("Printer refused"), ""));
    EXPECT_EQ(d[0]->printStatus(), QueueStatus::error);
    EXPECT_EQ(queue->step().currentDocument, nullptr);
    EXPECT_EQ(queue->printerList().getPrinters().get(0)->documentCount(), 1);
    EXPECT_TRUE(test::fileExists(file));
    EXPECT_TRUE(logger.has("docProcessedWithError: Printer refused 126"));
}

// documentFinished and deleteDocument, by the manual-queue flags and the settings.
TEST_F(QueueStepTest, FinishKeepsOrRemovesByTheTable)
{
    struct Case {
        const char* name;
        bool keepSetting;
        std::int32_t released;
        std::int32_t keepInManual;
        bool viaDelete;
        bool kept;
    } cases[] = {
        {"asked, setting off", false, 0, 1, false, false},
        {"asked, setting on", true, 0, 1, false, true},
        {"released, setting on", true, 1, 0, false, true},
        {"neither, setting on", true, 0, 0, false, false},
        {"delete released, setting on", true, 1, 0, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        preferences->setFlag(PreferencesFlag::keepManualAfterPrint, c.keepSetting ? 1 : 0);
        auto d = fill({{0, 40 + n, 0, 0}});
        const std::string file = writeQueueFile(("f" + std::to_string(n++)).c_str());
        d[0]->queueFilePath = file.c_str();
        d[0]->releasedFromManual = c.released;
        d[0]->getBodyData().appendBytes("x", 1);
        const std::int32_t before = queue->printerList().getPrinters().get(0)->documentCount();
        if (c.viaDelete)
            queue->step().deleteDocument(d[0]);
        else
            queue->step().documentFinished(d[0], c.keepInManual);
        const std::int32_t after = queue->printerList().getPrinters().get(0)->documentCount();
        EXPECT_EQ(after, c.kept ? before : before - 1) << c.name;
        EXPECT_EQ(test::fileExists(file), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(d[0]->printStatus(), QueueStatus::manual) << c.name;
            EXPECT_EQ(d[0]->getBodyData().length(), 0) << c.name;
            EXPECT_EQ(d[0]->releasedFromManual, c.released) << c.name;
        }
    }
}

} // namespace
} // namespace pelrano::test
