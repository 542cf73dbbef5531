/*
 * Prints single pages of panes into a PDF, turns the page into a picture and checks its pixels.
 * The fixture's printPage plays the part of a print job: it points the shared drawing state at the
 * PDF, takes the pane through StartPrinting, BeforePrinting, PrintPage and FinishPrinting in that
 * order, and then restores the state. One test checks the drawing scale, the other which part of a
 * scrolled content lands on a page.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QPageSize>
#include <QPdfWriter>

#include "framework/c_image_pane.h"
#include "framework/c_panorama.h"
#include "framework/c_printer.h"
#include "framework/c_window.h"
#include "framework/print_record.h"
#include "framework/qt_test_application.h"
#include "framework/support/render_compare.h"

namespace pelrano {
namespace {

// At 72 dots per inch one point is one pixel, so this is the page's side in the PDF, in print
// coordinates and in the picture alike.
constexpr int kPage = 200;

// Rows 10 pixels high, each its own colour (row r: red 40 r, green 90 r, blue 200).
class RowsPanorama : public CPanorama {
public:
    using CPanorama::CPanorama;
    // The products wrap at 256: row 20 has red 800 - 768 = 32 and green 1800 - 1792 = 8. Red
    // repeats after 32 rows, so the 20 rows of one page all differ.
    static ColourValue colour(std::int32_t row)
    {
        return makeRGB(static_cast<std::uint8_t>(row * 40), static_cast<std::uint8_t>(row * 90), 200);
    }
    void Draw(const Rect& area) override
    {
        // Starts with the row that holds area.top, but not above row 0; an area from 200 to 400
        // paints rows 20 to 39.
        for (std::int32_t row = std::max(0, area.top / 10); row * 10 < area.bottom; ++row) {
            setForeColor(colour(row));
            paintRect({area.left, row * 10, area.right, (row + 1) * 10});
        }
    }
};

class PanePrintingTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        // The drawing state outlives a test, so a scale or print target left by another one would
        // change this one's output.
        drawingState() = DrawingState{};
        setCurrentCommandTarget(nullptr);
        ASSERT_TRUE(QDir().mkpath(outDir));
        window = std::make_unique<CWindow>(&application, 300, 200);
    }
    void TearDown() override
    {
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
            // The inner scope matters: the PDF is complete only once the writer is destroyed, and
            // it must be complete before it is rasterised. The context draws on the writer, so it
            // is declared after it and goes first.
            QPdfWriter writer(pdfPath);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(kPage, kPage), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            DrawingContext dc(writer);
            drawingState().scale = {scale, scale};
            setPrintTarget(&dc, window.get());
            CPrinter printer(newPrintRecord());
            printRecordOf(printer.GetPrintRecord())->pageRect = {0, 0, kPage, kPage};
            pane.StartPrinting(page, page);
            pane.BeforePrinting(printer, kPage, kPage);
            // BeforePrinting settles the page grid, so the grid is read after that call and kept
            // in the fixture for the tests to check.
            printer.GetPageGrid(rows, columns);
            pane.PrintPage(page, kPage, kPage, printer);
            pane.FinishPrinting();
            // The target holds the address of dc and has to be cleared while dc still exists.
            setPrintTarget(nullptr, nullptr);
            drawingState().scale = {};
        }
        return test::rasterisePdfPage(pdfPath, outDir + QLatin1Char('/') + name);
    }

    const QString outDir = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    CBureaucrat application{nullptr};
    std::unique_ptr<CWindow> window;
    std::int16_t rows = 0;
    std::int16_t columns = 0;
};

TEST_F(PanePrintingTest, AnImagePaneOfAHundredPixelsPrintsInto138)
{
    auto* pane = new CImagePane(window.get(), window.get(), 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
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
    // 100 x 1.389 is 138.9 and the fraction is dropped, so the red square covers 138 pixels each
    // way.
    EXPECT_EQ(test::colourBounds(paper, makeRGB(220, 20, 20), test::ColourMatch{}), QRect(0, 0, 138, 138));
}

TEST_F(PanePrintingTest, AScrolledPanoramaPrintsThePageTileOfItsContent)
{
    auto* panorama =
        new RowsPanorama(window.get(), window.get(), 180, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    // The bounds count in units of 1 x 10 pixels, so 50 units down are 500 pixels: three pages of
    // 200, the last half full. The scroll to 7 must neither shift the printed tile nor be lost.
    panorama->SetUnitSize(1, 10);
    panorama->SetBounds({0, 0, 180, 50});
    panorama->ScrollTo({0, 7}, false);
    const QImage paper = printPage(*panorama, 2, 1.0f, QStringLiteral("panorama_page_2"));
    ASSERT_FALSE(paper.isNull());
    EXPECT_EQ(rows, 3) << "500 pixels of content in pages of 200";
    EXPECT_EQ(columns, 1);
    // Page 2 is the tile from 200 down: rows 20 to 39, the top one at the top of the page.
    for (int line = 0; line < 20; ++line) {
        const ColourValue expected = RowsPanorama::colour(20 + line);
        // Samples the middle of each 10-pixel row, away from its edges. Blue is 200 in every row,
        // so comparing it would tell nothing.
        const QRgb pixel = paper.pixel(50, line * 10 + 5);
        EXPECT_EQ(qRed(pixel), redOf(expected)) << line;
        EXPECT_EQ(qGreen(pixel), greenOf(expected)) << line;
    }
    Point position;
    panorama->GetScrollPosition(position);
    EXPECT_EQ(position, (Point{0, 7})) << "back where it was before printing";
}

} // namespace
} // namespace pelrano
