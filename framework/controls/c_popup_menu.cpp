/*
 * Shows one of the bartender's menus at a screen point and turns the action the user triggers into
 * an item number, a command and a notification. trackAndChoose runs the sequence: runMenu waits
 * for the menu to close, locateAction finds the action among the loaded menus, itemNumber turns
 * the position into a number, executeChosen sends the command, and the choice is then recorded and
 * broadcast. CPopupMenuHier reuses all this by overriding the mapping between numbers and actions.
 * Events and commands can destroy the popup or its menu meanwhile, so the handle is a QPointer and
 * m_life is checked after the menu loop and after the command.
 */
#include "framework/controls/c_popup_menu.h"

#include <chrono>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "core/errors/c_exception.h"
#include "framework/memory/c_array.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bartender.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

constexpr std::size_t kMaxPopupItemText = 254;
// A factor, not a count of bits: item 3 of submenu 5 has the number 5 x 256 + 3 = 1283.
constexpr std::int32_t kSubmenuShift = 256;
// The longest wait of one step of the menu's loop before the application runs.
constexpr std::chrono::milliseconds kMenuWait{50};

CBartender& bartender()
{
    CBartender* bartender = CBartender::instance();
    // For the steps that cannot work without a bartender. The simple queries ask
    // CBartender::instance() themselves and answer empty or 0 when there is none.
    failIfNullResource(bartender);
    return *bartender;
}

} // namespace

ClassId CPopupMenu::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CPopupMenu::CPopupMenu(std::int16_t menuId, CBureaucrat* nextHandler, bool checksChoice, bool multipleChoice,
                       bool marksWhileOpen)
    : CBureaucrat(nextHandler), m_menuId(menuId), m_checksChoice(checksChoice),
      m_multipleChoice(multipleChoice), m_marksWhileOpen(marksWhileOpen)
{
    bartender().AddMenu(menuId, false);
    m_handle = bartender().GetMenuHandle(menuId);
    failIfNullResource(m_handle.data());
    // Reads the marks the shared menu already carries; SetupMenu may then overrule them with item
    // 1. Virtual calls made here reach this class's versions even while a CPopupMenuHier is being
    // built.
    SyncCurrentItem();
    SetupMenu();
}

CPopupMenu::~CPopupMenu()
{
    // Ended first, so that a trackAndChoose or executeChosen still on the stack learns that it
    // must not touch the members again.
    m_life.end();
    if (m_handle != nullptr)
        if (CBartender* manager = CBartender::instance())
            manager->RemoveMenu(m_menuId);
}

CPopupMenu* CPopupMenu::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CPopupMenu*>(CBureaucrat::IsA(id));
}

QAction* CPopupMenu::actionOfItem(std::int32_t item) const
{
    return actionAt(m_handle.data(), item);
}

void CPopupMenu::GetTitle(std::string& title) const
{
    title.clear();
    const CBartender* manager = CBartender::instance();
    const std::int32_t index = manager != nullptr ? manager->FindMenuIndex(m_menuId) : -1;
    if (index >= 0)
        title = manager->menus()[static_cast<std::size_t>(index)].title;
}

std::int32_t CPopupMenu::GetItemCount() const
{
    return m_handle != nullptr ? static_cast<std::int32_t>(m_handle->actions().size()) : 0;
}

void CPopupMenu::GetItemTextString(std::int32_t item, std::string& text) const
{
    GetItemText(item, text);
}

void CPopupMenu::GetItemText(std::int32_t item, std::string& text) const
{
    text.clear();
    if (const QAction* action = actionOfItem(item); action != nullptr && !action->isSeparator())
        text = action->text().toStdString();
    // The limit counts bytes of UTF-8, so a text with accented letters is cut after fewer than 254
    // characters.
    if (text.size() > kMaxPopupItemText)
        text.resize(kMaxPopupItemText);
}

std::int32_t CPopupMenu::GetItemCommand(std::int32_t item) const
{
    const CBartender* manager = CBartender::instance();
    return manager != nullptr ? manager->GetItemCommand(m_menuId, item) : 0;
}

std::int32_t CPopupMenu::firstCheckedItem() const
{
    for (std::int32_t item = 1; item <= GetItemCount(); ++item) {
        if (IsItemChecked(item))
            return item;
    }
    return 0;
}

std::int32_t CPopupMenu::GetCurrentItem() const
{
    if (m_handle == nullptr)
        return 0;
    // With marksWhileOpen the mark is taken away when the menu closes, so marks cannot tell the
    // current item and the remembered number has to.
    return m_marksWhileOpen ? m_currentItem : firstCheckedItem();
}

void CPopupMenu::GetCurrentText(std::string& text) const
{
    GetItemText(GetCurrentItem(), text);
}

void CPopupMenu::GetCurrentTextString(std::string& text) const
{
    GetCurrentText(text);
}

bool CPopupMenu::IsItemChecked(std::int32_t item) const
{
    const QAction* action = actionOfItem(item);
    return action != nullptr && action->isChecked();
}

void CPopupMenu::CheckItem(std::int32_t item, bool checked)
{
    if (QAction* action = actionOfItem(item)) {
        // Only a checkable action can carry a mark, so this comes before setChecked.
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

bool CPopupMenu::SetChecksChoice(bool checks)
{
    // Changes the flag alone. What SetupMenu told the bartender about clearing marks stays as it
    // was until SetupMenu runs again.
    return std::exchange(m_checksChoice, checks);
}

bool CPopupMenu::SetMultipleChoice(bool multiple)
{
    return std::exchange(m_multipleChoice, multiple);
}

bool CPopupMenu::SetMarksWhileOpen(bool marks)
{
    return std::exchange(m_marksWhileOpen, marks);
}

void CPopupMenu::SetupMenu()
{
    bartender().SetMenuDimmed(m_menuId, false);
    // Marks are left to the bartender's clearing only when choices are not checked. Otherwise the
    // update before each opening would wipe the mark that shows the choice.
    bartender().SetMenuUnchecked(m_menuId, !m_checksChoice);
    if (m_checksChoice && GetItemCount() > 0) {
        CheckItem(1, true);
        m_currentItem = 1;
    }
}

void CPopupMenu::SelectItem(std::int32_t item, std::int32_t mode, bool notify)
{
    if (actionOfItem(item) == nullptr)
        return;
    if (!m_multipleChoice) {
        if (mode == 2)
            return;
        // The old mark goes before the new one is set. If both are the same item, this order
        // leaves it checked; the reverse would leave it unchecked.
        if (m_currentItem != 0 && actionOfItem(m_currentItem) != nullptr)
            CheckItem(m_currentItem, false);
        CheckItem(item, true);
        if (item == m_currentItem)
            return;
        m_currentItem = item;
    } else {
        CheckItem(item, mode == 1 ? !IsItemChecked(item) : true);
        // The current item is the first marked one, not the one just chosen: with 2 and 4 marked,
        // toggling 5 keeps 2 current while the broadcast carries 5. Taking off the last mark gives
        // 0.
        m_currentItem = firstCheckedItem();
    }
    if (notify)
        broadcastChoice(item);
}

void CPopupMenu::SelectItemByText(const std::string& text, std::int32_t mode)
{
    for (std::int32_t item = 1; item <= GetItemCount(); ++item) {
        std::string itemText;
        GetItemText(item, itemText);
        // Compares with the text as GetItemText gives it, so the shortcut part counts and a search
        // text longer than 254 bytes finds nothing.
        if (itemText == text) {
            SelectItem(item, mode, true);
            return;
        }
    }
}

void CPopupMenu::broadcastChoice(std::int32_t item)
{
    // The dependents get a pointer to this local: it is valid during the notification only.
    // Sixteen bits hold the highest number of a hierarchical popup, 255 x 256 + 255 = 65535.
    auto number = static_cast<std::uint16_t>(item);
    NotifyDependents(kPopupChoice, &number);
}

std::int32_t CPopupMenu::openingItem(std::int32_t command) const
{
    std::int32_t item = m_currentItem;
    if (command != 0) {
        std::int16_t menuId = 0;
        QWidget* handle = nullptr;
        bartender().FindCommand(command, &menuId, &handle, &item);
    }
    // Without a current item, for example after the last mark was toggled off, the menu opens on
    // item 1. An empty menu keeps 0.
    if (item == 0 && GetItemCount() > 0)
        item = 1;
    return item;
}

QAction* CPopupMenu::runMenu(std::int32_t h, std::int32_t v, QAction* active)
{
    // A weak pointer, because the events served below may destroy the menu while it is open; it
    // then reads null and the loop ends.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(m_handle.data());
    if (menu == nullptr)
        return nullptr;
    QPointer<QAction> chosen;
    // Ties the connection to this call: the destruction of context disconnects the lambda, which
    // holds a reference to the local chosen. It must be declared after chosen, so that it goes
    // first.
    QObject context;
    QObject::connect(menu, &QMenu::triggered, &context, [&chosen](QAction* action) {
        // Qt toggles a checkable item before it reports it: the popup keeps the marks itself.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        chosen = action;
    });
    const QFont previousFont = menu->font();
    // The menu is shared with the bartender, so the font is lent for this opening and put back
    // once the menu has closed.
    if (m_font)
        menu->setFont(*m_font);
    // An item of a submenu is not shown as current: the menu opens with no item active.
    if (active != nullptr && !menu->actions().contains(active))
        active = nullptr;
    menu->popup(QPoint(h, v), active);
    // popup() only places the menu at that item; the keys start from it when it is active.
    if (active != nullptr)
        menu->setActiveAction(active);
    // The framework's own loop, never QMenu::exec: the application keeps serving events and
    // chores while the menu is open. A quit asked meanwhile (a log-out's SIGTERM) closes the
    // menu with nothing chosen, so the click that opened it unwinds and the run loop ends.
    const CApplication* opener = CApplication::instance();
    // Tells a quit from an application that has not started yet. If it was running at the opening
    // and no longer is, the menu closes; if it was not running even then, the menu stays open and
    // the loop goes on in short steps.
    const bool openedRunning = opener != nullptr && opener->IsRunning();
    // The windows close only once the click's handling has returned.
    const QuitDeferral deferral;
    while (menu != nullptr && menu->isVisible()) {
        CApplication* application = CApplication::instance();
        if (application == nullptr) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else if (application->IsRunning()) {
            application->ProcessOneEvent();
        } else if (openedRunning) {
            menu->close();
        } else {
            application->GetEventLoop().processStep(kMenuWait);
        }
    }
    if (menu != nullptr && m_font)
        menu->setFont(previousFont);
    return chosen.data();
}

void CPopupMenu::locateAction(const QAction* action, std::int16_t& menuId, std::int32_t& item)
{
    menuId = 0;
    item = 0;
    const CBartender* manager = CBartender::instance();
    if (action == nullptr || manager == nullptr)
        return;
    // All loaded menus are searched, because the chosen action may sit in a submenu, which has a
    // record of its own.
    for (const CBartender::MenuRecord& record : manager->menus()) {
        if (!record.handle)
            continue;
        const auto position = record.handle->actions().indexOf(const_cast<QAction*>(action));
        if (position >= 0) {
            menuId = record.menuId;
            // Qt counts positions from 0, menu items count from 1: the first action gives item 1,
            // which leaves 0 free to mean not found.
            item = static_cast<std::int32_t>(position) + 1;
            return;
        }
    }
}

bool CPopupMenu::executeChosen(std::int32_t command)
{
    // Both are locals taken before the command runs, since its handler may delete this popup;
    // after that no member may be read, not even m_menuId.
    const LifeWatch life = m_life.watch();
    const QPointer<QWidget> before = m_handle;
    if (CBureaucrat* next = GetNextHandler())
        next->ExecuteCommand(command);
    if (life.ended())
        return false;
    const CBartender* manager = CBartender::instance();
    // Comparing the id would not be enough: a handler may have removed the menu and loaded it
    // again under the same id, with another widget behind it.
    return before != nullptr && manager != nullptr && manager->GetMenuHandle(m_menuId) == before.data();
}

std::int32_t CPopupMenu::trackAndChoose(std::int32_t h, std::int32_t v, std::int32_t command)
{
    if (preparedView() == nullptr || m_handle == nullptr)
        return 0;
    // Must come before the opening item is marked, as the update may clear marks.
    bartender().UpdateMenus();
    const std::int32_t opening = openingItem(command);
    const std::int32_t marked = m_marksWhileOpen && opening > 0 ? opening : 0;
    if (marked > 0)
        CheckItem(marked, true);
    const LifeWatch life = m_life.watch();
    QAction* chosen = runMenu(h, v, actionOfItem(opening));
    // The menu's loop serves arbitrary events, and one of them may have deleted this popup.
    if (life.ended())
        return 0;
    // The temporary mark goes before the choice is handled, and also when nothing was chosen.
    if (marked > 0)
        CheckItem(marked, false);
    std::int16_t menuId = 0;
    std::int32_t position = 0;
    locateAction(chosen, menuId, position);
    if (menuId == 0 || position == 0)
        return 0;
    const std::int32_t item = itemNumber(menuId, position);
    if (item == 0)
        return 0;
    const std::int32_t chosenCommand = bartender().GetItemCommand(menuId, position);
    // The command runs before the choice is recorded, so a popup replaced by its handler neither
    // changes nor broadcasts. An item without a command is still recorded and broadcast, although
    // the answer is then 0, as for no choice.
    if (chosenCommand != 0 && !executeChosen(chosenCommand))
        return 0;
    m_lastCommand = chosenCommand;
    // The number must still name the triggered action, as the command may have changed the menu.
    // Mode 1 toggles with multiple choice and marks otherwise; choosing the current single item
    // again broadcasts nothing here, whereas the path below broadcasts every choice.
    if (m_checksChoice && actionOfItem(item) == chosen) {
        SelectItem(item, 1, true);
        return chosenCommand;
    }
    m_currentItem = item;
    broadcastChoice(item);
    return chosenCommand;
}

std::int32_t CPopupMenu::itemNumber(std::int16_t, std::int32_t position) const
{
    return position;
}

std::int32_t CPopupMenu::TrackPopup(std::int32_t h, std::int32_t v, std::int32_t command)
{
    return trackAndChoose(h, v, command);
}

bool menuHasSubmenus(std::int16_t menuId, bool prepare)
{
    CBartender* bartender = CBartender::instance();
    const QWidget* menu = bartender != nullptr ? bartender->GetMenuHandle(menuId) : nullptr;
    if (menu == nullptr)
        return false;
    bool found = false;
    for (std::int32_t item = 1; item <= menu->actions().size(); ++item) {
        if (menuItemIsSubmenu(menu, item) == 0)
            continue;
        // The loop goes on after the first find, because prepare has to reach each submenu. It
        // looks one level deep: submenus of submenus are not visited.
        found = true;
        if (prepare) {
            const std::int16_t submenu = submenuIdOfItem(menu, item);
            bartender->SetMenuDimmed(submenu, false);
            bartender->SetMenuUnchecked(submenu, true);
        }
    }
    return found;
}

// CPopupMenuHier

ClassId CPopupMenuHier::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CPopupMenuHier::CPopupMenuHier(std::int16_t menuId, CBureaucrat* nextHandler, bool checksChoice,
                               bool multipleChoice, bool marksWhileOpen)
    : CPopupMenu(menuId, nextHandler, checksChoice, multipleChoice, marksWhileOpen)
{
    // Item numbers carry the submenu's id in their high byte: other ids would mix numbers.
    for (std::int32_t item = 1; item <= GetItemCount(); ++item) {
        const std::int16_t submenu = submenuIdOfItem(GetMenuHandle(), item);
        // With id 256, item 3 would be 256 x 256 + 3 = 65539, which cut to 16 bits is 3, the
        // number of the menu's own third item. A throw here still runs the base destructor, which
        // gives the menu back.
        if (menuItemIsSubmenu(GetMenuHandle(), item) != 0 && (submenu < 1 || submenu > 255))
            throwFailureCode(kBadIndex);
    }
    // The submenus' items are choices of this popup as much as its own: the menu updates
    // neither grey them (their keys could not reach them) nor take their marks.
    menuHasSubmenus(menuId, true);
}

CPopupMenuHier::~CPopupMenuHier() = default;

CPopupMenuHier* CPopupMenuHier::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CPopupMenuHier*>(CPopupMenu::IsA(id));
}

QAction* CPopupMenuHier::actionOfItem(std::int32_t item) const
{
    if (item < kSubmenuShift)
        return CPopupMenu::actionOfItem(item);
    // Undoes the numbering: 1283 / 256 = 5 is the submenu and 1283 % 256 = 3 the position in it.
    // The loop then looks for the menu's own item that opens submenu 5; without one the answer is
    // null.
    const auto submenu = static_cast<std::int16_t>(item / kSubmenuShift);
    for (std::int32_t own = 1; own <= GetItemCount(); ++own) {
        if (submenuIdOfItem(GetMenuHandle(), own) == submenu)
            return actionAt(CPopupMenu::actionOfItem(own)->menu(), item % kSubmenuShift);
    }
    return nullptr;
}

std::int32_t CPopupMenuHier::itemNumber(std::int16_t menuId, std::int32_t position) const
{
    // An item that opens a submenu is no choice in itself, so it gives 0 and trackAndChoose stops
    // there.
    if (menuId == GetMenuId())
        return menuItemIsSubmenu(GetMenuHandle(), position) != 0 ? 0 : position;
    // Unsigned, because from id 128 on the numbers pass the signed 16-bit range: 200 x 256 + 1 =
    // 51201.
    return static_cast<std::uint16_t>(menuId * kSubmenuShift + position);
}

std::int32_t CPopupMenuHier::TrackPopup(std::int32_t h, std::int32_t v, std::int32_t command)
{
    return trackAndChoose(h, v, command);
}

} // namespace pelrano
