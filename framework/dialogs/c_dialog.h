#pragma once

#include <cstdint>

#include "framework/windows/c_window.h"

namespace pelrano {

class C3DButton;
class CDirector;
class CPanorama;

// A dialog window (native class "StandardDlog" unless another is given), run by a dialog
// director (c_dialog_director.h). It knows its fields and buttons:
// - Fields are the subviews shown on screen that can be the command target, found depth first
//   in subview order. Tab moves to the next field and Shift+Tab to the previous one, each
//   wrapping around; a text field reached so has all its text selected.
// - Buttons are the C3DButton panes, found by the command they carry. Return presses the
//   default button and Escape the button with command 101 (Cancel), each only while it is
//   enabled; otherwise the key goes up the chain.
// - Validate asks every CDialogText to check itself before the dialog may close; a failing
//   field is selected and made the command target, and has shown its own message.
// Main thread.
class CDialog : public CWindow {
public:
    // The field walk of FindFirstField.
    struct FieldWalk {
        CBureaucrat* currentTarget = nullptr;
        bool seenCurrent = false;
        CView* firstField = nullptr;
        CView* lastField = nullptr;
        // The first field after the current target, the last field before it.
        CView* nextField = nullptr;
        CView* previousField = nullptr;
    };

    CDialog(const Rect* rect, bool showNow, std::int16_t kind, bool styleFlag, CDirector* director,
            const char* className = nullptr);
    ~CDialog() override;

    CDialog* IsA(ClassId id) override;
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // Passes the close request on only when Validate passes.
    void AskToClose() override;

    virtual void TabToField(bool forward);
    // Makes the field the command target, unless it is, and selects all its text; false when
    // the target being left refused.
    virtual bool FocusField(CView& field);
    virtual void FindFirstField(FieldWalk& walk);
    // The first button (depth first) carrying the command, or null.
    virtual C3DButton* FindButton(std::int32_t command);
    // While the window is not active only the button's enabled state is stored.
    virtual void EnableButton(std::int32_t command, bool enable);
    // 0 does nothing; a command no button carries leaves the default button unchanged.
    virtual void SetDefaultByCommand(std::int32_t command);
    virtual void SetDefaultButton(C3DButton* button);
    virtual bool Validate();
    // Made by CDLOGExtra; a bare dialog has none.
    virtual void AttachScrollPane(bool horizontal, bool vertical, bool other);

    C3DButton* GetDefaultButton() const { return m_defaultButton; }
    bool HasBothScrollBars() const { return m_hasBothScrollBars; }

    static ClassId classId();

protected:
    // Presses the button when it is there and enabled: true then.
    static bool pressButton(C3DButton* button);
    // The first visible button for which `matches` holds, when it is the only one; else null.
    C3DButton* soleButton(const std::function<bool(C3DButton&)>& matches);

    C3DButton* m_defaultButton = nullptr;
    CPanorama* m_contentPane = nullptr;
    bool m_hasBothScrollBars = false;
};

// The dialog of the program's templates: keyboard mnemonics (Ctrl plus the first, or else the
// second, letter of exactly one visible button's title presses it, in a top-level window), an
// optional scroll pane with a panorama as the content pane in which the templates build, and
// a validation that gives the command target back. The content pane covers the window's
// interior and follows its size.
class CDLOGExtra : public CDialog {
public:
    CDLOGExtra(const Rect* rect, CDirector* director, std::int16_t kind, bool styleFlag,
               const char* className = nullptr);
    CDLOGExtra(const Rect* rect, CDirector* director, bool horizontal, bool vertical, bool other);
    ~CDLOGExtra() override;

    CDLOGExtra* IsA(ClassId id) override;
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // Passes the close request on at once: the director's Close validates.
    void AskToClose() override;
    bool Validate() override;
    void RemoveSource(CCollaborator* provider) override;
    void AttachScrollPane(bool horizontal, bool vertical, bool other) override;

    virtual CPanorama* GetContentPane() const { return m_contentPane; }

    static ClassId classId();

private:
    CBureaucrat* m_savedTarget = nullptr;
};

} // namespace pelrano
