// The order a printer's documents start in: the queue's, which is the order their apps were
// answered in, whatever pauses the walk over the queue meets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "printing/cups/guarded_spooler.h"
#include "printing/print_queue_adapter.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

class QueueWalkOrderTest : public QueueFixture {};

// Each app's photos among those started (from `from` on), against the order they were answered in.
void expectEachAppInAnswerOrder(const std::vector<std::string>& printed,
                                const std::vector<std::string>& answered, int apps, std::size_t from = 0)
{
    for (int app = 0; app < apps; ++app) {
        const std::string prefix = "app" + std::to_string(app) + "-";
        std::vector<std::string> started;
        std::vector<std::string> inAnswerOrder;
        for (std::size_t i = from; i < printed.size(); ++i)
            if (printed[i].rfind(prefix, 0) == 0)
                started.push_back(printed[i]);
        for (const std::string& name : answered)
            if (name.rfind(prefix, 0) == 0)
                inAnswerOrder.push_back(name);
        EXPECT_EQ(started, inAnswerOrder) << prefix;
    }
}

// A printer's documents start in queue order, which is the order their apps were answered in,
// through a pause after there was no printing system to connect to, and through the first
// document's own wait after the printing system failed it: when the wait ends while a walk over
// the queue is further on (a long queue takes its time), no document behind the first waiting one
// goes first. Several apps' conversations, interleaved as their requests came.
TEST_F(QueueWalkOrderTest, ConversationsStartInTheOrderTheirPhotosWereAnsweredThroughAPause)
{
    struct Row {
        const char* what;
        int apps;
        std::string turns;        // the app answered at each request, in order
        std::int64_t leftOfPause; // how long the pause still lasts when the walk begins
    } const rows[] = {
        {"3 apps in turn", 3, "012012012012", 4},
        {"3 apps, two at a time", 3, "001122001122", 9},
        {"3 apps, one faster", 3, "010201020102", 15},
        {"8 apps in turn", 8, "012345670123456701234567", 6},
        {"8 apps as they came", 8, "031276541230567743210567", 21},
    };
    for (const bool notRunning : {true, false})
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(notRunning ? "not running" : "its own wait");
            std::filesystem::remove_all(folder);
            reload(false);
            clock.millisPerRead = 0;
            controller->printed.clear();
            std::vector<std::string> answered;
            std::vector<int> photosOf(static_cast<std::size_t>(r.apps), 0);
            for (const char turn : r.turns) {
                const int app = turn - '0';
                const std::string name = "app" + std::to_string(app) + "-" +
                                         std::to_string(photosOf[static_cast<std::size_t>(app)]++);
                queueOne("P1", name.c_str(), app + 1);
                answered.push_back(name);
            }
            controller->onPrint = [&](QueueDocument&) {
                // The first start finds the printing system unreachable.
                const bool first = controller->printed.size() == 1;
                if (first) {
                    ++spooler.unreachable;
                    spooler.notRunning += notRunning ? 1 : 0;
                }
                controller->outcome =
                    first ? ScriptedController::Outcome::fail : ScriptedController::Outcome::finishWithin;
            };
            for (int app = 0; app < r.apps; ++app)
                queue->printerList().addCompletedBatch(app + 1);
            queue->step().processQueue();
            ASSERT_EQ(controller->printed, std::vector<std::string>{answered.front()});
            const std::int64_t pause =
                notRunning ? QueueStep::kFirstRetryMillis : QueueStep::kFirstOwnRetryMillis;
            ASSERT_TRUE(logger.has("tries again in " + std::to_string(pause / 1000) + " s"));

            // Each read of the clock takes a millisecond: the pause ends during the walk.
            spooler.answering = false;
            clock.advanceMillis(pause - r.leftOfPause);
            clock.millisPerRead = 1;
            for (int pass = 0; pass < 20 && controller->printed.size() <= answered.size(); ++pass)
                queue->step().processQueue();
            clock.millisPerRead = 0;
            std::vector<std::string> expected{answered.front()};
            expected.insert(expected.end(), answered.begin(), answered.end());
            EXPECT_EQ(controller->printed, expected);
            expectEachAppInAnswerOrder(controller->printed, answered, r.apps, 1);
        }
}

// Each app sends its photos one after another, each in a conversation of its own that it closes
// once answered; a conversation's close is read while a print runs the loop, after the walk over
// the queue went past its photo (its batch open then), and by then the app's next conversation
// was served too. The app's photos still start in the order they were answered: the walk never
// starts a photo behind one that it passed while its conversation was open and that is complete
// now. 3 and 8 apps, the closes read in turn or the other way round.
TEST_F(QueueWalkOrderTest, AConversationWhoseCloseIsReadLateStillStartsBeforeItsAppsNextOnes)
{
    struct Row {
        const char* what;
        int apps;
        bool closesBackwards;
    } const rows[] = {
        {"3 apps, closes in turn", 3, false},
        {"3 apps, closes the other way round", 3, true},
        {"8 apps, closes in turn", 8, false},
        {"8 apps, closes the other way round", 8, true},
    };
    constexpr int kPhotos = 4;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(folder);
        reload(false);
        controller->printed.clear();
        controller->outcome = ScriptedController::Outcome::finishWithin;
        std::int32_t nextBatch = 1;
        std::vector<std::string> answered;
        // Per app: its photos answered so far, and the batch of its conversation still open.
        std::vector<int> photosOf(static_cast<std::size_t>(r.apps), 0);
        std::vector<std::int32_t> openBatch(static_cast<std::size_t>(r.apps), 0);
        const auto answer = [&](int app) {
            const std::string name = "app" + std::to_string(app) + "-" + std::to_string(photosOf[app]++);
            openBatch[static_cast<std::size_t>(app)] = nextBatch;
            queueOne("P1", name.c_str(), nextBatch++);
            answered.push_back(name);
        };
        // The first photos are answered together; every app's conversation but the first one's
        // is closed at once.
        for (int app = 0; app < r.apps; ++app)
            answer(app);
        for (int app = 1; app < r.apps; ++app)
            queue->printerList().addCompletedBatch(
                std::exchange(openBatch[static_cast<std::size_t>(app)], 0));
        // While a photo prints, the loop reads the open conversations' closes and serves each app's
        // next conversation whole (answered and closed) once its last one was answered.
        controller->onPrint = [&](QueueDocument&) {
            for (int n = 0; n < r.apps; ++n) {
                const int app = r.closesBackwards ? r.apps - 1 - n : n;
                if (const std::int32_t open = std::exchange(openBatch[static_cast<std::size_t>(app)], 0))
                    queue->printerList().addCompletedBatch(open);
                if (photosOf[app] < kPhotos) {
                    answer(app);
                    queue->printerList().addCompletedBatch(
                        std::exchange(openBatch[static_cast<std::size_t>(app)], 0));
                }
            }
        };
        for (int pass = 0; pass < 40 && controller->printed.size() < answered.size(); ++pass)
            queue->step().processQueue();
        ASSERT_EQ(controller->printed.size(), static_cast<std::size_t>(r.apps * kPhotos));
        expectEachAppInAnswerOrder(controller->printed, answered, r.apps);
    }
}

} // namespace
} // namespace pelrano::test
