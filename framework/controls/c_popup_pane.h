#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QComboBox>
#include <QPointer>

#include "framework/controls/c_popup_menu.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/keyboard_walk.h"

namespace pelrano {

// The framework's drop-down choice: a pane showing the current item of its popup menu (owned;
// its next handler is the pane) and opening the menu when clicked. The menu's 'POP0' goes to
// ItemChosen and is broadcast again, with the same item number, to the pane's dependents.
//
// A menu with more items than fit on the main frame window (items x line height above the
// client height less 50) is offered as a drop-down list instead: a QComboBox child over the
// pane, max(width, 60) wide, made the first time it is needed and kept until the pane goes
// or, when the pane is narrower than 60, until the list closes up. A confirmed choice in the
// list selects the item (a greyed item changes nothing). Main thread.
class CPopupPane : public CPane, public KeyboardPressable {
public:
    // A bare pane taking clicks; initPopupPane completes it.
    CPopupPane();
    // Deletes the drop-down list.
    ~CPopupPane() override;

    void initPopupPane(std::int16_t menuId, bool checksChoice, bool multipleChoice, CView* enclosure,
                       CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, std::int32_t left,
                       std::int32_t top, SizingMode hSizing, SizingMode vSizing, bool marksWhileOpen);

    CPopupPane* IsA(ClassId id) override;
    // A stop of the keyboard walk: Space opens the popup as a click does.
    void PressFromKeyboard() override;

    // True when the drop-down list is (now) used instead of the menu; with focus it takes the
    // keyboard focus and drops its list down, otherwise it is filled from the menu.
    virtual bool ShowCombo(bool focus);
    // Destroys the list when the pane is narrower than 60.
    virtual void DropComboWhenNarrow();
    virtual void ItemChosen(std::int32_t item);
    virtual CPopupMenu* GetPopupMenu() const { return m_menu.get(); }
    // Replaces (deletes) the menu.
    virtual void SetPopupMenu(std::unique_ptr<CPopupMenu> menu);
    virtual void MakePopupMenu(std::int16_t menuId, bool checksChoice, bool multipleChoice,
                               bool marksWhileOpen);
    // A frame point in screen coordinates.
    virtual void GetPopupPoint(std::int32_t& h, std::int32_t& v);
    // The command the menu opens on: 0, the current item.
    virtual std::int32_t GetPopupCommand() { return 0; }

    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;
    // Repaints the drop-down list over the pane when it is in use.
    void Draw(const Rect& area) override;
    // Redraw when the state changes.
    void Activate() override;
    void Deactivate() override;

    QComboBox* comboBox() const { return m_comboBox.data(); }

    static ClassId classId();

protected:
    // Opens the list or the menu at the frame point (h, v) in the current font.
    void openPopupFromPane(std::int32_t h, std::int32_t v);
    // The list's items become the menu's texts, its selection the current item.
    void fillComboFromMenu();
    // A confirmed choice of the list at the 0-based position.
    void comboChoiceConfirmed(int position);

private:
    QPointer<QComboBox> m_comboBox;
    std::unique_ptr<CPopupMenu> m_menu;
};

// A popup pane drawn as a plain pane with the current text on light grey over a grey
// pattern, in its own font (number 1, size 12 at first). Keys are ignored.
class CStdPopupPane : public CPopupPane {
public:
    CStdPopupPane();
    ~CStdPopupPane() override;

    // initPopupPane with fixed sizing, then the arrow and text positions.
    void initStdPopupPane(std::int16_t menuId, CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                          std::int32_t height, std::int32_t left, std::int32_t top, bool checksChoice,
                          bool multipleChoice, bool marksWhileOpen);

    CStdPopupPane* IsA(ClassId id) override;

    // Lays the pane out again, redrawing before and after when active.
    virtual void Relayout();
    virtual void CalcArrowPos();
    virtual void CalcTextPos();
    // Called with true before the menu opens and false after; empty here.
    virtual void AroundOpening(bool before);
    virtual void SetFont(std::int16_t number, std::int16_t size);

    // While the pane is the command target (a dialog that lets it be one): Space opens the
    // menu as a click does, Down and Up choose the next and the previous item (with notice);
    // every other key goes up the chain. It is no target otherwise and takes no keys.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // Redraws for the focus mark (CBroadcastPop draws it while the pane is the command target).
    bool BecomeTarget(bool become) override;
    // The pane's preparation, then its font.
    void Prepare() override;
    void Draw(const Rect& area) override;
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    void ItemChosen(std::int32_t item) override;

    Point textPosition() const { return m_textPosition; }
    Point arrowPosition() const { return m_arrowPosition; }

    static ClassId classId();

protected:
    std::int16_t m_fontNumber = 1;
    std::int16_t m_fontSize = 12;
    std::int16_t m_textOffset = 2;
    Point m_textPosition;
    Point m_arrowPosition;
};

// The popup of the program's dialogs: a bevelled frame with curved corners and an arrow box,
// the text greyed while inactive, submenus allowed (the menu is then a CPopupMenuHier), and
// optionally a companion field: with one the pane draws nothing and its drawing environments
// join the companion's.
class CBroadcastPop : public CStdPopupPane {
public:
    CBroadcastPop(std::int16_t menuId, CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                  std::int32_t height, std::int32_t left, std::int32_t top, bool checksChoice,
                  bool multipleChoice, bool marksWhileOpen);
    ~CBroadcastPop() override;

    CBroadcastPop* IsA(ClassId id) override;

    // Replaces the menu by a CPopupMenuHier with the same flags.
    virtual void MakeHierarchical();
    virtual void DrawItemText();
    virtual std::int16_t GetMenuId() const { return m_menuId; }
    // The current item's text up to its first tab.
    virtual void GetItemText(std::string& text) const;
    virtual void GetItemTextString(std::string& text) const;
    // The bevel, text position and arrow box (in place of CalcTextPos).
    virtual void BuildLook();

    void SetCompanionField(CPane* field) { m_companionField = field; }
    CPane* GetCompanionField() const { return m_companionField; }
    bool isHierarchical() const { return m_isHierarchical; }
    CPane* arrowBox() const { return m_arrowBox; }

    void Activate() override;
    void Deactivate() override;
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    void AddEnvirons(std::unique_ptr<CEnvirons> environment) override;
    // The bevel, arrow and text; while the pane is the command target, the focus mark too.
    void Draw(const Rect& area) override;
    void CalcTextPos() override { BuildLook(); }
    void SetFont(std::int16_t number, std::int16_t size) override;

    static ClassId classId();

private:
    bool m_isHierarchical = false;
    std::int16_t m_menuId;
    CPane* m_companionField = nullptr;
    CPane* m_arrowBox = nullptr;
};

} // namespace pelrano
