#include "framework/windows/menu_tables.h"

#include <array>

namespace pelrano {
namespace {

constexpr BuiltInMenuItem kBar[] = {{"abc", kNoItemId}};
constexpr BuiltInMenuItem kFile[] = {
    {"Show Log#1000\tCtrl+N", kNoItemId}, {"Close#4\tCtrl+W", kNoItemId},
    {"Preferences#1001", kNoItemId},      {"", 0},
    {"Quit#1\tCtrl+Q", kNoItemId},
};
constexpr BuiltInMenuItem kEdit[] = {
    {"Cut#18\tCtrl+X", kNoItemId},
    {"Copy#19\tCtrl+C", kNoItemId},
    {"Paste#20\tCtrl+V", kNoItemId},
    {"Clear#21", kNoItemId},
    {"", 0},
    {"Select All#23\tCtrl+A", kNoItemId},
};
constexpr BuiltInMenuItem kHelp[] = {{"About#256", kNoItemId}, {"Help#1002", kNoItemId}};
constexpr BuiltInMenuItem kTray[] = {
    {"@SHOW_APPNAME...", 1007},   {"@SEND_TO_DEVICE", 1009}, {"@SETTINGS", 1001},
    {"@CHECK_FOR_UPDATES", 1008}, {"@QUIT_APPNAME", 1},
};
constexpr BuiltInMenuItem kPlaceholder[] = {{"empty", kNoItemId}};

constexpr std::array kMenus{
    BuiltInMenu{kMenuBarId, "", kBar},
    BuiltInMenu{2, "File", kFile},
    BuiltInMenu{3, "Edit", kEdit},
    BuiltInMenu{20, "Help", kHelp},
    BuiltInMenu{kTrayMenuId, "Tray", kTray},
    BuiltInMenu{1000, "Language", kPlaceholder},
    BuiltInMenu{1001, "ProxyType", kPlaceholder},
    BuiltInMenu{1002, "AuthType", kPlaceholder},
    BuiltInMenu{1003, "AuthType", kPlaceholder},
};

std::span<const BuiltInMenu> g_addedMenus;

} // namespace

const BuiltInMenu* findBuiltInMenu(std::int16_t id)
{
    for (const BuiltInMenu& menu : kMenus) {
        if (menu.id == id)
            return &menu;
    }
    for (const BuiltInMenu& menu : g_addedMenus) {
        if (menu.id == id)
            return &menu;
    }
    return nullptr;
}

void setAddedMenus(std::span<const BuiltInMenu> menus)
{
    g_addedMenus = menus;
}

} // namespace pelrano
