/*
 * Checks page layout in CPrinter and the print record that feeds it. A grid of row heights and
 * column widths cuts the content into numbered tiles: ComputePages fills the grid from the
 * record's page rectangle, the break and size setters change it, and PageRect turns a page number,
 * counted from 1, into a tile. The fixture therefore sets the page rectangle before a test
 * computes pages. The PrintRecord tests need no CPrinter; they follow values between the print
 * dialog, the device settings, a printer context and the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "framework/drawing/drawing_context.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

class CPrinterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Later calls to GetPrintRecord give the same handle, so a change made through this
        // pointer is what the printer lays pages out with. If the pointer is null, the fatal
        // assertion keeps the test body from running.
        PrintRecord* record = printRecordOf(printer.GetPrintRecord());
        ASSERT_NE(record, nullptr);
        // This rectangle lists top, left, bottom, right, so a page is 500 wide and 700 high. The
        // Rect tiles expected below go left, top, right, bottom instead.
        record->pageRect = {0, 0, 700, 500};
    }
    CPrinter printer;
};

TEST_F(CPrinterTest, StartsWithAnEmptyGridAndKeepsItsRecord)
{
    CPrinter fresh;
    EXPECT_FALSE(fresh.HasPageBreaks());
    // Starting from -1 shows that GetPageGrid writes both zeros itself.
    std::int16_t rows = -1;
    std::int16_t columns = -1;
    fresh.GetPageGrid(rows, columns);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    const Handle record = fresh.GetPrintRecord();
    EXPECT_EQ(fresh.GetPrintRecord(), record);
    const PrintRecord* fields = printRecordOf(record);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->pageRect.bottom, 0);
    EXPECT_EQ(fields->numCopies, 0);
    EXPECT_EQ(fields->printDialog.context, nullptr);
}

// With 2 rows and 3 columns, going down first puts pages 1 and 2 in the first column, so page 4 is
// the second row of the second column. Going across first puts pages 1 to 3 in the top row, so
// page 4 opens the second row. Changing the order needs no new ComputePages, and page 7 of 6 gives
// an empty rectangle.
TEST_F(CPrinterTest, PagesTileTheContentInEitherOrder)
{
    printer.ComputePages(2, 3);
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    printer.GetPageGrid(rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_TRUE(printer.HasPageBreaks());
    Rect r;
    printer.PageRect(4, r);
    EXPECT_EQ(r, (Rect{500, 700, 1000, 1400})) << "down first";
    printer.SetDownFirst(false);
    printer.PageRect(4, r);
    EXPECT_EQ(r, (Rect{0, 700, 500, 1400})) << "across first";
    printer.PageRect(7, r);
    EXPECT_EQ(r, Rect{}) << "outside the grid";
    printer.ClearPageBreaks();
    EXPECT_FALSE(printer.HasPageBreaks());
}

TEST_F(CPrinterTest, CountsBelowOneGiveOnePageAndSetAllKeepsTheCount)
{
    printer.ComputePages(0, 0);
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    printer.GetPageGrid(rows, columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 1);
    printer.ComputePages(1, 3);
    printer.SetAllColumnWidths(200);
    printer.SetAllRowHeights(300);
    Rect r;
    printer.PageRect(3, r);
    // Page 3 is the third column of the only row: two widths of 200 lie before it, so it runs from
    // 400 to 600.
    EXPECT_EQ(r, (Rect{400, 0, 600, 300}));

    // On an empty grid, setting all widths creates one column but no row. HasPageBreaks needs
    // both, so it stays false.
    CPrinter empty;
    empty.SetAllColumnWidths(50);
    empty.GetPageGrid(rows, columns);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(empty.HasPageBreaks()) << "columns without rows";
}

// A break is the position where a column ends, so its width is the break less the widths before
// it: 1200 - 1000 gives 200, and 800 - 500 gives 300. Moving the first break to 120 leaves the
// second column 500 wide, and its end shifts with it. An index past the end adds a single column,
// even when it is two past, as with column 4 of 2.
TEST_F(CPrinterTest, BreaksAndSingleSizesGrowTheGridByOne)
{
    struct Row {
        const char* what;
        void (*change)(CPrinter&);
        std::vector<std::int32_t> widths;
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Row.
    const Row rows[] = {
        {"break past the end", [](CPrinter& p) { p.SetColumnBreak(3, 1200); }, {500, 500, 200}},
        {"break inside", [](CPrinter& p) { p.SetColumnBreak(2, 800); }, {500, 300}},
        {"first column break", [](CPrinter& p) { p.SetColumnBreak(1, 120); }, {120, 500}},
        {"width two past the end", [](CPrinter& p) { p.SetColumnWidth(4, 90); }, {500, 500, 90}},
        {"width of a column", [](CPrinter& p) { p.SetColumnWidth(2, 90); }, {500, 90}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each case starts again from two columns of 500 and one row of 700, so no change carries
        // over to the next.
        printer.ComputePages(1, 2);
        r.change(printer);
        std::int16_t gridRows = 0;
        std::int16_t columns = 0;
        printer.GetPageGrid(gridRows, columns);
        ASSERT_EQ(columns, static_cast<std::int16_t>(r.widths.size()));
        printer.SetDownFirst(false);
        // Tiles must touch: each one starts where the widths before it end.
        std::int32_t left = 0;
        for (std::size_t i = 0; i < r.widths.size(); ++i) {
            Rect tile;
            printer.PageRect(static_cast<std::int16_t>(i + 1), tile);
            EXPECT_EQ(tile, (Rect{left, 0, left + r.widths[i], 700}));
            left += r.widths[i];
        }
    }
    // Rows follow the same rules. The break at 1500 adds a third row of 1500 - 1400 = 100, and
    // shrinking the first row to 100 moves the others up, so the third starts at 100 + 700 = 800.
    printer.ComputePages(2, 1);
    printer.SetRowBreak(3, 1500);
    printer.SetRowHeight(1, 100);
    Rect tile;
    printer.PageRect(3, tile);
    EXPECT_EQ(tile, (Rect{0, 800, 500, 900}));
}

TEST_F(CPrinterTest, APlainPaneLaysItselfOutAsOnePage)
{
    test::ensureApplication();
    CBureaucrat chain(nullptr);
    CWindow window(&chain, 50, 50);
    auto* pane = new CPane(&window, &window, 40, 40, 0, 0, SizingMode::fixed, SizingMode::fixed);
    // A 3 by 3 grid is set first to show that BeforePrinting replaces an earlier layout and does
    // not add to it.
    printer.ComputePages(3, 3);
    pane->BeforePrinting(printer, 500, 700);
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    printer.GetPageGrid(rows, columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 1);
    Rect r;
    printer.PageRect(1, r);
    EXPECT_EQ(r, (Rect{0, 0, 500, 700}));
}

TEST(PrintRecord, DialogAndSettingsExchange)
{
    PrintDialogRecord dialog;
    initPrintDlg(dialog, nullptr, 0x100);
    EXPECT_EQ(dialog.structSize, kPrintDialogRecordSize);
    // The caller's 0x100 is kept and 4 is added to it.
    EXPECT_EQ(dialog.flags, 0x104u);
    EXPECT_EQ(dialog.fromPage, 1);
    EXPECT_EQ(dialog.toPage, 0xFFFF);
    EXPECT_EQ(dialog.copies, 1);
    EXPECT_EQ(initialDevModeHandle(), nullptr);

    PrintRecord record;
    DevMode devMode;
    initDevModeFromPrintRecord(record, devMode, 240);
    EXPECT_EQ(devMode.specVersion, 0x401);
    EXPECT_EQ(devMode.size, 220);
    // The last argument is the total size, so the extra part is 240 - 220 = 20.
    EXPECT_EQ(devMode.driverExtra, 20);
    EXPECT_EQ(devMode.scale, 100);
    EXPECT_EQ(devMode.copies, 1);
    EXPECT_EQ(devMode.fields, 0u) << "without custom paper the record changes nothing";

    record.customPaper = 1;
    record.isPortrait = 0;
    // Paper sizes are millimetres in the record and whole tenths in the settings. The fraction is
    // dropped, not rounded: 297.09 becomes 2970.9 and then 2970.
    record.paperWidth = 210.0;
    record.paperLength = 297.09;
    applyPrintRecordToDevMode(record, devMode);
    EXPECT_EQ(devMode.fields, kDevModeOrientation | kDevModePaperLength | kDevModePaperWidth);
    EXPECT_EQ(devMode.orientation, kLandscape);
    EXPECT_EQ(devMode.paperWidth, 2100);
    EXPECT_EQ(devMode.paperLength, 2970);

    Handle settings = newDevModeHandle();
    // Only the copies are marked in fields, yet the paper size and orientation below still reach
    // the record's paper code.
    devModeOf(settings)->fields = kDevModeCopies;
    devModeOf(settings)->copies = 3;
    devModeOf(settings)->paperSize = 9;
    devModeOf(settings)->orientation = kLandscape;
    dialog.devMode = settings;
    dialog.fromPage = 2;
    dialog.toPage = 65535;
    dialog.copies = 2;
    updatePrintRecordFromPrintDlg(record, dialog);
    EXPECT_EQ(record.firstPage, 2);
    // The dialog's open end of 65535 comes out as 32766, within the int16_t page numbers that
    // CPrinter takes.
    EXPECT_EQ(record.lastPage, 32766);
    EXPECT_EQ(record.numCopies, 3) << "the settings' copies win";
    EXPECT_EQ(record.paperCode, 9 | kLandscapePaperBit);

    // The record now carries the settings handle, and freeing goes through the record. That clears
    // the record's handles but not the dialog's, which must not be used afterwards.
    record.printDialog = dialog;
    freePrintRecordDevHandles(record);
    EXPECT_EQ(record.printDialog.devMode, nullptr);
    EXPECT_EQ(record.printDialog.devNames, nullptr);
}

TEST(PrintRecord, PageRectanglesComeFromThePrinterContext)
{
    test::ensureApplication();
    // Declared before the writer so that it is destroyed after it; the folder is removed only once
    // the PDF is closed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QPdfWriter writer(folder.filePath(QStringLiteral("page.pdf")));
    writer.setResolution(300);
    // A4 with margins of 10 mm left and top, 5 mm right and bottom.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 5, 5),
                                     QPageLayout::Millimeter));
    DrawingContext printer(writer);
    PrintRecord record;
    setPrintRecordPageRects(record, printer);
    // The record counts in points, 72 to the inch, although the writer runs at 300.
    EXPECT_EQ(record.horizontalResolution, 72);
    EXPECT_EQ(record.verticalResolution, 72);
    // The printable area: 195 x 282 mm, in points less one.
    EXPECT_EQ(record.pageRect.top, 0);
    EXPECT_EQ(record.pageRect.left, 0);
    // 195 mm is 552.8 points, so the right edge is expected near 551.8; the tolerance leaves room
    // for rounding to whole units.
    EXPECT_NEAR(record.pageRect.right, 195 / 25.4 * 72 - 1, 1.5);
    EXPECT_NEAR(record.pageRect.bottom, 282 / 25.4 * 72 - 1, 1.5);
    // The sheet around it: 10 mm (28 points) above and to the left.
    EXPECT_NEAR(record.paperRect.left, -28, 1);
    EXPECT_NEAR(record.paperRect.top, -28, 1);
    // The origin is the corner of the printable area, so the sheet's 595 by 842 points are shifted
    // back by the 28 points of margin.
    EXPECT_NEAR(record.paperRect.right, 595 - 28, 1.5);
    EXPECT_NEAR(record.paperRect.bottom, 842 - 28, 1.5);
}

} // namespace
} // namespace pelrano
