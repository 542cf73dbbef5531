// The hand-overs of a queue file's document after a restart: the printing system asked by the
// hand-over name before a document whose print may have come out prints again, starts recorded
// ahead of a document's turn, and the printers found again when the printing system did not
// answer at the start.
#include <optional>

#include <gtest/gtest.h>

#include "core/system/file_tests.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/print_queue_adapter.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

class QueueHandOverTest : public QueueFixture {
protected:
};

// A document started without a clean end is read back queued and asked for before it prints
// again, however often it started; this printing system does not answer, so it stays queued to
// be asked again.
TEST_F(QueueHandOverTest, DocumentStartedWithoutACleanEndIsAskedForAfterARestart)
{
    struct Case {
        std::int32_t printStarts;
        QueueStatus storedStatus;
        QueueStatus restoredStatus;
        QueueStatus steppedStatus;
    };
    const Case cases[] = {
        {0, QueueStatus::queued, QueueStatus::queued, QueueStatus::queued},
        {1, QueueStatus::printing, QueueStatus::queued, QueueStatus::queued},
        {2, QueueStatus::printing, QueueStatus::queued, QueueStatus::queued},
        {5, QueueStatus::queued, QueueStatus::queued, QueueStatus::queued},
        {2, QueueStatus::held, QueueStatus::held, QueueStatus::held},
        {2, QueueStatus::manual, QueueStatus::manual, QueueStatus::manual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("printStarts=" + std::to_string(c.printStarts) +
                     " status=" + std::to_string(static_cast<std::int32_t>(c.storedStatus)));
        std::filesystem::remove_all(folder);
        reload(false);
        QueueDocument* d = queueOne("P1", "a");
        d->printStarts = c.printStarts;
        queue->printerList().setDocumentState(*d, c.storedStatus);
        queue->files().saveDocStatus(d);
        logLines.clear();

        reload(true);
        Printer& p1 = *queue->printerList().findPrinter(UString("P1"));
        ASSERT_EQ(p1.documentCount(), 1);
        const QueueDocument& restored = *p1.getDocument(0);
        EXPECT_EQ(restored.printStatus(), c.restoredStatus);
        EXPECT_EQ(restored.printStarts, c.printStarts);
        queue->printerList().addCompletedBatch(1);
        queue->step().processQueue();
        if (p1.documentCount() == 1) {
            const QueueDocument& stepped = *p1.getDocument(0);
            EXPECT_EQ(stepped.printStatus() == QueueStatus::printing ? QueueStatus::queued
                                                                     : stepped.printStatus(),
                      c.steppedStatus);
            EXPECT_TRUE(stepped.statusMessage.isEmpty());
        }
        EXPECT_FALSE(logged("QDocStatus: Printing stopped"));
        controller->finishPending(*queue);
    }
    // Only the row that never started printed.
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a"}));
}

// Each queue file has a name of its own for its hand-overs, which the jobs of its document carry;
// started without a clean end, the document prints again only when the printing system holds no
// job of that name, and leaves the queue as printed when it holds one; after four unended starts
// it is still asked for, and waits in the error state when the printing system holds no job of
// it. A file without the name prints again after one start, never after two.
TEST_F(QueueHandOverTest, AStartedTwiceDocumentPrintsAgainOnlyWhenThePrintingSystemHoldsNoJobOfIt)
{
    QueueDocument* first = queueOne("P1", "first");
    QueueDocument* second = queueOne("P1", "second");
    const std::string name = text(first->handOverName);
    EXPECT_EQ(name.size(), 24u) << name;
    EXPECT_EQ(name.rfind("pelrano-", 0), 0u) << name;
    EXPECT_NE(first->handOverName, second->handOverName);
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    EXPECT_EQ(spooler.documentName, first->handOverName) << "the jobs of the document printing carry it";
    controller->finishPending(*queue);

    struct Row {
        const char* what;
        std::int32_t printStarts;
        bool named;
        std::optional<Spooler::JobSearch> answer;
        bool asked;
        bool printed;
        const char* error; // the status message's end when it waits in the error state
    };
    const Row rows[] = {
        {"no job after one", 1, true, Spooler::JobSearch::none, true, true, nullptr},
        {"no job", 2, true, Spooler::JobSearch::none, true, true, nullptr},
        {"no job after three", 3, true, Spooler::JobSearch::none, true, true, nullptr},
        {"its job after one", 1, true, Spooler::JobSearch::found, true, false, nullptr},
        {"its job", 2, true, Spooler::JobSearch::found, true, false, nullptr},
        {"its job after four starts", 4, true, Spooler::JobSearch::found, true, false, nullptr},
        {"no job after four starts", 4, true, Spooler::JobSearch::none, true, false,
         "it is not printed again"},
        {"a file without the name after one", 1, false, Spooler::JobSearch::none, false, true, nullptr},
        {"a file without the name", 2, false, Spooler::JobSearch::none, false, false,
         "it may have printed already"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(folder);
        reload(false);
        QueueDocument* d = queueOne("P1", "again");
        if (!r.named)
            d->handOverName = UString();
        const UString handOver = d->handOverName;
        d->printStarts = r.printStarts;
        queue->printerList().setDocumentState(*d, QueueStatus::printing);
        ASSERT_TRUE(queue->files().saveDocFile(d));
        reload(true);
        controller->printed.clear();
        spooler.searchedNames.clear();
        spooler.jobSearchAnswer = r.answer;
        queue->printerList().addCompletedBatch(1);
        queue->step().processQueue();
        EXPECT_EQ(spooler.searchedNames, r.asked ? std::vector<UString>{handOver} : std::vector<UString>{});
        EXPECT_EQ(controller->printed,
                  r.printed ? std::vector<std::string>{"again"} : std::vector<std::string>{});
        const bool inError = r.error != nullptr;
        if (inError) {
            const QueueDocument& kept = *queue->printerList().findPrinter(UString("P1"))->getDocument(0);
            EXPECT_EQ(kept.printStatus(), QueueStatus::error);
            EXPECT_NE(text(kept.statusMessage).find(r.error), std::string::npos) << text(kept.statusMessage);
            // Asked for, the state is on disk too: the next start does not ask again.
            if (r.named) {
                EXPECT_EQ(queue->files().loadQueueFile(kept.queueFilePath)->printStatus(),
                          QueueStatus::error);
            }
        }
        controller->finishPending(*queue);
        // Printed, or its job found: it has left the queue with its file.
        EXPECT_EQ(queuedNames("P1").empty(), !inError);
        EXPECT_EQ(folderEntries().empty(), !inError);
    }
}

// The id of the job a start created reaches the queue file through the loop (it is told on the
// thread that sends the job), a new start clears it, an id told for a start that is over is not
// recorded, and after a restart the document's job is asked for by the id of its last start.
TEST_F(QueueHandOverTest, TheJobIdOfTheLastStartIsAskedForAfterARestart)
{
    usePoster();
    QueueDocument* d = queueOne("P1", "photo");
    const auto recorded = [&] { return queue->files().loadQueueFile(d->queueFilePath)->printJobId; };
    queue->printerList().addCompletedBatch(1);
    controller->outcome = ScriptedController::Outcome::keepRunning;
    std::function<void(std::int32_t)> firstStart;
    controller->onPrint = [&](QueueDocument&) {
        firstStart = spooler.createdNotice;
        spooler.createdNotice(31);
    };
    queue->step().processQueue();
    ASSERT_TRUE(firstStart);
    EXPECT_EQ(recorded(), 0) << "recorded on the loop";
    runPosted();
    EXPECT_EQ(recorded(), 31);

    // The printing system could not be reached: the start is taken back, and the next one makes
    // another job while the first start's id comes late.
    queue->step().retryLater(d, AppException(kErrExternalPrint, "unreachable"));
    EXPECT_EQ(recorded(), 0);
    clock.advanceMillis(QueueStep::kLongestRetryMillis);
    controller->onPrint = [&](QueueDocument&) {
        EXPECT_EQ(recorded(), 0) << "a new start has made no job yet";
        spooler.createdNotice(32);
        firstStart(31);
    };
    queue->step().processQueue();
    runPosted();
    EXPECT_EQ(recorded(), 32);

    reload(true);
    usePoster();
    spooler.searchedJobs.clear();
    spooler.jobSearchAnswer = Spooler::JobSearch::found;
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    EXPECT_EQ(spooler.searchedJobs, std::vector<std::int32_t>{32});
    EXPECT_TRUE(logger.has("the printing system holds its job; it has printed (asked for by job 32)"))
        << ::testing::PrintToString(logger.lines);
}

// The documents of a batch start within milliseconds, each before the job id of the one before is
// told: each start records the id of its own job, whatever order the ids come in, and after a
// restart each document is asked for by its own id.
TEST_F(QueueHandOverTest, EachStartRecordsItsOwnJobWhateverOtherStartsBeganMeanwhile)
{
    struct Row {
        const char* what;
        std::vector<std::size_t> toldOrder; // the starts, by position, in the order their ids come
    } const rows[] = {
        {"told in start order", {0, 1, 2, 3}},
        {"told last first", {3, 2, 1, 0}},
        {"told out of turn", {2, 0, 3, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(folder);
        reload(false);
        usePoster();
        controller->outcome = ScriptedController::Outcome::finishWithin;
        std::vector<QueueDocument*> documents;
        for (int n = 0; n < 4; ++n) {
            documents.push_back(queueOne("P1", ("photo" + std::to_string(n)).c_str()));
            spooler.handOverEnds[text(documents.back()->handOverName)] =
                HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
        }
        std::vector<std::function<void(std::int32_t)>> notices;
        controller->onPrint = [&](QueueDocument&) { notices.push_back(spooler.createdNotice); };
        queue->printerList().addCompletedBatch(1);
        queue->step().processQueue();
        ASSERT_EQ(notices.size(), documents.size()) << "side by side, none told yet";
        for (const std::size_t at : r.toldOrder)
            notices[at](static_cast<std::int32_t>(100 + at));
        runPosted();
        std::vector<std::int32_t> recorded;
        for (QueueDocument* d : documents)
            recorded.push_back(queue->files().loadQueueFile(d->queueFilePath)->printJobId);
        EXPECT_EQ(recorded, (std::vector<std::int32_t>{100, 101, 102, 103}));

        // Killed while their documents were on their way.
        reload(true);
        spooler.searchedJobs.clear();
        spooler.jobSearchAnswer = Spooler::JobSearch::found;
        queue->printerList().addCompletedBatch(1);
        queue->step().processQueue();
        EXPECT_EQ(spooler.searchedJobs, (std::vector<std::int32_t>{100, 101, 102, 103}));
        spooler.jobSearchAnswer = Spooler::JobSearch::unknown;
        spooler.handOverEnds.clear();
    }
}

// A start record behind the frame that does not read (its mark changed, its end cut, an id or a
// count no start writes, bytes of no record's length) is logged with the file's name and why; the
// body is the frame's, as sent, and the document counts as started with no job id: it is asked
// for by its mark before it prints, and prints once when the printing system holds no job of it.
TEST_F(QueueHandOverTest, ADamagedStartRecordIsLoggedAndItsDocumentIsAskedForBeforeItPrintsOnce)
{
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* why;
    } const rows[] = {
        {"a changed mark", [](std::string& f) { f[f.size() - 2] = 'X'; },
         "its mark is \"qSX2\", not \"qST2\""},
        {"an older record's mark", [](std::string& f) { f[f.size() - 1] = '1'; }, "its mark is \"qST1\""},
        {"the last 6 bytes cut", [](std::string& f) { f.resize(f.size() - 6); },
         "6 bytes follow its frame, where a start record takes 12"},
        {"a job id below 0", [](std::string& f) { f[f.size() - 12] = '\xff'; }, "its job id -"},
        {"a start count below 0", [](std::string& f) { f[f.size() - 8] = '\x80'; }, "its start count -"},
        {"bytes added", [](std::string& f) { f += "tail"; }, "16 bytes follow its frame"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(folder);
        reload(false);
        const std::string path = text(queueOne("P1", "kept", 1, true, "as sent")->queueFilePath);
        std::string bytes = fileBytes(path);
        r.damage(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        logger.lines.clear();
        reload(true);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        EXPECT_TRUE(logger.has("The start record of queue file \"" + name + "\" does not read: " + r.why))
            << ::testing::PrintToString(logger.lines);

        spooler.jobs.clear();
        spooler.searchedJobs.clear();
        spooler.jobSearchAnswer = std::nullopt;
        controller->printed.clear();
        controller->bodies.clear();
        std::int32_t startsOnDisk = -1;
        controller->onPrint = [&](QueueDocument& printing) {
            startsOnDisk = queue->files().loadQueueFile(printing.queueFilePath)->printStarts;
        };
        queue->printerList().addCompletedBatch(1);
        stepAndFinish();
        EXPECT_EQ(spooler.searchedJobs, std::vector<std::int32_t>{0}) << "asked for by its mark";
        EXPECT_TRUE(logger.has("it prints again (asked for by its mark: its start recorded no job id)"))
            << ::testing::PrintToString(logger.lines);
        EXPECT_EQ(controller->printed, std::vector<std::string>{"kept"});
        EXPECT_EQ(controller->bodies, std::vector<std::int64_t>{7}) << "the body as sent";
        EXPECT_EQ(startsOnDisk, 2) << "its start recorded anew in a whole file";
        EXPECT_TRUE(queuedNames("P1").empty());
        stepAndFinish();
        EXPECT_EQ(controller->printed.size(), 1u) << "once";
    }
    spooler.jobSearchAnswer = Spooler::JobSearch::unknown;
}

// A hand-over given up after the printing system had created its job (the answer came too late,
// the document may have gone through) keeps its start counted, on disk too, and the try again
// asks for the job by the hand-over name first: a job found means printed, once; no job prints
// it again with the start it kept taken back; no answer asks again later.
TEST_F(QueueHandOverTest, AHandOverGivenUpAfterItsJobWasCreatedIsAskedForBeforeItGoesAgain)
{
    struct Row {
        const char* what;
        Spooler::JobSearch answer;
        std::size_t prints;
        bool leftQueue;
    } const rows[] = {
        {"its job is there", Spooler::JobSearch::found, 1, true},
        {"no job of it", Spooler::JobSearch::none, 2, true},
        {"no answer", Spooler::JobSearch::unknown, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(folder);
        reload(false);
        logger.lines.clear();
        controller->printed.clear();
        spooler.searchedNames.clear();
        QueueDocument* d = queueOne("P1", "late");
        const UString handOver = d->handOverName;
        queue->printerList().addCompletedBatch(1);
        std::vector<std::int32_t> startsOnDisk;
        controller->onPrint = [&](QueueDocument& printing) {
            startsOnDisk.push_back(queue->files().loadQueueFile(printing.queueFilePath)->printStarts);
            if (startsOnDisk.size() > 1) {
                controller->outcome = ScriptedController::Outcome::finish;
                return;
            }
            // The guarded spooler gave the hand-over up once the job existed.
            ++spooler.unreachable;
            spooler.givenUpAfterCreation = true;
            controller->outcome = ScriptedController::Outcome::fail;
        };
        queue->step().processQueue();
        ASSERT_EQ(controller->printed.size(), 1u);
        EXPECT_EQ(d->printStatus(), QueueStatus::queued);
        EXPECT_EQ(d->printStarts, 1) << "the start stays counted";
        EXPECT_EQ(queue->files().loadQueueFile(d->queueFilePath)->printStarts, 1);
        // The printing system was reached: the document waits for its own next try only.
        EXPECT_TRUE(logger.has("tries again in 2 s, asking first whether it holds the job"));
        EXPECT_TRUE(spooler.searchedNames.empty());

        spooler.givenUpAfterCreation = false;
        spooler.jobSearchAnswer = r.answer;
        clock.advanceMillis(QueueStep::kFirstOwnRetryMillis);
        stepAndFinish();
        EXPECT_EQ(spooler.searchedNames, std::vector<UString>{handOver});
        EXPECT_EQ(controller->printed.size(), r.prints);
        ASSERT_EQ(queuedNames("P1").empty(), r.leftQueue);
        if (r.prints == 2) {
            EXPECT_EQ(startsOnDisk, (std::vector<std::int32_t>{1, 1})) << "the start kept was taken back";
        }
        if (!r.leftQueue) {
            EXPECT_EQ(d->printStatus(), QueueStatus::queued);
            EXPECT_TRUE(logger.has("A hand-over given up on may have printed, batch=1 \"late\": the printing "
                                   "system does not answer; it asks again in 4 s"));
        }
        controller->onPrint = nullptr;
    }
}

// A document kept in the manual queue after it printed, and released again, hands its reprint
// over under a name of its own: a reprint the program's death interrupted is asked for by that
// name after the restart, so the first print's job does not count it as printed.
TEST_F(QueueHandOverTest, AReprintFromTheManualQueueGoesUnderANameOfItsOwn)
{
    preferences->setFlag(PreferencesFlag::keepManualAfterPrint, 1);
    controller->outcome = ScriptedController::Outcome::finishWithin;
    QueueDocument* d = queueOne("P1", "again");
    d->releasedFromManual = 1;
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    ASSERT_EQ(d->printStatus(), QueueStatus::manual);
    // The printing system holds the first print's job, under the name it went with.
    SpoolJob first;
    first.documentName = spooler.documentName;
    spooler.jobs.push_back(first);
    EXPECT_NE(text(queue->files().loadQueueFile(d->queueFilePath)->handOverName), text(first.documentName))
        << "the kept document's file names its next print";

    // Released again, it starts, and the program dies before the print ends.
    d->releasedFromManual = 1;
    queue->printerList().setDocumentState(*d, QueueStatus::queued);
    queue->files().saveDocStatus(d);
    controller->outcome = ScriptedController::Outcome::keepRunning;
    queue->step().processQueue();
    ASSERT_EQ(controller->printed.size(), 2u);
    EXPECT_NE(text(spooler.documentName), text(first.documentName));

    reload(true);
    queue->printerList().addCompletedBatch(1);
    spooler.jobSearchAnswer = std::nullopt;
    controller->outcome = ScriptedController::Outcome::finishWithin;
    queue->step().processQueue();
    ASSERT_EQ(spooler.searchedNames.size(), 1u);
    EXPECT_NE(text(spooler.searchedNames[0]), text(first.documentName));
    EXPECT_EQ(controller->printed.size(), 3u) << "the interrupted reprint prints again";
}

// A printing system that does not answer the question tells nothing: the document stays queued,
// is asked for again after its own growing waits, and prints once an answer says there is no job
// of it.
TEST_F(QueueHandOverTest, AnUnansweredQuestionIsAskedAgainUntilThePrintingSystemAnswers)
{
    QueueDocument* d = queueOne("P1", "again");
    d->printStarts = 2;
    queue->printerList().setDocumentState(*d, QueueStatus::printing);
    ASSERT_TRUE(queue->files().saveDocFile(d));
    reload(true);
    queue->printerList().addCompletedBatch(1);
    spooler.jobSearchAnswer = Spooler::JobSearch::unknown;
    const QueueDocument& kept = *queue->printerList().findPrinter(UString("P1"))->getDocument(0);
    std::size_t asked = 0;
    for (const std::int64_t wait : {2, 4, 8, 16, 30, 30}) {
        queue->step().processQueue();
        ASSERT_EQ(spooler.searchedNames.size(), ++asked);
        EXPECT_TRUE(controller->printed.empty());
        EXPECT_EQ(kept.printStatus(), QueueStatus::queued);
        EXPECT_TRUE(kept.statusMessage.isEmpty());
        EXPECT_TRUE(logger.has("the printing system does not answer; it asks again in " +
                               std::to_string(wait) + " s"));
        EXPECT_NE(text(queue->step().retryNote()).find("Waiting for the printing system: 1 document waits"),
                  std::string::npos);
        clock.advanceMillis(wait * 1000 - 1);
        queue->step().processQueue();
        EXPECT_EQ(spooler.searchedNames.size(), asked) << "not before " << wait << " s";
        clock.advanceMillis(1);
    }
    reload(true);
    spooler.searchedNames.clear();
    spooler.jobSearchAnswer = Spooler::JobSearch::none;
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    EXPECT_EQ(spooler.searchedNames.size(), 1u) << "still asked for after a restart";
    EXPECT_EQ(controller->printed, std::vector<std::string>{"again"});
    controller->finishPending(*queue);
    EXPECT_TRUE(queuedNames("P1").empty());
}

// A start recorded ahead, with the document before it, is no hand-over: killed twice, once
// before the document's turn and once in its own hand-over, it counts one start, not two.
TEST_F(QueueHandOverTest, StartsRecordedAheadNeverCountAsHandOvers)
{
    queueOne("P1", "first");
    queueOne("P1", "second");
    queue->printerList().addCompletedBatch(1);
    controller->outcome = ScriptedController::Outcome::keepRunning;
    queue->step().processQueue();
    ASSERT_EQ(controller->printed, std::vector<std::string>{"first"});
    // Killed while "first" prints: "second" comes back without a start counted.
    reload(true);
    Printer& p1 = *queue->printerList().findPrinter(UString("P1"));
    ASSERT_EQ(queuedNames("P1"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(p1.getDocument(0)->printStarts, 1);
    EXPECT_EQ(p1.getDocument(1)->printStarts, 0);
    // The second run takes "first" from the queue and is killed in the hand-over of "second".
    queue->step().deleteDocument(p1.getDocument(0));
    queue->printerList().addCompletedBatch(1);
    spooler.jobSearchAnswer = Spooler::JobSearch::none;
    queue->step().processQueue();
    ASSERT_EQ(controller->printed.back(), "second");
    reload(true);
    ASSERT_EQ(queuedNames("P1"), std::vector<std::string>{"second"});
    EXPECT_EQ(queue->printerList().findPrinter(UString("P1"))->getDocument(0)->printStarts, 1);
}

// Started while the printing system does not answer, the program knows its queued document's
// printer only from the queue file. It asks for the printers again with a growing pause, says
// meanwhile that the printing system is not answering, and prints once the printer is found; a
// print for a printer it does not know has it ask again at once.
TEST_F(QueueHandOverTest, PrintersAreFoundAgainAfterThePrintingSystemComesBack)
{
    queueOne("P1", "waiting");
    spooler.add("P1");
    spooler.listError = GuardedSpooler::kUnreachableStatus;
    queue.reset();
    queue = std::make_unique<PrinterManager>(queueContext());
    dispatcher->printerManager = queue.get();
    queue->loadPrintersAndQueue();
    queue->printerList().addCompletedBatch(1);
    ASSERT_NE(queue->printerList().findPrinter(UString("P1")), nullptr);
    EXPECT_FALSE(queue->printerList().findPrinter(UString("P1"))->testFlag(PrinterFlag::installed));
    EXPECT_NE(text(queue->step().retryNote()).find("The printing system is not answering"),
              std::string::npos);
    for (const std::int64_t wait : {5, 10, 20}) {
        EXPECT_TRUE(logger.has("its printers are looked for again in " + std::to_string(wait) + " s"));
        clock.advanceMillis(wait * 1000 - 1);
        queue->step().processQueue();
        EXPECT_FALSE(logger.has("again in " + std::to_string(wait * 2) + " s")) << "not before " << wait;
        clock.advanceMillis(1);
        queue->step().processQueue();
    }
    EXPECT_TRUE(controller->printed.empty());

    spooler.listError = 0;
    clock.advanceMillis(40000);
    stepAndFinish();
    EXPECT_TRUE(queue->printerList().findPrinter(UString("P1"))->testFlag(PrinterFlag::installed));
    EXPECT_EQ(controller->printed, std::vector<std::string>{"waiting"});
    EXPECT_TRUE(queue->step().retryNote().isEmpty());
    EXPECT_TRUE(logger.has("Printers found again: 1"));

    // Found, the list is not asked for again, until a print names a printer it lacks.
    spooler.add("P3");
    clock.advanceMillis(600000);
    queue->step().processQueue();
    EXPECT_EQ(queue->printerList().findPrinter(UString("P3")), nullptr);
    PrintQueueAdapter adapter(*queue);
    EXPECT_FALSE(adapter.findPrinter(UString("P3")));
    queue->step().processQueue();
    ASSERT_NE(queue->printerList().findPrinter(UString("P3")), nullptr);
    EXPECT_TRUE(queue->printerList().findPrinter(UString("P3"))->testFlag(PrinterFlag::installed));
}

// Why no printer is there goes to the status note: a printing system that did not answer, one
// that is not running at all (nothing takes its connection), and one that lists no printer
// (nothing to say: printing does not wait for anything).
TEST_F(QueueHandOverTest, TheStatusNoteSaysWhyThePrintingSystemGaveNoPrinter)
{
    struct Row {
        const char* what;
        std::int32_t listError;
        const char* note;
        const char* logged;
    } const rows[] = {
        {"no answer", GuardedSpooler::kUnreachableStatus,
         "The printing system is not answering; its printers are looked for again",
         "The printing system is not answering; its printers are looked for again in 5 s"},
        {"not running", Spooler::kNotRunningStatus,
         "The printing system (CUPS) is not running; its printers are looked for again",
         "The printing system (CUPS) is not running; its printers are looked for again in 5 s"},
        {"no printer", 1030, "",
         "The printing system lists no printer; its printers are looked for again in 5 s"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        logger.lines.clear();
        spooler.printers.clear();
        spooler.listError = r.listError;
        queue.reset();
        queue = std::make_unique<PrinterManager>(queueContext());
        dispatcher->printerManager = queue.get();
        queue->loadPrintersAndQueue();
        EXPECT_EQ(text(queue->step().retryNote()), r.note);
        EXPECT_TRUE(logger.has(r.logged));
    }
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// Prints whose hand-overs go on after the print ended (their jobs created, their documents on
// their way): the next documents start at once, of another printer and of the same one (the
// spooler keeps a printer's jobs in their order of creation); each stays queued with its file until its
// hand-over ends; one that ended is removed, one that hung and was given up after its job was created goes
// back to wait and is asked for before it goes again, so it is never sent twice; the printing system that
// hung holds the documents behind it until the pause of a try again ends.
TEST_F(QueueHandOverTest, DocumentsWhoseHandOversGoOnLeaveTheQueueOnlyOnceTheyArrived)
{
    controller->outcome = ScriptedController::Outcome::finishWithin;
    std::vector<QueueDocument*> documents;
    documents.push_back(queueOne("P1", "a"));
    documents.push_back(queueOne("P2", "b"));
    documents.push_back(queueOne("P1", "c"));
    const HandOverEnd sending{HandOverEnd::Stage::sending, UString(), false};
    for (QueueDocument* d : documents)
        spooler.handOverEnds[text(d->handOverName)] = sending;
    const std::string hung = text(documents[1]->handOverName);
    queue->printerList().addCompletedBatch(1);

    queue->step().processQueue();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a", "c", "b"}))
        << "side by side, in queue order";
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"a", "c"}))
        << "on their way, they keep their files";
    EXPECT_EQ(queuedNames("P2"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(queue->step().handOversGoingOn(), 3u);
    EXPECT_EQ(queue->step().currentDocument, nullptr);
    for (QueueDocument* d : documents)
        EXPECT_EQ(d->printStatus(), QueueStatus::printing);
    queue->step().processQueue();
    EXPECT_EQ(controller->printed.size(), 3u) << "none starts twice";
    EXPECT_EQ(queuedNames("P1").size() + queuedNames("P2").size(), 3u) << "nothing ends before its hand-over";

    spooler.handOverEnds.clear();
    // The hung one was given up by the guarded spooler once its job existed; a and c arrived.
    spooler.handOverEnds[hung] = HandOverEnd{
        HandOverEnd::Stage::failed, UString("Send job: the printing system did not answer in time"), true};
    spooler.givenUpAfterCreation = true;
    queue->step().processQueue();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_TRUE(queuedNames("P1").empty());
    EXPECT_EQ(queuedNames("P2"), std::vector<std::string>{"b"});
    EXPECT_EQ(queue->step().handOversGoingOn(), 0u);
    EXPECT_EQ(documents[1]->printStatus(), QueueStatus::queued);
    EXPECT_TRUE(documents[1]->askBeforePrinting);
    EXPECT_TRUE(logger.has("tries again in 2 s, asking first whether it holds the job"));

    // Its late answer brought the job: found, it leaves as printed without a second print.
    spooler.handOverEnds.clear();
    spooler.givenUpAfterCreation = false;
    spooler.jobSearchAnswer = Spooler::JobSearch::found;
    clock.advanceMillis(QueueStep::kFirstOwnRetryMillis);
    queue->step().processQueue();
    EXPECT_EQ(spooler.searchedNames, std::vector<UString>{UString(hung.c_str())});
    EXPECT_TRUE(queuedNames("P1").empty());
    EXPECT_TRUE(queuedNames("P2").empty());
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a", "c", "b"})) << "b sent once";
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// The end of a hand-over that went on is told by the spooler: the document leaves the queue with
// its file then, not at a later pass. Told while a step starts documents, it is taken before the
// next starts.
TEST_F(QueueHandOverTest, ADocumentLeavesTheQueueWithItsFileAsSoonAsItsHandOverEnds)
{
    queue->printerList().addPrinter(new Printer(UString("P3")));
    usePoster();
    controller->outcome = ScriptedController::Outcome::finishWithin;
    std::vector<QueueDocument*> documents;
    documents.push_back(queueOne("P1", "a"));
    documents.push_back(queueOne("P2", "b"));
    documents.push_back(queueOne("P3", "c"));
    for (QueueDocument* d : documents)
        spooler.handOverEnds[text(d->handOverName)] =
            HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
    const UString firstFile = documents[0]->queueFilePath;
    std::vector<std::string> queuedWhenCStarted;
    controller->onPrint = [&](QueueDocument& document) {
        const std::string name = document.getFilename().toMultiByte(65001);
        if (name == "b") {
            // The first hand-over ends while the second document is handed over; the loop serves
            // the posted end inside that print.
            spooler.handOverEnds.erase(text(documents[0]->handOverName));
            ASSERT_TRUE(spooler.endNotice);
            spooler.endNotice();
            runPosted();
            EXPECT_TRUE(fileExists(firstFile)) << "not while a document starts";
        }
        if (name == "c")
            queuedWhenCStarted = queuedNames("P1");
    };
    queue->printerList().addCompletedBatch(1);

    queue->step().processQueue();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(queuedWhenCStarted.empty()) << "taken before the next start";
    EXPECT_FALSE(fileExists(firstFile));

    // Told between steps: the document leaves at once, and the printer's next document starts
    // then, not at the idle task's next pass.
    QueueDocument* next = queueOne("P2", "d");
    spooler.handOverEnds[text(next->handOverName)] =
        HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
    const UString secondFile = documents[1]->queueFilePath;
    spooler.handOverEnds.erase(text(documents[1]->handOverName));
    spooler.endNotice();
    EXPECT_TRUE(fileExists(secondFile)) << "on the loop's thread, not the worker's";
    EXPECT_EQ(controller->printed.size(), 3u);
    runPosted();
    EXPECT_FALSE(fileExists(secondFile));
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(queuedNames("P2"), std::vector<std::string>{"d"}) << "on its way, d keeps its file";
    EXPECT_EQ(queuedNames("P3"), std::vector<std::string>{"c"});
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// A printer's documents beyond the hand-overs that may go on at once start one by one, each once
// a hand-over before it ended, and share what the printing system told of its printers: the idle
// task's passes between the ends and the passes the ends start ask nothing again, until
// kKeptAnswersMillis since the walk began.
TEST_F(QueueHandOverTest, HandOversThatFollowOneAnotherKeepThePrintingSystemsAnswers)
{
    usePoster();
    controller->outcome = ScriptedController::Outcome::finishWithin;
    std::vector<QueueDocument*> documents;
    const std::size_t atOnce = QueueStep::kMostHandOversAtOnce;
    for (std::size_t n = 0; n < atOnce + 4; ++n) {
        documents.push_back(queueOne("P1", ("d" + std::to_string(n)).c_str()));
        spooler.handOverEnds[text(documents.back()->handOverName)] =
            HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
    }
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    ASSERT_EQ(controller->printed.size(), atOnce) << "as many at once as may go on";
    const int passes = spooler.passes;
    struct Row {
        std::int64_t handOverMillis;
        int newWalks;
    } const rows[] = {{300, 0}, {300, 0}, {300, 0}, {QueueStep::kKeptAnswersMillis, 1}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        // The idle task steps the queue while the hand-over goes on, then the hand-over ends.
        clock.advanceMillis(rows[i].handOverMillis / 2);
        queue->step().processQueue();
        clock.advanceMillis(rows[i].handOverMillis / 2);
        spooler.handOverEnds.erase(text(documents[i]->handOverName));
        spooler.endNotice();
        runPosted();
        EXPECT_EQ(controller->printed.size(), atOnce + i + 1);
        EXPECT_EQ(spooler.passes, passes + rows[i].newWalks);
    }
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// Each printer keeps its own turn: a printer with no hand-over of its own going on starts its
// document at once, however many another printer has going on; while both have documents to
// start, the one past its share of the hand-overs yields the next free one to the other.
TEST_F(QueueHandOverTest, APrinterWithNothingUnderWayIsNotHeldUpByAnotherPrintersLine)
{
    controller->outcome = ScriptedController::Outcome::finishWithin;
    const HandOverEnd sending{HandOverEnd::Stage::sending, UString(), false};
    const std::size_t atOnce = QueueStep::kMostHandOversAtOnce;
    std::vector<QueueDocument*> first;
    for (std::size_t n = 0; n < atOnce + 3; ++n) {
        first.push_back(queueOne("P1", ("a" + std::to_string(n)).c_str()));
        spooler.handOverEnds[text(first.back()->handOverName)] = sending;
    }
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    Printer& p1 = *queue->printerList().findPrinter(UString("P1"));
    Printer& p2 = *queue->printerList().findPrinter(UString("P2"));
    ASSERT_EQ(queue->step().handOversGoingOn(p1), atOnce) << "alone, the first printer takes them all";

    struct Row {
        const char* what;
        const char* queuedOnSecond; // null: none
        std::size_t firstsEnded;    // hand-overs of the first printer that end before the step
        std::size_t onFirst;
        std::size_t onSecond;
    } const rows[] = {
        {"the second printer's photo goes at once", "b0", 0, atOnce, 1},
        {"no worker is free for its next", "b1", 0, atOnce, 1},
        {"one ends: the first is past its share", nullptr, 1, atOnce - 1, 1},
        {"another ends: the second gets it", nullptr, 1, atOnce - 2, 2},
    };
    std::size_t ended = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.queuedOnSecond != nullptr) {
            QueueDocument* d = queueOne("P2", r.queuedOnSecond);
            spooler.handOverEnds[text(d->handOverName)] = sending;
            queue->printerList().addCompletedBatch(d->batch);
        }
        for (std::size_t n = 0; n < r.firstsEnded; ++n)
            spooler.handOverEnds.erase(text(first[ended++]->handOverName));
        queue->step().processQueue();
        EXPECT_EQ(queue->step().handOversGoingOn(p1), r.onFirst);
        EXPECT_EQ(queue->step().handOversGoingOn(p2), r.onSecond);
    }
    EXPECT_EQ(queuedNames("P2"), (std::vector<std::string>{"b0", "b1"}));
}

} // namespace
} // namespace pelrano::test
