// The order a printer's documents start in: the queue's, which is the order their apps were
// answered in, whatever pauses the walk over the queue meets.
#include <gtest/gtest.h>

#include "printing/cups/guarded_spooler.h"
#include "printing/print_queue_adapter.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

class QueueWalkOrderTest : public QueueFixture {};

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
            for (int app = 0; app < r.apps; ++app) {
                const std::string prefix = "app" + std::to_string(app) + "-";
                std::vector<std::string> started;
                std::vector<std::string> inAnswerOrder;
                for (std::size_t i = 1; i < controller->printed.size(); ++i)
                    if (controller->printed[i].rfind(prefix, 0) == 0)
                        started.push_back(controller->printed[i]);
                for (const std::string& name : answered)
                    if (name.rfind(prefix, 0) == 0)
                        inAnswerOrder.push_back(name);
                EXPECT_EQ(started, inAnswerOrder) << prefix;
            }
        }
}

} // namespace
} // namespace pelrano::test
