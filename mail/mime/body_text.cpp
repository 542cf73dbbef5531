/*
 * Turns the bytes of a received body into text by trying one code page after another until a
 * conversion does not raise: the caller's, the detected one, then the fixed fallbacks.
 */
#include "mail/mime/body_text.h"

#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/mime/mime_charset.h"
#include "core/parsers/html_charset.h"
#include "core/text/code_page.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

bool bodyTextFromData(UString& out, DataSource& body, const CMIMEHeader& header, std::int32_t codePage)
{
    std::vector<std::uint8_t> copy;
    const std::int64_t length = body.length();
    const char* bytes = reinterpret_cast<const char*>(sourceBytes(body, nullptr, copy));
    bool detect = codePage == kCodePageBytes;
    // With a code page given, the first round uses it and a failure switches the second round to
    // detection. With detection from the start, a failure leaves the loop at once, because a
    // second round would repeat the same conversion.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (detect) {
                UString charset;
                header.getCharset(charset);
                if (charset.isEmpty() && header.contentTypeContains("text/html") && body.length() > 0)
                    findHTMLMetaCharset(charset, body);
                codePage = codePageForCharset(charset);
                // A declared Latin-1 is taken at its word; only an undeclared (or ASCII) text is
                // tested for UTF-8.
                std::int32_t known = 0;
                if (codePage == kCodePageBytes && lookupCharset(known, charset) &&
                    !charset.containsIgnoreCase("ascii"))
                    codePage = kCodePageNoDetect;
            }
            out.assignBytes(bytes, length, codePage);
            return true;
        } catch (const CException&) {
            if (detect)
                break;
            detect = true;
        }
    }
    try {
        out.assignBytes(bytes, length, kCodePageBytes);
        return true;
    } catch (const CException&) {
    }
    // codePage holds the last one tried in the loop, so a UTF-8 conversion that has just failed is
    // not run again.
    if (codePage != kCodePageUTF8 && out.isEmpty()) {
        try {
            out.assignBytes(bytes, length, kCodePageUTF8);
            return true;
        } catch (const CException&) {
        }
    }
    return false;
}

} // namespace pelrano
