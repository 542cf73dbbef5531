#pragma once

#include <cstdint>

#include "core/text/ustring.h"
#include "framework/loop/notification_code.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/view_dump.h"

namespace pelrano {

// A field was typed in: sent to the dependents with the field's view id (the data pointer
// holds the id as an integer value).
inline constexpr NotificationCode kDialogFieldTyped = notificationCode("DIA0");

// Message numbers of the field checks (core message table).
inline constexpr std::int32_t kMsgRequiredField = 22;
inline constexpr std::int32_t kMsgTooManyCharacters = 23;
inline constexpr std::int32_t kMsgNumbersOnly = 24;
inline constexpr std::int32_t kMsgNumberRange = 25;

// The largest field length (the largest signed 32-bit value).
inline constexpr std::int32_t kNoLengthLimit = 2147483647;

// The program-wide parameter texts ^0, ^1 and ^2 (length-prefixed, 256-byte buffers) that the
// field messages substitute. ^0 is never filled. Main thread.
unsigned char* dialogParamText(int n);

// An entry field of a window or dialog: an edit text with a field border (a closed frame two
// pixels outside the frame), a required flag, a maximum length in UTF-16 units (tested at
// validation only) and an optional check when the user leaves it. The pane's draw flag is its
// enabled flag: a disabled field takes no clicks, is never the target and is not drawn.
//
// Keys: Tab and Return go to the next handler (the dialog); every other key is edited and,
// when it typed, the dependents get kDialogFieldTyped. Messages are shown with the program's
// message box (message_box.h; a log line in service mode), then the keyboard focus returns
// to the control. Nothing is raised for an invalid entry. Main thread.
class CDialogText : public CEditText {
public:
    CDialogText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                std::int16_t lineWidth, bool hScroll, bool vScroll, bool required, std::int32_t maxLength,
                bool validateOnLeaving, bool singleLine);
    // Leaves without checking.
    ~CDialogText() override;

    CDialogText* IsA(ClassId id) override;

    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // Resigning while the window is visible, the field active and validate-on-leaving set
    // runs Validate first; a failure refuses (false). The Edit menu (3) is enabled while a
    // field of a visible top-level window is the target; the border (or the enclosure's) shows
    // its colour only while the field is not the target.
    bool BecomeTarget(bool become) override;
    // The view's rule, and the field lies at least partly in view or its enclosure can
    // scroll it into view.
    bool CanBeTarget() const override;
    // Adds a field border when there is none, then SetEnabled.
    void SetDrawFlag(bool draw) override;
    // Draws only while the draw flag is set. On paper the control's text is drawn in the frame.
    void Draw(const Rect& area) override;

    // The dump shows what the control shows (a password field's asterisks, never its secret).
    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return 0; }
    // "required" and "max=<n>" when they differ from a new field's.
    std::string DumpMarks() const override;

    virtual void SetConstraints(bool required, std::int32_t maxLength);
    // Enabled, and bordered (a field) or not (the look of static text).
    virtual void ShowAsField(bool asField);
    // The whole text.
    virtual void GetTextString(UString& out);
    // True when valid; otherwise the message was shown.
    virtual bool Validate();
    // Selects all, shows the core message with ^0-^2 substituted, returns the focus.
    virtual void ShowValidationError(std::int32_t messageNumber);
    virtual void AddFieldBorder();
    // Locked: no clicks, never the target (a dialog moves on to the next field).
    virtual void SetLocked(bool locked);
    virtual void SetEnabled(bool enabled);
    virtual void SetBordered(bool bordered);

    bool IsRequired() const { return m_required; }
    std::int32_t GetMaxLength() const { return m_maxLength; }
    bool ValidatesOnLeaving() const { return m_validateOnLeaving; }
    void SetValidateOnLeaving(bool validate) { m_validateOnLeaving = validate; }

    static ClassId classId();

protected:
    // The keyboard focus back to the control.
    void focusControl();

    bool m_required;

private:
    std::int32_t m_maxLength;
    bool m_validateOnLeaving;
};

// The ordinary field of the window builders and dialogs: not required, no length limit,
// checked on leaving; drawn whatever the draw flag.
class CDialogTextFix : public CDialogText {
public:
    CDialogTextFix(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                   std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing, bool hScroll,
                   bool vScroll, bool singleLine);

    CDialogTextFix* IsA(ClassId id) override;
    void Draw(const Rect& area) override;

    virtual void SetTextUString(const UString& text);
    // The text in one of five program-wide buffers used in turn: the result stays valid until
    // five more calls (the sixth call reuses the first buffer).
    virtual const UString& GetTextUString();

    static ClassId classId();

private:
    std::uint8_t m_flags = 0;
};

} // namespace pelrano
