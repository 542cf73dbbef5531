// The queue step's tries again: a document's own next try after the printing system failed it,
// and the pause of every start while there is no printing system to connect to.
#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

class QueueRetryTest : public QueueFixture {
protected:
    // Batch 1 is a finished conversation's: each of its documents may print once queued.
    QueueDocument* queueOne(const char* printer, const char* name)
    {
        QueueDocument* document = QueueFixture::queueOne(printer, name);
        queue->printerList().addCompletedBatch(1);
        return document;
    }
};

// A print that fails because there is no printing system to connect to keeps its document
// queued: it is tried again after 30 s, then after twice as long each time up to 10 minutes,
// whether the controller raises the failure, reports it, or both; the log and the status note say
// why, and nothing counts as printed.
TEST_F(QueueRetryTest, UnreachablePrintingSystemIsTriedAgainWithGrowingWaits)
{
    enum class Route { raised, reported, reportedThenRaised };
    for (const Route route : {Route::raised, Route::reported, Route::reportedThenRaised}) {
        SCOPED_TRACE(static_cast<int>(route));
        const bool reported = route != Route::raised;
        controller->printed.clear();
        logger.lines.clear();
        QueueDocument* document = queueOne("P1", "doc");
        queue->printerList().addCompletedBatch(1); // the first round's print removed it
        bool down = true;
        spooler.answering = false;
        controller->onPrint = [&](QueueDocument& printing) {
            if (!down) {
                controller->outcome = ScriptedController::Outcome::finish;
                return;
            }
            ++spooler.unreachable;
            ++spooler.notRunning;
            controller->outcome = route == Route::reported ? ScriptedController::Outcome::keepRunning
                                                           : ScriptedController::Outcome::fail;
            if (reported)
                queue->step().docProcessedWithError(&printing, AppException(kErrExternalPrint, "no cupsd"));
        };
        queue->step().processQueue();
        ASSERT_EQ(controller->printed.size(), 1u);
        EXPECT_EQ(document->printStatus(), QueueStatus::queued);
        EXPECT_EQ(document->printStarts, 0);
        EXPECT_EQ(queue->step().currentDocument, nullptr);
        EXPECT_TRUE(logger.has("Printing system unreachable, batch=1 \"doc\" tries again in 30 s"));
        EXPECT_NE(text(queue->step().retryNote()).find("Waiting for the printing system: 1 document waits"),
                  std::string::npos);

        std::size_t tries = 1;
        for (const std::int64_t wait : {30, 60, 120, 240, 480, 600, 600}) {
            clock.advanceMillis(wait * 1000 - 1);
            queue->step().processQueue();
            EXPECT_EQ(controller->printed.size(), tries) << "not before " << wait << " s";
            clock.advanceMillis(1);
            queue->step().processQueue();
            EXPECT_EQ(controller->printed.size(), ++tries) << "after " << wait << " s";
        }
        EXPECT_TRUE(logger.has("tries again in 600 s"));
        EXPECT_EQ(document->printStatus(), QueueStatus::queued);

        down = false;
        spooler.answering = true;
        clock.advanceMillis(600000);
        stepAndFinish();
        EXPECT_TRUE(queuedNames("P1").empty());
        EXPECT_TRUE(queue->step().retryNote().isEmpty());
        EXPECT_EQ(logger.statusCount(), 0);
    }
}

// A printing system that is not running is a state of the whole printing system, not of the
// document that found it so: every printer's documents wait, those that arrive meanwhile too, and
// as soon as it takes connections again (looked at once a second, long before the pause ends)
// they go in queue order, the one that found it first. The same when the question about a
// document that may have printed found no printing system to ask.
TEST_F(QueueRetryTest, AnUnreachablePrintingSystemHoldsEveryDocumentAndQueueOrderHolds)
{
    enum class Route { printFailed, questionUnanswered };
    for (const Route route : {Route::printFailed, Route::questionUnanswered}) {
        SCOPED_TRACE(static_cast<int>(route));
        reload(false);
        controller->printed.clear();
        logger.lines.clear();
        bool down = true;
        spooler.answering = false;
        controller->outcome = ScriptedController::Outcome::finishWithin;
        controller->onPrint = [&](QueueDocument&) {
            if (!down)
                return;
            ++spooler.unreachable;
            ++spooler.notRunning;
            controller->outcome = ScriptedController::Outcome::fail;
        };
        QueueDocument* first = queueOne("P1", "a");
        queueOne("P2", "c");
        if (route == Route::questionUnanswered) {
            first->askBeforePrinting = true;
            spooler.jobSearchAnswer = Spooler::JobSearch::unknown;
            spooler.onSearch = [&] {
                if (down)
                    ++spooler.notRunning;
            };
        }
        queue->step().processQueue();
        const std::size_t triedWhileDown = route == Route::printFailed ? 1 : 0;
        EXPECT_EQ(controller->printed.size(), triedWhileDown) << "P2's document waits too";

        // The printing system answers again; a document queued meanwhile waits its turn.
        down = false;
        controller->outcome = ScriptedController::Outcome::finishWithin;
        spooler.jobSearchAnswer = Spooler::JobSearch::none;
        queueOne("P1", "b");
        queue->step().processQueue();
        EXPECT_EQ(controller->printed.size(), triedWhileDown) << "nothing goes before the pause ends";
        EXPECT_NE(text(queue->step().retryNote()).find("Waiting for the printing system: 3 documents wait"),
                  std::string::npos)
            << text(queue->step().retryNote());

        // Still not answering a second later: the pause goes on; answering, it ends at the next look.
        clock.advanceMillis(QueueStep::kComeBackLookMillis);
        queue->step().processQueue();
        EXPECT_EQ(controller->printed.size(), triedWhileDown) << "no look has found it back";
        spooler.answering = true;
        queue->step().processQueue();
        EXPECT_EQ(controller->printed.size(), triedWhileDown) << "looked at once a second";
        clock.advanceMillis(QueueStep::kComeBackLookMillis);
        queue->step().processQueue();
        EXPECT_TRUE(logger.has("The printing system takes connections again; the queue goes on"));
        std::vector<std::string> expected{"a", "b", "c"};
        if (route == Route::printFailed)
            expected.insert(expected.begin(), "a");
        EXPECT_EQ(controller->printed, expected);
        EXPECT_TRUE(queuedNames("P1").empty());
        EXPECT_TRUE(queuedNames("P2").empty());
        EXPECT_TRUE(queue->step().retryNote().isEmpty());

        // A later failure starts from the first pause again: the printing system had answered.
        down = true;
        spooler.answering = false;
        controller->printed.clear();
        queueOne("P1", "d");
        queue->step().processQueue();
        EXPECT_TRUE(logger.has("Printing system unreachable, batch=1 \"d\" tries again in 30 s"));
        down = false;
        spooler.answering = true;
        spooler.onSearch = nullptr;
        clock.advanceMillis(QueueStep::kFirstRetryMillis);
        queue->step().processQueue();
        EXPECT_EQ(controller->printed, (std::vector<std::string>{"d", "d"}));
        controller->onPrint = nullptr;
        controller->outcome = ScriptedController::Outcome::finish;
    }
}

// A lost answer, or a job the printing system could not take for now, costs its own document's
// next try, never the line: the documents queued after it start at once (another printer's, and
// its own printer's where the printer's line keeps its place: their jobs wait held behind it),
// and it tries again within seconds, whether its print raised the failure or its hand-over ended
// so. Without a kept place its printer's documents wait behind it, keeping their order.
TEST_F(QueueRetryTest, ALostAnswerCostsItsOwnRetryNeverTheLine)
{
    enum class Route { raised, handOverFailed };
    struct Row {
        const char* what;
        Route route;
        bool placeKept;
        std::vector<std::string> atOnce; // started before the failed one's next try
        std::vector<std::string> after;  // all started once it came
    } const rows[] = {
        {"raised, place kept", Route::raised, true, {"a", "b", "c"}, {"a", "b", "c", "a"}},
        {"hand-over failed, place kept", Route::handOverFailed, true, {"a", "b", "c"}, {"a", "b", "c", "a"}},
        {"raised, no place", Route::raised, false, {"a", "c"}, {"a", "c", "a", "b"}},
        {"hand-over failed, no place", Route::handOverFailed, false, {"a", "c"}, {"a", "c", "a", "b"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reload(false);
        controller->printed.clear();
        logger.lines.clear();
        spooler.keptPlaces.clear();
        spooler.handOverEnds.clear();
        QueueDocument* a = queueOne("P1", "a");
        const std::string name = text(a->handOverName);
        queue->printerList().addCompletedBatch(1);
        controller->onPrint = [&](QueueDocument& printing) {
            const bool failing = controller->printed.size() == 1;
            controller->outcome = failing && r.route == Route::raised
                                      ? ScriptedController::Outcome::fail
                                      : ScriptedController::Outcome::finishWithin;
            if (failing && r.route == Route::handOverFailed)
                spooler.handOverEnds[text(printing.handOverName)] =
                    HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
            if (failing && r.route == Route::raised)
                ++spooler.unreachable;
        };
        queue->step().processQueue();
        if (r.route == Route::handOverFailed)
            spooler.handOverEnds[name] =
                HandOverEnd{HandOverEnd::Stage::failed,
                            UString("Send document: the printing system gave no answer"), true};
        if (r.placeKept)
            spooler.keptPlaces.insert(name);
        queueOne("P1", "b");
        queueOne("P2", "c");
        queue->step().processQueue();
        EXPECT_TRUE(logger.has("Printing system unreachable, batch=1 \"a\" tries again in 2 s"));
        EXPECT_FALSE(logger.has("every document waits"));
        EXPECT_EQ(controller->printed, r.atOnce) << "nothing waits for the lost answer's 30 s";
        EXPECT_NE(text(queue->step().retryNote()).find("Waiting for the printing system: 1 document waits"),
                  std::string::npos)
            << text(queue->step().retryNote());

        spooler.handOverEnds.clear();
        spooler.keptPlaces.clear();
        clock.advanceMillis(QueueStep::kFirstOwnRetryMillis - 1);
        queue->step().processQueue();
        EXPECT_EQ(controller->printed, r.atOnce) << "not before its own wait ends";
        clock.advanceMillis(1);
        queue->step().processQueue();
        EXPECT_EQ(controller->printed, r.after);
        EXPECT_TRUE(queuedNames("P1").empty());
        EXPECT_TRUE(queuedNames("P2").empty());
        controller->onPrint = nullptr;
    }
}

} // namespace
} // namespace pelrano::test
