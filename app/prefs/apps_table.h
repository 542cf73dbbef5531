#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/list.h"
#include "framework/tables/c_table.h"
#include "settings/helper_app.h"

namespace pelrano {

class C3DButton;
class CScrollPane;

// The APPS page's table of helper applications: two columns, row i showing item i of the list
// (its file type, then the desktop's name for documents of that type). A selection is always one
// whole row, the top one of any request (a click in either column, select-all, extend); REMOVE
// (3022) deletes the first selected row's item from the list at once. The table keeps no copy of
// the list: it is rebuilt by reload after every change. The list and the button outlive the
// table (the window owns its panes; the settings outlive the dialog). Main thread.
class AppsTable : public CTable {
public:
    // Made inside `scrollPane` as its panorama, fitted to its interior: column 0 80 pixels wide,
    // column 1 the rest; then reloaded. Without a list (a dialog with no settings) it stays empty.
    AppsTable(CScrollPane* scrollPane, CBureaucrat* nextHandler, List<HelperApp>* helperApps);

    void ExecuteCommand(std::int32_t command) override;
    // Up and Down move the selected row by one (none selected: the top row); Left and Right do
    // nothing, a row being selected whole.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    void SelectCellRect(const Rect& cells, bool extend, bool redraw) override;
    void DeselectCellRect(const Rect& cells, bool redraw) override;
    // Rows at or past the list's end leave `text` as it is; otherwise the cell's text in UTF-8.
    void GetCellText(std::int32_t column, std::int32_t row, std::int32_t width, std::string& text) override;
    // Draws the cell's text whole from its UTF-16 form (no byte cut through a letter).
    void PaintCell(std::int32_t column, std::int32_t row, const Rect& rect) override;

    // One row an item of the list, nothing selected; then updateRemoveButton.
    void reload();
    // Enables removeButton exactly while a cell is selected; nothing while it is not set.
    void updateRemoveButton();
    // The desktop's name for documents of the file type (its MIME type's comment); empty for a
    // type it does not know.
    static UString documentTypeName(const UString& fileType);

    // The REMOVE button; not owned.
    C3DButton* removeButton = nullptr;

private:
    // The text of a cell; none for a row at or past the list's end.
    std::optional<UString> cellText(std::int32_t column, std::int32_t row) const;
    std::int32_t itemCount() const { return m_helperApps != nullptr ? m_helperApps->count() : 0; }

    List<HelperApp>* m_helperApps;
};

// The command of the APPS page's REMOVE button, handled by the table.
inline constexpr std::int32_t kRemoveHelperAppCommand = 3022;

} // namespace pelrano
