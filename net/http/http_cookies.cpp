#include "net/http/http_protocol.h"

#include <string>

#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

bool isTokenChar(char16_t c)
{
    return c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u';' && c != u',';
}

} // namespace

void HTTPProtocol::storeCookie(const UString& name, const UString& value)
{
    // Each store looks the name up in the jar: with the jar bounded, a reply full of names costs
    // time linear in its length instead of in the square of its count of names.
    if (m_cookies.count() >= kMaxCookies && m_cookies.find(name) == nullptr)
        return;
    m_cookies.put(name, value);
}

void HTTPProtocol::clearCookies()
{
    m_cookies.clear();
}

void HTTPProtocol::getCookie(UString& out, const char* name)
{
    out.clear();
    if (const KeyValue* entry = m_cookies.find(UString(name)))
        out = entry->value;
}

std::int32_t HTTPProtocol::hasCookieValues()
{
    for (std::int32_t i = 0; i < m_cookies.count(); ++i)
        if (!m_cookies.valueAt(i).isEmpty())
            return 1;
    return 0;
}

std::int32_t HTTPProtocol::hasNoCookieValues()
{
    return hasCookieValues() ? 0 : 1;
}

void HTTPProtocol::setCookies(const UString& text)
{
    UString item;
    for (std::int64_t i = 0; text.getField(item, u';', i); ++i) {
        item.trim();
        const std::int64_t eq = item.indexOfChar(u'=', 0, item.length());
        if (eq < 0)
            continue;
        UString name;
        UString value;
        item.substring(name, 0, eq);
        item.substring(value, eq + 1, item.length());
        storeCookie(name, value);
    }
}

void HTTPProtocol::storeResponseCookies(DataSource& reply)
{
    CMIMEHeader header;
    if (parseHTTPHeader(header, reply))
        storeHeaderCookies(header);
}

void HTTPProtocol::storeHeaderCookies(const CMIMEHeader& header)
{
    std::int32_t pairs = 0;
    for (std::int32_t f = 0; f < header.fieldCount(); ++f) {
        const CMIMEField* field = header.getField(f);
        if (!(field->getName() == "Set-Cookie"))
            continue;
        UString value;
        value = field->getValue();
        const std::int64_t length = value.length();
        std::int64_t pos = 0;
        while (pos < length) {
            const std::int64_t eq = value.indexOfChar(u'=', pos, length);
            if (eq < 0 || eq == length - 1)
                break;
            std::int64_t nameStart = eq;
            while (nameStart > pos && isTokenChar(value.charAt(nameStart - 1)))
                --nameStart;
            std::int64_t valueEnd = eq + 1;
            while (valueEnd < length && isTokenChar(value.charAt(valueEnd)))
                ++valueEnd;
            if (++pairs > kMaxCookies)
                return; // the rest of a reply that sets more names than a jar holds
            UString name;
            UString cookie;
            value.substring(name, nameStart, eq);
            value.substring(cookie, eq + 1, valueEnd);
            if (!name.equalsIgnoreCase("path") && !name.equalsIgnoreCase("expires") &&
                !name.equalsIgnoreCase("max-age") && !name.equalsIgnoreCase("domain"))
                storeCookie(name, cookie);
            pos = valueEnd + 1;
        }
    }
}

} // namespace pelrano
