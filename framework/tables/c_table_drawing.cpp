// CTable: painting: cells, their highlight, the grid lines, and the refresh of cells.
#include "framework/tables/c_table.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPalette>

#include "framework/drawing/drawing_text.h"

namespace pelrano {
namespace {

// Asks for the Active group even when the window is inactive, and reads the palette on each call,
// so a changed palette counts from the next paint.
QColor highlightColour()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace

bool CTable::DrawsLightText(std::int32_t column, std::int32_t row)
{
    const QColor colour = highlightColour();
    // The red component alone decides: the usual blue highlights keep much green and blue and
    // are still too dark for the grey text of unselected cells.
    return IsActive() && IsCellSelected(column, row) && colour.red() < 0x80;
}

// Besides filling the cell, this leaves the foreground colour that PaintCell then draws its text
// with, so it has to run first.
void CTable::EraseCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    if (IsCellSelected(column, row)) {
        const QColor colour = highlightColour();
        setForeColor(makeRGB(static_cast<std::uint8_t>(colour.red()),
                             static_cast<std::uint8_t>(colour.green()),
                             static_cast<std::uint8_t>(colour.blue())));
        paintRect(rect);
        // The sum of the components picks the text colour: a highlight of (0, 120, 215) gives 335
        // and white text, (100, 200, 255) gives 555 and black. DrawsLightText has its own test on
        // red.
        const bool dark = colour.red() + colour.green() + colour.blue() < 400;
        setForeColor(dark ? makeRGB(255, 255, 255) : 0);
    } else {
        setForeColor(makeRGB(255, 255, 255));
        paintRect(rect);
        setForeColor(0);
    }
}

void CTable::GetCellText(std::int32_t column, std::int32_t row, std::int32_t, std::string& text)
{
    text = std::to_string(row) + ',' + std::to_string(column);
}

// Expects rect in drawing coordinates, already converted by the caller. The text gets the cell's
// width less the left inset, and empty text leaves the pen where it was.
void CTable::PaintCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    std::string text;
    GetCellText(column, row, rect.width() - m_textInset.h, text);
    if (text.size() > 255)
        text.resize(255);
    if (text.empty())
        return;
    moveTo(rect.left + m_textInset.h, rect.top + m_textInset.v);
    drawString(text);
}

// Calls Prepare itself, so it also works outside Draw. Erasing wipes the grid lines inside the
// cells, which is why DrawGrid ends it.
void CTable::PaintCells(const Rect& cells, bool)
{
    Prepare();
    const Rect clipped = clipToTable(cells);
    for (std::int32_t column = clipped.left; column < clipped.right; ++column) {
        for (std::int32_t row = clipped.top; row < clipped.bottom; ++row) {
            Rect rect;
            GetCellRect(column, row, rect);
            FrameToDrawingRect(rect);
            EraseCell(column, row, rect);
            PaintCell(column, row, rect);
        }
    }
    DrawGrid(clipped);
}

// Whether a cell comes out highlighted or white depends on the selection EraseCell finds, not on
// the region or the flag, so m_selection must be up to date before the call.
void CTable::HighlightRegion(const QRegion& region, bool flag)
{
    if (region.isEmpty())
        return;
    if (region.rectCount() == 1) {
        PaintCells(boundsOf(region), flag);
        return;
    }
    Rect aperture;
    GetVisibleArea(aperture);
    // Several rectangles are walked cell by cell within their common box: for (0, 0) and (1, 1)
    // four cells are tested and at most two painted.
    const Rect box = clipToTable(boundsOf(region));
    for (std::int32_t row = box.top; row < box.bottom; ++row) {
        for (std::int32_t column = box.left; column < box.right; ++column) {
            Rect rect;
            GetCellRect(column, row, rect);
            // Both rectangles are still in frame coordinates here. A cell that merely touches the
            // aperture's edge does not count as visible.
            const bool visible = rect.left < aperture.right && rect.right > aperture.left &&
                                 rect.top < aperture.bottom && rect.bottom > aperture.top;
            if (visible && region.contains(QPoint(column, row)))
                PaintCells({column, row, column + 1, row + 1}, flag);
        }
    }
}

// Relies on Draw having set m_clipArea in drawing coordinates, hence the conversion of rect before
// the test.
void CTable::paintCellInDraw(std::int32_t column, std::int32_t row, bool erase, bool repaintSelected)
{
    Rect rect;
    GetCellRect(column, row, rect);
    FrameToDrawingRect(rect);
    if (m_clipToAperture && !rect.toQRect().intersects(m_clipArea.toQRect()))
        return;
    if (erase)
        EraseCell(column, row, rect);
    PaintCell(column, row, rect);
    if (repaintSelected && IsCellSelected(column, row))
        PaintCells({column, row, column + 1, row + 1}, true);
}

// The last column is included here, unlike the right edge of a cell rectangle.
void CTable::PaintRow(std::int32_t row, std::int32_t firstColumn, std::int32_t lastColumn,
                      bool repaintSelected)
{
    for (std::int32_t column = firstColumn; column <= lastColumn; ++column)
        paintCellInDraw(column, row, true, repaintSelected);
}

// Does not erase, so the text goes over what is already there; a selected cell gets its fill when
// PaintCells repaints it.
void CTable::PaintColumn(std::int32_t column, std::int32_t firstRow, std::int32_t lastRow,
                         bool repaintSelected)
{
    for (std::int32_t row = firstRow; row <= lastRow; ++row)
        paintCellInDraw(column, row, false, repaintSelected);
}

void CTable::DrawGrid(const Rect& cells)
{
    if (cells.isEmpty())
        return;
    Rect pixels;
    if (!CellRectToPixels(cells, pixels))
        return;
    const auto drawLines = [&](const TableLineStyle& style, bool vertical) {
        if (style.width <= 0)
            return;
        setPenPattern(style.pattern);
        setPenMode(style.penMode);
        setPenSize(style.width, style.width);
        // Line i runs along the left or top edge of cell i, so none is drawn before cell 0 or
        // after the last: four columns give lines at 1, 2 and 3. Repainting cell 2 alone redraws
        // just the line at its own edge.
        const std::int32_t first = std::max(vertical ? cells.left : cells.top, 1);
        const std::int32_t last = vertical ? cells.right : cells.bottom;
        for (std::int32_t i = first; i < last; ++i) {
            // Each line starts at its own edge: the pen is wherever the last cell's text left it.
            if (vertical) {
                moveTo(ColLeft(i), pixels.top);
                lineTo(ColLeft(i), pixels.bottom - 1);
            } else {
                moveTo(pixels.left, RowTop(i));
                lineTo(pixels.right - 1, RowTop(i));
            }
        }
    };
    drawLines(m_colBorder, true);
    // Row lines come second and so lie over the column lines where they cross.
    drawLines(m_rowBorder, false);
    // Puts the pen back, so that the grid's size, mode and pattern do not carry over into later
    // drawing.
    penNormal();
}

void CTable::Draw(const Rect& area)
{
    Rect bounds;
    GetBounds(bounds);
    Rect clipped{std::max({area.left, bounds.left, m_origin.h}), std::max({area.top, bounds.top, m_origin.v}),
                 std::min(area.right, bounds.right), std::min(area.bottom, bounds.bottom)};
    if (clipped.isEmpty())
        return;
    Point first;
    Point last;
    PointToCell({clipped.left, clipped.top}, first);
    // Takes the last pixel inside the area, as right and bottom are exclusive: with columns 50
    // wide from 0, a right edge of 100 must find column 1 through pixel 99, not column 2.
    PointToCell({clipped.right - 1, clipped.bottom - 1}, last);
    if (first.v < 0 || first.h < 0 || last.h < 0 || last.v < 0)
        return;
    GetVisibleArea(m_clipArea);
    FrameToDrawingRect(m_clipArea);
    const Rect cells{first.h, first.v, last.h + 1, last.v + 1};
    const bool active = IsActive();
    // A selection of several rectangles is repainted cell by cell in the loops, a single rectangle
    // in one go after them, so no selected cell is repainted by both.
    const bool repaintSelected = active && m_selection.rectCount() > 1;
    if (m_drawByColumns) {
        for (std::int32_t column = first.h; column <= last.h; ++column)
            PaintColumn(column, first.v, last.v, repaintSelected);
    } else {
        for (std::int32_t row = first.v; row <= last.v; ++row)
            PaintRow(row, first.h, last.h, repaintSelected);
    }
    if (m_clipToAperture) {
        releaseDrawingContext();
        resetPreparedView();
        // DrawGrid does not call Prepare itself, so the view has to be prepared again after the
        // reset.
        Prepare();
    }
    if (active && m_selection.rectCount() == 1) {
        // Cut to the cells being drawn, so a large selection does not repaint cells outside the
        // requested area.
        const QRect drawn = boundsOf(m_selection).toQRect().intersected(cells.toQRect());
        if (!drawn.isEmpty())
            PaintCells(Rect::fromQRect(drawn), true);
    }
    // The lines go over the cells: each cell is erased whole, lines included.
    DrawGrid(cells);
}

void CTable::InvalidateCell(std::int32_t column, std::int32_t row)
{
    RefreshCellRect({column, row, column + 1, row + 1});
}

// Paints nothing at once, only marks the pixels for a later draw; a hidden table or cells wholly
// outside it leave nothing to mark.
void CTable::RefreshCellRect(const Rect& cells)
{
    if (!IsShownOnScreen())
        return;
    Rect pixels;
    if (CellRectToPixels(cells, pixels))
        InvalidateFrameRect(pixels);
}

// Only stores the style: nothing is invalidated, so the lines change when the cells are next
// painted. A width of 0 or less turns them off in DrawGrid.
void CTable::SetRowBorder(std::int16_t width, std::int16_t penMode, std::uint8_t pattern)
{
    m_rowBorder = {width, penMode, pattern};
}

void CTable::SetColBorder(std::int16_t width, std::int16_t penMode, std::uint8_t pattern)
{
    m_colBorder = {width, penMode, pattern};
}

} // namespace pelrano
