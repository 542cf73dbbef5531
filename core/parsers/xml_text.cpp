#include "core/parsers/xml_text.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"
#include "core/text/byte_text.h"
#include "core/text/text_view.h"
#include "core/text/utf16_find.h"

namespace pelrano {

namespace {

using View = std::u16string_view;

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char16_t kReplacementChar = 0xFFFD;

// The value of a hex digit, -1 for any other character.
int hexValue(char16_t c)
{
    return c < 0x80 && isHexDigit(static_cast<unsigned char>(c))
               ? hexDigitValue(static_cast<unsigned char>(c))
               : -1;
}

void appendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

void appendReference(std::u16string& out, char32_t cp)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(cp));
    out += u"&#";
    for (const char* p = digits; p != result.ptr; ++p)
        out += static_cast<char16_t>(*p);
    out += u';';
}

bool equalsIgnoreAsciiCase(View text, View lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

// The escape table: & < > " ' and how each is written; null for every other character.
const char16_t* escapeFor(char16_t c)
{
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#39;";
    default:
        return nullptr;
    }
}

// Length of the named entity at text[0] ("&" included) and its character, or 0.
std::size_t matchNamedEntity(View text, char16_t& decoded)
{
    static constexpr struct {
        View name;
        char16_t character;
    } kEntities[] = {{u"&quot;", u'"'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}};
    for (const auto& entity : kEntities) {
        if (equalsIgnoreAsciiCase(text.substr(0, entity.name.size()), entity.name)) {
            decoded = entity.character;
            return entity.name.size();
        }
    }
    return 0;
}

// Length of the numeric reference at text[0] and its code point, or 0 when it is not a complete,
// valid reference.
std::size_t matchNumericReference(View text, char32_t& decoded)
{
    if (!text.starts_with(u"&#"))
        return 0;
    const bool hex = text.size() > 2 && text[2] == u'x';
    const int base = hex ? 16 : 10;
    std::size_t i = hex ? 3 : 2;
    const std::size_t firstDigit = i;
    char32_t value = 0;
    bool tooLarge = false;
    for (; i < text.size(); ++i) {
        const int digit =
            hex ? hexValue(text[i]) : (text[i] >= u'0' && text[i] <= u'9' ? text[i] - u'0' : -1);
        if (digit < 0)
            break;
        value = value * base + static_cast<char32_t>(digit);
        if (value > kMaxCodePoint) {
            tooLarge = true;
            value = kMaxCodePoint + 1;
        }
    }
    if (i == firstDigit || i >= text.size() || text[i] != u';' || tooLarge || value == 0)
        return 0;
    decoded = value;
    return i + 1;
}

std::u16string decodeReferences(View in, bool named, bool numeric)
{
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] == u'&') {
            const View rest = in.substr(i);
            char16_t character = 0;
            char32_t codePoint = 0;
            if (std::size_t n = named ? matchNamedEntity(rest, character) : 0; n > 0) {
                out += character;
                i += n;
                continue;
            }
            if (std::size_t n = numeric ? matchNumericReference(rest, codePoint) : 0; n > 0) {
                appendCodePoint(out, codePoint);
                i += n;
                continue;
            }
        }
        out += in[i++];
    }
    return out;
}

// Keeps in's code-page tag on the decoded text.
UString& assignDecoded(UString& out, const UString& in, const std::u16string& decoded)
{
    const int codePage = in.getCodePage();
    assignView(out, decoded);
    if (!decoded.empty() && out.getCodePage() != 65001)
        out.setCodePage(codePage);
    return out;
}

void appendCText(DataSource& out, const char* text)
{
    out.appendCString(text);
}

void writeBytesElement(DataSource& out, const char* tag, const char* bytes, std::size_t count)
{
    writeXMLStartTag(out, tag);
    out.appendBytes(bytes, static_cast<std::int64_t>(count));
    writeXMLEndTag(out, tag);
}

} // namespace

UString& xmlEscape(const UString& in, UString& out)
{
    const bool asReferences = in.getCodePage() == 65001;
    const View text = textView(in);
    std::u16string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (const char16_t* entity = escapeFor(c)) {
            escaped += entity;
            continue;
        }
        if (!asReferences || c <= 0xFF) {
            escaped += c;
        } else if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendReference(escaped, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            appendReference(escaped, kReplacementChar);
        } else {
            appendReference(escaped, c);
        }
    }
    assignView(out, escaped);
    out.setCodePage(in.getCodePage());
    return out;
}

UString& xmlEscape(const char* in, UString& out)
{
    const UString text(in);
    return xmlEscape(text, out);
}

UString& xmlUnescape(const UString& in, UString& out)
{
    return assignDecoded(out, in, decodeReferences(textView(in), true, false));
}

void decodeNumericCharRefs(UString& text)
{
    const UString original(text);
    assignDecoded(text, original, decodeReferences(textView(original), false, true));
}

UString& xmlDecodeText(const UString& in, UString& out)
{
    return assignDecoded(out, in, decodeReferences(textView(in), true, true));
}

// A string made of the units would carry the tag its units give (65001 above U+00FF, else 0),
// and the decoded text keeps every unit that is not part of a reference, so the result's tag is
// again the one its own units give: no string in between is needed.
UString& xmlDecodeText(const char16_t* text, std::size_t count, UString& out)
{
    if (const char16_t* zero = findUnit(text, count, 0))
        count = static_cast<std::size_t>(zero - text);
    const View units(text, count);
    if (findUnit(text, count, u'&') == nullptr)
        return assignView(out, units);
    return assignView(out, decodeReferences(units, true, true));
}

void percentDecode(UString& out, const UString& in, int codePage)
{
    try {
        const std::string bytes = bytesOf(in);
        if (bytes.find('%') == std::string::npos && codePage == 0) {
            out = in;
            return;
        }
        const std::string decoded = percentUnescape(std::string_view(bytes));
        try {
            out.assignBytes(decoded.data(), static_cast<int>(decoded.size()), codePage);
        } catch (const CException&) {
            out.assignBytes(decoded.data(), static_cast<int>(decoded.size()), 0);
        }
    } catch (const CException&) {
        out = in;
    }
}

void percentDecodeInPlace(UString& text, int codePage)
{
    const UString original(text);
    percentDecode(text, original, codePage);
}

namespace {

// parseHex4 on UTF-16 units or on bytes taken one character each.
template <class Unit> int parseHex4In(const Unit*& p, const Unit* end)
{
    if (end - p < 4)
        return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hexValue(p[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    p += 4;
    return value;
}

// The units of the \u escape at p (after its "\u"), p moved past it: 1 or 2 (a surrogate pair),
// 0 for U+0000; -1 (p unmoved) for a missing digit or a lone or unpaired surrogate.
template <class Unit> int readUnicodeEscape(const Unit*& p, const Unit* end, char16_t (&units)[2])
{
    const Unit* q = p;
    const int unit = parseHex4In(q, end);
    if (unit < 0 || isLowSurrogate(static_cast<char32_t>(unit)))
        return -1;
    units[0] = static_cast<char16_t>(unit);
    int count = 1;
    if (isHighSurrogate(static_cast<char32_t>(unit))) {
        if (end - q < 2 || q[0] != u'\\' || q[1] != u'u')
            return -1;
        q += 2;
        const int low = parseHex4In(q, end);
        if (low < 0 || !isLowSurrogate(static_cast<char32_t>(low)))
            return -1;
        units[1] = static_cast<char16_t>(low);
        count = 2;
    }
    p = q;
    return unit == 0 ? 0 : count;
}

template <class Unit> bool parseUnicodeEscapeIn(const Unit*& p, const Unit* end, std::u16string& out)
{
    char16_t units[2];
    const int count = readUnicodeEscape(p, end, units);
    if (count > 0)
        out.append(units, static_cast<std::size_t>(count));
    return count >= 0;
}

// Where unescapeJSON puts what it decodes: appended to UTF-16 units.
class WideUnescaped {
public:
    explicit WideUnescaped(std::u16string& out) : m_out(out) {}

    void reserve(std::size_t more) { m_out.reserve(m_out.size() + more); }
    template <class Unit> void run(const Unit* from, const Unit* to)
    {
        if constexpr (sizeof(Unit) > 1) {
            for (const Unit* p = from; p < to; ++p)
                m_aboveLatin1 = m_aboveLatin1 || *p > 0xFF;
            m_out.append(from, static_cast<std::size_t>(to - from));
        } else {
            // Widened in place: append would build a string of the bytes first.
            const std::size_t at = m_out.size();
            m_out.resize(at + static_cast<std::size_t>(to - from));
            std::copy(from, to, m_out.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    bool unit(char16_t c)
    {
        m_out += c;
        m_aboveLatin1 = m_aboveLatin1 || c > 0xFF;
        return true;
    }
    bool aboveLatin1() const { return m_aboveLatin1; }

private:
    std::u16string& m_out;
    bool m_aboveLatin1 = false;
};

// Into bytes, one per character, while no character is above U+00FF (unit refuses one).
class Latin1Unescaped {
public:
    explicit Latin1Unescaped(unsigned char* out) : m_out(out) {}

    void reserve(std::size_t /*more*/) {}
    void run(const unsigned char* from, const unsigned char* to)
    {
        std::memcpy(m_out + m_count, from, static_cast<std::size_t>(to - from));
        m_count += static_cast<std::size_t>(to - from);
    }
    bool unit(char16_t c)
    {
        if (c > 0xFF)
            return false;
        m_out[m_count++] = static_cast<unsigned char>(c);
        return true;
    }
    std::size_t count() const { return m_count; }

private:
    unsigned char* m_out;
    std::size_t m_count = 0;
};

// appendJSONUnescaped on [p, end) into out: UTF-16 units, or bytes taken one character each.
// The runs between escapes are copied whole. False when out refused a character.
template <class Unit, class Out> bool unescapeJSON(Out& out, const Unit* p, const Unit* const end)
{
    out.reserve(static_cast<std::size_t>(end - p));
    while (p < end) {
        const Unit* run = p;
        while (p < end && *p >= 0x20 && *p != '\\')
            ++p;
        out.run(run, p);
        if (p == end || *p != '\\')
            break; // the end, or a control character
        if (++p == end)
            break;
        const char16_t escape = *p++;
        char16_t single = 0;
        switch (escape) {
        case u'"':
        case u'/':
        case u'\\':
            single = escape;
            break;
        case u'b':
            single = 0x08;
            break;
        case u'f':
            single = 0x0C;
            break;
        case u'n':
            single = 0x0A;
            break;
        case u'r':
            single = 0x0D;
            break;
        case u't':
            single = 0x09;
            break;
        case u'u':
            break;
        default:
            p = end; // unknown escape: the output ends before it
            continue;
        }
        if (escape != u'u') {
            if (!out.unit(single))
                return false;
            continue;
        }
        char16_t units[2];
        const int count = readUnicodeEscape(p, end, units);
        if (count < 0)
            break;
        for (int i = 0; i < count; ++i) {
            if (!out.unit(units[i]))
                return false;
        }
    }
    return true;
}

template <class Unit> bool unescapeJSONWide(std::u16string& decoded, const Unit* p, const Unit* const end)
{
    WideUnescaped out(decoded);
    unescapeJSON(out, p, end);
    return out.aboveLatin1();
}

} // namespace

int parseHex4(const char16_t*& p, const char16_t* end)
{
    return parseHex4In(p, end);
}

bool parseUnicodeEscape(const char16_t*& p, const char16_t* end, std::u16string& out)
{
    return parseUnicodeEscapeIn(p, end, out);
}

UString& jsonUnescape(UString& out, const UString& in)
{
    const View text = textView(in);
    if (text.find(u'\\') == View::npos) {
        out = in;
        return out;
    }
    return jsonUnescape(out, text);
}

UString& jsonUnescape(UString& out, std::u16string_view text)
{
    // Decoded into one buffer, which out then takes over. It holds no 0 unit: a control
    // character ends the text and \u0000 adds nothing.
    std::u16string decoded;
    const bool aboveLatin1 = appendJSONUnescaped(decoded, text);
    const bool empty = decoded.empty();
    out.adoptBuffer(std::move(decoded));
    out.setCodePage(empty || aboveLatin1 ? 65001 : 0);
    return out;
}

bool appendJSONUnescaped(std::u16string& out, std::u16string_view text)
{
    return unescapeJSONWide(out, text.data(), text.data() + text.size());
}

bool appendJSONUnescaped(std::u16string& out, const unsigned char* bytes, std::size_t count)
{
    return unescapeJSONWide(out, bytes, bytes + count);
}

std::ptrdiff_t unescapeJSONToLatin1(const unsigned char* bytes, std::size_t count, unsigned char* out)
{
    Latin1Unescaped into(out);
    if (!unescapeJSON(into, bytes, bytes + count))
        return -1;
    return static_cast<std::ptrdiff_t>(into.count());
}

void writeXMLStartTag(DataSource& out, const char* tag)
{
    appendCText(out, "<");
    appendCText(out, tag);
    appendCText(out, ">");
}

void writeXMLEndTag(DataSource& out, const char* tag)
{
    appendCText(out, "</");
    appendCText(out, tag);
    appendCText(out, ">");
}

void writeXMLElement(DataSource& out, const char* tag, const UString& text, int codePage)
{
    UString escaped;
    xmlEscape(text, escaped);
    const char* bytes = escaped.toMultiByte(codePage);
    // The UTF-16 forms hold zero bytes: their length is two bytes per character.
    const bool wide = codePage == 1200 || codePage == 1201 ||
                      (codePage == -1 && (escaped.getCodePage() == 1200 || escaped.getCodePage() == 1201));
    const std::size_t count =
        wide ? 2 * static_cast<std::size_t>(escaped.length()) : std::char_traits<char>::length(bytes);
    writeBytesElement(out, tag, bytes, count);
}

void writeXMLElement(DataSource& out, const char* tag, const char* text)
{
    UString escaped;
    xmlEscape(text, escaped);
    const std::string bytes = bytesOf(escaped);
    writeBytesElement(out, tag, bytes.data(), bytes.size());
}

void writeXMLIntElement(DataSource& out, const char* tag, std::int32_t value)
{
    writeXMLInt64Element(out, tag, value);
}

void writeXMLInt64Element(DataSource& out, const char* tag, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    writeBytesElement(out, tag, digits, static_cast<std::size_t>(result.ptr - digits));
}

void writeXMLBoolElement(DataSource& out, const char* tag, int value)
{
    writeXMLElement(out, tag, value != 0 ? "true" : "false");
}

} // namespace pelrano
