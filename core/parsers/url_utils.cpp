#include "core/parsers/url_utils.h"

#include <algorithm>
#include <string>

#include "core/lists/key_value_list.h"
#include "core/text/byte_text.h"
#include "core/text/text_view.h"

namespace pelrano {

namespace {

using View = std::u16string_view;
constexpr auto npos = View::npos;

// Index of the first occurrence of `what` when it lies above index 0, else npos: the rule by which
// a separator at the very start of a URL part does not count.
std::size_t findAbove0(View text, View what)
{
    const std::size_t i = text.find(what);
    return i != npos && i > 0 ? i : npos;
}

bool startsWithIgnoreAsciiCase(View text, View prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Leading decimal digits as a port; anything not a plain port number gives 0.
int parsePort(View text)
{
    int port = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        port = port * 10 + (text[i] - u'0');
        if (port > 65535)
            return 0;
    }
    return i == 0 ? 0 : port;
}

// The value of a hex digit; a character that is none counts as 0.
int hexDigitByte(char16_t c)
{
    return c < 0x80 ? hexDigitValue(static_cast<unsigned char>(c)) : 0;
}

bool isAsciiLetterOrDigit(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Judges the candidate "@" at index a; on success sets start and end of the address.
bool acceptAddress(View text, std::size_t a, bool allowLong, int& start, int& end)
{
    std::size_t ls = a;
    while (ls > 0 && isEmailLocalChar(text[ls - 1]))
        --ls;
    std::size_t de = a + 1;
    while (de < text.size() && isEmailDomainChar(text[de]))
        ++de;
    const View domain = text.substr(a + 1, de - a - 1);
    const View local = text.substr(ls, a - ls);
    const bool domainValid = domain.find(u'.') != npos && domain.front() != u'.' && domain.front() != u'-' &&
                             domain.back() != u'.' && domain.back() != u'-';
    const bool localValid = !local.empty() && local.front() != u'.' && local.back() != u'.';
    if (!domainValid || !localValid)
        return false;
    if ((a - ls > static_cast<std::size_t>(kMaxEmailLocalLength) && !allowLong) ||
        de - ls > static_cast<std::size_t>(kMaxEmailLength))
        return false;
    start = static_cast<int>(ls);
    end = static_cast<int>(de);
    return true;
}

} // namespace

void parseURL(const UString& url, UString& host, int& port, UString& path, UString& query, UString& folder,
              bool& https)
{
    const View text = textView(url);
    https = startsWithIgnoreAsciiCase(text, u"https:");
    port = https ? 443 : 80;

    View rest = text;
    if (const std::size_t scheme = findAbove0(text, u"://"); scheme != npos) {
        rest = text.substr(scheme + 3);
        while (!rest.empty() && rest.front() == u'/')
            rest.remove_prefix(1);
    } else if (text.starts_with(u"mailto:")) {
        rest = text.substr(7);
    }

    View pathView = u"/";
    if (const std::size_t slash = findAbove0(rest, u"/"); slash != npos)
        pathView = rest.substr(slash);
    else if (const std::size_t mark = findAbove0(rest, u"?"); mark != npos)
        pathView = rest.substr(mark);
    assignView(path, pathView);

    const std::size_t queryStart = pathView.find(u'?');
    assignView(query, queryStart == npos ? View() : pathView.substr(queryStart + 1));

    View folderView = pathView.substr(0, queryStart);
    if (folderView == u"/") {
        folderView = {};
    } else if (!folderView.ends_with(u'/')) {
        const std::size_t last = folderView.rfind(u'/');
        folderView = last == npos || last == 0 ? View() : folderView.substr(0, last + 1);
    }
    assignView(folder, folderView);

    View hostView = rest;
    if (const std::size_t mark = findAbove0(hostView, u"?"); mark != npos)
        hostView = hostView.substr(0, mark);
    if (const std::size_t slash = findAbove0(hostView, u"/"); slash != npos)
        hostView = hostView.substr(0, slash);
    // The last "@" ends the user part: a password may hold "@" too.
    if (const std::size_t at = hostView.rfind(u'@'); at != npos && at > 0)
        hostView = hostView.substr(at + 1);
    if (hostView.starts_with(u'[')) {
        // An IPv6 literal holds colons itself; the port follows the closing bracket.
        const std::size_t close = hostView.find(u']');
        if (close != npos) {
            const View after = hostView.substr(close + 1);
            if (after.starts_with(u':'))
                port = parsePort(after.substr(1));
            hostView = hostView.substr(1, close - 1);
        }
    } else if (const std::size_t colon = findAbove0(hostView, u":"); colon != npos) {
        port = parsePort(hostView.substr(colon + 1));
        hostView = hostView.substr(0, colon);
    }
    assignView(host, hostView);
}

void parseQueryString(KeyValueList& list, const UString& query)
{
    View rest = textView(query);
    if (rest.empty())
        return;
    while (true) {
        const std::size_t amp = rest.find(u'&');
        const View field = rest.substr(0, amp);
        const std::size_t eq = field.find(u'=');
        const View key = field.substr(0, eq);
        if (!key.empty()) {
            View raw;
            if (eq != npos) {
                raw = field.substr(eq + 1);
                raw = raw.substr(0, raw.find(u'='));
            }
            UString keyText, rawText, value;
            assignView(keyText, key);
            assignView(rawText, raw);
            list.put(keyText, urlDecode(value, rawText));
        }
        if (amp == npos)
            break;
        rest.remove_prefix(amp + 1);
    }
}

UString& urlEncode(UString& out, const UString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string bytes = bytesOf(text);
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            encoded += "%20";
        } else if (isAsciiLetterOrDigit(c) || c == '.' || c == '_') {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    out.clear();
    out.assign(encoded.c_str(), 0);
    return out;
}

bool isURLUnreserved(unsigned char c)
{
    return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string percentEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isURLUnreserved(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

UString& urlDecode(UString& out, const UString& text)
{
    const View in = textView(text);
    std::string bytes;
    bytes.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c == u'+') {
            bytes += ' ';
        } else if (c == u'%' && i + 2 < in.size()) {
            bytes += static_cast<char>(hexDigitByte(in[i + 1]) * 16 + hexDigitByte(in[i + 2]));
            i += 2;
        } else if (c < 0x100) {
            bytes += static_cast<char>(c);
        } else {
            // A character beyond one byte came in as text, not as an escape: keep it as UTF-8.
            UString one;
            one.assignWide(&in[i], 1);
            bytes += one.toMultiByteSafe(65001);
        }
    }
    out.clear();
    out.assignBytes(bytes.data(), static_cast<int>(bytes.size()), 65001);
    return out;
}

UString& escapeURLSpacesAndBrackets(UString& out, const UString& text)
{
    std::u16string escaped;
    for (const char16_t c : textView(text)) {
        if (c == u' ')
            escaped += u"%20";
        else if (c == u'[')
            escaped += u"%5B";
        else if (c == u']')
            escaped += u"%5D";
        else
            escaped += c;
    }
    return assignView(out, escaped);
}

bool isValidHostName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '.')
        return false;
    const char* p = name;
    for (; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!isAsciiLetterOrDigit(c) && c != '-' && c != '_' && c != '.')
            return false;
    }
    return p[-1] != '.';
}

bool findEmailAddress(int& start, int& end, const UString& text, int* position, bool allowLongLocalPart)
{
    start = -1;
    end = -1;
    const View t = textView(text);
    int ownPosition = 0;
    int& pos = position != nullptr ? *position : ownPosition;
    if (pos < 0)
        pos = 0;
    bool inSingle = false, inDouble = false, inAngle = false;
    std::size_t candidate = npos;
    std::size_t itemStart = static_cast<std::size_t>(pos);
    for (std::size_t i = itemStart; i < t.size(); ++i) {
        const char16_t c = t[i];
        const bool quoted = inSingle || inDouble;
        if (c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (!quoted) {
            if (c == u'<')
                inAngle = true;
            else if (c == u'>')
                inAngle = false;
            else if (c == u'@' && (candidate == npos || inAngle))
                candidate = i;
        }
        const bool itemEnds = i + 1 == t.size() || (c == u',' && !quoted);
        if (!itemEnds)
            continue;
        const std::size_t itemEnd = i; // inclusive
        std::size_t from = std::max(static_cast<std::size_t>(pos), itemStart);
        std::size_t a = candidate;
        if (a == npos) {
            a = t.find(u'@', from);
            if (a > itemEnd)
                a = npos;
        }
        while (a != npos) {
            if (acceptAddress(t, a, allowLongLocalPart, start, end)) {
                pos = static_cast<int>(itemEnd + 1);
                return true;
            }
            pos = static_cast<int>(a + 1);
            a = t.find(u'@', a + 1);
            if (a > itemEnd)
                a = npos;
        }
        candidate = npos;
        itemStart = i + 1;
    }
    return false;
}

bool hasEmailAddress(const UString& text, bool allowLongLocalPart)
{
    int start = 0, end = 0, position = 0;
    return findEmailAddress(start, end, text, &position, allowLongLocalPart);
}

} // namespace pelrano
