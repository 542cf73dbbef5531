// The queue's one removal step: what leaves with a document, and the contract it stops on.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "printing/queue_step.h"
#include "printing/support/queue_fixture.h"
#include "printing/support/queued_documents.h"
#include "settings/preferences.h"

namespace pelrano::test {
namespace {

class QueueRemovalTest : public QueueFixture {
protected:
    Printer& p1() { return *queue->printerList().findPrinter(UString("P1")); }
    void remove(Printer& printer, std::int32_t index)
    {
        const auto guard = queue->printerList().queueLock();
        queue->files().removeQueuedDocument(printer, index);
    }
    // A part of group 7 of batch 1 on P1 from the app at 10.0.0.5: "pnx" 0 is the head.
    QueueDocument* queuePart(const char* name, std::int16_t pnx, const std::string& body)
    {
        auto r = request("P1", name, body);
        r->setDid(7);
        r->setPnx(pnx);
        r->senderGroup = "10.0.0.5";
        return queue->files().queuePrintRequest(p1(), *r, 1, true, UString("ann"));
    }
};

// The document leaves its queue with its file and bytes; the queue's listeners hear the removal
// of that document, and its batch leaves the completed ones with it.
TEST_F(QueueRemovalTest, TheDocumentLeavesWithItsFileBytesAndBatch)
{
    QueueDocument* first = queueOne("P1", "first.txt", 1);
    QueueDocument* second = queueOne("P1", "second.txt", 2);
    queue->printerList().addCompletedBatch(1);
    const std::string file = text(first->queueFilePath);
    const std::int64_t bytesOfSecond = second->queueFileBytes;
    RecordingQueueListener listener;
    p1().addQueueListener(&listener);

    remove(p1(), 0);
    EXPECT_EQ(listener.heard, (std::vector<std::pair<void*, std::int32_t>>{{first, kListItemRemoved}}));
    EXPECT_EQ(queuedNames("P1"), std::vector<std::string>{"second.txt"});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(queue->files().queuedBytes(), bytesOfSecond);
    EXPECT_FALSE(queue->printerList().hasCompletedBatch(1));
    p1().removeQueueListener(&listener);
}

// A three-part document whose print fails leaves the queue whole when it goes, past the failed
// documents' share or past its days: every part with its file and bytes, each logged, whatever
// order the parts came in; a document of another batch stays.
TEST_F(QueueRemovalTest, AFailedDocumentLeavesWithAllItsParts)
{
    const std::string body(3000, 'm');
    struct Case {
        const char* name;
        std::vector<std::int16_t> order; // the parts' "pnx" in the order they are queued
        bool byDays;
        const char* line;
    };
    const Case cases[] = {
        {"past the share",
         {0, 1, 2},
         false,
         "Removing a failed document past the failed documents' share of the queue, batch=1 \""},
        {"past its days",
         {0, 1, 2},
         true,
         "Removing a document that failed more than 7 days ago, batch=1 \""},
        {"past its days, parts first",
         {2, 1, 0},
         true,
         "Removing a document that failed more than 7 days ago, batch=1 \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        reload(false);
        logger.lines.clear();
        controller->printed.clear();
        clock.seconds = 1.0e9;
        ServerLimits& limits = preferences->serverLimits;
        limits.errorDocumentDays = c.byDays ? 7 : 0;
        limits.errorDocumentBytes = 0;
        limits.errorDocumentBytesPerPeer = 0;
        QueueDocument* other = queueOne("P1", "other", 2, true, body);
        const std::int64_t otherBytes = other->queueFileBytes;
        for (const std::int16_t pnx : c.order)
            queuePart(("part" + std::to_string(pnx)).c_str(), pnx, body);
        queue->printerList().addCompletedBatch(1);
        ASSERT_EQ(folderEntries().size(), 4u);
        // As the controllers that print a group do, the head's print takes every part; it fails.
        controller->outcome = ScriptedController::Outcome::fail;
        List<QueueDocument> group;
        controller->onPrint = [&](QueueDocument& head) {
            queue->printerList().collectDocumentGroup(group, &head);
            group.removeAll();
        };
        if (c.byDays) {
            queue->step().processQueue();
            ASSERT_EQ(queuedNames("P1").size(), 4u) << "failed just now";
            clock.advanceMillis(7LL * 86400 * 1000 + QueueStep::kErrorSweepMillis + 1000);
        } else {
            limits.errorDocumentBytes = otherBytes / 2;
            limits.errorDocumentBytesPerPeer = otherBytes / 2;
        }
        queue->step().processQueue();
        controller->onPrint = nullptr;
        ASSERT_EQ(controller->printed, std::vector<std::string>{"part0"});
        EXPECT_EQ(queuedNames("P1"), std::vector<std::string>{"other"});
        EXPECT_EQ(
            folderEntries(),
            std::vector<std::string>{std::filesystem::path(text(other->queueFilePath)).filename().string()});
        EXPECT_EQ(queue->files().queuedBytes(), otherBytes);
        for (const char* part : {"part0", "part1", "part2"})
            EXPECT_TRUE(logger.has(std::string(c.line) + part + "\" on \"P1\"")) << part;
    }
}

// A removal that breaks the contract stops the program at the line that saw it, the queue and its
// files untouched by it: without the queue lock, at an index the queue does not hold, or on a
// printer that is not the list's.
TEST_F(QueueRemovalTest, ABrokenContractStopsTheRemoval)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    queueOne("P1", "only.txt");
    EXPECT_DEATH(queue->files().removeQueuedDocument(p1(), 0),
                 "queue_removal\\.cpp:[0-9]+: contract broken: m_printers\\.holdsQueueLock\\(\\)");
    EXPECT_DEATH(remove(p1(), 1), "contract broken: index >= 0 && index < printer\\.documentCount\\(\\)");
    Printer stranger("P1");
    EXPECT_DEATH(remove(stranger, 0),
                 "contract broken: m_printers\\.getPrinters\\(\\)\\.indexOf\\(&printer\\) >= 0");
    EXPECT_EQ(queuedNames("P1"), std::vector<std::string>{"only.txt"});
}

} // namespace
} // namespace pelrano::test
