#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "framework/loop/c_chore.h"
#include "framework/windows/menu_link.h"

class QAction;
class QMenu;
class QWidget;

namespace pelrano {

// The program-wide manager of menus, over Qt menus: a menu is a QMenu (the menu bar a
// QMenuBar) whose items are QActions holding their native id (QAction::data, an int; 0 for a
// separator). It loads the built-in menus (menu_tables.h), keeps a table of the loaded menus
// with the command number of every item, builds the menu bar, enables, greys, checks and
// renames items by command number, inserts and removes items at run time, hangs submenus on
// items, and turns the shortcut part of item texts ("\tCtrl+<key>") into entries of the
// accelerator table, through which the window input reaches commands (FindAccelerator).
//
// Item texts are stored as "Name#command", optionally followed by a tab and a shortcut: the
// item shows "Name", the tab and the shortcut, and its native id is the command, or an id from
// 10001 up standing for a (menu, item) pair when it has none; such an item's command is
// -(menu id x 65536 + item). Items count from 1, insertion positions from 0.
//
// In service mode nothing is loaded and nothing is drawn. The bar is built with attachOnBuild
// false: no window shows it, but its menus keep their items, accelerators and enable logic.
// Texts are UTF-8 of at most 255 bytes.
//
// Exactly one at a time (the constructor makes it the program-wide bartender, the destructor
// undoes that); main thread only. Failures: an unknown built-in menu raises the resource error
// (kResourceMissing); operations on menus or commands that are not loaded do nothing.
class CBartender : public CMenuLink {
public:
    // Flags of a menu record.
    static constexpr std::uint8_t kUncheckAll = 0x1;
    static constexpr std::uint8_t kHasSubmenus = 0x2;
    static constexpr std::uint8_t kInMenuBar = 0x4;
    static constexpr std::uint8_t kIsSubmenu = 0x10;

    // Flags of an accelerator entry.
    static constexpr std::uint8_t kVirtualKey = 0x01;
    static constexpr std::uint8_t kShiftKey = 0x04;
    static constexpr std::uint8_t kControlKey = 0x08;
    static constexpr std::uint8_t kAltKey = 0x10;

    struct MenuRecord {
        std::int16_t menuId = 0;
        QPointer<QWidget> handle;
        std::uint8_t greyAll = 2;
        std::uint8_t flags = 0;
        std::int16_t useCount = 1;
        std::int16_t itemCount = 0;
        std::vector<std::int32_t> commands;
        std::string title;
    };

    struct Accelerator {
        std::uint8_t flags;
        std::uint16_t key;
        std::int32_t command;
        bool operator==(const Accelerator&) const = default;
    };

    // Becomes the program-wide bartender and, for a non-zero id, builds that menu bar.
    explicit CBartender(std::int16_t menuBarId);
    // Destroys every menu still loaded; the program then has no bartender.
    ~CBartender() override;

    static CBartender* instance();

    // Set it before building to make the bar the main frame window's menu.
    bool attachOnBuild = false;

    void BuildMenuBar(std::int16_t menuBarId);
    // The menu (and `window`, when not null, shows it in a menu bar of its own); use count +2.
    virtual void InstallMenuBar(std::int16_t menuId, QWidget* window);
    // The 1-based position of the menu in the bar, searched from the end, or -1; *bar is the bar.
    virtual std::int32_t FindMenuInBar(std::int16_t menuId, QWidget** bar);
    virtual void AddMenu(std::int16_t menuId, bool inBar, std::int32_t ignored = 0);
    virtual void RemoveMenu(std::int16_t menuId);
    virtual void InsertMenuInBar(std::int16_t menuId, std::int32_t x);
    // Takes the menu out of the bar and requests a redraw; 0 only requests one.
    virtual void RemoveMenuFromBar(std::int16_t menuId);
    virtual void AttachSubmenu(std::int16_t submenuId, std::int32_t command, std::int16_t parentMenuId,
                               std::int32_t position);
    void EnableCommand(std::int32_t command) override;
    virtual void DisableCommand(std::int32_t command);
    virtual void EnableMenu(std::int16_t menuId);
    virtual void DisableMenu(std::int16_t menuId);
    virtual void EnableAllMenus();
    virtual void DisableAllMenus();
    void SetCommandText(std::int32_t command, std::string_view text) override;
    // False (text empty) when no item carries the command.
    virtual bool GetCommandText(std::int32_t command, std::string* text);
    virtual void CheckCommand(std::int32_t command, bool checked);
    // Items 1.. of the bar (up to 32): bit i - 1 set enables item i, clear greys it. Answers
    // the set of those that were enabled before.
    virtual std::uint32_t SetMenuBarState(std::uint32_t bits);
    virtual void InsertItemText(std::int32_t command, std::string_view text, std::int16_t menuId,
                                std::int32_t position);
    // As InsertItemText; at position 0 a lone "*" placeholder item goes first. "" inserts " ",
    // "-" a separator.
    virtual void InsertItem(std::int32_t command, std::string_view text, std::int16_t menuId,
                            std::int32_t position);
    virtual void RemoveCommandItem(std::int32_t command);
    virtual std::int32_t FindMenuIndexByHandle(const QWidget* handle) const;
    virtual std::int32_t FindMenuIndex(std::int16_t menuId) const;
    virtual QWidget* GetMenuHandle(std::int16_t menuId) const;
    virtual std::int32_t GetItemCommand(std::int16_t menuId, std::int32_t item) const;
    // Menu id, handle and 1-based item of a command; zeros and null when no item carries it.
    virtual void FindCommand(std::int32_t command, std::int16_t* menuId, QWidget** handle,
                             std::int32_t* item) const;
    // The 1-based item with exactly that text (without its shortcut), or 0.
    virtual std::int32_t FindItemByText(std::int16_t menuId, std::string_view text) const;
    virtual void PrepareMenuItems(MenuRecord& record);
    // Cuts "#command" out of the text (keeping a tab and what follows); *command is the
    // number after "#", 0 when there is none.
    static void ParseItemText(std::string& text, std::int32_t* command);
    virtual void AttachSubmenus(QWidget* menu, std::int32_t index);
    virtual void SetMenuDimmed(std::int16_t menuId, bool flag);
    virtual void SetMenuUnchecked(std::int16_t menuId, bool flag);
    virtual void UpdateMenus();
    virtual void DrawMenuBar();
    // Removes items by command while the menu has more than `start` items (-2: until an item
    // without a command); selector 0 takes the first item, -1 the last, else that item.
    void RemoveMenuItems(std::int16_t menuId, std::int32_t start, std::int32_t selector);

    // The link's: a menu is about to open.
    void RefreshMenus() override { UpdateMenus(); }
    bool FindAccelerator(int keyCombination, std::int32_t* command) override;

    // The native id of a (menu, item) pair: 10000 + its position in the menu command map,
    // added when new.
    std::int32_t menuIdForItem(std::int16_t menuId, std::int32_t item);
    // Adds or replaces the entry of (flags, key); raises nothing.
    void addAccelerator(std::int32_t command, std::uint8_t flags, std::uint16_t key);
    const std::vector<Accelerator>& accelerators() const { return m_accelerators; }
    const std::vector<MenuRecord>& menus() const { return m_menus; }
    QWidget* barHandle() const { return m_bar; }
    bool redrawPending() const { return m_redrawPending; }
    bool barChanged() const { return m_barChanged; }
    // The chore's run.
    void RedrawChoreRan();

private:
    friend std::int32_t commandForMenuId(std::int32_t nativeId);

    struct CommandItem {
        std::int16_t menuId = 0;
        QWidget* menu = nullptr;
        std::int32_t item = 0;
    };
    CommandItem itemOfCommand(std::int32_t command) const;
    void destroyMenuAt(std::size_t index);

    std::int16_t m_menuBarId = 0;
    std::vector<MenuRecord> m_menus;
    bool m_redrawPending = false;
    bool m_barChanged = false;
    QPointer<QWidget> m_bar;
    std::vector<Accelerator> m_accelerators;
    std::vector<std::pair<std::int16_t, std::int32_t>> m_menuCommandMap;
};

// The idle chore that redraws the menu bar once after changes.
class CMBarChore : public CChore {
public:
    void RunChore(std::int32_t* sleep) override;
};

// A built-in menu on its own, outside the bartender's table (as the tray's menu is): a QMenu
// titled as the menu, holding its items with their stored texts ("@KEY" texts untranslated)
// and their native ids as QAction::data (0 for a separator). Raises the resource error
// (kResourceMissing) for an id without a built-in menu. The caller owns the menu.
std::unique_ptr<QMenu> loadBuiltInMenu(std::int16_t menuId);

// Operations on Qt menus (a QMenu or a QMenuBar), items counted from 1. Out-of-range items
// answer 0 / empty and change nothing.
// 27 when the item opens a submenu, else 0.
std::int32_t menuItemIsSubmenu(const QWidget* menu, std::int32_t item);
// The built-in menu id of the submenu the item opens, or 0.
std::int16_t submenuIdOfItem(const QWidget* menu, std::int32_t item);
void checkMenuItemAt(QWidget* menu, std::int32_t item, bool checked);
// The item's text, at most 255 bytes.
std::string menuItemTextAt(const QWidget* menu, std::int32_t item);
// Replaces the item's text (a greyed item stays grey); a shortcut "\t...+<key>" adds a
// Ctrl+<key> accelerator for the item's id to the bartender's table.
void setMenuItemText(QWidget* menu, std::int32_t item, std::string_view text);
// The command of a native id: the encoded (menu, item) pair for ids 10001 up to the map's
// size, 0 for other ids between 10000 and 19999 (exclusive), any other id unchanged.
std::int32_t commandForMenuId(std::int32_t nativeId);

// The action of a menu's item (counting from 1); null without the menu or such an item.
QAction* actionAt(const QWidget* menu, std::int32_t item);

} // namespace pelrano
