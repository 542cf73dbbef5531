// A document whose place a printer's line keeps for its next try (its send failed while the jobs
// behind it wait held for it) starts past the printer's share of hand-overs, wherever it stands
// in the queue: the hand-overs that fill the share may all wait behind its place, and nothing
// else would fill it.
#include <gtest/gtest.h>

#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

class KeptPlaceQueueTest : public QueueFixture {};

TEST_F(KeptPlaceQueueTest, TheNextTryOfAKeptPlaceStartsPastAFullShare)
{
    controller->outcome = ScriptedController::Outcome::finishWithin;
    const HandOverEnd sending{HandOverEnd::Stage::sending, UString(), false};
    const std::size_t atOnce = QueueStep::kMostHandOversAtOnce;
    std::vector<std::string> started;
    for (std::size_t n = 0; n < atOnce; ++n) {
        const std::string name = "a" + std::to_string(n);
        QueueDocument* d = queueOne("P1", name.c_str());
        spooler.handOverEnds[text(d->handOverName)] = sending;
        started.push_back(name);
    }
    queueOne("P1", "b");
    QueueDocument* kept = queueOne("P1", "kept");
    queueOne("P1", "c");
    queue->printerList().addCompletedBatch(1);
    // The first pass fills the share; the next try's document stood behind it.
    spooler.handOverEnds[text(kept->handOverName)] = sending;
    // A place kept for a document no longer queued (it left the queue meanwhile).
    spooler.keptPlaces.insert("pelrano-gone");
    queue->step().processQueue();
    ASSERT_EQ(controller->printed, started);
    Printer& p1 = *queue->printerList().findPrinter(UString("P1"));
    ASSERT_EQ(queue->step().handOversGoingOn(p1), atOnce);
    queue->step().processQueue();
    EXPECT_EQ(controller->printed, started) << "a place kept for no queued document starts nothing";

    spooler.keptPlaces.insert(text(kept->handOverName));
    queue->step().processQueue();
    std::vector<std::string> expected = started;
    expected.push_back("kept");
    EXPECT_EQ(controller->printed, expected) << "only the kept place's document goes past the share";
    EXPECT_EQ(queuedNames("P1").size(), atOnce + 3);
}

} // namespace
} // namespace pelrano::test
