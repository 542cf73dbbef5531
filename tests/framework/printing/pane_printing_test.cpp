/*
 * Prints panes into small PDF files, turns the pages into pictures and checks pixels, page grids
 * and draw counts. Each test builds panes in the fixture's window and hands one to printPage,
 * which sets the drawing scale and print target, lets the pane lay out its pages, prints one and
 * undoes the setup. The drawing state and the current command target are global, so the fixture
 * resets them before and after each test. The panes paint colours computed from their row or
 * column, so a pixel tells which part of the content landed there.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QPageSize>
#include <QPdfWriter>

#include "framework/controls/c_image_pane.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/support/render_compare.h"
#include "framework/tables/c_table.h"
#include "framework/views/c_panorama.h"
#include "framework/windows/c_window.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// Points on each side of the square page. At 72 dpi a point is one device pixel, so pane
// coordinates can be compared with pixels directly at scale 1.
constexpr int kPage = 200;

// Rows 10 pixels high, each its own colour (row r: red 40 r, green 90 r, blue 200).
class RowsPanorama : public CPanorama {
public:
    using CPanorama::CPanorama;
    // The casts wrap at 256: row 20 has red 800 - 768 = 32 and green 1800 - 1792 = 8. The pair of
    // red and green repeats only after 128 rows, so the 50 rows printed here all differ.
    static ColourValue colour(std::int32_t row)
    {
        return makeRGB(static_cast<std::uint8_t>(row * 40), static_cast<std::uint8_t>(row * 90), 200);
    }
    void Draw(const Rect& area) override
    {
        // Starts with the row that contains the top edge and paints whole rows, so an area from
        // 195 to 215 paints rows 19, 20 and 21. The lower limit of 0 keeps out rows above the
        // content.
        for (std::int32_t row = std::max(0, area.top / 10); row * 10 < area.bottom; ++row) {
            setForeColor(colour(row));
            paintRect({area.left, row * 10, area.right, (row + 1) * 10});
        }
    }
};

// A table whose cells are filled with their column's colour (column c: red 60 c + 40,
// green 200 - 60 c, blue 90).
class ColumnsTable : public CTable {
public:
    using CTable::CTable;
    // Both sums stay within a byte for columns 0 to 3; from column 4 on they would wrap.
    static ColourValue colour(std::int32_t column)
    {
        return makeRGB(static_cast<std::uint8_t>(40 + 60 * column),
                       static_cast<std::uint8_t>(200 - 60 * column), 90);
    }
    void EraseCell(std::int32_t column, std::int32_t, const Rect& rect) override
    {
        setForeColor(colour(column));
        paintRect(rect);
    }
    // Left empty so that nothing is drawn over the colour laid down by EraseCell.
    void PaintCell(std::int32_t, std::int32_t, const Rect&) override {}
};

class PanePrintingTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        drawingState() = DrawingState{};
        setCurrentCommandTarget(nullptr);
        ASSERT_TRUE(QDir().mkpath(outDir));
        window = std::make_unique<CWindow>(&application, 300, 200);
    }
    void TearDown() override
    {
        // The window goes first, so whatever its destruction does to the global state is cleared
        // by the two resets after it.
        window.reset();
        drawingState() = DrawingState{};
        setCurrentCommandTarget(nullptr);
    }

    // Prints one page of a pane into a PDF of kPage x kPage points at 72 dpi with a drawing
    // scale, and answers the page as a picture.
    QImage printPage(CPane& pane, std::int16_t page, float scale, const QString& name)
    {
        const QString pdfPath = outDir + QLatin1Char('/') + name + QStringLiteral(".pdf");
        {
            // The writer and its drawing context live only in this block, so the PDF is finished
            // before rasterisePdfPage opens it.
            QPdfWriter writer(pdfPath);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(kPage, kPage), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            DrawingContext dc(writer);
            drawingState().scale = {scale, scale};
            setPrintTarget(&dc, window.get());
            CPrinter printer(newPrintRecord());
            // Matches the page size passed to the pane below, so the record and the pane agree on
            // how large a page is.
            printRecordOf(printer.GetPrintRecord())->pageRect = {0, 0, kPage, kPage};
            pane.StartPrinting(page, page);
            // Must come before PrintPage: it fills the printer's grid, from which the page number
            // gets its tile.
            pane.BeforePrinting(printer, kPage, kPage);
            // Kept in the fixture's members, so a test can check the grid of the latest print
            // after the printer is gone.
            printer.GetPageGrid(rows, columns);
            pane.PrintPage(page, kPage, kPage, printer);
            pane.FinishPrinting();
            // The target holds the address of dc, so it is cleared before dc goes out of scope.
            setPrintTarget(nullptr, nullptr);
            drawingState().scale = {};
        }
        return test::rasterisePdfPage(pdfPath, outDir + QLatin1Char('/') + name);
    }

    const QString outDir = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    // Declared before the window, which is constructed with its address, so that it outlives the
    // window.
    CBureaucrat application{nullptr};
    std::unique_ptr<CWindow> window;
    std::int16_t rows = 0;
    std::int16_t columns = 0;
};

TEST_F(PanePrintingTest, AnImagePaneOfAHundredPixelsPrintsInto138)
{
    auto* pane =
        new CImagePane(window.get(), window.get(), 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    // The image is only 16 pixels wide, so the expected bounds also show that it is stretched over
    // the whole pane.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    ASSERT_TRUE(pane->SetImageData(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                   static_cast<std::size_t>(png.size())));
    const QImage paper = printPage(*pane, 1, 1.389f, QStringLiteral("image_pane_print"));
    ASSERT_FALSE(paper.isNull());
    // 100 pixels times 1.389 is 138.9, and the picture covers 138 whole pixels.
    EXPECT_EQ(test::colourBounds(paper, makeRGB(220, 20, 20), test::ColourMatch{}), QRect(0, 0, 138, 138));
}

TEST_F(PanePrintingTest, AScrolledPanoramaPrintsThePageTileOfItsContent)
{
    auto* panorama =
        new RowsPanorama(window.get(), window.get(), 180, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    panorama->SetUnitSize(1, 10);
    // Bounds are in units: 50 units of 10 pixels make the 500 pixels of content.
    panorama->SetBounds({0, 0, 180, 50});
    // Seven units are 70 pixels. If the scroll position leaked into the print, page 2 would start
    // at row 27 instead of row 20.
    panorama->ScrollTo({0, 7}, false);
    const QImage paper = printPage(*panorama, 2, 1.0f, QStringLiteral("panorama_page_2"));
    ASSERT_FALSE(paper.isNull());
    EXPECT_EQ(rows, 3) << "500 pixels of content in pages of 200";
    EXPECT_EQ(columns, 1);
    // Page 2 is the tile from 200 down: rows 20 to 39, the top one at the top of the page.
    for (int line = 0; line < 20; ++line) {
        const ColourValue expected = RowsPanorama::colour(20 + line);
        // Samples the middle of each row, away from edges where colours could blend.
        const QRgb pixel = paper.pixel(50, line * 10 + 5);
        EXPECT_EQ(qRed(pixel), redOf(expected)) << line;
        EXPECT_EQ(qGreen(pixel), greenOf(expected)) << line;
    }
    Point position;
    panorama->GetScrollPosition(position);
    EXPECT_EQ(position, (Point{0, 7})) << "back where it was before printing";
}

// A page takes as many whole cells as fit. Six rows make 180 and a seventh would make 210, so the
// first row break is at 180. Column 1 would run to 420, so page one stops at 120; being wider than
// a page itself, it is then cut at 120 + 200 = 320. Its last 100 pixels and column 2 share the
// final 150.
TEST_F(PanePrintingTest, ATableBreaksItsPagesOnCellEdgesAndCutsCellsWiderThanAPage)
{
    // Columns 120, 300 and 50 wide; ten rows of 30 (300 high) in pages of 200 x 200.
    auto* table =
        new ColumnsTable(window.get(), window.get(), 250, 150, 0, 0, SizingMode::fixed, SizingMode::fixed);
    table->SetStandardCellSize(120, 30);
    table->AddCols(3, -1);
    table->AddRows(10, -1);
    table->SetColWidth(1, 300);
    table->SetColWidth(2, 50);

    const QImage first = printPage(*table, 1, 1.0f, QStringLiteral("table_page_1"));
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(columns, 3) << "breaks at 120 (an edge), 320 (the wide column cut), 470 (the end)";
    ASSERT_EQ(rows, 2) << "breaks at 180 (an edge) and 300";
    // The printer inside printPage is gone, so the table is laid out again to look at the tiles.
    // The record's page rectangle is not set here: the expected tiles follow from the cell sizes
    // and the page size passed in.
    CPrinter grid(newPrintRecord());
    table->BeforePrinting(grid, kPage, kPage);
    // Pages count down first: with two rows, pages 1 and 2 are the first column of tiles, 3 and 4
    // the second, 5 and 6 the third.
    const struct {
        std::int16_t page;
        Rect tile;
    } tiles[] = {{1, {0, 0, 120, 180}},
                 {2, {0, 180, 120, 300}},
                 {3, {120, 0, 320, 180}},
                 {5, {320, 0, 470, 180}},
                 {6, {320, 180, 470, 300}}};
    for (const auto& t : tiles) {
        Rect tile;
        grid.PageRect(t.page, tile);
        EXPECT_EQ(tile, t.tile) << "page " << t.page;
    }

    const auto sameColour = [](QRgb pixel, ColourValue colour) {
        return qRed(pixel) == redOf(colour) && qGreen(pixel) == greenOf(colour) &&
               qBlue(pixel) == blueOf(colour);
    };
    EXPECT_TRUE(sameColour(first.pixel(60, 100), ColumnsTable::colour(0)));
    // The mask drops the alpha byte, leaving white paper to compare with.
    EXPECT_EQ(first.pixel(150, 100) & 0xFFFFFF, 0xFFFFFFu) << "nothing of column 1 on the page of column 0";
    EXPECT_EQ(first.pixel(60, 190) & 0xFFFFFF, 0xFFFFFFu) << "row 6 starts the next page";

    const QImage third = printPage(*table, 3, 1.0f, QStringLiteral("table_page_3"));
    ASSERT_FALSE(third.isNull());
    // Page 3 starts at 120 in the content, so these pixels lie at 125 and 315, both inside column
    // 1, which spans 120 to 420.
    EXPECT_TRUE(sameColour(third.pixel(5, 100), ColumnsTable::colour(1)));
    EXPECT_TRUE(sameColour(third.pixel(195, 100), ColumnsTable::colour(1)))
        << "the wide column fills the page";
    Point position;
    table->GetScrollPosition(position);
    EXPECT_EQ(position, (Point{0, 0}));
}

// Counts how often it is drawn.
class CountingPane : public CPane {
public:
    using CPane::CPane;
    void Draw(const Rect&) override { ++draws; }
    int draws = 0;
};

TEST_F(PanePrintingTest, APageDrawsThePanesOnItAndThoseReachingIntoIt)
{
    auto* content =
        new CPane(window.get(), window.get(), 180, 600, 0, 0, SizingMode::fixed, SizingMode::fixed);
    auto* onPage = new CountingPane(content, content, 50, 50, 10, 20, SizingMode::fixed, SizingMode::fixed);
    // Starts at 250, below the first page, which ends at 200.
    auto* offPage = new CountingPane(content, content, 50, 50, 10, 250, SizingMode::fixed, SizingMode::fixed);
    // Off the page itself, with a subpane that reaches back onto it.
    auto* holder = new CountingPane(content, content, 20, 20, 100, 300, SizingMode::fixed, SizingMode::fixed);
    // Positions are relative to the enclosing pane: 300 - 280 puts it at 20 to 60 on the page.
    // Printing must therefore look into the subpanes of a pane that is itself off the page and not
    // drawn.
    auto* reaching = new CountingPane(holder, holder, 40, 40, 0, -280, SizingMode::fixed, SizingMode::fixed);
    // Only panes shown on screen draw.
    window->MoveOffscreen();
    window->Select();
    // The picture is not needed, only the counts. They are not reset after the window is selected,
    // so an extra draw before printing would show up in them too.
    printPage(*content, 1, 1.0f, QStringLiteral("panes_on_the_page"));
    EXPECT_EQ(onPage->draws, 1);
    EXPECT_EQ(offPage->draws, 0);
    EXPECT_EQ(holder->draws, 0);
    EXPECT_EQ(reaching->draws, 1);
}

} // namespace
} // namespace pelrano
