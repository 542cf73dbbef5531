/*
 * Splits content larger than one sheet over a grid of pages and draws each page by sliding one
 * inner pane behind fixed margins. The layout call stores the margins, which both the page count
 * and the drawing read, so it has to come before printing. Before a job, the content's extent is
 * divided by the area inside the margins to give rows and columns. Each page then turns its tile
 * back into a row and column, shifts the inner pane, draws, and erases what spilled into the
 * margins.
 */
#include "printing/print_pane.h"

#include <algorithm>

#include "core/time/units.h"
#include "framework/drawing/drawing_clip.h"
#include "framework/drawing/drawing_state.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

std::int32_t marginPoints(double millimetres)
{
    return static_cast<std::int32_t>(millimetresToPoints(millimetres));
}

std::int16_t atLeastOne(std::int32_t count)
{
    // A zero or negative count, as a negative usable size can give, becomes 1.
    const auto value = static_cast<std::int16_t>(count);
    return value < 1 ? std::int16_t{1} : value;
}

} // namespace

void printPageGrid(std::int32_t extentWidth, std::int32_t extentHeight, std::int32_t usableWidth,
                   std::int32_t usableHeight, std::int16_t& rows, std::int16_t& columns)
{
    // Division rounded up: with 500 usable, an extent of 1000 gives 999 / 500 + 1 = 2 and 1001
    // gives 3. An extent of 0 gives 1, and a usable size of 0 skips the division.
    rows = atLeastOne(usableHeight == 0 ? 1 : (extentHeight - 1) / usableHeight + 1);
    columns = atLeastOne(usableWidth == 0 ? 1 : (extentWidth - 1) / usableWidth + 1);
}

PrintPane::PrintPane(CView* enclosure, CBureaucrat* nextHandler)
    : CPane(enclosure, nextHandler, 0, 0, 0, 0, SizingMode::fixed, SizingMode::fixed)
{
    FitToEnclosureInterior(true, true);
    m_pageArea = new CPane(this, this, 0, 0, 0, 0, SizingMode::fixed, SizingMode::fixed);
    m_pageArea->FitToEnclosureInterior(true, true);
}

void PrintPane::setPageLayout(const PrintRecord& record, const double marginsMM[4])
{
    m_left = marginPoints(marginsMM[0]);
    m_top = marginPoints(marginsMM[1]);
    m_right = marginPoints(marginsMM[2]);
    m_bottom = marginPoints(marginsMM[3]);
    const std::int32_t pageWidth = record.pageRect.right - record.pageRect.left;
    const std::int32_t pageHeight = record.pageRect.bottom - record.pageRect.top;

    m_pageArea->Place(m_left, m_top, false);
    Rect area;
    m_pageArea->GetFrame(area);
    // ChangeSize takes differences per edge, so the current size is subtracted: a page 600 wide
    // with margins of 50 and an area now 400 wide grows by 100.
    m_pageArea->ChangeSize(
        {0, 0, pageWidth - m_left - m_right - area.width(), pageHeight - m_top - m_bottom - area.height()},
        false);
    Rect frame;
    GetFrame(frame);
    ChangeSize({0, 0, pageWidth - frame.width(), pageHeight - frame.height()}, false);
    Refresh();
}

void PrintPane::setDefaultPageLayout(const PrintRecord& record, const Preferences& preferences)
{
    setPageLayout(record, preferences.defaultMarginsMM);
}

void PrintPane::GetExtent(std::int32_t& width, std::int32_t& height) const
{
    width = 0;
    height = 0;
    for (std::int32_t i = 1; i <= m_pageArea->CountSubviews(); ++i) {
        const auto* child = dynamic_cast<const CPane*>(m_pageArea->SubviewAt(i));
        if (child == nullptr)
            continue;
        std::int32_t childWidth = 0;
        std::int32_t childHeight = 0;
        child->GetSize(childWidth, childHeight);
        const Point at = child->GetFramePosition();
        // The child's offset counts twice, leaving the same gap after it as before it: at 10 with
        // width 200 it needs 220.
        width = std::max(width, at.h + childWidth + at.h);
        height = std::max(height, at.v + childHeight + at.v);
    }
}

void PrintPane::BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight)
{
    std::int16_t rows = 1;
    std::int16_t columns = 1;
    if (!onePage) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        GetExtent(width, height);
        printPageGrid(width, height, pageWidth - m_left - m_right, pageHeight - m_top - m_bottom, rows,
                      columns);
    }
    printer.ComputePages(rows, columns);
    // Tiles are whole pages although the grid was counted in usable areas; PrintPage relies on
    // this when it divides the tile's position by the page size.
    printer.SetAllColumnWidths(static_cast<std::int16_t>(pageWidth));
    printer.SetAllRowHeights(static_cast<std::int16_t>(pageHeight));
}

void PrintPane::PrintPage(std::int16_t page, std::int32_t pageWidth, std::int32_t pageHeight,
                          CPrinter& printer)
{
    Rect tile;
    printer.PageRect(page, tile);
    const std::int32_t column = pageWidth > 0 ? tile.left / pageWidth : 0;
    const std::int32_t row = pageHeight > 0 ? tile.top / pageHeight : 0;
    // Computed from the margins, not from the previous page, so pages can come in any order. With
    // width 600 and margins of 50, column 1 places the area at 50 - 500 = -450, and content at 500
    // lands on the left margin.
    m_pageArea->Place(m_left - column * (pageWidth - m_left - m_right),
                      m_top - row * (pageHeight - m_top - m_bottom), false);

    Rect frame;
    GetFrame(frame);
    Rect area{frame.left, frame.top, frame.left + pageWidth, frame.top + pageHeight};
    FrameToWindowRect(area);
    resetPreparedView();
    DrawAll(area);

    // What reached into the margins is blanked; the strips stop one point short of the usable
    // area, as the framework's rectangle fill leaves out right and bottom edges (rect.h).
    resetPreparedView();
    Prepare();
    setClipRect({0, 0, 2 * pageWidth, 2 * pageHeight});
    const Rect strips[] = {
        {0, 0, m_left - 1, pageHeight},
        {0, 0, pageWidth, m_top - 1},
        {0, pageHeight - m_bottom + 1, pageWidth, pageHeight + 100},
        {pageWidth - m_right + 1, 0, pageWidth, pageHeight},
    };
    // A left margin of 0 gives a strip from 0 to -1, which is skipped.
    for (const Rect& strip : strips)
        if (!strip.isEmpty())
            eraseRect(strip);
    resetPreparedView();
}

} // namespace pelrano
