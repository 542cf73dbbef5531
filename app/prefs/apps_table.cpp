/*
 * Shows the helper application list as a table and edits it in place. Cell texts are read from the
 * list on demand, so a change needs just a rebuild of the rows. Mouse, keyboard and select-all
 * requests pass through the overridden selection methods, which widen them to one whole row and
 * keep the REMOVE button in step.
 */
#include "app/prefs/apps_table.h"

#include <QMimeDatabase>

#include "framework/controls/c_3d_button.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/loop/virtual_keys.h"
#include "framework/text/text_conversion.h"
#include "framework/views/c_scroll_pane.h"

namespace pelrano {

namespace {

constexpr std::int32_t kFileTypeColumnWidth = 80;

} // namespace

AppsTable::AppsTable(CScrollPane* scrollPane, CBureaucrat* nextHandler, List<HelperApp>* helperApps)
    : CTable(scrollPane, nextHandler, 10, 10, 0, 0, SizingMode::stretch, SizingMode::stretch),
      m_helperApps(helperApps)
{
    scrollPane->SetPanorama(this);
    // The fit must come before the frame is read, since column 1 takes what is left of it: a frame
    // 480 wide gives 80 and 400.
    FitToEnclosureInterior(true, true);
    AddCols(2 - GetNumCols(), 0);
    Rect frame;
    GetFrame(frame);
    SetColWidth(0, kFileTypeColumnWidth);
    SetColWidth(1, frame.width() - kFileTypeColumnWidth);
    reload();
}

void AppsTable::reload()
{
    // Rows are removed and added again rather than matched up, so no selection survives; the
    // guards skip calls for zero rows.
    if (GetNumRows() > 0)
        DeleteRows(GetNumRows(), 0);
    if (itemCount() > 0)
        AddRows(itemCount(), -1);
    updateRemoveButton();
}

void AppsTable::ExecuteCommand(std::int32_t command)
{
    if (command != kRemoveHelperAppCommand) {
        CTable::ExecuteCommand(command);
        return;
    }
    Point cell{0, 0};
    // The row is checked against the list as well as the table, so deleteAt gets a valid index;
    // without a list the count is 0 and this returns.
    if (!GetFirstSelected(true, cell) || cell.v >= itemCount())
        return;
    m_helperApps->deleteAt(cell.v);
    reload();
}

void AppsTable::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    // The key code decides when there is one; otherwise the character stands in for it.
    const std::int32_t key = keyCode != 0 ? keyCode : character;
    if (key == kVkLeft || key == kVkRight)
        return;
    if (key != kVkUp && key != kVkDown) {
        CTable::HandleKeyDown(character, keyCode, event);
        return;
    }
    const std::int32_t selected = GetSelectedRow();
    // With three rows, Down on row 2 gives 3 and returns below, leaving the selection as it was;
    // there is no wrapping.
    const std::int32_t row = selected == -1 ? 0 : selected + (key == kVkUp ? -1 : 1);
    if (row < 0 || row >= GetNumRows())
        return;
    DeselectAll(true);
    SelectRow(row, false, true);
    ScrollToSelection();
}

void AppsTable::SelectCellRect(const Rect& cells, bool extend, bool redraw)
{
    // Keeps just the top row of the request and spans both columns: rows 2 to 4 of column 1 become
    // row 2, columns 0 and 1.
    CTable::SelectCellRect(Rect{0, cells.top, GetNumCols(), cells.top + 1}, extend, redraw);
    updateRemoveButton();
}

void AppsTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    CTable::DeselectCellRect(cells, redraw);
    updateRemoveButton();
}

std::optional<UString> AppsTable::cellText(std::int32_t column, std::int32_t row) const
{
    // No value means there is no such row, as opposed to an empty text. The test also keeps a null
    // list from being read, its count being 0.
    if (row < 0 || row >= itemCount())
        return std::nullopt;
    const UString& fileType = m_helperApps->get(row)->fileType();
    if (column == 0)
        return fileType;
    if (column == 1)
        return documentTypeName(fileType);
    return UString();
}

void AppsTable::GetCellText(std::int32_t column, std::int32_t row, std::int32_t, std::string& text)
{
    if (const std::optional<UString> cell = cellText(column, row))
        text = utf8Of(*cell);
}

void AppsTable::PaintCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    const std::optional<UString> cell = cellText(column, row);
    if (!cell || cell->isEmpty())
        return;
    moveTo(rect.left + GetTextInset().h, rect.top + GetTextInset().v);
    drawStringAtPen(cell->text());
}

void AppsTable::updateRemoveButton()
{
    if (removeButton == nullptr)
        return;
    Point cell{0, 0};
    const bool selected = GetFirstSelected(true, cell);
    // The button is touched only when its state differs from the selection's.
    if (removeButton->WantsClicks() != selected)
        removeButton->SetAcceptsClicks(selected);
}

UString AppsTable::documentTypeName(const UString& fileType)
{
    // The type is appended to a made-up name, "pdf" giving "x.pdf". Matching by extension looks at
    // the name alone, so no such file has to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + qstringOf(fileType),
                                                           QMimeDatabase::MatchExtension);
    // Qt answers an unknown extension with its default type, whose general description would say
    // nothing about the file type.
    if (type.isDefault())
        return {};
    return ustringOf(type.comment());
}

} // namespace pelrano
