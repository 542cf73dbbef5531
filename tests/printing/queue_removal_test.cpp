// The queue's one removal step: what leaves with a document, and the contract it stops on.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "printing/support/queue_fixture.h"
#include "printing/support/queued_documents.h"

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
