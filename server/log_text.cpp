#include "server/log_text.h"

#include <cstdio>

#include "core/app_hooks.h"

namespace pelrano {

UString escapeForLog(const UString& peerText)
{
    std::u16string out;
    for (char16_t c : peerText.text()) {
        if (c == u'\\') {
            out += u"\\\\";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c) & 0xFFFF);
            for (const char* p = hex; *p != '\0'; ++p)
                out += static_cast<char16_t>(*p);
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
