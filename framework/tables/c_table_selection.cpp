// CTable: the selection and what changes it: clicks, drags, keys, Select All, the focus border.
#include "framework/tables/c_table.h"

#include <algorithm>

#include "framework/tables/c_table_border.h"
#include "framework/tables/c_table_dragger.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/windows/c_application.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/mouse_tracking.h"

namespace pelrano {
namespace {

// Number of the Select All command that ExecuteCommand handles here and RefreshMenus enables.
constexpr std::int32_t kSelectAll = 23;

// An empty rectangle becomes an empty region, so callers can subtract or intersect the result
// without a special case.
QRegion regionOf(const Rect& cells)
{
    return cells.isEmpty() ? QRegion() : QRegion(cells.toQRect());
}

} // namespace

// The result is the bounding box, so for a scattered selection it also covers cells that are not
// in the region.
Rect CTable::boundsOf(const QRegion& region)
{
    return region.isEmpty() ? Rect{} : Rect::fromQRect(region.boundingRect());
}

// The selection is a region in cell coordinates, not pixels: x is the column and y the row.
bool CTable::IsCellSelected(std::int32_t column, std::int32_t row) const
{
    return m_selection.contains(QPoint(column, row));
}

void CTable::broadcastSelection()
{
    NotifyDependents(kTableSelectionChanged, nullptr);
}

// Selects only the cell in column 0 of the row, not the row's full width.
void CTable::SelectRow(std::int32_t row, bool extend, bool redraw)
{
    SelectCell(0, row, extend, redraw);
}

// Cell rectangles leave out their right and bottom edges, so cell (2, 5) is {2, 5, 3, 6}.
void CTable::SelectCell(std::int32_t column, std::int32_t row, bool extend, bool redraw)
{
    SelectCellRect({column, row, column + 1, row + 1}, extend, redraw);
}

// Works out which cells leave and which enter the selection, so that only the difference needs
// painting. With columns 0 to 2 of a row selected, selecting columns 1 to 3 without extend drops
// column 0, keeps 1 and 2 and adds 3. A rectangle wholly off the table returns early: the old
// selection stays and nobody is notified.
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
    // Copied before the new cells join, because the merging below needs the part that was already
    // highlighted.
    const QRegion kept = m_selection;
    m_selection += added;
    if (redraw) {
        Prepare();
        // Many small repaints become one or two rectangles where the shapes allow it.
        if (dropped.rectCount() > 1 && added.rectCount() > 1 &&
            dropped.united(m_selection).rectCount() == 1) {
            // The dropped area now overlaps cells that stay selected, which is why the
            // unhighlighting below has to run before the highlighting.
            dropped = dropped.united(m_selection);
            added = m_selection;
        }
        if (added.rectCount() > 1 && kept.rectCount() == 1 && added.united(kept).rectCount() == 1)
            added = added.united(kept);
        // An inactive table shows no highlight, so nothing is painted here; Activate highlights
        // the stored selection later.
        if (IsActive()) {
            HighlightRegion(dropped, false);
            HighlightRegion(added, true);
        }
    } else {
        // Bounding boxes are passed on, so unchanged cells between the changed ones may be
        // refreshed too.
        RefreshCellRect(boundsOf(dropped));
        RefreshCellRect(boundsOf(added));
    }
    broadcastSelection();
}

void CTable::DeselectCell(std::int32_t column, std::int32_t row, bool redraw)
{
    DeselectCellRect({column, row, column + 1, row + 1}, redraw);
}

// Takes away only the part of the rectangle that is selected. Dependents are notified even if no
// cell in it was selected, but not if the rectangle lies off the table.
void CTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    const Rect clipped = clipToTable(cells);
    if (clipped.isEmpty())
        return;
    const QRegion gone = regionOf(clipped).intersected(m_selection);
    if (!gone.isEmpty()) {
        // The selection shrinks before any painting, so that drawing code that asks for it sees
        // the new state.
        m_selection -= gone;
        if (redraw && IsActive()) {
            if (gone.rectCount() == 1) {
                PaintCells(boundsOf(gone), false);
            } else {
                // Several separate pieces are repainted as one box, cut down to the visible area
                // so that nothing scrolled out of view is drawn.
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

// Steps to the next cell and returns false, with the cell unchanged, when there is none. Across
// alone stays in the row, down alone stays in the column, and both together read row by row: in a
// table of 3 columns, {2, 0} is followed by {0, 1}.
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

// Without search it only tests the given cell. With search it walks row by row from that cell and
// leaves the one it finds in the parameter.
bool CTable::GetFirstSelected(bool search, Point& cell) const
{
    if (m_selection.isEmpty() || !pointInRect(cell.h, cell.v, m_cellBounds))
        return false;
    if (!search)
        return IsCellSelected(cell.h, cell.v);
    // The starting cell is tested too, so a caller that wants the next selected cell must step on
    // with NextCell first, or it gets the same cell again.
    do {
        if (IsCellSelected(cell.h, cell.v))
            return true;
    } while (NextCell(true, true, cell));
    return false;
}

// The scan runs row by row from the top left, so with several rows selected this is the topmost;
// -1 means no selection.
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

// Input.

void CTable::HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                         std::uint32_t)
{
    const bool extensionKeys = (modifiers & (kShiftKey | kControlKey)) != 0;
    Point cell;
    if (FindCell(h, v, cell) && clickCount() != 2) {
        const bool selected = IsCellSelected(cell.h, cell.v);
        // A plain click on a selected cell leaves the selection alone here. With Shift or Control
        // and something already selected, the click changes nothing at this point and is left to
        // the dragger.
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
    // Reached by a double-click, or by a click that hit no cell. A single click inside the bounds
    // but off the cells does nothing, while one outside the bounds goes to
    // HandleClickOutsideCells.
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

// A command number of 0 means that a double-click has no command.
void CTable::HandleDoubleClick(std::int32_t, std::int32_t, std::uint32_t, const EventRecord&)
{
    if (m_doubleClickCommand != 0)
        ExecuteCommand(m_doubleClickCommand);
}

void CTable::HandleClickOutsideCells(std::int32_t, std::int32_t, std::uint32_t, const EventRecord&)
{
    DeselectAll(true);
}

// Two points are near when they fall in the same valid cell, however many pixels lie between them.
// Both come in window coordinates and are converted before the cells are looked up.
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

// Moves a selection of exactly one cell: from {2, 3}, a dv of -1 selects {2, 2}. Larger selections
// stay as they are, and so does a cell at the edge. With nothing selected, any arrow key selects
// cell {0, 0}, whatever its direction.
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

// Holding an arrow key down keeps moving the selection.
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

// Select All is enabled only for tables that allow more than one selected cell.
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
    // Read before the base class runs, since that call can change the current target.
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
    // The scroll pane's border is wrapped inside the focus border rather than thrown away. The
    // test for an existing focus border keeps it from being wrapped twice.
    if (become && !wasTarget && focus == nullptr) {
        auto border = std::make_unique<CTableBorder>(scroller->TakeBorder());
        scroller->SetBorder(std::move(border));
    } else if (!become && focus != nullptr) {
        // The inner border must be taken out before SetBorder replaces the focus border that holds
        // it; the focus pointer must not be used after that.
        std::unique_ptr<CPaneBorder> inner = focus->TakeInner();
        scroller->SetBorder(std::move(inner));
    }
    return true;
}

// The flag is tested before the base class is called, so activating an already active table does
// not highlight again.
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

// Scrolls only when the whole selection lies past an edge: its first cell reaches beyond the
// bottom or right, or its last cell starts above or left of the view.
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
    // QRect's right() and bottom() name the last column and row inside the box, not one past them,
    // so they can be used directly as a cell.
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
    // Scroll positions count in units, not pixels: a cell 30 pixels too low with a unit of 10
    // moves the position by 3.
    ScrollTo({position.h + dh / unitH, position.v + dv / unitV}, true);
}

} // namespace pelrano
