#pragma once

#include <cstdint>

#include "framework/dialogs/c_dialog_text.h"

namespace pelrano {

// A field that keeps what is typed hidden: the typed UTF-16 units live in a handle of the
// field's own, and the control shows one "*" per unit (at most 255) with the caret after them.
// Backspace and Delete clear everything; a key typed over a selection first clears everything;
// pasting (Ctrl+V or the paste command) inserts nothing; cutting or clearing a selection clears
// everything. A key's whole Unicode text is kept (a character beyond 8 bits, a surrogate pair,
// input-method text, a key without a key code of its own); keys held with Control type nothing.
// The control itself only ever holds asterisks.
//
// The hidden units are overwritten with zeros whenever they are cleared, replaced or the
// field goes, and never written to the log. GetTextHandle, GetTextString and so
// GetTextUString and the checks see the real text. Main thread.
class CPasswordField : public CDialogTextFix {
public:
    static constexpr std::int32_t kMaxMask = 255;

    // Multi-line, without scroll bars. Raises the memory failure when no handle can be made.
    CPasswordField(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                   std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);
    // Wipes and frees the hidden text.
    ~CPasswordField() override;

    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // The paste command inserts nothing; cut and clear of a selection clear everything; other
    // commands as for any field.
    void ExecuteCommand(std::int32_t command) override;
    void SetText(const char16_t* characters, std::int32_t length) override;
    Handle GetTextHandle() override;
    void GetTextString(UString& out) override;

private:
    void ClearHidden();
    void UpdateMask();
    // Appends units to the hidden text (a new block; the old one is wiped before it is freed).
    void appendHidden(const char16_t* units, std::int32_t count);

    Handle m_hidden = nullptr;
};

} // namespace pelrano
