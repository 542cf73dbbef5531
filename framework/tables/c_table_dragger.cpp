/*
 * Turns a mouse drag into selection calls on the table, keeping only the modes, the anchor and the
 * last cell handled. Init must run before tracking, since the other methods use the table pointer
 * it stores. BeginTracking notes the clicked cell; the first KeepTracking call that finds another
 * cell runs startDrag for the clicked one, then goes on to handle the new one.
 */
#include "framework/tables/c_table_dragger.h"

#include <algorithm>

#include "framework/loop/event_record.h"
#include "framework/tables/c_table.h"

namespace pelrano {
namespace {

// Both cells are included and the result is half open: (3, 5) and (1, 2) give {1, 2, 4, 6}.
Rect spanOf(const Point& a, const Point& b)
{
    return {std::min(a.h, b.h), std::min(a.v, b.v), std::max(a.h, b.h) + 1, std::max(a.v, b.v) + 1};
}

} // namespace

ClassId CTableDragger::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CTableDragger::CTableDragger() : CMouseTask(0)
{
}

CTableDragger* CTableDragger::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CTableDragger*>(CMouseTask::IsA(id));
}

void CTableDragger::Init(CTable* table, std::uint32_t modifiers, std::uint32_t options)
{
    m_table = table;
    m_modifiers = modifiers;
    m_options = options;
    const bool single = (options & kTableSingleSelection) != 0;
    m_controlMode = (modifiers & kControlKey) != 0;
    m_rectangleMode =
        !single && !m_controlMode && ((modifiers & kShiftKey) != 0 || (options & kTableAlwaysRectangle) != 0);
    m_addMode = !single && (m_controlMode || (options & kTableAlwaysAdd) != 0);
}

void CTableDragger::SetAnchor(const Point& point, const Point& cell)
{
    const QRegion& selection = m_table->GetSelectionRegion();
    if ((m_modifiers & kShiftKey) == 0 || selection.isEmpty()) {
        m_anchor = cell;
        return;
    }
    const QRect box = selection.boundingRect();
    Rect topLeft;
    m_table->GetCellRect(box.left(), box.top(), topLeft);
    const bool beforeTopLeft = point.v < topLeft.bottom && point.h < topLeft.right;
    // QRect's right() and bottom() are inclusive, so they name the last selected cell without a
    // minus one.
    m_anchor = beforeTopLeft ? Point{box.right(), box.bottom()} : Point{box.left(), box.top()};
}

void CTableDragger::BeginTracking(const Point& start)
{
    m_table->PointToCell(start, m_startCell);
    m_lastCell = m_startCell;
    m_started = false;
}

void CTableDragger::startDrag(const Point& start)
{
    m_started = true;
    Point cell;
    m_table->PointToCell(start, cell);
    SetAnchor(start, cell);
    // Option 2 affects this first step only; KeepTracking passes m_addMode, so later cells still
    // add to the replaced selection.
    const bool extend = m_addMode && (m_options & kTableDragReplaces) == 0;
    if (m_rectangleMode && (m_modifiers & kShiftKey) != 0) {
        m_table->SelectCellRect(spanOf(m_anchor, cell), extend, true);
    } else if (m_controlMode) {
        // The first cell's old state decides for the whole drag: later cells are all deselected or
        // all selected, not toggled one by one.
        m_firstWasSelected = m_table->IsCellSelected(cell.h, cell.v);
        if (m_firstWasSelected)
            m_table->DeselectCell(cell.h, cell.v, true);
        else
            m_table->SelectCell(cell.h, cell.v, true, true);
    } else {
        m_table->SelectCell(cell.h, cell.v, extend, true);
    }
}

void CTableDragger::KeepTracking(const Point& current, const Point&, const Point& start)
{
    // Comes before the early return, so scrolling goes on while the pointer stays in one cell.
    m_table->AutoScroll(current);
    Point cell;
    m_table->PointToCell(current, cell);
    if (cell == m_lastCell || cell.h < 0 || cell.v < 0)
        return;
    if (!m_started)
        startDrag(start);
    m_lastCell = cell;
    if (m_rectangleMode)
        m_table->SelectCellRect(spanOf(m_anchor, cell), m_addMode, true);
    else if (m_controlMode && m_firstWasSelected)
        m_table->DeselectCell(cell.h, cell.v, true);
    else
        m_table->SelectCell(cell.h, cell.v, m_addMode, true);
}

} // namespace pelrano
