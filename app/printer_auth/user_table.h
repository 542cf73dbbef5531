#pragma once

#include <cstdint>

#include "framework/tables/c_table.h"

namespace pelrano {

class EditUserDialog;

// The user-list dialog's table: one column, row i showing the name of record i of the dialog's
// working copy ("UNTITLED_FILENAME" for an empty name); never a password. A click selects the
// whole row and tells the dialog, except while the table itself brings its rows in line.
// Main thread.
class UserTable : public CTable {
public:
    UserTable(CView* enclosure, CBureaucrat* nextHandler, EditUserDialog& owner);

    void SelectCellRect(const Rect& cells, bool extend, bool redraw) override;
    void DeselectCellRect(const Rect& cells, bool redraw) override;
    void PaintCell(std::int32_t column, std::int32_t row, const Rect& rect) override;

    // Brings the row count in line with the working copy (the selected row kept where it still
    // exists), widens the column to the table and redraws.
    void resyncRows();

private:
    EditUserDialog& m_owner;
    bool m_updating = false;
};

} // namespace pelrano
