#include "settings/secret_text.h"

#include <cstring>

namespace pelrano {

namespace {

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

SecretBytes::SecretBytes(const UString& text)
{
    const std::u16string& wide = text.text();
    // Reserved once, so growing never leaves an unwiped copy behind.
    m_bytes.reserve(wide.size() * 3 + 1);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUtf8(m_bytes, c);
    }
}

SecretBytes::~SecretBytes()
{
    wipeBytes(m_bytes);
}

void wipeText(UString& text)
{
    for (std::int64_t i = 0; i < text.length(); ++i)
        text.setCharAt(i, u'\0');
    text.clear();
}

void wipeBytes(std::string& bytes)
{
    if (!bytes.empty())
        ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace pelrano
