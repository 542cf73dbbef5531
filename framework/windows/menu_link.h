#pragma once

#include <cstdint>
#include <string>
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
    // A key press (a Qt key combination: key code or'ed with the modifiers): whether it is
    // one of the menus' accelerators. When it is, the menus are refreshed first and *command
    // becomes the item's command, or 0 when the item is greyed (the key then does nothing).
    virtual bool FindAccelerator(int keyCombination, std::int32_t* command)
    {
        (void)keyCombination;
        *command = 0;
        return false;
    }
    // The text of a command's item (UTF-8; empty when no item has the command).
    virtual std::string CommandText(std::int32_t command) const
    {
        (void)command;
        return {};
    }
};

} // namespace pelrano
