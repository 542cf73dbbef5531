// The page pane of the drawing controllers: margins in points, the content's extent, the page
// grid it asks of the printer and the placement of each page's slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/windows/c_window.h"
#include "printing/print_pane.h"
#include "printing/support/printing_fixture.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// Checks the printed page's geometry from margins to drawn rows, on a US Letter record of 612 by
// 792 points. The constructor builds the pane inside an 800 by 1000 window; each test that needs
// content first sets margins through layout and then hangs child panes in the page area. The first
// tests read sizes, extents and grids straight back, and the later ones pass the pane's grid to a
// printer through BeforePrinting. The last test runs a whole printing pass and counts which rows
// were drawn.
class PrintPaneTest : public test::PrintingFixture {
protected:
    PrintPaneTest()
    {
        test::ensureApplication();
        window = std::make_unique<CWindow>(nullptr, 800, 1000);
        pane = new PrintPane(window.get(), nullptr);
        record.pageRect = {0, 0, 792, 612}; // top, left, bottom, right: a US Letter page
    }
    // Margins are in millimetres and go in the order left, top, right, bottom, unlike the page
    // rectangle, which starts with top.
    void layout(double left, double top, double right, double bottom)
    {
        const double margins[4] = {left, top, right, bottom};
        pane->setPageLayout(record, margins);
    }
    // Takes the position before the size, while the CPane constructor wants the size first.
    CPane* content(std::int32_t h, std::int32_t v, std::int32_t width, std::int32_t height)
    {
        return new CPane(pane->pageArea(), pane, width, height, h, v, SizingMode::fixed, SizingMode::fixed);
    }

    std::unique_ptr<CWindow> window;
    PrintPane* pane = nullptr;
    PrintRecord record;
};

TEST_F(PrintPaneTest, MarginsBecomeWholePointsAndPlaceThePageArea)
{
    layout(25.4, 10, 0, 12.7);
    EXPECT_EQ(pane->leftMargin(), 72);
    EXPECT_EQ(pane->topMargin(), 28) << "28.35 truncated";
    EXPECT_EQ(pane->rightMargin(), 0);
    EXPECT_EQ(pane->bottomMargin(), 36);
    std::int32_t width = 0;
    std::int32_t height = 0;
    pane->GetSize(width, height);
    EXPECT_EQ(width, 612);
    EXPECT_EQ(height, 792);
    // The pane itself keeps the full page size; the margins come off the page area inside it, here
    // 540 by 728 points.
    pane->pageArea()->GetSize(width, height);
    EXPECT_EQ(width, 612 - 72);
    EXPECT_EQ(height, 792 - 28 - 36);
    EXPECT_EQ(pane->pageArea()->GetFramePosition().h, 72);
    EXPECT_EQ(pane->pageArea()->GetFramePosition().v, 28);
    // Each default differs from the margin set above, so a value left over from the first layout
    // would show. Truncation again: 20 mm is 56.69 points and gives 56.
    const double defaults[4] = {10, 20, 30, 40};
    std::copy(defaults, defaults + 4, preferences->defaultMarginsMM);
    pane->setDefaultPageLayout(record, *preferences);
    EXPECT_EQ(pane->leftMargin(), 28) << "the settings' default margins";
    EXPECT_EQ(pane->topMargin(), 56);
    EXPECT_EQ(pane->rightMargin(), 85);
    EXPECT_EQ(pane->bottomMargin(), 113);
}

TEST_F(PrintPaneTest, ExtentCountsDirectChildrenWithTheirOffsetTwice)
{
    layout(0, 0, 0, 0);
    // Starting at -1 shows that an empty pane really writes zeros.
    std::int32_t width = -1;
    std::int32_t height = -1;
    pane->GetExtent(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    CPane* child = content(10, 8, 200, 100);
    content(0, 0, 150, 50);
    new CPane(child, child, 900, 900, 0, 0, SizingMode::fixed,
              SizingMode::fixed); // a grandchild: not counted
    // The wider child decides: 200 + 2 * 10 = 220 across and 100 + 2 * 8 = 116 down. The
    // grandchild's 900 would outgrow both if it counted.
    pane->GetExtent(width, height);
    EXPECT_EQ(width, 220);
    EXPECT_EQ(height, 116);
}

TEST_F(PrintPaneTest, PageGrid)
{
    // Counts round up and never fall below one. An exact fit stays on one page, one point more
    // (649 over 648) adds a row, and 937 over 468 needs a third column. An empty extent or a
    // usable size of zero still gives one page.
    struct Row {
        std::int32_t extentWidth, extentHeight, usableWidth, usableHeight;
        std::int16_t rows, columns;
    } const rows[] = {
        {0, 0, 468, 648, 1, 1},      {468, 648, 468, 648, 1, 1}, {468, 649, 468, 648, 2, 1},
        {937, 1944, 468, 648, 3, 3}, {100, 100, 0, 0, 1, 1},
    };
    for (const Row& r : rows) {
        std::int16_t gridRows = 0;
        std::int16_t gridColumns = 0;
        printPageGrid(r.extentWidth, r.extentHeight, r.usableWidth, r.usableHeight, gridRows, gridColumns);
        EXPECT_EQ(gridRows, r.rows) << r.extentHeight;
        EXPECT_EQ(gridColumns, r.columns) << r.extentWidth;
    }
}

TEST_F(PrintPaneTest, PrinterGetsTheGridOrOnePage)
{
    layout(25.4, 25.4, 25.4, 25.4); // usable 468 x 648
    content(0, 0, 400, 3 * 648);
    CPrinter printer;
    pane->BeforePrinting(printer, 612, 792);
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    printer.GetPageGrid(rows, columns);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 1);
    Rect second;
    // Pages are spaced by the full 792 points, not by the 648 usable ones that set the row count.
    printer.PageRect(2, second);
    EXPECT_EQ(second.top, 792) << "every row one page height high";
    EXPECT_EQ(second.bottom - second.top, 792);
    pane->onePage = true;
    // The printer is given its grid in BeforePrinting, so the changed flag needs another call to
    // show.
    pane->BeforePrinting(printer, 612, 792);
    printer.GetPageGrid(rows, columns);
    EXPECT_EQ(rows * columns, 1);
}

// Counts how often the printing pass draws it.
class CountedPane : public CPane {
public:
    CountedPane(CView* enclosure, std::int32_t v)
        : CPane(enclosure, enclosure, 400, 100, 0, v, SizingMode::fixed, SizingMode::fixed)
    {
    }
    void Draw(const Rect&) override { ++draws; }
    int draws = 0;
};

TEST_F(PrintPaneTest, APageDrawsOnlyThePanesOnIt)
{
    layout(0, 0, 0, 0);
    // Rows of 100 points in a holder, as the contact list lays them out: 792 points a page.
    auto* holder = content(0, 0, 400, 2000);
    std::vector<CountedPane*> rows;
    for (std::int32_t v = 0; v < 2000; v += 100)
        rows.push_back(new CountedPane(holder, v));
    window->Show();
    CPrinter printer;
    pane->BeforePrinting(printer, 612, 792);
    pane->StartPrinting(1, 3);
    pane->PrintPage(2, 612, 792, printer);
    pane->FinishPrinting();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t top = static_cast<std::int32_t>(i) * 100;
        // Page 2 covers 792 to 1584, so the rows at 700 to 1500 are drawn: the one at 700 reaches
        // 800 and the one at 1500 starts before the end, though both cross a page edge.
        const bool onSecondPage = top + 100 > 792 && top < 2 * 792;
        EXPECT_EQ(rows[i]->draws, onSecondPage ? 1 : 0) << "row at " << top;
    }
}

} // namespace
} // namespace pelrano
