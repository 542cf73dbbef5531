#pragma once

#include <cstdint>
#include <string_view>

namespace pelrano {

// What the application and the event pump ask of the menu-bar manager. The menu layer
// implements it (the application's CreateMenuBarManager makes it); without one (service mode,
// or before menus exist) these calls are not made. Main thread only.
class CMenuLink {
public:
    CMenuLink() = default;
    CMenuLink(const CMenuLink&) = delete;
    CMenuLink& operator=(const CMenuLink&) = delete;
    virtual ~CMenuLink() = default;

    // A menu is about to open: the chain of command refreshes the items.
    virtual void RefreshMenus() = 0;
    // Enables the item of a command.
    virtual void EnableCommand(std::int32_t command) = 0;
    // Gives the item of a command a new text (UTF-8).
    virtual void SetCommandText(std::int32_t command, std::string_view text) = 0;
};

} // namespace pelrano
