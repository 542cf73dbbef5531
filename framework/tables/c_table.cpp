/*
 * Keeps the row heights and column widths of a cell grid as run arrays and derives cell
 * rectangles, hit tests, panorama bounds and page breaks from their sums. Cells count from 0 and
 * the arrays from 1; m_cellBounds holds the number of columns in right and of rows in bottom. A
 * change of sizes or counts is followed by UpdateBounds and then a repaint, so that drawing meets
 * bounds that agree with the arrays. Cell and pixel rectangles leave out their right and bottom
 * edges.
 */
#include "framework/tables/c_table.h"

#include <algorithm>

#include "framework/drawing/drawing_text.h"
#include "framework/printing/c_printer.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/views/c_text_environs.h"
#include "framework/windows/display_scale.h"

namespace pelrano {

ClassId CTable::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

// The environment is set up before the font is measured, since the default row height and the text
// inset come from those metrics: ascent 9, descent 3 and leading 1 give rows of 9 + 3 + 1 + 2 =
// 15.
CTable::CTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
               std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
    : CPanorama(enclosure, nextHandler, width, height, h, v, hSizing, vSizing)
{
    SetAcceptsClicks(true);
    SetCanBeTarget(true);
    Rect interior;
    GetInterior(interior);
    m_origin = {interior.left, interior.top};
    MakeEnvironment();
    Prepare();
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    m_descent = metrics.descent;
    m_ascent = metrics.ascent;
    m_leading = metrics.leading;
    m_widMax = metrics.widMax;
    m_textInset = {3, m_ascent + 1};
    Rect frame;
    GetFrame(frame);
    // A frame without width falls back to a scaled 50, because SetStandardCellSize ignores a width
    // of 0.
    SetStandardCellSize(frame.width() != 0 ? frame.width() : scaleToDisplay(50),
                        m_ascent + m_descent + m_leading + 2);
    UpdateBounds();
}

CTable::~CTable() = default;

CTable* CTable::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CTable*>(CPanorama::IsA(id));
}

void CTable::MakeEnvironment()
{
    auto environment = std::make_unique<CTextEnvirons>(false);
    environment->SetTextInfo(1, 12, 0, 9);
    AddEnvirons(std::move(environment));
}

// Sizes and geometry.

void CTable::SetStandardCellSize(std::int32_t width, std::int32_t height)
{
    // Zero or less keeps the present default. Existing cells keep their sizes, and the default
    // serves only when cells are added to an axis that has none; otherwise insertSizes copies a
    // neighbour.
    if (width > 0)
        m_defaultColWidth = static_cast<std::int16_t>(width);
    if (height > 0)
        m_defaultRowHeight = static_cast<std::int16_t>(height);
    passStepsToScrollPane();
}

void CTable::SetDefaultCellSizeScaled(std::int32_t width, std::int32_t height)
{
    SetStandardCellSize(scaleToDisplay(width), scaleToDisplay(height));
}

void CTable::passStepsToScrollPane()
{
    if (CScrollPane* scroller = GetScrollPane())
        scroller->SetSteps(m_defaultColWidth, m_defaultRowHeight);
}

void CTable::SetScrollPane(CScrollPane* pane)
{
    // Sizes set before a pane existed had nowhere to go, so the steps are passed on once the pane
    // is known.
    CPanorama::SetScrollPane(pane);
    passStepsToScrollPane();
}

void CTable::insertSizes(CRunArray& sizes, std::int32_t& total, std::int32_t count, std::int32_t after,
                         std::int16_t fallback)
{
    // New cells copy the size of the cell they follow, or of the first cell when they go in front.
    // After row 2, the size is value 3 and the insertion goes before position 4.
    const std::int32_t model = after < 0 ? 0 : after;
    const std::int32_t size = model < total ? sizes.GetValue(model + 1) : fallback;
    // Inserting before position after + 2 puts the new rows right after `after`.
    sizes.InsertValues(after + 2, size, count);
    total += count;
}

void CTable::AddRows(std::int32_t count, std::int32_t afterRow)
{
    if (count < 1)
        return;
    // Out-of-range positions are pulled in: with 3 rows, 100 becomes 2, and negative values become
    // -1, in front of the first row.
    afterRow = std::max(std::min(afterRow, m_cellBounds.bottom - 1), -1);
    insertSizes(m_rowHeights, m_cellBounds.bottom, count, afterRow, m_defaultRowHeight);
    UpdateBounds();
    // Reaches from the first new row to the end, as the rows below have moved down.
    RefreshCellRect({0, afterRow + 1, m_cellBounds.right, m_cellBounds.bottom});
}

void CTable::AddCols(std::int32_t count, std::int32_t afterColumn)
{
    if (count < 1)
        return;
    afterColumn = std::max(std::min(afterColumn, m_cellBounds.right - 1), -1);
    insertSizes(m_colWidths, m_cellBounds.right, count, afterColumn, m_defaultColWidth);
    UpdateBounds();
    RefreshCellRect({afterColumn + 1, 0, m_cellBounds.right, m_cellBounds.bottom});
}

void CTable::deleteSizes(CRunArray& sizes, std::int32_t& total, std::int32_t count, std::int32_t first)
{
    // The same position is deleted each time because the later values move up into it.
    for (std::int32_t i = 0; i < count; ++i)
        sizes.DeleteValue(first + 1);
    total = std::max(total - count, 0);
}

void CTable::DeleteRows(std::int32_t count, std::int32_t firstRow)
{
    if (count < 1 || m_cellBounds.bottom == 0)
        return;
    firstRow = std::clamp(firstRow, 0, m_cellBounds.bottom - 1);
    // With 5 rows, a request for 10 from row 3 deletes rows 3 and 4.
    count = std::min(count, m_cellBounds.bottom - firstRow);
    // Must come before the sizes go, while the cell indexes still name the rows being deleted.
    DeselectCellRect({0, firstRow, m_cellBounds.right, firstRow + count}, true);
    deleteSizes(m_rowHeights, m_cellBounds.bottom, count, firstRow);
    UpdateBounds();
    Refresh();
}

void CTable::DeleteCols(std::int32_t count, std::int32_t firstColumn)
{
    if (count < 1 || m_cellBounds.right == 0)
        return;
    firstColumn = std::clamp(firstColumn, 0, m_cellBounds.right - 1);
    count = std::min(count, m_cellBounds.right - firstColumn);
    DeselectCellRect({firstColumn, 0, firstColumn + count, m_cellBounds.bottom}, true);
    deleteSizes(m_colWidths, m_cellBounds.right, count, firstColumn);
    UpdateBounds();
    Refresh();
}

void CTable::SetRowHeight(std::int32_t row, std::int32_t height)
{
    if (row < 0 || row >= m_cellBounds.bottom)
        return;
    const Rect below{0, row, m_cellBounds.right, m_cellBounds.bottom};
    // Repainted with the old heights and again with the new ones: when the row shrinks, the strip
    // the table gives up lies outside the second area.
    RefreshCellRect(below);
    m_rowHeights.SetValue(row + 1, height);
    UpdateBounds();
    RefreshCellRect(below);
}

void CTable::SetColWidth(std::int32_t column, std::int32_t width)
{
    if (column < 0 || column >= m_cellBounds.right)
        return;
    const Rect right{column, 0, m_cellBounds.right, m_cellBounds.bottom};
    RefreshCellRect(right);
    m_colWidths.SetValue(column + 1, width);
    UpdateBounds();
    RefreshCellRect(right);
}

void CTable::SetColWidthScaled(std::int32_t column, std::int32_t width)
{
    SetColWidth(column, scaleToDisplay(width));
}

// Gives -1 for a row outside the table.
std::int32_t CTable::GetRowHeight(std::int32_t row) const
{
    return row >= 0 && row < m_cellBounds.bottom ? m_rowHeights.GetValue(row + 1) : -1;
}

std::int32_t CTable::GetColWidth(std::int32_t column) const
{
    return column >= 0 && column < m_cellBounds.right ? m_colWidths.GetValue(column + 1) : -1;
}

std::int32_t CTable::RowTop(std::int32_t row) const
{
    // Sums the rows before this one, which have the array positions 1 to row. Heights of 15 and 20
    // put row 2 at 35 below the origin.
    return m_origin.v + static_cast<std::int32_t>(m_rowHeights.SumRange(1, row));
}

std::int32_t CTable::ColLeft(std::int32_t column) const
{
    return m_origin.h + static_cast<std::int32_t>(m_colWidths.SumRange(1, column));
}

void CTable::GetCellRect(std::int32_t column, std::int32_t row, Rect& rect) const
{
    if (column < 0 || row < 0 || column >= m_cellBounds.right || row >= m_cellBounds.bottom) {
        rect = {};
        return;
    }
    rect.left = ColLeft(column);
    rect.top = RowTop(row);
    rect.right = rect.left + GetColWidth(column);
    rect.bottom = rect.top + GetRowHeight(row);
}

std::int32_t CTable::findIndex(const CRunArray& sizes, std::int32_t position, std::int32_t start,
                               std::int32_t end)
{
    if (position < 0 || position >= end)
        return -1;
    // The + 1 turns a pixel offset into the number of pixels up to and including it. With rows of
    // 15, offset 14 asks for a sum of 15, still in row 0, and offset 15 for 16, which is in row 1.
    const std::int32_t index = sizes.FindPositionForSum(std::int64_t{position} - start + 1) - 1;
    return index < 0 ? -1 : index;
}

std::int32_t CTable::FindRow(std::int32_t v) const
{
    Rect bounds;
    GetBounds(bounds);
    return findIndex(m_rowHeights, v, m_origin.v, bounds.bottom);
}

std::int32_t CTable::FindCol(std::int32_t h) const
{
    Rect bounds;
    GetBounds(bounds);
    return findIndex(m_colWidths, h, m_origin.h, bounds.right);
}

void CTable::PointToCell(const Point& point, Point& cell) const
{
    cell = {FindCol(point.h), FindRow(point.v)};
}

// The cell is filled in even when the answer is false; a part of it that misses the table is then
// -1.
bool CTable::FindCell(std::int32_t h, std::int32_t v, Point& cell)
{
    Rect bounds;
    GetBounds(bounds);
    PointToCell({h, v}, cell);
    return pointInRect(h, v, bounds) && cell.h >= 0 && cell.v >= 0;
}

// Cells outside the table are dropped first; false, with an empty rectangle, means none were left.
// The corners come from the first and last cells inside, hence the - 1 on the excluded edges.
bool CTable::CellRectToPixels(const Rect& cells, Rect& pixels) const
{
    const Rect clipped = clipToTable(cells);
    if (clipped.isEmpty()) {
        pixels = {};
        return false;
    }
    Rect first;
    Rect last;
    GetCellRect(clipped.left, clipped.top, first);
    GetCellRect(clipped.right - 1, clipped.bottom - 1, last);
    pixels = {first.left, first.top, last.right, last.bottom};
    return true;
}

void CTable::PixelsToCellRect(const Rect& pixels, Rect& cells) const
{
    Rect bounds;
    GetBounds(bounds);
    const Rect clipped{std::max(pixels.left, bounds.left), std::max(pixels.top, bounds.top),
                       std::min(pixels.right, bounds.right), std::min(pixels.bottom, bounds.bottom)};
    if (clipped.isEmpty()) {
        cells = {};
        return;
    }
    Point topLeft;
    Point bottomRight;
    PointToCell({clipped.left, clipped.top}, topLeft);
    // The last pixel inside is looked up and 1 added back, so an edge on a cell border does not
    // take in the next cell: with rows of 15, pixels 0 to 30 end at pixel 29 in row 1, giving a
    // bottom of 2.
    PointToCell({clipped.right - 1, clipped.bottom - 1}, bottomRight);
    cells = {std::max(topLeft.h, 0), std::max(topLeft.v, 0), bottomRight.h + 1, bottomRight.v + 1};
}

void CTable::UpdateBounds()
{
    const Rect bounds{0, 0, static_cast<std::int32_t>(m_colWidths.SumRange(1, m_cellBounds.right)),
                      static_cast<std::int32_t>(m_rowHeights.SumRange(1, m_cellBounds.bottom))};
    SetBounds(bounds);
    std::int32_t pageH = 0;
    std::int32_t pageV = 0;
    GetFrameSizeInUnits(pageH, pageV);
    Point position;
    GetScrollPosition(position);
    // The furthest scroll position that still fills the frame, or the start when the table is
    // smaller than the frame. With 300 units of height and 100 shown, a position of 250 goes back
    // to 200.
    const Point last{std::max(bounds.left, bounds.right - pageH),
                     std::max(bounds.top, bounds.bottom - pageV)};
    if (position.h > last.h || position.v > last.v)
        ScrollTo({std::min(position.h, last.h), std::min(position.v, last.v)}, true);
}

// A rectangle wholly outside the table comes back with crossed or equal edges, so CellRectToPixels
// tests the result with isEmpty before using it.
Rect CTable::clipToTable(const Rect& cells) const
{
    return {std::max(cells.left, 0), std::max(cells.top, 0), std::min(cells.right, m_cellBounds.right),
            std::min(cells.bottom, m_cellBounds.bottom)};
}

// Printing.

void CTable::setBreaks(CPrinter& printer, bool columns, std::int32_t pageSize)
{
    Rect bounds;
    GetBounds(bounds);
    const std::int32_t end = columns ? bounds.right : bounds.bottom;
    const std::int32_t count = columns ? m_cellBounds.right : m_cellBounds.bottom;
    std::int32_t position = 0;
    // A page size of 0 or less would never move the position on, so it sets no breaks.
    for (std::int16_t k = 1; position < end && pageSize > 0; ++k) {
        const std::int32_t reach = position + pageSize;
        std::int32_t cell = columns ? FindCol(reach) : FindRow(reach);
        // The reach lies at or past the end of the table, so the last cell closes the page.
        if (cell < 0)
            cell = count - 1;
        const std::int32_t start = columns ? ColLeft(cell) : RowTop(cell);
        const std::int32_t size = columns ? GetColWidth(cell) : GetRowHeight(cell);
        // A cell that crosses the reach moves whole to the next page. With five rows of 15 and a
        // page of 40, the breaks fall at 30, 60 and 75.
        const std::int32_t edge = start + size > reach ? start : start + size;
        // A cell larger than the page leaves no edge after the last break: it is cut at the
        // page size rather than given an empty page.
        position = edge > position ? edge : reach;
        if (columns)
            printer.SetColumnBreak(k, position);
        else
            printer.SetRowBreak(k, position);
    }
}

void CTable::BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight)
{
    // Clearing first drops the breaks of an earlier layout, so an empty table ends up with none.
    // Columns and rows are then broken independently of each other.
    printer.ClearPageBreaks();
    if (m_cellBounds.right == 0 || m_cellBounds.bottom == 0)
        return;
    setBreaks(printer, true, pageWidth);
    setBreaks(printer, false, pageHeight);
}

} // namespace pelrano
