/*
 * Loads the program's built-in menus into Qt widgets and maps between command numbers and menu
 * items. A record for a loaded menu pairs its widget with a command list that runs parallel to the
 * widget's items, so code that adds or removes an item must change both. Loading goes through
 * AddMenu, which strips the command numbers out of the item texts, registers the Ctrl shortcuts
 * and then loads the submenus the items name. Items are counted from 1, insert positions from 0.
 * An item without a command number is addressed by a negative command built from its menu id and
 * item number. Free functions reach the current bartender through one global pointer.
 */
#include "framework/windows/c_bartender.h"

#include <algorithm>
#include <exception>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "core/errors/c_exception.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/menu_tables.h"
#include "framework/windows/window_object.h"

namespace pelrano {
namespace {

// Set by the constructor before any menu is loaded, because setMenuItemText finds the bartender
// through it to register shortcuts.
CBartender* g_bartender = nullptr;

// Native ids in this range name a submenu, as 65536 minus the menu id: 65530 stands for menu 6.
constexpr std::int32_t kFirstSubmenuId = 32768;
constexpr std::int32_t kLastSubmenuId = 65534;
constexpr std::size_t kMaxMenuItemText = 255;

// Gives 0 for a separator, and also for an item whose data holds no number.
std::int32_t nativeIdOf(const QAction* action)
{
    return action->isSeparator() ? 0 : action->data().toInt();
}

// Puts `action` into `menu` before the item at `position` (from 0), or last.
void insertActionAt(QWidget* menu, std::int32_t position, QAction* action)
{
    const QList<QAction*> actions = menu->actions();
    // With a null "before" action Qt appends, so a position that is negative or past the end puts
    // the item last.
    menu->insertAction(position >= 0 && position < actions.size() ? actions[position] : nullptr, action);
}

void removeItemAt(QWidget* menu, std::int32_t item)
{
    if (QAction* action = actionAt(menu, item)) {
        menu->removeAction(action);
        // Delete only actions the menu owns. A popup shown in the bar is there through its own
        // menu action, which belongs to the popup and must outlive its removal from the bar.
        if (action->parent() == menu)
            delete action;
    }
}

bool isSubmenuId(std::int32_t id)
{
    return id >= kFirstSubmenuId && id <= kLastSubmenuId;
}

// Packs menu and item into one negative number, so it cannot collide with real commands, which are
// positive. Menu 2, item 3 gives -(2 * 65536 + 3) = -131075; FindCommand takes it apart again with
// / and % 65536.
std::int32_t encodedItem(std::int16_t menuId, std::int32_t item)
{
    return -(menuId * 65536 + item);
}

// Shows a menu in `window`: the bar itself becomes its menu bar; a popup menu gets a bar of
// its own holding it.
void attachMenu(QWidget* menu, QWidget* window)
{
    if (auto* bar = qobject_cast<QMenuBar*>(menu)) {
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            // The main window owns the bar from here on and may delete it before the bartender
            // goes; the guarded pointers then read null.
            main->setMenuBar(bar);
        } else {
            // Qt hides a widget when its parent changes, so the bar has to be shown again.
            bar->setParent(window);
            bar->show();
        }
    } else if (auto* popup = qobject_cast<QMenu*>(menu)) {
        // The new bar belongs to the window, but addMenu does not take ownership of the popup,
        // which stays with its record.
        auto* bar = new QMenuBar(window);
        bar->addMenu(popup);
        bar->show();
    }
}

// Appends the items of a built-in menu as they are stored: texts untouched, native ids as data.
void addBuiltInItems(QWidget* handle, const BuiltInMenu& menu)
{
    for (const BuiltInMenuItem& item : menu.items) {
        auto* action = new QAction(QString::fromUtf8(item.text), handle);
        // Id 0 marks a separator throughout: in the tables, in nativeIdOf and, as command 0, in
        // the command lists.
        action->setSeparator(item.id == 0);
        action->setData(item.id);
        handle->addAction(action);
    }
}

} // namespace

// Builds a separate copy for the caller to own. It gets no record, so its texts still hold the
// "#number" part and its items cannot be found by command.
std::unique_ptr<QMenu> loadBuiltInMenu(std::int16_t menuId)
{
    const BuiltInMenu* menu = findBuiltInMenu(menuId);
    // Must come before the title is read, as the lookup can give null for an unknown id.
    failIfNullResource(menu);
    auto handle = std::make_unique<QMenu>(QString::fromUtf8(menu->title));
    addBuiltInItems(handle.get(), *menu);
    return handle;
}

CBartender::CBartender(std::int16_t menuBarId)
{
    // Has to precede BuildMenuBar: the shortcuts met while loading are registered through
    // instance().
    g_bartender = this;
    if (menuBarId != 0)
        BuildMenuBar(menuBarId);
}

CBartender::~CBartender()
{
    // Menus go in the reverse order of loading and the bar last. Handles are guarded pointers, so
    // a widget that its Qt owner has already deleted reads null and is not deleted twice.
    for (auto record = m_menus.rbegin(); record != m_menus.rend(); ++record) {
        if (record->handle && record->handle != m_bar)
            delete record->handle.data();
    }
    delete m_bar.data();
    // A bartender made later may have taken the pointer over; only the current one clears it.
    if (g_bartender == this)
        g_bartender = nullptr;
}

CBartender* CBartender::instance()
{
    return g_bartender;
}

void CBartender::BuildMenuBar(std::int16_t menuBarId)
{
    // AddMenu compares ids with this member to decide between a QMenuBar and a QMenu, so it must
    // be set first.
    m_menuBarId = menuBarId;
    m_menus.clear();
    // Service mode keeps the id but loads no menus, so m_bar is not set here and the lookups find
    // nothing.
    if (isServiceMode())
        return;
    AddMenu(menuBarId, false);
    // This reference is good only until the next AddMenu, which can grow m_menus and move the
    // records.
    MenuRecord& bar = m_menus[static_cast<std::size_t>(FindMenuIndex(menuBarId))];
    bar.flags |= kInMenuBar;
    m_bar = bar.handle;
    // The first stored item only carries the bar's title, which AddMenu has already copied to the
    // record. Removing it takes three steps, to keep widget, command list and count in line.
    removeItemAt(m_bar, 1);
    bar.commands.erase(bar.commands.begin());
    --bar.itemCount;
    // AddMenu inserts before the bar's last item, so 20, 2 and 3 end up in this order just ahead
    // of it.
    AddMenu(20, true);
    AddMenu(2, true);
    AddMenu(3, true);
    if (attachOnBuild && mainFrameWindow() != nullptr) {
        attachMenu(m_bar, mainFrameWindow());
        DrawMenuBar();
    }
    // The calls above may have queued a redraw chore. It still runs and only redraws; clearing the
    // flag lets the next change queue its own.
    m_redrawPending = false;
    m_barChanged = false;
}

void CBartender::InstallMenuBar(std::int16_t menuId, QWidget* window)
{
    AddMenu(menuId, false);
    AddMenu(menuId, false);
    // Without a window the menu is loaded and recorded but shown nowhere.
    if (window != nullptr) {
        attachMenu(GetMenuHandle(menuId), window);
        DrawMenuBar();
    }
}

// Answers the menu's position in the bar counted from 1, or -1. The bar is handed back through
// `bar` even when the menu is not on it, and may be null.
std::int32_t CBartender::FindMenuInBar(std::int16_t menuId, QWidget** bar)
{
    *bar = m_bar;
    auto* menu = qobject_cast<QMenu*>(GetMenuHandle(menuId));
    if (m_bar == nullptr || menu == nullptr)
        return -1;
    const QList<QAction*> items = m_bar->actions();
    for (auto i = items.size(); i > 0; --i) {
        // A menu on the bar is recognised by its menu action, not by title or id.
        if (items[i - 1] == menu->menuAction())
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Loads the menu at its first use and only counts the further uses; RemoveMenu takes the count
// down again. With `inBar` the menu also goes on the bar, at most once, as kInMenuBar guards it.
void CBartender::AddMenu(std::int16_t menuId, bool inBar, std::int32_t)
{
    std::int32_t index = FindMenuIndex(menuId);
    if (index >= 0) {
        ++m_menus[static_cast<std::size_t>(index)].useCount;
    } else {
        const BuiltInMenu* menu = findBuiltInMenu(menuId);
        failIfNullResource(menu);
        const bool isBar = menuId == m_menuBarId;
        QWidget* handle =
            isBar ? static_cast<QWidget*>(new QMenuBar) : new QMenu(QString::fromUtf8(menu->title));
        addBuiltInItems(handle, *menu);
        MenuRecord record;
        record.menuId = menuId;
        record.handle = handle;
        // The bar's title comes from its first item, which BuildMenuBar removes afterwards.
        record.title = isBar && !menu->items.empty() ? menu->items.front().text : menu->title;
        // Preparing leaves submenu ids in the items' data, where AttachSubmenus looks for them.
        // The record must be listed before that call, which sets flags through the index.
        PrepareMenuItems(record);
        m_menus.push_back(std::move(record));
        index = static_cast<std::int32_t>(m_menus.size() - 1);
        AttachSubmenus(handle, index);
    }
    // Looked up afresh by index: loading submenus may have appended records and moved this one.
    // The index itself holds, since loading only appends.
    MenuRecord& record = m_menus[static_cast<std::size_t>(index)];
    auto* popup = qobject_cast<QMenu*>(record.handle.data());
    if (inBar && (record.flags & kInMenuBar) == 0 && m_bar != nullptr && popup != nullptr) {
        // Position size - 1 lies before the last item. With 4 items on the bar the menu goes in at
        // position 3 and the former last item stays last.
        insertActionAt(m_bar, static_cast<std::int32_t>(m_bar->actions().size()) - 1, popup->menuAction());
        record.flags |= kInMenuBar;
        m_barChanged = true;
        // Menu id 0 removes nothing and just asks for a redraw.
        RemoveMenuFromBar(0);
    }
}

// Gives up one use; the menu goes only when the count drops below 1. Its submenus then lose one
// use each as well, so a submenu shared with another menu survives.
void CBartender::RemoveMenu(std::int16_t menuId)
{
    std::int32_t index = FindMenuIndex(menuId);
    if (index < 0 || --m_menus[static_cast<std::size_t>(index)].useCount >= 1)
        return;
    RemoveMenuFromBar(menuId);
    QWidget* handle = m_menus[static_cast<std::size_t>(index)].handle;
    // Backwards, so that removing an item does not shift those still to be visited.
    for (auto item = static_cast<std::int32_t>(handle->actions().size()); item > 0; --item) {
        if (menuItemIsSubmenu(handle, item) != 0) {
            // The submenu's id is read through the action's menu, so this has to happen while the
            // item still exists.
            RemoveMenu(submenuIdOfItem(handle, item));
            removeItemAt(handle, item);
        }
    }
    // The index is searched again, because removing submenus may have erased records ahead of this
    // one.
    destroyMenuAt(static_cast<std::size_t>(FindMenuIndex(menuId)));
}

void CBartender::destroyMenuAt(std::size_t index)
{
    // A copy of the guarded pointer outlives the record. The record goes first, so no lookup can
    // find a menu that is being deleted.
    QPointer<QWidget> handle = m_menus[index].handle;
    m_menus.erase(m_menus.begin() + static_cast<std::ptrdiff_t>(index));
    if (handle == m_bar)
        m_bar = nullptr;
    delete handle.data();
}

void CBartender::InsertMenuInBar(std::int16_t menuId, std::int32_t x)
{
    AddMenu(menuId, true, x);
}

// Takes the menu off the bar but keeps it loaded. The redraw is put off to an urgent chore, which
// runs after the current event step, so several changes in one step share a single redraw.
void CBartender::RemoveMenuFromBar(std::int16_t menuId)
{
    bool redraw = menuId == 0;
    if (menuId != 0) {
        const std::int32_t index = FindMenuIndex(menuId);
        if (index < 0)
            return;
        MenuRecord& record = m_menus[static_cast<std::size_t>(index)];
        QWidget* bar = nullptr;
        const std::int32_t position = FindMenuInBar(menuId, &bar);
        if (position > 0) {
            bar->removeAction(bar->actions()[position - 1]);
            m_barChanged = true;
        }
        // Read before the flag is cleared: only a menu that was on the bar, and is not a submenu,
        // calls for a redraw.
        redraw = (record.flags & kInMenuBar) != 0 && (record.flags & kIsSubmenu) == 0;
        record.flags &= static_cast<std::uint8_t>(~kInMenuBar);
    }
    if (!redraw || m_redrawPending)
        return;
    m_redrawPending = true;
    // Without an application there is no chore list, so the redraw happens at once and the pending
    // flag drops again.
    if (CApplication* application = CApplication::instance())
        application->AddUrgentChore(std::make_unique<CMBarChore>());
    else
        RedrawChoreRan();
}

void CBartender::RedrawChoreRan()
{
    DrawMenuBar();
    m_redrawPending = false;
}

void CMBarChore::RunChore(std::int32_t*)
{
    // Looked up when the chore runs, since the bartender may have gone after the chore was queued.
    if (CBartender* bartender = CBartender::instance())
        bartender->RedrawChoreRan();
}

void CBartender::DrawMenuBar()
{
    if (!isServiceMode() && m_bar != nullptr)
        m_bar->update();
}

// Inserts a new item into the parent menu and hangs the submenu on it. The item answers to
// `command`, so its text can be set later through SetCommandText. Nothing is inserted when the
// parent is not loaded.
void CBartender::AttachSubmenu(std::int16_t submenuId, std::int32_t command, std::int16_t parentMenuId,
                               std::int32_t position)
{
    AddMenu(submenuId, false);
    const std::int32_t parent = FindMenuIndex(parentMenuId);
    auto* submenu = qobject_cast<QMenu*>(GetMenuHandle(submenuId));
    if (parent < 0 || submenu == nullptr)
        return;
    InsertItem(command, "A", parentMenuId, position);
    MenuRecord& record = m_menus[static_cast<std::size_t>(parent)];
    // Turns the insert position into an item number, using the count after the insertion. Position
    // 2 in a menu that had 4 items gives item 3; position 99 was clamped to the end and gives item
    // 5.
    const std::int32_t item = std::clamp<std::int32_t>(position, 0, record.itemCount - 1) + 1;
    if (QAction* action = actionAt(record.handle, item)) {
        action->setMenu(submenu);
        action->setText(QStringLiteral(" "));
    }
    m_menus[static_cast<std::size_t>(FindMenuIndex(submenuId))].flags |= kIsSubmenu;
    record.flags |= kHasSubmenus;
}

// Takes an index, not a record, because AddMenu may grow m_menus during the walk and move the
// parent's record.
void CBartender::AttachSubmenus(QWidget* menu, std::int32_t index)
{
    for (auto item = static_cast<std::int32_t>(menu->actions().size()); item > 0; --item) {
        QAction* action = actionAt(menu, item);
        const std::int32_t id = nativeIdOf(action);
        if (!isSubmenuId(id))
            continue;
        // The reverse of the stored form: 65530 gives menu 6.
        const auto submenuId = static_cast<std::int16_t>(65536 - id);
        // Loads the submenu's own submenus too, as AddMenu calls back into this method.
        AddMenu(submenuId, false);
        if (auto* submenu = qobject_cast<QMenu*>(GetMenuHandle(submenuId))) {
            action->setMenu(submenu);
            m_menus[static_cast<std::size_t>(FindMenuIndex(submenuId))].flags |= kIsSubmenu;
            m_menus[static_cast<std::size_t>(index)].flags |= kHasSubmenus;
        }
    }
}

// Fills the command list, one entry per item: 0 for a separator, -1 for an item without a number,
// otherwise the command. It also replaces the stored ids in the items' data.
void CBartender::PrepareMenuItems(MenuRecord& record)
{
    record.itemCount = static_cast<std::int16_t>(record.handle->actions().size());
    record.commands.assign(static_cast<std::size_t>(record.itemCount), 0);
    for (std::int32_t item = 1; item <= record.itemCount; ++item) {
        QAction* action = actionAt(record.handle, item);
        const std::int32_t resourceId = nativeIdOf(action);
        if (resourceId == 0)
            continue;
        std::string text = menuItemTextAt(record.handle, item);
        std::int32_t command = 0;
        ParseItemText(text, &command);
        if (command == 0)
            command = -1;
        record.commands[static_cast<std::size_t>(item - 1)] = command;
        // A submenu item keeps its stored id, an item with a command uses that number, and the
        // rest get an id from 10001 up through menuIdForItem.
        const std::int32_t nativeId = isSubmenuId(resourceId) ? resourceId
                                      : command != -1         ? command
                                                              : menuIdForItem(record.menuId, item);
        // Set before the text: setMenuItemText registers a shortcut under the id it reads from
        // this data.
        action->setData(nativeId);
        setMenuItemText(record.handle, item, text);
    }
}

// Splits the command number from the text and keeps the shortcut part. "Open#3\tCtrl+O" becomes
// "Open\tCtrl+O" with command 3. Without a '#' the text stays as it is and the command is 0.
void CBartender::ParseItemText(std::string& text, std::int32_t* command)
{
    *command = 0;
    const std::size_t hash = text.find('#');
    if (hash == std::string::npos)
        return;
    const std::string after = text.substr(hash + 1);
    text.resize(hash);
    if (const std::size_t tab = after.find('\t'); tab != std::string::npos)
        text += after.substr(tab);
    std::int32_t number = 0;
    for (char c : after) {
        // Stops before the number can overflow 32 bits: at most 99,999,999 is multiplied by ten,
        // so the largest result is 999,999,999.
        if (c < '0' || c > '9' || number > 99'999'999)
            break;
        number = number * 10 + (c - '0');
    }
    *command = number;
}

// For an unknown command the result holds a null menu and item 0, for which actionAt answers null;
// the command methods below therefore do nothing then.
CBartender::CommandItem CBartender::itemOfCommand(std::int32_t command) const
{
    CommandItem found;
    FindCommand(command, &found.menuId, &found.menu, &found.item);
    return found;
}

void CBartender::EnableCommand(std::int32_t command)
{
    const CommandItem found = itemOfCommand(command);
    if (QAction* action = actionAt(found.menu, found.item))
        action->setEnabled(true);
}

void CBartender::DisableCommand(std::int32_t command)
{
    const CommandItem found = itemOfCommand(command);
    if (QAction* action = actionAt(found.menu, found.item))
        action->setEnabled(false);
}

void CBartender::CheckCommand(std::int32_t command, bool checked)
{
    const CommandItem found = itemOfCommand(command);
    checkMenuItemAt(found.menu, found.item, checked);
}

void CBartender::SetCommandText(std::int32_t command, std::string_view text)
{
    const CommandItem found = itemOfCommand(command);
    setMenuItemText(found.menu, found.item, text);
}

bool CBartender::GetCommandText(std::int32_t command, std::string* text)
{
    const CommandItem found = itemOfCommand(command);
    *text = menuItemTextAt(found.menu, found.item);
    return actionAt(found.menu, found.item) != nullptr;
}

void CBartender::EnableMenu(std::int16_t menuId)
{
    if (auto* menu = qobject_cast<QMenu*>(GetMenuHandle(menuId))) {
        menu->menuAction()->setEnabled(true);
        // Only requests a redraw of the bar.
        RemoveMenuFromBar(0);
    }
}

void CBartender::DisableMenu(std::int16_t menuId)
{
    if (auto* menu = qobject_cast<QMenu*>(GetMenuHandle(menuId)))
        menu->menuAction()->setEnabled(false);
}

void CBartender::EnableAllMenus()
{
    for (std::size_t i = 0; i < m_menus.size(); ++i) {
        // The bar's own record carries this flag too, but it is no QMenu, so EnableMenu passes
        // over it.
        if ((m_menus[i].flags & kInMenuBar) != 0)
            EnableMenu(m_menus[i].menuId);
    }
}

void CBartender::DisableAllMenus()
{
    for (const MenuRecord& record : m_menus) {
        if ((record.flags & kInMenuBar) != 0)
            DisableMenu(record.menuId);
    }
}

// Bit i stands for the bar's item i from the left: 5 enables the first and third and disables the
// others. The answer is the former state in the same form, so passing it back restores the bar.
std::uint32_t CBartender::SetMenuBarState(std::uint32_t bits)
{
    if (m_bar == nullptr)
        return 0;
    std::uint32_t previous = 0;
    const QList<QAction*> items = m_bar->actions();
    // A 32-bit mask has no bit for further items, and shifting by 32 or more is undefined; they
    // keep their state.
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), 32); ++i) {
        const std::uint32_t bit = 1u << i;
        if (items[i]->isEnabled())
            previous |= bit;
        items[i]->setEnabled((bits & bit) != 0);
    }
    DrawMenuBar();
    return previous;
}

void CBartender::InsertItemText(std::int32_t command, std::string_view text, std::int16_t menuId,
                                std::int32_t position)
{
    const std::int32_t index = FindMenuIndex(menuId);
    if (index < 0)
        return;
    MenuRecord& record = m_menus[static_cast<std::size_t>(index)];
    // Positions count from 0 and the new item goes before the one there; itemCount itself is
    // allowed and appends.
    position = std::clamp<std::int32_t>(position, 0, record.itemCount);
    auto* action = new QAction(record.handle);
    if (text == "-") {
        action->setSeparator(true);
        action->setData(0);
        command = 0;
    } else {
        action->setText(text.empty() ? QStringLiteral(" ")
                                     : QString::fromUtf8(text.data(), std::ssize(text)));
        // Command -1 stands for "no number": the item gets an id made from its menu and its item
        // number, which is position + 1.
        action->setData(command != -1 ? command : menuIdForItem(menuId, position + 1));
    }
    insertActionAt(record.handle, position, action);
    ++record.itemCount;
    // The list entry goes to the same place as the action, or later items would answer to their
    // neighbours' commands.
    record.commands.insert(record.commands.begin() + position, command);
}

void CBartender::InsertItem(std::int32_t command, std::string_view text, std::int16_t menuId,
                            std::int32_t position)
{
    const std::int32_t index = FindMenuIndex(menuId);
    if (index < 0)
        return;
    MenuRecord& record = m_menus[static_cast<std::size_t>(index)];
    // A menu whose sole item is "*" counts as empty: inserting at its start replaces that item
    // instead of pushing it down.
    if (position <= 0 && record.itemCount == 1 && menuItemTextAt(record.handle, 1) == "*") {
        removeItemAt(record.handle, 1);
        record.commands.clear();
        record.itemCount = 0;
    }
    InsertItemText(command, text, menuId, position);
}

void CBartender::RemoveCommandItem(std::int32_t command)
{
    const auto [menuId, handle, item] = itemOfCommand(command);
    const std::int32_t index = FindMenuIndex(menuId);
    if (index < 0 || actionAt(handle, item) == nullptr)
        return;
    removeItemAt(handle, item);
    MenuRecord& record = m_menus[static_cast<std::size_t>(index)];
    if (item <= static_cast<std::int32_t>(record.commands.size()))
        record.commands.erase(record.commands.begin() + (item - 1));
    record.itemCount = static_cast<std::int16_t>(record.commands.size());
}

// Removes items one by one until `start` of them are left. Selector 0 takes the first item, -1 the
// last, any other value the item of that number: with 5 items, start 2 and selector -1, items 5, 4
// and 3 go. Start -2 sets no lower limit and runs until the menu is empty or a separator comes up.
void CBartender::RemoveMenuItems(std::int16_t menuId, std::int32_t start, std::int32_t selector)
{
    for (;;) {
        const std::int32_t index = FindMenuIndex(menuId);
        if (index < 0)
            return;
        const std::int32_t count = m_menus[static_cast<std::size_t>(index)].itemCount;
        if (count == 0 || (start != -2 && count <= start))
            return;
        const std::int32_t item = selector == 0 ? 1 : selector == -1 ? count : selector;
        const std::int32_t command = GetItemCommand(menuId, item);
        if (start == -2 && command == 0)
            return;
        RemoveCommandItem(command);
        if (FindMenuIndex(menuId) >= 0 && m_menus[static_cast<std::size_t>(index)].itemCount == count)
            return; // nothing was removed: the selector names no item
    }
}

std::int32_t CBartender::FindMenuIndexByHandle(const QWidget* handle) const
{
    for (std::size_t i = 0; i < m_menus.size(); ++i) {
        // The null test keeps a null argument from matching a record whose widget has been
        // deleted.
        if (handle != nullptr && m_menus[i].handle == handle)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t CBartender::FindMenuIndex(std::int16_t menuId) const
{
    for (std::size_t i = 0; i < m_menus.size(); ++i) {
        if (m_menus[i].menuId == menuId)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

QWidget* CBartender::GetMenuHandle(std::int16_t menuId) const
{
    const std::int32_t index = FindMenuIndex(menuId);
    return index < 0 ? nullptr : m_menus[static_cast<std::size_t>(index)].handle.data();
}

// The inverse of FindCommand. An item listed as -1 answers its encoded negative number, which
// FindCommand accepts; a separator answers 0.
std::int32_t CBartender::GetItemCommand(std::int16_t menuId, std::int32_t item) const
{
    const std::int32_t index = FindMenuIndex(menuId);
    if (index < 0 || item < 1)
        return 0;
    const MenuRecord& record = m_menus[static_cast<std::size_t>(index)];
    if (item <= record.itemCount && record.commands[static_cast<std::size_t>(item - 1)] >= 0)
        return record.commands[static_cast<std::size_t>(item - 1)];
    return encodedItem(menuId, item);
}

// A negative command is decoded without checking that the item exists, which actionAt does later.
// Command 0 is the separators' entry and finds nothing. For a positive command in several menus,
// the menu loaded first wins.
void CBartender::FindCommand(std::int32_t command, std::int16_t* menuId, QWidget** handle,
                             std::int32_t* item) const
{
    *menuId = 0;
    *handle = nullptr;
    *item = 0;
    if (command < 0) {
        *menuId = static_cast<std::int16_t>((-command) / 65536);
        *item = (-command) % 65536;
        *handle = GetMenuHandle(*menuId);
        return;
    }
    if (command == 0)
        return;
    for (const MenuRecord& record : m_menus) {
        const auto found = std::find(record.commands.begin(), record.commands.end(), command);
        if (found != record.commands.end()) {
            *menuId = record.menuId;
            *handle = record.handle;
            *item = static_cast<std::int32_t>(found - record.commands.begin()) + 1;
            return;
        }
    }
}

std::int32_t CBartender::FindItemByText(std::int16_t menuId, std::string_view text) const
{
    const QWidget* menu = GetMenuHandle(menuId);
    if (menu == nullptr)
        return 0;
    for (std::int32_t item = 1; item <= menu->actions().size(); ++item) {
        const std::string itemText = menuItemTextAt(menu, item);
        // Compares the text before the tab only, so callers leave out the shortcut. Without a tab,
        // find gives npos and the whole text counts.
        if (std::string_view(itemText).substr(0, itemText.find('\t')) == text)
            return item;
    }
    return 0;
}

// Only records the wish; the items change at the next UpdateMenus.
void CBartender::SetMenuDimmed(std::int16_t menuId, bool flag)
{
    if (const std::int32_t index = FindMenuIndex(menuId); index >= 0)
        m_menus[static_cast<std::size_t>(index)].greyAll = flag ? 1 : 0;
}

void CBartender::SetMenuUnchecked(std::int16_t menuId, bool flag)
{
    if (const std::int32_t index = FindMenuIndex(menuId); index >= 0) {
        std::uint8_t& flags = m_menus[static_cast<std::size_t>(index)].flags;
        flags = flag ? (flags | kUncheckAll) : (flags & static_cast<std::uint8_t>(~kUncheckAll));
    }
}

// First greys and unchecks the items of the menus marked for it, then lets the command target's
// RefreshMenus set what applies now. The other order would wipe out what the handlers had set.
void CBartender::UpdateMenus()
{
    // BuildMenuBar lists the bar first, so index 0 is left out and the bar's own items are not
    // greyed.
    for (std::size_t i = 1; i < m_menus.size(); ++i) {
        const MenuRecord& record = m_menus[i];
        if (!record.handle)
            continue;
        for (QAction* action : record.handle->actions()) {
            if (nativeIdOf(action) == 0)
                continue;
            if (record.greyAll != 0)
                action->setEnabled(false);
            if ((record.flags & kUncheckAll) != 0)
                action->setChecked(false);
        }
    }
    // A failure of a handler leaves the menus as far as they got.
    try {
        if (CBureaucrat* target = currentCommandTarget())
            target->RefreshMenus();
    } catch (const CException&) {
    } catch (const std::exception&) {
    }
}

// True means the key is a known shortcut, even when its item is greyed; `command` is then 0 and
// nothing is to run.
bool CBartender::FindAccelerator(int keyCombination, std::int32_t* command)
{
    *command = 0;
    const auto modifiers = static_cast<Qt::KeyboardModifiers>(keyCombination & Qt::KeyboardModifierMask);
    // addAccelerator adds this flag to its entries, so the comparison needs it as well.
    std::uint8_t flags = kVirtualKey;
    if (modifiers & Qt::ControlModifier)
        flags |= kControlKey;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftKey;
    if (modifiers & Qt::AltModifier)
        flags |= kAltKey;
    const int key = keyCombination & ~static_cast<int>(Qt::KeyboardModifierMask);
    const auto entry = std::find_if(m_accelerators.begin(), m_accelerators.end(),
                                    [&](const Accelerator& a) { return a.flags == flags && a.key == key; });
    if (entry == m_accelerators.end())
        return false;
    // Copied before UpdateMenus, whose handlers may set item texts and so grow m_accelerators,
    // which would invalidate the iterator.
    const std::int32_t nativeId = entry->command;
    // Brings the enabled states up to date, since the menus may not have been opened since the
    // last change.
    UpdateMenus();
    // A greyed item, or one in a greyed menu of the bar, takes no key.
    for (const MenuRecord& record : m_menus) {
        if (!record.handle)
            continue;
        for (QAction* action : record.handle->actions()) {
            if (action->isSeparator() || nativeIdOf(action) != nativeId)
                continue;
            auto* menu = qobject_cast<QMenu*>(record.handle.data());
            if (!action->isEnabled() || (menu != nullptr && !menu->menuAction()->isEnabled()))
                return true;
            *command = commandForMenuId(nativeId);
            return true;
        }
    }
    *command = commandForMenuId(nativeId);
    // Reached when no loaded menu has an item with this id: the shortcut still gives its command.
    return true;
}

// Gives the same id for the same pair each time. Entries are only appended, so ids already stored
// in items stay valid; the first pair gets 10001, the third 10003.
std::int32_t CBartender::menuIdForItem(std::int16_t menuId, std::int32_t item)
{
    const std::pair<std::int16_t, std::int32_t> pair{menuId, item};
    auto found = std::find(m_menuCommandMap.begin(), m_menuCommandMap.end(), pair);
    if (found == m_menuCommandMap.end()) {
        m_menuCommandMap.push_back(pair);
        found = m_menuCommandMap.end() - 1;
    }
    return 10000 + static_cast<std::int32_t>(found - m_menuCommandMap.begin()) + 1;
}

// One entry per key and modifier set: registering the pair again replaces the command, so the menu
// text set last wins.
void CBartender::addAccelerator(std::int32_t command, std::uint8_t flags, std::uint16_t key)
{
    flags |= kVirtualKey;
    for (Accelerator& entry : m_accelerators) {
        if (entry.flags == flags && entry.key == key) {
            entry.command = command;
            return;
        }
    }
    m_accelerators.push_back({flags, key, command});
}

// The range check the item functions rely on: item numbers start at 1, and a null menu or a number
// out of range gives null.
QAction* actionAt(const QWidget* menu, std::int32_t item)
{
    if (menu == nullptr || item < 1)
        return nullptr;
    const QList<QAction*> actions = menu->actions();
    return item <= actions.size() ? actions[item - 1] : nullptr;
}

// Ids from 10001 to 19998 are entries of the pair list, others are the command itself, so a
// command number inside that range would be misread. Id 10003 reads entry 2 of the list; if that
// holds menu 2, item 4, the answer is -131076.
std::int32_t commandForMenuId(std::int32_t nativeId)
{
    if (nativeId <= 10000 || nativeId >= 19999)
        return nativeId;
    const CBartender* bartender = CBartender::instance();
    const auto n = static_cast<std::size_t>(nativeId - 10000);
    if (bartender == nullptr || n > bartender->m_menuCommandMap.size())
        return 0;
    const auto& [menuId, item] = bartender->m_menuCommandMap[n - 1];
    return encodedItem(menuId, item);
}

// ---- Operations on Qt menus

std::int32_t menuItemIsSubmenu(const QWidget* menu, std::int32_t item)
{
    const QAction* action = actionAt(menu, item);
    return action != nullptr && action->menu() != nullptr ? 27 : 0;
}

// Works from the attached widget, not from the item's data, so it also serves items made by
// AttachSubmenu, whose data is a command. A submenu without a record gives 0.
std::int16_t submenuIdOfItem(const QWidget* menu, std::int32_t item)
{
    const QAction* action = actionAt(menu, item);
    const CBartender* bartender = CBartender::instance();
    if (action == nullptr || action->menu() == nullptr || bartender == nullptr)
        return 0;
    const std::int32_t index = bartender->FindMenuIndexByHandle(action->menu());
    return index < 0 ? 0 : bartender->menus()[static_cast<std::size_t>(index)].menuId;
}

void checkMenuItemAt(QWidget* menu, std::int32_t item, bool checked)
{
    if (QAction* action = actionAt(menu, item)) {
        // Qt ignores setChecked on an action that is not checkable.
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

std::string menuItemTextAt(const QWidget* menu, std::int32_t item)
{
    const QAction* action = actionAt(menu, item);
    if (action == nullptr)
        return {};
    std::string text = action->text().toStdString();
    // The limit counts UTF-8 bytes, not characters.
    if (text.size() > kMaxMenuItemText)
        text.resize(kMaxMenuItemText);
    return text;
}

void setMenuItemText(QWidget* menu, std::int32_t item, std::string_view text)
{
    QAction* action = actionAt(menu, item);
    if (action == nullptr)
        return;
    action->setText(QString::fromUtf8(text.data(), std::ssize(text)));
    // The shortcut: "\t...+<key>" is Ctrl and that key. Other forms (function keys, "Del")
    // add nothing; the program's menus use none.
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos)
        return;
    const std::string_view shortcut = text.substr(tab);
    CBartender* bartender = CBartender::instance();
    // The last character is the key and the one before it must be '+': "\tCtrl+S" passes, while
    // "\tDel" ends here.
    if (shortcut.size() < 2 || shortcut[shortcut.size() - 2] != '+' || bartender == nullptr)
        return;
    char key = shortcut.back();
    // Upper case, because Qt's key codes for letters equal the capital ASCII letters and
    // FindAccelerator compares them directly.
    if (key >= 'a' && key <= 'z')
        key = static_cast<char>(key - 'a' + 'A');
    bartender->addAccelerator(nativeIdOf(action), CBartender::kControlKey, static_cast<std::uint8_t>(key));
}

} // namespace pelrano
