#include "framework/tables/c_table.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPalette>

#include "framework/drawing/drawing_text.h"
#include "framework/printing/c_printer.h"
#include "framework/tables/c_table_border.h"
#include "framework/tables/c_table_dragger.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/views/c_text_environs.h"
#include "framework/windows/c_application.h"
#include "framework/windows/display_scale.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/mouse_tracking.h"

namespace pelrano {
namespace {

constexpr std::int32_t kSelectAll = 23;

QRegion regionOf(const Rect& cells)
{
    return cells.isEmpty() ? QRegion() : QRegion(cells.toQRect());
}

Rect boundsOf(const QRegion& region)
{
    return region.isEmpty() ? Rect{} : Rect::fromQRect(region.boundingRect());
}

QColor highlightColour()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace

ClassId CTable::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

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
    CPanorama::SetScrollPane(pane);
    passStepsToScrollPane();
}

void CTable::insertSizes(CRunArray& sizes, std::int32_t& total, std::int32_t count, std::int32_t after,
                         std::int16_t fallback)
{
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
    afterRow = std::max(std::min(afterRow, m_cellBounds.bottom - 1), -1);
    insertSizes(m_rowHeights, m_cellBounds.bottom, count, afterRow, m_defaultRowHeight);
    UpdateBounds();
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
    for (std::int32_t i = 0; i < count; ++i)
        sizes.DeleteValue(first + 1);
    total = std::max(total - count, 0);
}

void CTable::DeleteRows(std::int32_t count, std::int32_t firstRow)
{
    if (count < 1 || m_cellBounds.bottom == 0)
        return;
    firstRow = std::clamp(firstRow, 0, m_cellBounds.bottom - 1);
    count = std::min(count, m_cellBounds.bottom - firstRow);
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

bool CTable::FindCell(std::int32_t h, std::int32_t v, Point& cell)
{
    Rect bounds;
    GetBounds(bounds);
    PointToCell({h, v}, cell);
    return pointInRect(h, v, bounds) && cell.h >= 0 && cell.v >= 0;
}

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
    const Point last{std::max(bounds.left, bounds.right - pageH),
                     std::max(bounds.top, bounds.bottom - pageV)};
    if (position.h > last.h || position.v > last.v)
        ScrollTo({std::min(position.h, last.h), std::min(position.v, last.v)}, true);
}

Rect CTable::clipToTable(const Rect& cells) const
{
    return {std::max(cells.left, 0), std::max(cells.top, 0), std::min(cells.right, m_cellBounds.right),
            std::min(cells.bottom, m_cellBounds.bottom)};
}

// Selection.

bool CTable::IsCellSelected(std::int32_t column, std::int32_t row) const
{
    return m_selection.contains(QPoint(column, row));
}

void CTable::broadcastSelection()
{
    NotifyDependents(kTableSelectionChanged, nullptr);
}

void CTable::SelectRow(std::int32_t row, bool extend, bool redraw)
{
    SelectCell(0, row, extend, redraw);
}

void CTable::SelectCell(std::int32_t column, std::int32_t row, bool extend, bool redraw)
{
    SelectCellRect({column, row, column + 1, row + 1}, extend, redraw);
}

void CTable::SelectCellRect(const Rect& cells, bool extend, bool redraw)
{
    const Rect clipped = clipToTable(cells);
    if (clipped.isEmpty())
        return;
    const QRegion fresh = regionOf(clipped);
    QRegion dropped;
    if (!extend && !m_selection.isEmpty()) {
        dropped = m_selection.subtracted(fresh);
        m_selection -= dropped;
    }
    QRegion added = fresh.subtracted(m_selection);
    const QRegion kept = m_selection;
    m_selection += added;
    if (redraw) {
        Prepare();
        // Many small repaints become one or two rectangles where the shapes allow it.
        if (dropped.rectCount() > 1 && added.rectCount() > 1 &&
            dropped.united(m_selection).rectCount() == 1) {
            dropped = dropped.united(m_selection);
            added = m_selection;
        }
        if (added.rectCount() > 1 && kept.rectCount() == 1 && added.united(kept).rectCount() == 1)
            added = added.united(kept);
        if (IsActive()) {
            HighlightRegion(dropped, false);
            HighlightRegion(added, true);
        }
    } else {
        RefreshCellRect(boundsOf(dropped));
        RefreshCellRect(boundsOf(added));
    }
    broadcastSelection();
}

void CTable::DeselectCell(std::int32_t column, std::int32_t row, bool redraw)
{
    DeselectCellRect({column, row, column + 1, row + 1}, redraw);
}

void CTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    const Rect clipped = clipToTable(cells);
    if (clipped.isEmpty())
        return;
    const QRegion gone = regionOf(clipped).intersected(m_selection);
    if (!gone.isEmpty()) {
        m_selection -= gone;
        if (redraw && IsActive()) {
            if (gone.rectCount() == 1) {
                PaintCells(boundsOf(gone), false);
            } else {
                Rect pixels;
                CellRectToPixels(boundsOf(gone), pixels);
                Rect aperture;
                GetVisibleArea(aperture);
                const Rect visible{std::max(pixels.left, aperture.left), std::max(pixels.top, aperture.top),
                                   std::min(pixels.right, aperture.right),
                                   std::min(pixels.bottom, aperture.bottom)};
                if (!visible.isEmpty()) {
                    Prepare();
                    eraseRect(visible);
                    Draw(visible);
                }
            }
        }
    }
    broadcastSelection();
}

void CTable::DeselectAll(bool redraw)
{
    DeselectCellRect(boundsOf(m_selection), redraw);
}

bool CTable::NextCell(bool across, bool down, Point& cell) const
{
    if (!pointInRect(cell.h, cell.v, m_cellBounds) || (!across && !down))
        return false;
    if (across) {
        if (cell.h + 1 < m_cellBounds.right) {
            ++cell.h;
            return true;
        }
        if (down && cell.v + 1 < m_cellBounds.bottom) {
            cell = {0, cell.v + 1};
            return true;
        }
        return false;
    }
    if (cell.v + 1 >= m_cellBounds.bottom)
        return false;
    ++cell.v;
    return true;
}

bool CTable::GetFirstSelected(bool search, Point& cell) const
{
    if (m_selection.isEmpty() || !pointInRect(cell.h, cell.v, m_cellBounds))
        return false;
    if (!search)
        return IsCellSelected(cell.h, cell.v);
    do {
        if (IsCellSelected(cell.h, cell.v))
            return true;
    } while (NextCell(true, true, cell));
    return false;
}

std::int32_t CTable::GetSelectedRow() const
{
    Point cell{0, 0};
    return GetFirstSelected(true, cell) ? cell.v : -1;
}

std::unique_ptr<CTableDragger> CTable::MakeDragger(std::uint32_t modifiers)
{
    auto dragger = std::make_unique<CTableDragger>();
    dragger->Init(this, modifiers, m_selectionOptions);
    return dragger;
}

// Drawing.

bool CTable::DrawsLightText(std::int32_t column, std::int32_t row)
{
    const QColor colour = highlightColour();
    // The red component alone decides: the usual blue highlights keep much green and blue and
    // are still too dark for the grey text of unselected cells.
    return IsActive() && IsCellSelected(column, row) && colour.red() < 0x80;
}

void CTable::EraseCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    if (IsCellSelected(column, row)) {
        const QColor colour = highlightColour();
        setForeColor(makeRGB(static_cast<std::uint8_t>(colour.red()),
                             static_cast<std::uint8_t>(colour.green()),
                             static_cast<std::uint8_t>(colour.blue())));
        paintRect(rect);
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
    const Rect box = clipToTable(boundsOf(region));
    for (std::int32_t row = box.top; row < box.bottom; ++row) {
        for (std::int32_t column = box.left; column < box.right; ++column) {
            Rect rect;
            GetCellRect(column, row, rect);
            const bool visible = rect.left < aperture.right && rect.right > aperture.left &&
                                 rect.top < aperture.bottom && rect.bottom > aperture.top;
            if (visible && region.contains(QPoint(column, row)))
                PaintCells({column, row, column + 1, row + 1}, flag);
        }
    }
}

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

void CTable::PaintRow(std::int32_t row, std::int32_t firstColumn, std::int32_t lastColumn,
                      bool repaintSelected)
{
    for (std::int32_t column = firstColumn; column <= lastColumn; ++column)
        paintCellInDraw(column, row, true, repaintSelected);
}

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
    drawLines(m_rowBorder, false);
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
    PointToCell({clipped.right - 1, clipped.bottom - 1}, last);
    if (first.v < 0 || first.h < 0 || last.h < 0 || last.v < 0)
        return;
    GetVisibleArea(m_clipArea);
    FrameToDrawingRect(m_clipArea);
    const Rect cells{first.h, first.v, last.h + 1, last.v + 1};
    const bool active = IsActive();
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
        Prepare();
    }
    if (active && m_selection.rectCount() == 1) {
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

void CTable::RefreshCellRect(const Rect& cells)
{
    if (!IsShownOnScreen())
        return;
    Rect pixels;
    if (CellRectToPixels(cells, pixels))
        InvalidateFrameRect(pixels);
}

void CTable::SetRowBorder(std::int16_t width, std::int16_t penMode, std::uint8_t pattern)
{
    m_rowBorder = {width, penMode, pattern};
}

void CTable::SetColBorder(std::int16_t width, std::int16_t penMode, std::uint8_t pattern)
{
    m_colBorder = {width, penMode, pattern};
}

// Input.

void CTable::HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                         std::uint32_t)
{
    const bool extensionKeys = (modifiers & (kShiftKey | kControlKey)) != 0;
    Point cell;
    if (FindCell(h, v, cell) && clickCount() != 2) {
        const bool selected = IsCellSelected(cell.h, cell.v);
        if (!extensionKeys || (!selected && m_selection.isEmpty())) {
            if (!selected)
                SelectCell(cell.h, cell.v, extensionKeys && m_selectionOptions != kTableSingleSelection,
                           true);
            if (extensionKeys)
                resetClickCount();
        }
        // While the button stays down the pointer may drag a selection over other cells.
        if (buttonDownFlag()) {
            std::unique_ptr<CTableDragger> dragger = MakeDragger(modifiers);
            Rect bounds;
            GetBounds(bounds);
            TrackMouse(*dragger, {h, v}, bounds);
        }
        return;
    }
    Rect bounds;
    GetBounds(bounds);
    if (pointInRect(h, v, bounds)) {
        if (clickCount() == 2) {
            PointToCell({h, v}, cell);
            HandleDoubleClick(cell.h, cell.v, modifiers, event);
        }
        return;
    }
    HandleClickOutsideCells(h, v, modifiers, event);
}

void CTable::HandleDoubleClick(std::int32_t, std::int32_t, std::uint32_t, const EventRecord&)
{
    if (m_doubleClickCommand != 0)
        ExecuteCommand(m_doubleClickCommand);
}

void CTable::HandleClickOutsideCells(std::int32_t, std::int32_t, std::uint32_t, const EventRecord&)
{
    DeselectAll(true);
}

bool CTable::IsClickNear(std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2) const
{
    Point firstPoint{h1, v1};
    Point secondPoint{h2, v2};
    WindowToFramePoint(firstPoint);
    WindowToFramePoint(secondPoint);
    Point first;
    Point second;
    PointToCell(firstPoint, first);
    PointToCell(secondPoint, second);
    return first.h >= 0 && first.v >= 0 && pointInRect(first.h, first.v, m_cellBounds) && first == second;
}

void CTable::moveSelectionBy(std::int32_t dh, std::int32_t dv)
{
    Point target{0, 0};
    if (!m_selection.isEmpty()) {
        const QRect box = m_selection.boundingRect();
        if (m_selection.rectCount() != 1 || box.width() != 1 || box.height() != 1)
            return;
        target = {box.left() + dh, box.top() + dv};
    }
    if (!pointInRect(target.h, target.v, m_cellBounds))
        return;
    SelectCell(target.h, target.v, false, true);
    ScrollToSelection();
}

void CTable::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    const std::int32_t key = keyCode != 0 ? keyCode : character;
    switch (key) {
    case kVkLeft:
        moveSelectionBy(-1, 0);
        return;
    case kVkUp:
        moveSelectionBy(0, -1);
        return;
    case kVkRight:
        moveSelectionBy(1, 0);
        return;
    case kVkDown:
        moveSelectionBy(0, 1);
        return;
    default:
        CPanorama::HandleKeyDown(character, keyCode, event);
    }
}

void CTable::HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    HandleKeyDown(character, keyCode, event);
}

void CTable::ExecuteCommand(std::int32_t command)
{
    if (command != kSelectAll) {
        CPanorama::ExecuteCommand(command);
        return;
    }
    DeselectAll(true);
    SelectCellRect(m_cellBounds, false, true);
}

void CTable::RefreshMenus()
{
    CPanorama::RefreshMenus();
    CApplication* application = CApplication::instance();
    CMenuLink* menus = application != nullptr ? application->GetMenuBar() : nullptr;
    if (menus != nullptr && (m_selectionOptions & kTableSingleSelection) == 0)
        menus->EnableCommand(kSelectAll);
}

bool CTable::BecomeTarget(bool become)
{
    const bool wasTarget = currentCommandTarget() == this;
    if (!CPanorama::BecomeTarget(become))
        return false;
    CScrollPane* scroller = GetScrollPane();
    if (!m_showFocusBorder || scroller == nullptr)
        return true;
    CTableBorder* focus =
        scroller->GetBorder() != nullptr
            ? static_cast<CTableBorder*>(scroller->GetBorder()->IsA(CTableBorder::classId()))
            : nullptr;
    if (become && !wasTarget && focus == nullptr) {
        auto border = std::make_unique<CTableBorder>(scroller->TakeBorder());
        scroller->SetBorder(std::move(border));
    } else if (!become && focus != nullptr) {
        std::unique_ptr<CPaneBorder> inner = focus->TakeInner();
        scroller->SetBorder(std::move(inner));
    }
    return true;
}

void CTable::Activate()
{
    if (!activeFlag() && !m_selection.isEmpty()) {
        Prepare();
        HighlightRegion(m_selection, true);
    }
    CPanorama::Activate();
}

void CTable::Deactivate()
{
    if (activeFlag() && !m_selection.isEmpty()) {
        Prepare();
        HighlightRegion(m_selection, false);
    }
    CPanorama::Deactivate();
}

void CTable::ScrollToSelection()
{
    Rect aperture;
    GetVisibleArea(aperture);
    if (m_selection.isEmpty() || aperture.isEmpty())
        return;
    const QRect box = m_selection.boundingRect();
    Rect a;
    Rect b;
    GetCellRect(box.left(), box.top(), a);
    GetCellRect(box.right(), box.bottom(), b);
    const Rect& frame = aperture;
    std::int32_t dv = 0;
    if (a.bottom >= frame.bottom)
        dv = a.bottom - frame.bottom;
    else if (b.top < frame.top)
        dv = b.top - frame.top;
    std::int32_t dh = 0;
    if (a.right >= frame.right)
        dh = a.right - frame.right;
    else if (b.left < frame.left)
        dh = b.left - frame.left;
    if (dh == 0 && dv == 0)
        return;
    std::int16_t unitH = 1;
    std::int16_t unitV = 1;
    GetUnitSize(unitH, unitV);
    Point position;
    GetScrollPosition(position);
    ScrollTo({position.h + dh / unitH, position.v + dv / unitV}, true);
}

// Printing.

void CTable::setBreaks(CPrinter& printer, bool columns, std::int32_t pageSize)
{
    Rect bounds;
    GetBounds(bounds);
    const std::int32_t end = columns ? bounds.right : bounds.bottom;
    const std::int32_t count = columns ? m_cellBounds.right : m_cellBounds.bottom;
    std::int32_t position = 0;
    for (std::int16_t k = 1; position < end && pageSize > 0; ++k) {
        const std::int32_t reach = position + pageSize;
        std::int32_t cell = columns ? FindCol(reach) : FindRow(reach);
        if (cell < 0)
            cell = count - 1;
        const std::int32_t start = columns ? ColLeft(cell) : RowTop(cell);
        const std::int32_t size = columns ? GetColWidth(cell) : GetRowHeight(cell);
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
    printer.ClearPageBreaks();
    if (m_cellBounds.right == 0 || m_cellBounds.bottom == 0)
        return;
    setBreaks(printer, true, pageWidth);
    setBreaks(printer, false, pageHeight);
}

} // namespace pelrano
