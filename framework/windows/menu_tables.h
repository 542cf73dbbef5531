#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace pelrano {

// The program's built-in menus, in the form the menu-bar manager reads them. Each item is its
// text as stored ("Name#command", optionally a tab and a shortcut such as "Ctrl+N") and its
// native id in the table: 0 a separator, kNoItemId none of its own, 32768 to 65534 an item
// that opens the menu 65536 - id, anything else the id itself.
struct BuiltInMenuItem {
    const char* text;
    std::int32_t id;
};

struct BuiltInMenu {
    std::int16_t id;
    // The menu's title (the text of the popup that holds the items).
    const char* title;
    std::span<const BuiltInMenuItem> items;
};

inline constexpr std::int32_t kNoItemId = 0xFFFF;

// The menu bar is menu 1; File 2, Edit 3, Help 20, the tray menu 30, and the item lists of
// the popup panes 1000 to 1003.
inline constexpr std::int16_t kMenuBarId = 1;
inline constexpr std::int16_t kTrayMenuId = 30;

// The built-in menu of an id, else one of the added menus with that id, or null.
const BuiltInMenu* findBuiltInMenu(std::int16_t id);

// Menus read in addition to the built-in ones (an empty span: none). The menus and their
// items must live until they are replaced. Main thread.
void setAddedMenus(std::span<const BuiltInMenu> menus);

} // namespace pelrano
