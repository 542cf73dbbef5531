#include "core/system/log_text.h"

#include <cstdio>

#include "core/text/app_hooks.h"
#include "core/text/byte_text.h"

namespace pelrano {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Characters that change how the text around them is shown without showing themselves.
bool isLayoutControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendEscape(std::u16string& out, const char* format, char16_t c)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, format, static_cast<unsigned>(c));
    for (const char* p = hex; *p != '\0'; ++p)
        out += static_cast<char16_t>(*p);
}

} // namespace

UString escapeForLog(const UString& peerText)
{
    const std::u16string& in = peerText.text();
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c == u'\\') {
            out += u"\\\\";
        } else if (isControl(c)) {
            appendEscape(out, "\\x%02X", c);
        } else if (isHighSurrogate(c) && i + 1 < in.size() && isLowSurrogate(in[i + 1])) {
            out += c;
            out += in[++i];
        } else if (isLayoutControl(c) || isHighSurrogate(c) || isLowSurrogate(c)) {
            appendEscape(out, "\\u%04X", c);
        } else {
            out += c;
        }
    }
    UString text;
    text.adoptBuffer(std::move(out));
    text.setCodePage(kCodePageUTF8);
    return text;
}

void logPeerText(const char* prefix, const UString& peerText)
{
    UString line(prefix);
    line += escapeForLog(peerText);
    logCoreLine(line);
}

} // namespace pelrano
