#include "mail/smtp/smtp_address.h"

#include <string>

#include "core/parsers/url_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

void checkEnvelopeText(const UString& text, bool isRecipient)
{
    const std::u16string& chars = text.text();
    const bool hasControl = chars.find_first_of(std::u16string(u"\r\n\0", 3)) != std::u16string::npos;
    if (!hasControl && (!isRecipient || hasEmailAddress(text, false)))
        return;
    UString shown;
    for (const char16_t c : text.text()) {
        if (c == u'\r')
            shown += "\\r";
        else if (c == u'\n')
            shown += "\\n";
        else if (c == u'\0')
            shown += "\\0";
        else
            shown.appendChar(c, kCodePageUTF8);
    }
    UString message = AppLanguage::lookup("SMTP_INVALID_ADDRESS");
    message += ": ";
    message += shown;
    throwAppException(AppException(kErrUnexpected, message, "checkEnvelopeText"));
}

UString& envelopeArgument(UString& out, const UString& text)
{
    int start = -1;
    int end = -1;
    out = ":";
    if (findEmailAddress(start, end, text, nullptr, false)) {
        UString address;
        address.assignRange(text, start, end);
        out += "<";
        out += address;
        out += ">";
    } else if (text.isEmpty()) {
        out += "<>";
    } else {
        out += text;
    }
    return out;
}

} // namespace pelrano
