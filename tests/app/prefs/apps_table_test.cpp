// The APPS page's table of helper applications: its rows from the settings' list, the
// whole-row selection whatever is asked, REMOVE and its button, the arrow keys and the
// desktop's type names.
#include <gtest/gtest.h>

#include <QCursor>

#include <string>
#include <vector>

#include "app/prefs/apps_table.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/support/preferences_fixture.h"
#include "framework/controls/c_3d_button.h"
#include "platform/support/loop_helpers.h"
#include "settings/preferences.h"

namespace pelrano {
namespace {

// Drives the helper application table inside a built preferences dialog and compares what it shows
// with the settings' list behind it. A test puts types into the settings, builds the dialog, then
// works the table by reload, commands, mouse or keys. The helpers turn both sides into strings, so
// a failure prints rows and types instead of pointers. The list has to be filled before the dialog
// is built, or reload() has to follow, before the rows are compared.
class AppsTableTest : public test::PreferencesDialogTest {
protected:
    // Replaces the whole list with items that have no application path. A test with a dialog
    // already open calls reload() afterwards.
    void setTypes(const std::vector<const char*>& types)
    {
        settings->helperApps.deleteAll();
        for (const char* type : types)
            settings->helperApps.append(new HelperApp(UString(type), UString()));
    }
    static std::string cell(AppsTable& table, std::int32_t column, std::int32_t row)
    {
        // The start value tells a cell that was not answered from one with empty text: a row past
        // the list leaves "untouched", an unknown type gives "".
        std::string text = "untouched";
        table.GetCellText(column, row, 0, text);
        return text;
    }
    // The selected rows, each wholly selected, top down; "part" marks a half-selected row.
    static std::vector<std::string> selectedRows(const AppsTable& table)
    {
        std::vector<std::string> out;
        for (std::int32_t row = 0; row < table.GetNumRows(); ++row) {
            // Both columns are asked, so a selection covering one cell of row 1 comes out as "part
            // 1" and cannot pass for "1".
            const bool first = table.IsCellSelected(0, row);
            const bool second = table.IsCellSelected(1, row);
            if (first || second)
                out.push_back(first && second ? std::to_string(row) : "part " + std::to_string(row));
        }
        return out;
    }
    // Reads the settings' list and not the table, so a removal has to reach the data to be seen
    // here.
    std::vector<std::string> types() const
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < settings->helperApps.count(); ++i)
            out.push_back(utf8Of(settings->helperApps.get(i)->fileType()));
        return out;
    }
};

TEST_F(AppsTableTest, ReloadMakesOneRowAnItemAndClearsTheSelection)
{
    setTypes({"pdf", "doc"});
    PreferencesDialog dialog(services);
    AppsTable& table = *dialog.appsTable;
    ASSERT_NE(table.removeButton, nullptr);
    EXPECT_EQ(table.GetNumRows(), 2);
    EXPECT_EQ(table.GetNumCols(), 2);
    EXPECT_EQ(table.GetColWidth(0), 80);
    Rect frame;
    table.GetFrame(frame);
    // The second column takes what the 80 of the first leaves, so the two fill the frame with no
    // gap.
    EXPECT_EQ(table.GetColWidth(0) + table.GetColWidth(1), frame.width());
    EXPECT_FALSE(table.removeButton->WantsClicks()) << "nothing selected after building";

    // Lists of no, one and twelve items: the two rows from the building shrink to none and then
    // grow again, so reload() must both drop and add rows.
    const struct {
        std::vector<const char*> types;
    } cases[] = {{{}}, {{"txt"}}, {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}}};
    for (const auto& c : cases) {
        // Gives reload() a selection to clear. In the second pass the table is still empty from
        // the first, so row 0 does not exist and the call must cope with that.
        table.SelectRow(0, false, true);
        setTypes(c.types);
        table.reload();
        ASSERT_EQ(table.GetNumRows(), static_cast<std::int32_t>(c.types.size()));
        for (std::size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(cell(table, 0, static_cast<std::int32_t>(i)), c.types[i]);
        EXPECT_EQ(selectedRows(table), std::vector<std::string>{});
        EXPECT_FALSE(table.removeButton->WantsClicks());
        EXPECT_EQ(cell(table, 0, static_cast<std::int32_t>(c.types.size())), "untouched")
            << "a row past the list leaves the text";
    }

    // A dialog with no settings has an empty table, and REMOVE does nothing.
    PreferencesServices bare = services;
    bare.settings = nullptr;
    PreferencesDialog unset(bare);
    EXPECT_EQ(unset.appsTable->GetNumRows(), 0);
    unset.appsTable->ExecuteCommand(kRemoveHelperAppCommand);
    EXPECT_EQ(cell(*unset.appsTable, 0, 0), "untouched");
}

TEST_F(AppsTableTest, EverySelectionIsTheTopRowWholeAndEnablesRemove)
{
    setTypes({"pdf", "doc", "xls", "txt"});
    PreferencesDialog dialog(services);
    // The page has to be in front and the window shown before cells can take a real click.
    dialog.ExecuteCommand(kAppsTab);
    dialog.GetWindow()->Show();
    AppsTable& table = *dialog.appsTable;

    // A real click in either column.
    for (const auto& [column, row] : {std::pair{0, 1}, std::pair{1, 2}}) {
        Rect rect;
        table.GetCellRect(column, row, rect);
        Point centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        // The cell's rectangle is in the table's frame coordinates, the mouse event in the
        // window's. Unconverted, the click would miss by the table's offset in the window.
        table.FrameToWindowPoint(centre);
        CWindow& window = *dialog.GetWindow();
        const QPoint at(centre.h, centre.v);
        QCursor::setPos(window.canvasWidget().mapToGlobal(at));
        // The release is queued before the press is sent, so a press that tracks the mouse until
        // the button comes up finds it in the loop. Sent after the press, it could come too late.
        app->GetEventLoop().post([&window, at] { sendMouse(window, QEvent::MouseButtonRelease, at); });
        sendMouse(window, QEvent::MouseButtonPress, at);
        ASSERT_TRUE(test::stepUntilIdle(app->GetEventLoop()));
        EXPECT_EQ(selectedRows(table), std::vector<std::string>{std::to_string(row)}) << column;
        EXPECT_TRUE(table.removeButton->WantsClicks());
    }

    table.ExecuteCommand(23); // select all
    EXPECT_EQ(selectedRows(table), std::vector<std::string>{"0"});
    // The block starts at column 1, leaving out the first column, yet row 2 must come back
    // selected in both.
    table.SelectCellRect(Rect{1, 2, 2, 4}, false, true);
    EXPECT_EQ(selectedRows(table), std::vector<std::string>{"2"}) << "a block: its top row";
    // The block starts at row 0 and covers row 1 as well, but row 1 stays out. Row 2 remains from
    // the selection before.
    table.SelectCellRect(Rect{1, 0, 2, 2}, true, true);
    EXPECT_EQ(selectedRows(table), (std::vector<std::string>{"0", "2"})) << "extend adds the top row";
    table.DeselectAll(true);
    EXPECT_FALSE(table.removeButton->WantsClicks());
    dialog.GetWindow()->Hide();
}

TEST_F(AppsTableTest, RemoveDeletesTheTopmostSelectedItemAtOnce)
{
    // In "two" the rows are selected in the order 2, 0. Position decides and not order, so row 0
    // ("pdf") goes and "xls" stays.
    const struct {
        const char* name;
        std::vector<std::int32_t> selected;
        std::vector<std::string> left;
    } cases[] = {
        {"none", {}, {"pdf", "doc", "xls"}},
        {"one", {1}, {"pdf", "xls"}},
        {"two", {2, 0}, {"doc", "xls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTypes({"pdf", "doc", "xls"});
        PreferencesDialog dialog(services);
        AppsTable& table = *dialog.appsTable;
        for (std::int32_t row : c.selected)
            table.SelectRow(row, true, true);
        // Pressing through the button also tests its link to the table.
        table.removeButton->DoCommand();
        EXPECT_EQ(types(), c.left);
        EXPECT_EQ(table.GetNumRows(), static_cast<std::int32_t>(c.left.size()));
        // Were the row that moved up left selected, a second press would delete an item nobody
        // picked.
        EXPECT_EQ(selectedRows(table), std::vector<std::string>{});
        EXPECT_FALSE(table.removeButton->WantsClicks());
    }
}

TEST_F(AppsTableTest, UpAndDownMoveTheSelectedRow)
{
    setTypes({"pdf", "doc", "xls"});
    PreferencesDialog dialog(services);
    dialog.ExecuteCommand(kAppsTab);
    dialog.GetWindow()->Show();
    AppsTable& table = *dialog.appsTable;
    // Keys go to the command target, so without this the arrows would not reach the table.
    ASSERT_TRUE(table.BecomeTarget(true));
    CWindow& window = *dialog.GetWindow();
    // With nothing selected the first Down picks row 0. Down at row 2 and Up at row 0 stay where
    // they are, with no wrapping, and Right changes nothing.
    const struct {
        int key;
        std::vector<std::string> rows;
    } steps[] = {
        {Qt::Key_Down, {"0"}}, {Qt::Key_Down, {"1"}}, {Qt::Key_Right, {"1"}}, {Qt::Key_Down, {"2"}},
        {Qt::Key_Down, {"2"}}, {Qt::Key_Up, {"1"}},   {Qt::Key_Up, {"0"}},    {Qt::Key_Up, {"0"}},
    };
    for (const auto& step : steps) {
        sendKey(window, step.key);
        EXPECT_EQ(selectedRows(table), step.rows);
    }
    EXPECT_TRUE(table.removeButton->WantsClicks());
    dialog.GetWindow()->Hide();
}

TEST_F(AppsTableTest, TheSecondColumnNamesKnownTypesOnly)
{
    EXPECT_FALSE(AppsTable::documentTypeName(UString("pdf")).isEmpty());
    EXPECT_TRUE(AppsTable::documentTypeName(UString("zzzq")).isEmpty());
    EXPECT_TRUE(AppsTable::documentTypeName(UString()).isEmpty());

    setTypes({"pdf", "zzzq"});
    PreferencesDialog dialog(services);
    // Compared with the function's own answer, as the wording of the name comes from the desktop.
    EXPECT_EQ(cell(*dialog.appsTable, 1, 0), utf8Of(AppsTable::documentTypeName(UString("pdf"))));
    EXPECT_EQ(cell(*dialog.appsTable, 1, 1), "");
}

} // namespace
} // namespace pelrano
