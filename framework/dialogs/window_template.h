#pragma once

#include <cstdint>

#include "framework/dialogs/c_dialog.h"

namespace pelrano {

class C3DButton;
class CBureaucrat;
class C3DCheckBox;
class CDLOGExtraDir;
class CDialogTextFix;
class CDirector;
class CPane;
class CPanorama;

// A window template: a small object, made on the caller's stack, that builds a dialog window
// and its panes for a dialog director, and keeps pointers to the panes it made (the window
// owns them) so the caller can set texts and read values while the window lives.
class TemplateInterface {
public:
    TemplateInterface() = default;
    TemplateInterface(const TemplateInterface&) = delete;
    TemplateInterface& operator=(const TemplateInterface&) = delete;
    virtual ~TemplateInterface() = default;

    // Builds the panes in the content pane; the buttons send their commands to the director.
    virtual void CreateContents(CPanorama& contentPane, CDirector& director) = 0;
    // Makes the window (owned by the director), then CreateContents; returns the window.
    virtual CWindow* CreateDocumentWindow(CDLOGExtraDir& director) = 0;
};

class WindowTemplateInterface : public TemplateInterface {};

// The pane's place in its enclosure (its frame is in its own coordinates).
Rect placeIn(const CPane& pane);
// The window's content pane prepared, with the dialog font (3 at 14 points) current for the
// panes made next.
CPanorama& prepareContent(CDLOGExtra& window);
// A template's push button: 80 x 28 at (left, top) of the content, sending `command` to
// `nextHandler`, titled with the translation of `titleKey` (untitled when null).
C3DButton* makeButton(CPanorama& content, CBureaucrat& nextHandler, std::int32_t left, std::int32_t top,
                      std::int32_t command, const char* titleKey);
// A field made static text: not editable, taking no clicks, never the target, no border.
CDialogTextFix* makeStaticText(CPanorama& content, std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height);

// The one-button alert: a 350 x 320 pop-up dialog (kind 2) in font 3 at 14 pixels, with the
// message as static text at (5, 5) and OK (80 x 28) at right - 90, bottom - 40.
class AlertTemplate : public WindowTemplateInterface {
public:
    void CreateContents(CPanorama& contentPane, CDirector& director) override;
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;

    C3DButton* okButton = nullptr;
    CDialogTextFix* messageField = nullptr;
};

// The alert plus Cancel (at left + 10, level with OK) and, when wantsCheckBox is set before the
// build, a check box at (10, OK's top) with OK moved 37 lower.
class ConfirmTemplate : public AlertTemplate {
public:
    void CreateContents(CPanorama& contentPane, CDirector& director) override;

    C3DButton* cancelButton = nullptr;
    C3DCheckBox* checkBox = nullptr;
    bool wantsCheckBox = false;

protected:
    // The check box and Cancel, after the alert's panes.
    void addConfirmPanes(CPanorama& contentPane, CDirector& director);
};

// The confirmation plus a third button (command 102, no title) 85 left of OK.
class Confirm2Template : public ConfirmTemplate {
public:
    void CreateContents(CPanorama& contentPane, CDirector& director) override;

    C3DButton* otherButton = nullptr;
};

class Ask2Dialog;

// Option bits of Ask2Template.
inline constexpr std::uint32_t kAskNewPasswordTwice = 0x1;
inline constexpr std::uint32_t kAskFirstHidden = 0x2;
inline constexpr std::uint32_t kAskSecondHidden = 0x4;

// The dialog asking for two values (a name and password, or a new password twice): 350 x 145,
// two prompts, two required fields of at most 32766 characters (password fields when asked),
// Cancel and OK.
class Ask2Template : public WindowTemplateInterface {
public:
    explicit Ask2Template(std::uint32_t options = 0) : options(options) {}

    void CreateContents(CPanorama& contentPane, CDirector& director) override;
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;
    virtual Ask2Dialog* NewDialog(const Rect& rect, CDLOGExtraDir& director);

    Ask2Dialog* dialog = nullptr;
    std::uint32_t options;
};

// The two-value dialog: with checkTwice, OK also needs a non-empty first value equal to the
// second ("EMPTY_PASSWORD", "PASSWORD_MISMATCH" alerts otherwise, the dialog staying open).
class Ask2Dialog : public CDLOGExtra {
public:
    Ask2Dialog(const Rect* rect, CDirector* director);

    Ask2Dialog* IsA(ClassId id) override;
    bool Validate() override;

    bool checkTwice = false;
    C3DButton* cancelButton = nullptr;
    C3DButton* okButton = nullptr;
    CDialogTextFix* firstPrompt = nullptr;
    CDialogTextFix* secondPrompt = nullptr;
    CDialogTextFix* firstValue = nullptr;
    CDialogTextFix* secondValue = nullptr;

    static ClassId classId();
};

} // namespace pelrano
