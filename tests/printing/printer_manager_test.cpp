// The printer manager's parts together: a document's end through the queue step takes its
// queue file and its batch's completions with it, and the queues stay whole under two threads.
#include "printing/printer_manager.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/queued_documents.h"

namespace pelrano {
namespace {

using test::PrintingFixture;

class PrinterManagerTest : public PrintingFixture {
protected:
    // Two printers; the documents given as {printer, batch, did, pnx}.
    std::vector<QueueDocument*> fill(const std::vector<test::QueuedDoc>& docs)
    {
        return test::addQueuedDocuments(manager().printerList(), docs);
    }
};

// The completed batches hold only what queued documents hold: conversations that queued nothing
// leave nothing behind, and a batch leaves whole with its last document however often it was
// completed (a relay and a closing conversation may both complete it).
TEST_F(PrinterManagerTest, CompletedBatchesNeverOutliveTheirDocuments)
{
    auto d = fill({{0, 3, 0, 0}, {1, 3, 0, 0}, {0, 4, 0, 0}});
    manager().printerList().addCompletedBatch(3);
    manager().printerList().addCompletedBatch(3);
    manager().printerList().addCompletedBatch(4);
    for (std::int32_t empty = 100; empty < 1100; ++empty)
        manager().printerList().addCompletedBatch(empty);
    EXPECT_EQ(manager().printerList().completedBatches().count(), 3)
        << "batches without documents are not kept";
    manager().step().deleteDocument(d[0]);
    EXPECT_TRUE(manager().printerList().hasCompletedBatch(3)); // the batch still has a document
    manager().step().deleteDocument(d[1]);
    EXPECT_FALSE(manager().printerList().hasCompletedBatch(3))
        << "both completions went with the last document";
    EXPECT_EQ(manager().printerList().completedBatches().count(), 1);
    manager().step().deleteDocument(d[2]);
    EXPECT_EQ(manager().printerList().completedBatches().count(), 0);
    // A document in no queue: nothing changes.
    QueueDocument stranger;
    stranger.batch = 3;
    manager().printerList().addCompletedBatch(3);
    manager().step().deleteDocument(&stranger);
    EXPECT_EQ(manager().printerList().completedBatches().count(), 0);
}

TEST_F(PrinterManagerTest, UndeletableQueueFileIsLoggedAndDocumentRemoved)
{
    auto d = fill({{0, 1, 0, 0}});
    // A non-empty folder cannot be removed as a file.
    const std::string folder = home.file("queuefolder");
    std::filesystem::create_directories(folder + "/inside");
    d[0]->queueFilePath = folder.c_str();
    manager().step().deleteDocument(d[0]);
    EXPECT_EQ(manager().printerList().getPrinters().get(0)->documentCount(), 0);
    EXPECT_TRUE(logger.has("Could not delete queue file " + folder));
}

// Two threads change one printer's queue through the manager's lock and the printer's own: no
// document is lost, none is removed twice.
TEST_F(PrinterManagerTest, TwoThreadsShareTheQueues)
{
    fill({});
    constexpr int kPerThread = 300;
    std::atomic<int> finished{0};
    auto producer = [&](std::int32_t batch) {
        for (int i = 0; i < kPerThread; ++i) {
            auto* q = new QueueDocument;
            q->batch = batch;
            manager().printerList().getPrinters().get(0)->addDocument(q);
            List<QueueDocument> mine;
            manager().printerList().getBatchDocuments(mine, batch);
            if (mine.count() > 0)
                manager().step().deleteDocument(mine.get(0));
            finished.fetch_add(1);
        }
    };
    std::thread a(producer, 1);
    std::thread b(producer, 2);
    a.join();
    b.join();
    EXPECT_EQ(finished.load(), 2 * kPerThread);
    EXPECT_EQ(manager().printerList().countQueuedDocuments(), 0);
}

} // namespace
} // namespace pelrano
