// The queue table over real queue files: rows in printer order, their texts, the hold button per
// state, each hold, release and retry and the state after a restart, delete of a group, and
// the selection across queue changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/support/printers_page_fixture.h"
#include "framework/controls/c_3d_button.h"
#include "framework/loop/virtual_keys.h"

namespace pelrano {
namespace {

class QueueTableTest : public test::PrintersPageTest {
protected:
    QueueTable& table() const { return *panes().queueTable; }

    // Each row as "state | file | printer".
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (std::int32_t row = 0; row < table().GetNumRows(); ++row) {
            QueueDocument* document = nullptr;
            Printer* printer = nullptr;
            if (!table().findDocumentAtRow(row, document, printer)) {
                out.emplace_back("?");
                continue;
            }
            out.push_back(utf8Of(document->getStatusText()) + " | " + utf8Of(document->getFilename()) +
                          " | " + utf8Of(printer->name));
        }
        return out;
    }
    std::string holdTitle() const { return utf8Of(panes().holdButton->GetTitle()); }
    std::size_t queueFiles() const
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(queueFolder))
            count += entry.path().extension() == ".q" ? 1 : 0;
        return count;
    }
    // The state of the queued document with that file name, 0 when none is queued.
    std::int32_t stateOf(const char* name) const
    {
        List<Printer>& printers = manager->printerList().getPrinters();
        for (std::int32_t i = 0; i < printers.count(); ++i)
            for (std::int32_t d = 0; d < printers.get(i)->documentCount(); ++d)
                if (utf8Of(printers.get(i)->getDocument(d)->getFilename()) == name)
                    return static_cast<std::int32_t>(printers.get(i)->getDocument(d)->printStatus());
        return 0;
    }
    // Queue files for a document in each stored state: queued, held, error, manual and awaiting
    // authorisation on labpdf, then a three-part group (a part waits on the printer of its head);
    // one more document on labeve.
    void writeStates()
    {
        start();
        const struct {
            const char* name;
            std::int32_t state;
        } documents[] = {
            {"queued.txt", 1}, {"held.txt", 2}, {"error.txt", 3}, {"manual.txt", 5}, {"authorising.txt", 6}};
        for (const auto& d : documents) {
            QueueDocument* document = queue("labpdf", d.name, 10 + d.state);
            manager->printerList().setDocumentState(*document, static_cast<QueueStatus>(d.state));
            manager->files().saveDocStatus(document);
        }
        queue("labpdf", "group head.txt", 40, 9, 0);
        queue("labpdf", "group part 1.txt", 40, 9, 1);
        queue("labpdf", "group part 2.txt", 40, 9, 2);
        queue("labeve", "later.txt", 50);
    }
};

TEST_F(QueueTableTest, RowsShowPartZeroDocumentsInPrinterOrder)
{
    writeStates();
    start(true);
    // The printing state and an unknown state never come back from a file: set them here.
    manager->printerList().setDocumentState(*queue("labeve", "printing.txt", 60), QueueStatus::printing);
    manager->printerList().setDocumentState(*queue("labeve", "unknown.txt", 61), static_cast<QueueStatus>(7));
    table().rebuildRows();
    EXPECT_EQ(rows(),
              (std::vector<std::string>{
                  "Queued | later.txt | labeve", "Processing | printing.txt | labeve",
                  " | unknown.txt | labeve", "Queued | queued.txt | labpdf", "Hold | held.txt | labpdf",
                  "Error | error.txt | labpdf", "Manual | manual.txt | labpdf",
                  "Authorizing | authorising.txt | labpdf", "Queued | group head.txt | labpdf"}));

    // The hold button per state: its title and whether it takes clicks.
    const struct {
        std::int32_t row;
        const char* title;
        bool clicks;
    } buttons[] = {{0, "Hold", true},  {1, "Hold", false}, {2, "Retry", true}, {3, "Hold", true},
                   {4, "Retry", true}, {5, "Retry", true}, {6, "Print", true}, {7, "Retry", true}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.row);
        table().SelectRow(b.row, false, true);
        EXPECT_EQ(holdTitle(), b.title);
        EXPECT_EQ(panes().holdButton->WantsClicks(), b.clicks);
        EXPECT_TRUE(panes().deleteButton->WantsClicks());
    }
    table().DeselectAll(true);
    EXPECT_EQ(holdTitle(), "Hold");
    EXPECT_FALSE(panes().holdButton->WantsClicks());
    EXPECT_FALSE(panes().deleteButton->WantsClicks());
}

TEST_F(QueueTableTest, HoldReleaseAndRetrySaveTheStateAcrossARestart)
{
    writeStates();
    start(true);
    // Row of each document in the order of writeStates: later, queued, held, error, manual,
    // authorising, group head.
    const struct {
        const char* name;
        std::int32_t after;
    } transitions[] = {{"queued.txt", 2},      {"held.txt", 1},  {"error.txt", 1},
                       {"authorising.txt", 1}, {"later.txt", 2}, {"group head.txt", 2}};
    for (const auto& t : transitions) {
        SCOPED_TRACE(t.name);
        std::int32_t row = -1;
        for (std::int32_t r = 0; r < table().GetNumRows(); ++r) {
            QueueDocument* document = nullptr;
            Printer* printer = nullptr;
            if (table().findDocumentAtRow(r, document, printer) && utf8Of(document->getFilename()) == t.name)
                row = r;
        }
        ASSERT_GE(row, 0);
        table().SelectRow(row, false, true);
        table().ExecuteCommand(kHoldDocumentCommand);
        EXPECT_EQ(stateOf(t.name), t.after);
        EXPECT_EQ(table().GetSelectedRow(), -1) << "a rebuild clears the selection";
    }
    EXPECT_EQ(stateOf("group part 1.txt"), 1) << "only the head changes state";
    EXPECT_TRUE(std::find(logger.lines.begin(), logger.lines.end(),
                          "Document awaiting authorisation released by the local user: authorising.txt") !=
                logger.lines.end());

    // The manual document: released, it stays selected and the button now holds it.
    table().SelectRow(4, false, true);
    ASSERT_EQ(holdTitle(), "Print");
    table().ExecuteCommand(kHoldDocumentCommand);
    EXPECT_EQ(stateOf("manual.txt"), 1);
    EXPECT_EQ(table().GetSelectedRow(), 4);
    EXPECT_EQ(holdTitle(), "Hold");

    start(true);
    const struct {
        const char* name;
        std::int32_t state;
    } restored[] = {{"queued.txt", 2}, {"held.txt", 1},   {"error.txt", 1},     {"authorising.txt", 1},
                    {"later.txt", 2},  {"manual.txt", 1}, {"group head.txt", 2}};
    for (const auto& r : restored)
        EXPECT_EQ(stateOf(r.name), r.state) << r.name;
}

// A document refused its authorisation belongs to a batch that never completes; released by the
// local user it is in a batch the queue prints, in this run, not only after a restart.
TEST_F(QueueTableTest, RetryOnADocumentAwaitingAuthorisationLetsTheQueuePrintIt)
{
    start();
    PrintRequest request;
    request.setVersion(2);
    request.setPrinterName(UString("labpdf"));
    request.setFilename(UString("refused.txt"));
    request.setFormat(UString("TEXT"));
    DataCollection body;
    body.appendBytes("hello", 5);
    request.setBodyData(body);
    QueueDocument* document = manager->files().queuePrintRequest(
        *manager->printerList().findPrinter(UString("labpdf")), request, 77, false, UString());
    ASSERT_NE(document, nullptr);
    table().rebuildRows();
    ASSERT_EQ(rows(), (std::vector<std::string>{"Authorizing | refused.txt | labpdf"}));
    ASSERT_FALSE(manager->printerList().hasCompletedBatch(77));

    table().SelectRow(0, false, true);
    ASSERT_EQ(holdTitle(), "Retry");
    table().ExecuteCommand(kHoldDocumentCommand);
    EXPECT_EQ(stateOf("refused.txt"), 1);
    EXPECT_TRUE(manager->printerList().hasCompletedBatch(77))
        << "the queue prints only documents of completed batches";
}

TEST_F(QueueTableTest, DeleteRemovesTheGroupWithItsFiles)
{
    writeStates();
    start(true);
    ASSERT_EQ(queueFiles(), 9u);
    ASSERT_EQ(table().GetNumRows(), 7);
    table().SelectRow(6, false, true);
    table().ExecuteCommand(kDeleteDocumentCommand);
    EXPECT_EQ(stateOf("group head.txt"), 0);
    EXPECT_EQ(stateOf("group part 1.txt"), 0);
    EXPECT_EQ(stateOf("group part 2.txt"), 0);
    EXPECT_EQ(queueFiles(), 6u);
    EXPECT_EQ(table().GetNumRows(), 6);
    EXPECT_EQ(table().GetSelectedRow(), -1);
    EXPECT_FALSE(panes().deleteButton->WantsClicks());

    // Nothing selected: neither command does anything.
    table().ExecuteCommand(kDeleteDocumentCommand);
    table().ExecuteCommand(kHoldDocumentCommand);
    EXPECT_EQ(queueFiles(), 6u);
    EXPECT_EQ(stateOf("later.txt"), 1);
}

TEST_F(QueueTableTest, AQueueChangeClearsTheSelectionAndSelectAllTakesRowZero)
{
    start();
    queue("labpdf", "a.txt");
    queue("labpdf", "b.txt");
    EXPECT_EQ(table().GetNumRows(), 2);
    table().SelectRow(1, false, true);
    EXPECT_TRUE(panes().holdButton->WantsClicks());
    queue("labeve", "c.txt");
    EXPECT_EQ(table().GetNumRows(), 3);
    EXPECT_EQ(table().GetSelectedRow(), -1);
    EXPECT_FALSE(panes().holdButton->WantsClicks());
    EXPECT_EQ(utf8Of(table().selectedDocument() ? table().selectedDocument()->getFilename() : UString()), "");

    table().ExecuteCommand(23);
    EXPECT_EQ(table().GetSelectedRow(), 0);
    for (std::int32_t column = 0; column < 3; ++column)
        EXPECT_TRUE(table().IsCellSelected(column, 0));
    EXPECT_FALSE(table().IsCellSelected(0, 1)) << "select all takes the first row only";
    EXPECT_EQ(utf8Of(table().selectedDocument()->getFilename()), "c.txt");
}

// Up and Down move the whole-row selection a row at a time and stop at the ends; with nothing
// selected either takes the first row.
TEST_F(QueueTableTest, ArrowKeysStepTheSelectedRow)
{
    start();
    queue("labpdf", "a.txt");
    queue("labpdf", "b.txt");
    const struct {
        std::int32_t key;
        std::int32_t row;
    } steps[] = {{kVkDown, 0}, {kVkDown, 1}, {kVkDown, 1}, {kVkUp, 0}, {kVkUp, 0}};
    for (const auto& step : steps) {
        table().HandleKeyDown(0, step.key, nullptr);
        EXPECT_EQ(table().GetSelectedRow(), step.row);
        EXPECT_TRUE(table().IsCellSelected(2, step.row)) << "the whole row";
    }
    EXPECT_EQ(utf8Of(table().selectedDocument()->getFilename()), "a.txt");
}

} // namespace
} // namespace pelrano
