#include <string>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/mime/encoded_words.h"
#include "core/mime/mime_charset.h"
#include "core/parsers/attribute_value.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

bool isParameterBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// Unfolds a raw mail value: each line break goes, and with it one blank that opens a continuation
// line before an encoded word (the blank between two folded words is no text of the value). From
// the first line that holds "?Q?" on, a line that ends with "=" but not "?=" loses that "=": a
// "Q" word broken by a soft line break is joined again.
std::u16string unfoldedMailValue(const std::u16string& raw)
{
    std::u16string out;
    out.reserve(raw.size());
    bool qMode = false;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = start;
        while (end < raw.size() && raw[end] != u'\r' && raw[end] != u'\n')
            ++end;
        std::size_t from = start;
        if (start > 0 && end - from >= 3 && isParameterBlank(raw[from]) && raw[from + 1] == u'=' &&
            raw[from + 2] == u'?')
            ++from;
        std::u16string piece = raw.substr(from, end - from);
        qMode = qMode || piece.find(u"?Q?") != std::u16string::npos;
        if (qMode && end < raw.size() && !piece.empty() && piece.back() == u'=' &&
            (piece.size() < 2 || piece[piece.size() - 2] != u'?'))
            piece.pop_back();
        out += piece;
        if (end >= raw.size())
            break;
        start = end + 1;
        if (raw[end] == u'\r' && start < raw.size() && raw[start] == u'\n')
            ++start;
    }
    return out;
}

// The RFC 2231 form after "name*": [charset "'" language "'"] percent-encoded bytes, ending at a
// blank, a ";", a line end or the end.
UString extendedParameterValue(const UString& text, std::int64_t from, std::int32_t codePage)
{
    const std::u16string& all = text.text();
    std::size_t at = static_cast<std::size_t>(from);
    while (at < all.size() && isParameterBlank(all[at]))
        ++at;
    if (at < all.size() && all[at] == u'=')
        ++at;
    while (at < all.size() && isParameterBlank(all[at]))
        ++at;
    bool quoted = at < all.size() && all[at] == u'"';
    if (quoted)
        ++at;
    std::size_t end = at;
    while (end < all.size() && all[end] != u'\r' && all[end] != u'\n' &&
           (quoted ? all[end] != u'"' : (!isParameterBlank(all[end]) && all[end] != u';')))
        ++end;
    std::u16string value = all.substr(at, end - at);
    std::u16string charset;
    const std::size_t firstQuote = value.find(u'\'');
    if (firstQuote != std::u16string::npos) {
        charset = value.substr(0, firstQuote);
        const std::size_t secondQuote = value.find(u'\'', firstQuote + 1);
        value.erase(0, (secondQuote == std::u16string::npos ? firstQuote : secondQuote) + 1);
    }
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c == u'%' && i + 2 < value.size() && value[i + 1] < 0x80 && value[i + 2] < 0x80 &&
            isHexDigit(static_cast<unsigned char>(value[i + 1])) &&
            isHexDigit(static_cast<unsigned char>(value[i + 2]))) {
            bytes += static_cast<char>(hexDigitValue(static_cast<unsigned char>(value[i + 1])) * 16 +
                                       hexDigitValue(static_cast<unsigned char>(value[i + 2])));
            i += 2;
        } else if (c > 0xFF) {
            UString one;
            one.assignWide(&c, 1);
            bytes += utf8Of(one);
        } else {
            bytes += static_cast<char>(c);
        }
    }
    UString charsetName;
    charsetName.assignWide(charset.data(), static_cast<std::int64_t>(charset.size()));
    const std::int32_t page = charset.empty() ? codePage : codePageForCharset(charsetName);
    UString out;
    try {
        out.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), page);
    } catch (const CException&) {
        out.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), kCodePageBytes);
    }
    return out;
}

} // namespace

CMIMEField CMIMEField::fromLine(const char* bytes, std::int64_t length)
{
    const std::string line(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return CMIMEField(UString(), textFromBytes(line));
    std::size_t valueStart = colon + 1;
    if (valueStart < line.size() && line[valueStart] == ' ')
        ++valueStart;
    return CMIMEField(textFromBytes(line.substr(0, colon)), textFromBytes(line.substr(valueStart)));
}

bool CMIMEField::hasName(const char* name) const
{
    return name != nullptr && m_name.equalsIgnoreCase(name);
}

UString& CMIMEField::decodeValue(UString& out, bool* decoded) const
{
    bool found = false;
    try {
        const std::u16string& raw = m_value.text();
        UString text;
        if (raw.find_first_of(u"\r\n") == std::u16string::npos) {
            text = m_value;
        } else {
            const std::u16string unfolded = unfoldedMailValue(raw);
            text.assignWide(unfolded.data(), static_cast<std::int64_t>(unfolded.size()));
        }
        decodeHeaderText(out, text, true, &found);
        if (removeInvisibleCharacters(out))
            found = true;
    } catch (const CException&) {
        out = m_value;
    }
    if (decoded != nullptr)
        *decoded = found;
    return out;
}

UString& CMIMEField::getParameter(UString& out, const char* name, bool decoded, std::int32_t codePage) const
{
    out.clear();
    UString text;
    if (decoded) {
        decodeValue(text);
    } else {
        text = m_value;
        text.replaceAll("\r\n", "", false);
    }
    const std::int64_t nameLength = static_cast<std::int64_t>(std::char_traits<char>::length(name));
    std::int64_t from = 0;
    while (nameLength > 0) {
        const std::int64_t at = text.indexOfIgnoreCase(name, from, text.length());
        if (at < 0)
            return out;
        const std::int64_t p = at + nameLength;
        if (p + 1 >= text.length())
            return out;
        // A parameter name stands at the start or after a separator: "name" is not the end of
        // "filename".
        const char16_t before = at == 0 ? u';' : text.charAt(at - 1);
        if (before != u';' && before != u' ' && before != u'\t' && before != u'\r' && before != u'\n') {
            from = at + 1;
            continue;
        }
        const char16_t c = text.charAt(p);
        const char16_t d = text.charAt(p + 1);
        if (c == u'*' && (d == u' ' || d == u'=')) {
            out = extendedParameterValue(text, p + 1, codePage);
            if (out.lastChar() == u';')
                out.removeLastChar();
            return out;
        }
        if (c == u' ' || c == u'=' || c == u'\t') {
            readAttributeValue(out, text, p, true);
            return out;
        }
        from = p;
    }
    return out;
}

UString& CMIMEField::getContinuedParameter(UString& out, const char* name) const
{
    out.clear();
    for (int n = 0; n < 10; ++n) {
        const std::string segmentName = std::string(name) + "*" + std::to_string(n);
        UString segment;
        getParameter(segment, segmentName.c_str(), true, n == 0 ? kCodePageBytes : out.getCodePage());
        if (segment.isEmpty())
            break;
        out.append(segment);
    }
    return out;
}

void CMIMEField::writeLine(DataBuffer& out, bool spaceAfterColon) const
{
    const std::string name = utf8Of(m_name);
    out.appendBytes(name.data(), static_cast<std::int64_t>(name.size()));
    out.appendBytes(spaceAfterColon ? ": " : ":", spaceAfterColon ? 2 : 1);
    encodeHeaderText(out, m_value);
}

} // namespace pelrano
