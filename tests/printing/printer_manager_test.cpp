#include "printing/printer_manager.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"
#include "printing/support/printing_fixture.h"

namespace pelrano {
namespace {

using test::PrintingFixture;

class PrinterManagerTest : public PrintingFixture {
protected:
    // Two printers; the documents given as {printer, batch, did, pnx}.
    struct Doc {
        int printer;
        std::int32_t batch;
        std::int16_t did;
        std::int16_t pnx;
    };
    std::vector<QueueDocument*> fill(const std::vector<Doc>& docs)
    {
        PrinterManager& m = manager();
        if (m.printerList().getPrinters().count() == 0) {
            m.printerList().addPrinter(new Printer("First"));
            m.printerList().addPrinter(new Printer("Second"));
        }
        std::vector<QueueDocument*> out;
        for (const Doc& d : docs) {
            auto* q = new QueueDocument;
            q->batch = d.batch;
            q->setDid(d.did);
            q->setPnx(d.pnx);
            out.push_back(m.printerList().getPrinters().get(d.printer)->addDocument(q));
        }
        return out;
    }
    std::vector<QueueDocument*> listed(List<QueueDocument>& list)
    {
        return std::vector<QueueDocument*>(list.items(), list.items() + list.count());
    }
    std::string writeQueueFile(const char* name)
    {
        const std::string path = home.file(name);
        test::writeWholeFile(path, "queued");
        return path;
    }
};

TEST_F(PrinterManagerTest, BatchDocumentsComePrinterByPrinterInQueueOrder)
{
    auto d = fill({{1, 7, 0, 0}, {0, 7, 0, 0}, {0, 8, 0, 0}, {1, 7, 0, 0}});
    List<QueueDocument> list(true);
    manager().printerList().getBatchDocuments(list, 7);
    EXPECT_FALSE(list.ownsItems());
    EXPECT_EQ(listed(list), (std::vector<QueueDocument*>{d[1], d[0], d[3]}));

    List<QueueDocument> none(true);
    manager().printerList().getBatchDocuments(none, 99);
    EXPECT_EQ(none.count(), 0);
    EXPECT_FALSE(none.ownsItems());

    List<QueueDocument> others;
    manager().printerList().getOtherBatchDocuments(others, d[0]);
    EXPECT_EQ(listed(others), (std::vector<QueueDocument*>{d[1], d[3]}));
}

TEST_F(PrinterManagerTest, GroupsAreSameBatchAndSameNonZeroDid)
{
    auto d = fill(
        {{0, 1, 5, 0}, {0, 1, 5, 1}, {1, 1, 5, 2}, {0, 2, 5, 1}, {0, 1, 6, 1}, {0, 1, 0, 0}, {0, 1, 0, 0}});
    struct Case {
        int document;
        std::vector<int> group;
    } cases[] = {
        {0, {1, 2}}, // other parts of the batch, never itself, never batch 2's did 5
        {2, {0, 1}},
        {3, {}}, // alone in batch 2
        {5, {}}, // did 0 has no group, even beside another did 0
    };
    for (const Case& c : cases) {
        List<QueueDocument> list;
        manager().printerList().getDocumentGroup(list, d[static_cast<std::size_t>(c.document)]);
        std::vector<QueueDocument*> expected;
        for (int i : c.group)
            expected.push_back(d[static_cast<std::size_t>(i)]);
        EXPECT_EQ(listed(list), expected) << "document " << c.document;
    }
}

TEST_F(PrinterManagerTest, HoldForManualPrint)
{
    auto d = fill({{0, 1, 0, 0}});
    manager().step().currentDocument = d[0];
    d[0]->getBodyData().appendBytes("x", 1);
    logger.beginStatus();
    manager().step().holdForManualPrint(d[0]);
    EXPECT_EQ(d[0]->printStatus, QueueStatus::manual);
    EXPECT_EQ(d[0]->getBodyData().length(), 0);
    EXPECT_EQ(manager().step().currentDocument, nullptr);
    EXPECT_EQ(shownPrinters, 1);
    EXPECT_EQ(logger.statusCount(), 0);
}

TEST_F(PrinterManagerTest, HoldInServiceModeRaisesAndTouchesNothing)
{
    auto d = fill({{0, 1, 0, 0}});
    d[0]->getBodyData().appendBytes("x", 1);
    logger.beginStatus();
    setServiceMode(true);
    try {
        manager().step().holdForManualPrint(d[0]);
        FAIL() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, UString("157"));
        EXPECT_EQ(e.message, UString("Manual not available"));
    }
    EXPECT_EQ(d[0]->printStatus, QueueStatus::queued);
    EXPECT_EQ(d[0]->getBodyData().length(), 1);
    EXPECT_EQ(logger.statusCount(), 1);
    EXPECT_EQ(shownPrinters, 0);
}

TEST_F(PrinterManagerTest, ErrorStateKeepsDocumentAndFile)
{
    auto d = fill({{0, 1, 0, 0}});
    const std::string file = writeQueueFile("q1");
    d[0]->queueFilePath = file.c_str();
    manager().step().currentDocument = d[0];
    manager().step().docProcessedWithError(d[0], AppException(126, UString("Printer refused"), ""));
    EXPECT_EQ(d[0]->printStatus, QueueStatus::error);
    EXPECT_EQ(manager().step().currentDocument, nullptr);
    EXPECT_EQ(manager().printerList().getPrinters().get(0)->documentCount(), 1);
    EXPECT_TRUE(test::fileExists(file));
    EXPECT_TRUE(logger.has("docProcessedWithError: Printer refused 126"));
}

// documentFinished and deleteDocument, by the manual-queue flags and the settings.
TEST_F(PrinterManagerTest, FinishKeepsOrRemovesByTheTable)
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
        const std::int32_t before = manager().printerList().getPrinters().get(0)->documentCount();
        if (c.viaDelete)
            manager().step().deleteDocument(d[0]);
        else
            manager().step().documentFinished(d[0], c.keepInManual);
        const std::int32_t after = manager().printerList().getPrinters().get(0)->documentCount();
        EXPECT_EQ(after, c.kept ? before : before - 1) << c.name;
        EXPECT_EQ(test::fileExists(file), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(d[0]->printStatus, QueueStatus::manual) << c.name;
            EXPECT_EQ(d[0]->getBodyData().length(), 0) << c.name;
            EXPECT_EQ(d[0]->releasedFromManual, c.released) << c.name;
        }
    }
}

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

TEST_F(PrinterManagerTest, PrinterLookupAndSummaries)
{
    auto d = fill({{0, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}});
    EXPECT_EQ(manager().printerList().findPrinter("Second"), manager().printerList().getPrinters().get(1));
    EXPECT_EQ(manager().printerList().findPrinter("second"), nullptr);
    EXPECT_EQ(manager().printerList().findPrinter("Third"), nullptr);
    EXPECT_EQ(manager().printerList().countQueuedDocuments(), 3);
    d[0]->queueFilePath = "/var/queue/abc.pq";
    d[1]->queueFilePath = "C:\\Queue\\def.pq";
    StringList names;
    names.append(new UString("stale"));
    manager().printerList().getQueuedFileNames(names);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(*names.get(0), UString("abc.pq"));
    EXPECT_EQ(*names.get(1), UString("def.pq"));
    EXPECT_EQ(*names.get(2), UString(""));
    manager().printerList().deleteAllPrinters();
    manager().printerList().getQueuedFileNames(names);
    EXPECT_EQ(names.count(), 0);
}

TEST_F(PrinterManagerTest, AddPrinterStampsItsSettingsEntry)
{
    auto* entry = new PrinterSettings;
    entry->setPrinterName("Office");
    entry->setLastUsedTime(1.0);
    preferences->printerSettingsList.append(entry);
    manager().printerList().addPrinter(new Printer("Office"));
    EXPECT_GT(entry->lastUsedTime(), 1.0);
}

TEST_F(PrinterManagerTest, FailingCipherClearsEncryptionAvailable)
{
    encryptionAvailable = 1;
    PrinterManagerContext c = context();
    c.encipher = [](DataSource&, const void*, std::int64_t, const char*) {
        throwAppException(AppException(kErrNoAESProvider, "No cipher", ""));
    };
    PrinterManager failing(c);
    EXPECT_EQ(encryptionAvailable.load(), 0);
    encryptionAvailable = 1;
    PrinterManager working(context());
    EXPECT_EQ(encryptionAvailable.load(), 1);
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
