#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QFont>
#include <QPointer>

#include "core/threads/life_token.h"
#include "framework/windows/c_bureaucrat.h"

class QAction;
class QImage;
class QMenu;
class QWidget;

namespace pelrano {

// A popup choice: 'POP0', info pointing to the chosen item number (std::uint16_t).
inline constexpr NotificationCode kPopupChoice = notificationCode("POP0");

// One of the program's menus shown as a pop-up list at a point of the screen. It remembers the
// chosen (current) item, keeps check marks on chosen items when asked to, sends the chosen
// item's command to its next handler and broadcasts the choice to its dependents ('POP0').
//
// The menu is loaded through the bartender (not in the bar) and shared with it: the bartender
// enables and checks its items at every opening. The open menu is a QMenu shown with popup()
// while the framework's loop keeps serving events; Qt draws it, so item texts keep their full
// length and their shortcut part. The item the user triggers is the choice; closing the menu
// otherwise chooses nothing.
//
// Items count from 1. Flags: checksChoice (the chosen item keeps a check mark),
// multipleChoice (choosing toggles marks), marksWhileOpen (the current item is remembered
// and marked only while the menu is open; otherwise it is the first checked item).
// Main thread only; one popup is open at a time.
class CPopupMenu : public CBureaucrat {
public:
    // Loads the menu; a menu the program does not have raises the resource error.
    CPopupMenu(std::int16_t menuId, CBureaucrat* nextHandler, bool checksChoice, bool multipleChoice,
               bool marksWhileOpen);
    // Gives the menu back to the bartender.
    ~CPopupMenu() override;

    CPopupMenu* IsA(ClassId id) override;

    virtual std::int16_t GetMenuId() const { return m_menuId; }
    // The font the open menu uses (the program's menu font when none).
    virtual void SetFont(const std::optional<QFont>& font) { m_font = font; }
    // Opens the menu at a screen point, on the item of `command` (0: the current item), and
    // waits until it closes. Returns the chosen item's command, 0 when nothing was chosen,
    // when no view is prepared (nothing is shown then), or when the command's handler
    // replaced the popup.
    virtual std::int32_t TrackPopup(std::int32_t h, std::int32_t v, std::int32_t command);
    virtual QWidget* GetMenuHandle() const { return m_handle.data(); }
    // The menu's title; empty when the bartender does not know the menu.
    virtual void GetTitle(std::string& title) const;
    virtual std::int32_t GetItemCount() const;
    // The item's text (UTF-8, at most 254 bytes, shortcut part included); empty outside
    // 1..count.
    virtual void GetItemTextString(std::int32_t item, std::string& text) const;
    virtual void GetItemText(std::int32_t item, std::string& text) const;
    // The bartender's command of the item.
    virtual std::int32_t GetItemCommand(std::int32_t item) const;
    // 0 when not loaded; with marksWhileOpen the remembered item, else the first checked one
    // (0 when none).
    virtual std::int32_t GetCurrentItem() const;
    virtual void GetCurrentText(std::string& text) const;
    virtual void GetCurrentTextString(std::string& text) const;
    virtual bool IsItemChecked(std::int32_t item) const;
    // The three flag setters answer the previous value.
    virtual bool SetChecksChoice(bool checks);
    virtual bool SetMultipleChoice(bool multiple);
    virtual bool SetMarksWhileOpen(bool marks);
    // The remembered item.
    virtual std::int32_t GetCurrentItemNumber() const { return m_currentItem; }
    // The picture of checked items (not owned). Qt draws the marks in its own style; the
    // picture is kept for callers that ask for it.
    virtual void SetCheckBitmap(const QImage* bitmap) { m_checkBitmap = bitmap; }
    virtual const QImage* GetCheckBitmap() const { return m_checkBitmap; }
    // Chooses an item (ignored outside 1..count). Mode 0 marks, 1 toggles (multiple choice)
    // or marks, 2 does nothing for a single choice. A single choice of the current item
    // changes and broadcasts nothing; otherwise the item becomes current and, with notify,
    // 'POP0' is broadcast with it.
    virtual void SelectItem(std::int32_t item, std::int32_t mode, bool notify);
    // The first item whose text equals `text` exactly, chosen with notify.
    virtual void SelectItemByText(const std::string& text, std::int32_t mode);
    virtual void SyncCurrentItem() { m_currentItem = GetCurrentItem(); }
    // Tells the bartender to leave the items enabled and (unless checksChoice) unchecked at
    // updates; with checksChoice and items, item 1 is checked and current.
    virtual void SetupMenu();
    virtual void CheckItem(std::int32_t item, bool checked);

    std::int32_t lastCommand() const { return m_lastCommand; }
    bool checksChoice() const { return m_checksChoice; }
    bool multipleChoice() const { return m_multipleChoice; }
    bool marksWhileOpen() const { return m_marksWhileOpen; }

    static ClassId classId();

protected:
    // The action an item number names; null when none.
    virtual QAction* actionOfItem(std::int32_t item) const;
    // The item number of a chosen position of a menu of the tree; 0 chooses nothing.
    virtual std::int32_t itemNumber(std::int16_t menuId, std::int32_t position) const;
    // The opening, waiting, command and broadcast of TrackPopup.
    std::int32_t trackAndChoose(std::int32_t h, std::int32_t v, std::int32_t command);
    std::int32_t firstCheckedItem() const;
    // Shows the menu with `active` highlighted and waits until it closes; the triggered
    // action, or null.
    QAction* runMenu(std::int32_t h, std::int32_t v, QAction* active);
    // The bartender's menu id and 1-based position of an action of the open menu tree; zeros
    // when it is in no loaded menu.
    static void locateAction(const QAction* action, std::int16_t& menuId, std::int32_t& item);
    // Sends the command to the next handler; false when that replaced or removed the popup.
    bool executeChosen(std::int32_t command);
    void broadcastChoice(std::int32_t item);
    // The item the menu opens on for `command`: the current item, else item 1.
    std::int32_t openingItem(std::int32_t command) const;

    std::int32_t m_currentItem = 1;
    std::int32_t m_lastCommand = 0;

private:
    QPointer<QWidget> m_handle;
    std::optional<QFont> m_font;
    std::int16_t m_menuId;
    const QImage* m_checkBitmap = nullptr;
    bool m_checksChoice;
    bool m_multipleChoice;
    bool m_marksWhileOpen;
    // Ended by the destructor, so a command that deletes the popup is noticed.
    LifeToken m_life;
};

// A popup menu whose items may open submenus. Its item numbers are 16-bit: an item of the
// menu itself is its position (1..255); an item of a submenu is submenu id x 256 + its
// position there. Submenus must have ids from 1 to 255: a menu with another submenu raises
// the framework's bad-index failure when it is made.
class CPopupMenuHier : public CPopupMenu {
public:
    CPopupMenuHier(std::int16_t menuId, CBureaucrat* nextHandler, bool checksChoice, bool multipleChoice,
                   bool marksWhileOpen);
    ~CPopupMenuHier() override;

    CPopupMenuHier* IsA(ClassId id) override;

    // As the base, the chosen item numbered as above; an item that opens a submenu gives 0.
    std::int32_t TrackPopup(std::int32_t h, std::int32_t v, std::int32_t command) override;

    static ClassId classId();

protected:
    // Item numbers above 255 name items of submenus; texts, marks and choices follow them.
    QAction* actionOfItem(std::int32_t item) const override;
    std::int32_t itemNumber(std::int16_t menuId, std::int32_t position) const override;

private:
    std::int16_t m_unused = 0;
};

// Whether an item of the menu opens a submenu; with `prepare`, each such submenu is left
// enabled and unchecked by the bartender's updates.
bool menuHasSubmenus(std::int16_t menuId, bool prepare);

} // namespace pelrano
