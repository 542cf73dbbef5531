/*
 * Copies a new text into a fresh block before giving up the old one, so GetText and GetPString
 * never meet a null m_text.
 */
#include "core/text/c_string.h"

#include <cstring>
#include <new>

#include "core/text/pascal_string.h"

namespace pelrano {

CString::CString() : m_text(new char[1]{0})
{
}

void CString::SetText(const char* text)
{
    if (text == nullptr)
        text = "";
    if (*text == 0 && m_text[0] == 0)
        return;
    const std::size_t n = std::strlen(text);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
    if (!copy)
        return;
    std::memcpy(copy.get(), text, n + 1);
    // The old block is freed only here, so `text` may point into it.
    m_text = std::move(copy);
}

CString& CString::Assign(const char* text)
{
    SetText(text);
    return *this;
}

void CString::GetPString(unsigned char* out) const
{
    copyCToPascal(out, m_text.get());
}

} // namespace pelrano
