/*
 * Keeps one table row per item of a framework array by turning the array's change notices into row
 * insertions, deletions and repaints. SetArray matches the row count once; from then on
 * DependencyChanged follows the notices. Items count from 1 and rows from 0, which is where the
 * index offsets come from.
 */
#include "framework/tables/c_array_pane.h"

#include <algorithm>

#include "framework/memory/c_array.h"

namespace pelrano {

ClassId CArrayPane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CArrayPane::CArrayPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                       std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
    : CTable(enclosure, nextHandler, width, height, h, v, hSizing, vSizing)
{
    SetDrawByColumns(true);
    // With no columns yet, AddCols lowers the position to -1, so this becomes column 0.
    if (enclosure != nullptr)
        AddCols(1, 0);
}

CArrayPane::~CArrayPane()
{
    dropArray();
}

CArrayPane* CArrayPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CArrayPane*>(CTable::IsA(id));
}

void CArrayPane::dropArray()
{
    CArray* array = m_array;
    // Cleared before the detach and the delete, so a notice sent meanwhile no longer matches the
    // pane's array.
    m_array = nullptr;
    if (array == nullptr)
        return;
    DetachFromSource(array);
    if (m_ownsArray)
        delete array;
    m_ownsArray = false;
}

void CArrayPane::SetArray(CArray* array, bool owns)
{
    if (array == nullptr)
        DeselectAll(false);
    if (m_array != nullptr && m_array->GetNumItems() > 0)
        ScrollTo({0, 0}, false);
    if (array != m_array)
        dropArray();
    m_array = array;
    m_ownsArray = owns;
    if (array == nullptr) {
        DeleteRows(GetNumRows(), 0);
        return;
    }
    AttachToSource(array);
    const std::int32_t items = array->GetNumItems();
    const std::int32_t rows = GetNumRows();
    // With 3 rows and 5 items, 2 rows go in after row 2; with 5 rows and 3 items, rows 3 and 4 go.
    if (items > rows)
        AddRows(items - rows, rows - 1);
    else if (items < rows)
        DeleteRows(rows - items, items);
    Refresh();
}

void CArrayPane::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    if (provider == nullptr || provider != m_array) {
        CTable::DependencyChanged(provider, reason, info);
        return;
    }
    const auto* index = static_cast<const std::int32_t*>(info);
    const std::int32_t columns = GetNumCols();
    switch (reason) {
    case kArrayItemInserted:
        // Item 4 becomes row 3, so it goes in after row 2; item 1 gives -1, which means before the
        // first row.
        AddRows(1, *index - 2);
        return;
    case kArrayItemDeleted:
        DeleteRows(1, *index - 1);
        return;
    case kArrayItemMoved: {
        // The two indexes may come in either order. A move between items 5 and 2 repaints rows 1
        // to 4, since the items in between shift too.
        const std::int32_t from = std::min(index[0], index[1]) - 1;
        const std::int32_t to = std::max(index[0], index[1]) - 1;
        RefreshCellRect({0, from, columns, to + 1});
        return;
    }
    case kArrayItemReplaced:
        RefreshCellRect({0, *index - 1, columns, *index});
        return;
    case kArrayDestroyed:
        // The array is going away: forget it rather than keep a pointer to freed memory.
        m_array = nullptr;
        m_ownsArray = false;
        DetachFromSource(provider);
        DeleteRows(GetNumRows(), 0);
        return;
    default:
        CTable::DependencyChanged(provider, reason, info);
    }
}

void CArrayPane::ChangeSize(const Rect& delta, bool redraw)
{
    CTable::ChangeSize(delta, redraw);
    if (GetNumCols() == 1) {
        Rect frame;
        GetFrame(frame);
        SetColWidth(0, frame.width());
    }
}

} // namespace pelrano
