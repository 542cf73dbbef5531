/*
 * Draws the user rows from the owner dialog's working copy and reports selection changes back to
 * that dialog. The table holds no records of its own: painting reads the copy by row index each
 * time, so resyncRows has to run after the copy grows or shrinks. While it deletes, adds and
 * selects rows, m_updating silences the reports.
 */
#include "app/printer_auth/user_table.h"

#include "app/printer_auth/edit_user_dialog.h"
#include "core/text/app_language.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"

namespace pelrano {

namespace {

constexpr std::int16_t kUserRowFont = 3;
constexpr std::int32_t kUserRowFontSize = 13;

} // namespace

UserTable::UserTable(CView* enclosure, CBureaucrat* nextHandler, EditUserDialog& owner)
    : CTable(enclosure, nextHandler, 0, 0, 0, 0, SizingMode::stretch, SizingMode::stretch), m_owner(owner)
{
}

void UserTable::SelectCellRect(const Rect& cells, bool extend, bool redraw)
{
    const Rect row{0, cells.top, GetNumCols(), cells.top + 1};
    CTable::SelectCellRect(row, extend, redraw);
    if (!m_updating)
        m_owner.tableSelectionChanged();
}

void UserTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    CTable::DeselectCellRect(cells, redraw);
    if (!m_updating)
        m_owner.tableSelectionChanged();
}

void UserTable::PaintCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    const List<UserAccess>& users = m_owner.workingUsers();
    // The row count can differ from the working copy until the next resync; a row without a record
    // stays blank.
    if (row < 0 || row >= users.count())
        return;
    Prepare();
    moveTo(rect.left + 2, rect.bottom - 3);
    setForeColor(DrawsLightText(column, row) ? makeRGB(255, 255, 255) : makeRGB(80, 80, 80));
    const UString& name = users.get(row)->userName();
    const UString text = name.isEmpty() ? AppLanguage::lookup("UNTITLED_FILENAME") : name;
    setTextFont(kUserRowFont);
    setTextSize(kUserRowFontSize);
    drawStringAtPen(text.text());
}

void UserTable::resyncRows()
{
    m_updating = true;
    const std::int32_t count = m_owner.workingUsers().count();
    // With an equal count the rows and the selection stay untouched, and the Refresh below is
    // enough to show a changed name.
    if (GetNumRows() != count) {
        const std::int32_t selected = GetSelectedRow();
        if (GetNumRows() > 0)
            DeleteRows(GetNumRows(), 0);
        AddRows(count, -1);
        // The selection is restored by row number, not by record, so after a removal the same
        // number can stand for another user.
        if (selected != -1)
            SelectRow(selected, false, true);
    }
    Rect frame;
    GetFrame(frame);
    if (GetNumCols() > 0)
        SetColWidth(0, frame.width());
    Refresh();
    m_updating = false;
}

} // namespace pelrano
