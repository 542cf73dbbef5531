#pragma once

#include <memory>

namespace pelrano {

// The window class library's small owner of one NUL-terminated 8-bit text; it hands the text
// to table cells as a length-prefixed string. Never without a text: a new CString holds "".
class CString {
public:
    CString();
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    virtual ~CString() = default;

    // Replaces the text by a copy of `text` (null counts as empty); nothing when both the old
    // and the new text are empty. When the copy cannot be made the old text stays.
    void SetText(const char* text);
    // SetText, then this string.
    CString& Assign(const char* text);
    // The text as a length-prefixed string cut to 255 characters (`out` holds 256 bytes).
    virtual void GetPString(unsigned char* out) const;
    // The text, owned by this object; valid until the next SetText.
    virtual const char* GetText() const { return m_text.get(); }

private:
    std::unique_ptr<char[]> m_text;
};

} // namespace pelrano
