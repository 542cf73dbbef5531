/*
 * Drives a live CBartender through the desktop fixture and reads the results back from the Qt
 * actions behind its menus. The fixture tests start from menu bar 1, whose File, Edit and Help
 * menus have the ids 2, 3 and 20. They change that bar step by step, so the numbers later in a
 * test rest on the insertions and removals before them. Enabled states are worked out from the
 * command chain and decide which accelerator keys turn into commands. The service mode test stands
 * outside the fixture and makes its own bartender.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "core/errors/c_exception.h"
#include "framework/support/desktop_fixture.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/menu_tables.h"

namespace pelrano {
namespace {

using test::DesktopApplication;
using test::DesktopTest;
using test::WindowDirector;

constexpr std::uint8_t kCtrl = CBartender::kVirtualKey | CBartender::kControlKey;

class CBartenderTest : public DesktopTest {
protected:
    void prepareApplication(DesktopApplication& application) override
    {
        // Hands over a factory rather than a finished bar, so the bartender is made when the
        // application asks for it and ownership passes through the unique_ptr.
        application.makeMenuBar = [] { return std::make_unique<CBartender>(1); };
    }
    CBartender& bartender() { return *CBartender::instance(); }
    std::vector<std::string> barTitles()
    {
        std::vector<std::string> titles;
        for (QAction* menu : bartender().barHandle()->actions())
            titles.push_back(menu->text().toStdString());
        return titles;
    }
    // Takes item numbers counted from 1, as the bartender does, and turns them into Qt's index
    // from 0. The menu must be loaded and the number in range, since neither is checked here.
    QAction* item(std::int16_t menuId, int item)
    {
        return bartender().GetMenuHandle(menuId)->actions()[item - 1];
    }
};

TEST_F(CBartenderTest, MenuBarOneReadsFileEditHelpWithTheirItems)
{
    ASSERT_EQ(app->GetMenuBar(), CBartender::instance());
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"File", "Edit", "Help"}));
    QWidget* bar = nullptr;
    // The position counts from 1 as well: Edit, menu 3, is the second title and answers 2.
    EXPECT_EQ(bartender().FindMenuInBar(3, &bar), 2);
    EXPECT_EQ(bar, bartender().barHandle());
    EXPECT_FALSE(bartender().barHandle()->isVisible()) << "no window shows the bar";

    // The action's data holds the item's menu id, which for an item with a command is the command
    // itself.
    EXPECT_EQ(item(2, 5)->data().toInt(), 1);
    EXPECT_EQ(menuItemTextAt(bartender().GetMenuHandle(2), 5), "Quit\tCtrl+Q");
    EXPECT_EQ(menuItemTextAt(bartender().GetMenuHandle(2), 1), "Show Log\tCtrl+N");
    EXPECT_EQ(menuItemTextAt(bartender().GetMenuHandle(20), 1), "About");
    EXPECT_TRUE(item(3, 5)->isSeparator());
    EXPECT_EQ(bartender().GetItemCommand(3, 5), 0);
    EXPECT_EQ(bartender().GetItemCommand(3, 6), 23);

    // Entries follow the order of the menus and of the items in them. Ctrl+Q therefore sits at
    // index 2, which the shortcut test below relies on.
    const std::vector<CBartender::Accelerator> expected{
        {kCtrl, 'N', 1000}, {kCtrl, 'W', 4},  {kCtrl, 'Q', 1},  {kCtrl, 'X', 18},
        {kCtrl, 'C', 19},   {kCtrl, 'V', 20}, {kCtrl, 'A', 23},
    };
    EXPECT_EQ(bartender().accelerators(), expected);
}

TEST_F(CBartenderTest, ItemsWithoutACommandGetIdsFrom10001)
{
    // The bar's placeholder item took the first id.
    EXPECT_EQ(commandForMenuId(10001), -(1 * 65536 + 1));
    // The last argument is the item to insert after, with 0 for the front, and -1 asks for no
    // command. "Recent" becomes item 1 and "Older" item 2.
    bartender().InsertItem(-1, "Recent", 2, 0);
    bartender().InsertItem(-1, "Older", 2, 1);
    EXPECT_EQ(item(2, 1)->data().toInt(), 10002);
    EXPECT_EQ(item(2, 2)->data().toInt(), 10003);
    EXPECT_EQ(bartender().GetItemCommand(2, 1), -(2 * 65536 + 1));
    EXPECT_EQ(bartender().GetItemCommand(2, 3), 1000) << "the commands after the insertion moved up";

    // Only ids handed out to items translate to a place. 10002 gives -131073 for menu 2, item 1,
    // while 10004 was not handed out yet and gives 0. The ends 10000 and 19999 lie outside the
    // translated range and come back unchanged, as ordinary commands do.
    const struct {
        std::int32_t id;
        std::int32_t command;
    } cases[] = {
        {10000, 10000},
        {19999, 19999},
        {10002, -(2 * 65536 + 1)},
        {10003, -(2 * 65536 + 2)},
        {10004, 0},
        {10005, 0},
        {1, 1},
        {1000, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandForMenuId(c.id), c.command) << c.id;

    std::int16_t menuId = 0;
    QWidget* handle = nullptr;
    std::int32_t found = 0;
    // The search also works backwards from a place number: -(2 * 65536 + 2) leads to menu 2, item
    // 2.
    bartender().FindCommand(-(2 * 65536 + 2), &menuId, &handle, &found);
    EXPECT_EQ(menuId, 2);
    EXPECT_EQ(found, 2);
    bartender().FindCommand(1, &menuId, &handle, &found);
    EXPECT_EQ(menuId, 2);
    // Quit was item 5 and the two insertions in front of it made it item 7.
    EXPECT_EQ(found, 7);
    // An unknown command is told by a null handle and item 0, which overwrite the results of the
    // search before.
    bartender().FindCommand(4242, &menuId, &handle, &found);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(found, 0);
}

TEST_F(CBartenderTest, InsertedItemsSeparatorsAndRemovals)
{
    bartender().AddMenu(1000, false);
    EXPECT_EQ(bartender().FindItemByText(1000, "empty"), 1);
    // The text "-" makes a separator, and its command reads as 0 although -1 was passed.
    bartender().InsertItem(-1, "-", 3, 0);
    EXPECT_TRUE(item(3, 1)->isSeparator());
    EXPECT_EQ(bartender().GetItemCommand(3, 1), 0);
    // Edit had six items and the separator made seven, so position 99 ends up as item 8. The empty
    // text is stored as a single space.
    bartender().InsertItem(500, "", 3, 99);
    EXPECT_EQ(menuItemTextAt(bartender().GetMenuHandle(3), 8), " ") << "clamped to the end";
    EXPECT_EQ(bartender().GetItemCommand(3, 8), 500);
    bartender().RemoveCommandItem(500);
    // Back to seven: the six built-in items and the separator inserted above.
    EXPECT_EQ(bartender().GetMenuHandle(3)->actions().size(), 7);
    bartender().RemoveCommandItem(4242); // no item carries it

    // A "*" placeholder gives way to the first real item.
    bartender().InsertItem(600, "*", 20, 0);
    // Taking items away twice still leaves one item in the menu. The insertion that follows
    // replaces it, so the count stays 1 instead of growing to 2.
    bartender().RemoveMenuItems(20, 1, -1);
    bartender().RemoveMenuItems(20, 1, -1);
    ASSERT_EQ(bartender().GetMenuHandle(20)->actions().size(), 1);
    bartender().InsertItem(601, "First", 20, 0);
    EXPECT_EQ(menuItemTextAt(bartender().GetMenuHandle(20), 1), "First");
    EXPECT_EQ(bartender().GetMenuHandle(20)->actions().size(), 1);
}

// Loads are counted per menu id, so each AddMenu needs its own RemoveMenu before the menu goes.
TEST_F(CBartenderTest, AMenuAddedTwiceLivesUntilTheSecondRemoval)
{
    bartender().AddMenu(1001, false);
    bartender().AddMenu(1001, false);
    // QPointer turns null when its widget is destroyed, so the later check proves that the second
    // removal deleted the menu at once. A plain pointer would only dangle.
    QPointer<QWidget> menu = bartender().GetMenuHandle(1001);
    bartender().RemoveMenu(1001);
    EXPECT_GE(bartender().FindMenuIndex(1001), 0);
    bartender().RemoveMenu(1001);
    EXPECT_EQ(bartender().FindMenuIndex(1001), -1);
    EXPECT_TRUE(menu.isNull());
    bartender().RemoveMenu(1001); // no longer loaded: nothing

    // Taking a menu off the bar changes the titles at once, but drawing is put off: the pending
    // flag stays set until the loop has taken a step.
    bartender().RemoveMenu(3);
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"File", "Help"}));
    EXPECT_TRUE(bartender().barChanged());
    EXPECT_TRUE(bartender().redrawPending());
    app->ProcessOneEvent();
    EXPECT_FALSE(bartender().redrawPending()) << "the redraw chore ran";
}

TEST_F(CBartenderTest, SubmenusHangOnItemsAndGoWithTheirParent)
{
    // Hangs menu 1002 on a new item with command 700, placed after item 1 of File and so at
    // position 2.
    bartender().AttachSubmenu(1002, 700, 2, 1);
    QWidget* file = bartender().GetMenuHandle(2);
    EXPECT_EQ(menuItemIsSubmenu(file, 2), 27);
    EXPECT_EQ(menuItemIsSubmenu(file, 1), 0);
    EXPECT_EQ(submenuIdOfItem(file, 2), 1002);
    EXPECT_EQ(bartender().GetItemCommand(2, 2), 700);
    const auto& records = bartender().menus();
    // FindMenuIndex answers -1 for a menu that is not loaded, which the cast would turn into a
    // huge index. Both menus must be in the table here.
    EXPECT_NE(
        records[static_cast<std::size_t>(bartender().FindMenuIndex(1002))].flags & CBartender::kIsSubmenu, 0);
    EXPECT_NE(
        records[static_cast<std::size_t>(bartender().FindMenuIndex(2))].flags & CBartender::kHasSubmenus, 0);
    // Only the parent is removed, yet the submenu leaves the table with it.
    bartender().RemoveMenu(2);
    EXPECT_EQ(bartender().FindMenuIndex(2), -1);
    EXPECT_EQ(bartender().FindMenuIndex(1002), -1);
}

TEST_F(CBartenderTest, ItemTextsChecksAndShortcuts)
{
    // The part from the first "#" up to the tab is cut from the text, and its leading digits
    // become the command. "Tail#77abc" gives 77, "A#1#2" gives 1, and without digits the command
    // is 0. The shortcut after the tab is kept.
    const struct {
        const char* stored;
        const char* shown;
        std::int32_t command;
    } cases[] = {
        {"Show Log#1000\tCtrl+N", "Show Log\tCtrl+N", 1000},
        {"Plain", "Plain", 0},
        {"Odd#", "Odd", 0},
        {"Odd#x12", "Odd", 0},
        {"Tail#77abc", "Tail", 77},
        {"#5", "", 5},
        {"A#1#2", "A", 1},
    };
    for (const auto& c : cases) {
        std::string text = c.stored;
        // Starts at a value no case expects, so an expected 0 must really have been written by the
        // parser.
        std::int32_t command = -9;
        CBartender::ParseItemText(text, &command);
        EXPECT_EQ(text, c.shown) << c.stored;
        EXPECT_EQ(command, c.command) << c.stored;
    }

    // The same shortcut given again moves to the new item instead of adding an entry.
    const std::size_t entries = bartender().accelerators().size();
    // Ctrl+Q belonged to Quit, command 1. Its entry keeps index 2 and now names command 1001.
    bartender().SetCommandText(1001, "Preferences\tCtrl+Q");
    EXPECT_EQ(bartender().accelerators().size(), entries);
    EXPECT_EQ(bartender().accelerators()[2], (CBartender::Accelerator{kCtrl, 'Q', 1001}));
    bartender().SetCommandText(1002, "Help\tF1");
    EXPECT_EQ(bartender().accelerators().size(), entries) << "only Ctrl shortcuts";
    std::string text;
    EXPECT_TRUE(bartender().GetCommandText(1002, &text));
    EXPECT_EQ(text, "Help\tF1");
    EXPECT_FALSE(bartender().GetCommandText(4242, &text));

    bartender().CheckCommand(19, true);
    EXPECT_TRUE(item(3, 2)->isChecked());
    // The check on Copy is not cleared by hand: marking menu 3 lets the next update take it away.
    bartender().SetMenuUnchecked(3, true);
    bartender().UpdateMenus();
    EXPECT_FALSE(item(3, 2)->isChecked());
}

TEST_F(CBartenderTest, UpdatingGreysEverythingButWhatTheChainEnables)
{
    bartender().EnableCommand(18);
    // The update greys the items first and then lets the command chain enable what it handles, so
    // the explicit enabling of 18 does not survive it.
    bartender().UpdateMenus();
    EXPECT_FALSE(item(3, 1)->isEnabled()) << "nobody handles Cut";
    EXPECT_TRUE(item(2, 5)->isEnabled()) << "the application handles Quit";
    EXPECT_TRUE(item(20, 1)->isEnabled()) << "and About";
    bartender().SetMenuDimmed(3, false);
    // Cut has to be enabled again, because the first update greyed it and an undimmed menu merely
    // keeps the state it has.
    bartender().EnableCommand(18);
    bartender().UpdateMenus();
    EXPECT_TRUE(item(3, 1)->isEnabled()) << "a menu that is not dimmed keeps its states";
    bartender().DisableCommand(18);
    EXPECT_FALSE(item(3, 1)->isEnabled());
}

TEST_F(CBartenderTest, MenuBarStateGreysAndRestoresTheMenus)
{
    bartender().DisableMenu(3);
    const std::uint32_t saved = bartender().SetMenuBarState(0);
    // Each bar menu has one bit, with the first title in the lowest. Edit is second and disabled,
    // which leaves File and Help: 0b101, or 5.
    EXPECT_EQ(saved, 0b101u);
    for (QAction* menu : bartender().barHandle()->actions())
        EXPECT_FALSE(menu->isEnabled()) << menu->text().toStdString();
    // SetMenuBarState returns the state it replaces. This call therefore answers the 0 set before,
    // and only the next one shows that the saved state came back.
    EXPECT_EQ(bartender().SetMenuBarState(saved), 0u);
    EXPECT_EQ(bartender().SetMenuBarState(saved), saved);
    bartender().EnableAllMenus();
    EXPECT_EQ(bartender().SetMenuBarState(0b111), 0b111u);
    bartender().DisableAllMenus();
    EXPECT_EQ(bartender().SetMenuBarState(0b111), 0u);
}

TEST_F(CBartenderTest, KeysReachTheCommandsOfEnabledItemsOnly)
{
    auto* director = new WindowDirector(app.get(), {10, 10, 300, 200});
    CWindow& window = *director->GetWindow();
    sendKey(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(app->commands, (std::vector<std::int32_t>{1})) << "Ctrl+Q is Quit";
    sendKey(window, Qt::Key_X, Qt::ControlModifier);
    // The single 1 is the Quit from before, which passed the director on its way to the
    // application. Cut added nothing.
    EXPECT_EQ(director->commands, (std::vector<std::int32_t>{1})) << "Cut is greyed: the key does nothing";
    EXPECT_TRUE(director->keys.empty()) << "nor does it reach the window as a key";

    const std::uint32_t saved = bartender().SetMenuBarState(0);
    sendKey(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(app->commands.size(), 1u) << "a greyed menu takes no key";
    // The menus are restored before the Shift test, so that it is the extra modifier and not a
    // greyed menu that stops the key.
    bartender().SetMenuBarState(saved);
    sendKey(window, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(app->commands.size(), 1u) << "Ctrl+Shift+Q is no accelerator";
    sendKey(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(app->commands.size(), 2u);
}

TEST_F(CBartenderTest, ABuiltInMenuLoadsOnItsOwnAsStored)
{
    // The braces give both entries the type std::int16_t. A plain 2 would be an int, and the list
    // could not be deduced.
    for (const std::int16_t id : {std::int16_t{2}, kTrayMenuId}) {
        const BuiltInMenu* stored = findBuiltInMenu(id);
        ASSERT_NE(stored, nullptr);
        const std::unique_ptr<QMenu> menu = loadBuiltInMenu(id);
        EXPECT_EQ(menu->title().toStdString(), stored->title);
        const QList<QAction*> actions = menu->actions();
        // Must stop the test on a mismatch, since the loop indexes the actions by the stored
        // count.
        ASSERT_EQ(static_cast<std::size_t>(actions.size()), stored->items.size()) << id;
        for (std::size_t i = 0; i < stored->items.size(); ++i) {
            const QAction* action = actions[static_cast<qsizetype>(i)];
            // A stored id of 0 marks a separator, whose text is not compared.
            EXPECT_EQ(action->isSeparator(), stored->items[i].id == 0) << id << " item " << i + 1;
            EXPECT_EQ(action->data().toInt(), stored->items[i].id) << id << " item " << i + 1;
            if (!action->isSeparator()) {
                EXPECT_EQ(action->text().toStdString(), stored->items[i].text) << id << " item " << i + 1;
            }
        }
    }
    EXPECT_EQ(bartender().FindMenuIndex(kTrayMenuId), -1) << "a menu loaded on its own is not in the table";
    try {
        loadBuiltInMenu(999);
        ADD_FAILURE() << "menu 999 does not exist";
    } catch (const CException& failure) {
        EXPECT_EQ(failure.code, kResourceMissing);
    }
}

TEST(CBartenderServiceMode, LoadsAndDrawsNothing)
{
    // The mode must be set before the bartender is made, and it is global, so it is put back at
    // the end for the tests that follow.
    setServiceMode(true);
    {
        CBartender bartender(1);
        EXPECT_TRUE(bartender.menus().empty());
        EXPECT_EQ(bartender.barHandle(), nullptr);
        EXPECT_TRUE(bartender.accelerators().empty());
        // With no menus loaded, enabling a command finds nothing to change and the bar state reads
        // 0.
        bartender.EnableCommand(1);
        EXPECT_EQ(bartender.SetMenuBarState(0), 0u);
    }
    setServiceMode(false);
    EXPECT_EQ(CBartender::instance(), nullptr);
}

} // namespace
} // namespace pelrano
