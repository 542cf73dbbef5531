// UString: numbers, digests, character classes and network addresses.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/byte_text.h"
#include "core/text/c_numbers.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

bool isAsciiAlphanumeric(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// Both ends belong to the range, unlike the half-open ranges used for text positions.
struct Range {
    std::uint32_t from;
    std::uint32_t to;
};

// The first part takes the highest byte, so numeric order is address order and a block of
// addresses can be tested with two comparisons.
constexpr std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Every byte a number may take: white space, sign, digits, point, exponent, hexadecimal digits
// and the letters and marks of inf, infinity and nan(...).
bool mayBeInNumber(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == ' ' || (c >= '\t' && c <= '\r') || c == '+' || c == '-' ||
           c == '.' || c == '(' || c == ')' || c == '_';
}

// UString::numberPrefix of a text of these units (bytes: U+0000 to U+00FF) and tag.
template <class Unit, std::size_t kRoom>
bool numberPrefixOf(const Unit* units, std::size_t count, std::int32_t codePage, char (&out)[kRoom])
{
    // Tag 0 writes each unit's low byte, UTF-8 each unit below U+0080 as itself and any other as
    // bytes from 0x80 up, which no number takes: the prefix up to the first unit that ends a
    // number is the same in both forms. Other tags go through the 8-bit form.
    if (codePage != kCodePageBytes && codePage != kCodePageUTF8)
        return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto unit = static_cast<char16_t>(units[i]);
        // With the byte tag just the low byte counts, as in the encoded form: U+0131 becomes 0x31
        // and is read as the digit 1. With the UTF-8 tag the same unit ends the prefix.
        const char16_t c = codePage == kCodePageBytes ? static_cast<char16_t>(unit & 0xFF) : unit;
        if (!mayBeInNumber(c))
            break;
        // One place is kept for the terminator. A prefix cut to fit could have a different value,
        // so a long one is refused and the caller reads the whole string instead.
        if (n + 1 == kRoom)
            return false;
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
    return true;
}

// The string of the units with the tag, as UString::longOf and doubleOf take them.
UString textOfUnits(const unsigned char* units, std::size_t count, std::int32_t codePage)
{
    UString text;
    text.assignLatin1(units, static_cast<std::int64_t>(count));
    // The tag has to be in place before the number is read, because numberBytes encodes with it.
    text.setCodePage(codePage);
    return text;
}

UString textOfUnits(const char16_t* units, std::size_t count, std::int32_t codePage)
{
    UString text;
    text.assignWide(units, static_cast<std::int64_t>(count));
    text.setCodePage(codePage);
    return text;
}

// UString::longOf and doubleOf: from the prefix where it fits, else from the string.
template <class Unit, std::size_t kRoom>
std::int32_t longOfUnits(const Unit* units, std::size_t count, std::int32_t codePage, char (&prefix)[kRoom])
{
    // The common case works in the caller's stack buffer; a UString is built only when the prefix
    // is too long or the tag is neither bytes nor UTF-8.
    if (numberPrefixOf(units, count, codePage, prefix))
        return decimalPrefixValue(prefix);
    return textOfUnits(units, count, codePage).toLong();
}

template <class Unit, std::size_t kRoom>
double doubleOfUnits(const Unit* units, std::size_t count, std::int32_t codePage, char (&prefix)[kRoom])
{
    if (numberPrefixOf(units, count, codePage, prefix))
        return readCNumber(prefix);
    return textOfUnits(units, count, codePage).toDouble();
}

} // namespace

bool UString::numberPrefix(char (&out)[kNumberPrefixRoom]) const
{
    return numberPrefixOf(m_text.data(), m_text.size(), m_codePage, out);
}

std::int32_t UString::longOf(const unsigned char* units, std::size_t count, std::int32_t codePage)
{
    char prefix[kNumberPrefixRoom];
    return longOfUnits(units, count, codePage, prefix);
}

std::int32_t UString::longOf(const char16_t* units, std::size_t count, std::int32_t codePage)
{
    char prefix[kNumberPrefixRoom];
    return longOfUnits(units, count, codePage, prefix);
}

double UString::doubleOf(const unsigned char* units, std::size_t count, std::int32_t codePage)
{
    char prefix[kNumberPrefixRoom];
    return doubleOfUnits(units, count, codePage, prefix);
}

double UString::doubleOf(const char16_t* units, std::size_t count, std::int32_t codePage)
{
    char prefix[kNumberPrefixRoom];
    return doubleOfUnits(units, count, codePage, prefix);
}

std::string UString::numberBytes() const
{
    // As toMultiByteSafe(kCodePageOwn) makes the form, without keeping it.
    try {
        return encoded(m_codePage);
    } catch (const CException&) {
    }
    return encoded(kCodePageBytes);
}

std::int32_t UString::toLong() const
{
    char prefix[kNumberPrefixRoom];
    return numberPrefix(prefix) ? decimalPrefixValue(prefix) : decimalPrefixValue(numberBytes().c_str());
}

double UString::toDouble() const
{
    char prefix[kNumberPrefixRoom];
    // The temporary from numberBytes lives until the end of this full expression, which covers the
    // call. Keeping the pointer in a variable for a later statement would leave it dangling.
    return readCNumber(numberPrefix(prefix) ? prefix : numberBytes().c_str());
}

// Accepts "true" in any case and exactly "1"; every other text, such as "yes", "2" or " 1", is
// false.
bool UString::toBool() const
{
    return equalsIgnoreCase("true") || *this == "1";
}

UString& UString::appendDouble(double value, std::int32_t decimals)
{
    // A negative count asks for that many decimals but drops a fraction made up of zeros: with -2,
    // 3.0 ends as "3" while 3.5 stays "3.50".
    const bool dropZeroFraction = decimals < 0;
    // Digits past the exact binary value are zeros, so a larger count changes nothing that
    // the 49 characters kept could show.
    const int count =
        std::min(decimals < 0 ? -static_cast<std::int64_t>(decimals) : decimals, std::int64_t{1100});
    std::string buffer = writeCNumber(value, static_cast<int>(count));
    if (buffer.size() > 49)
        buffer.resize(49);
    appendText(buffer.c_str(), 0);
    if (dropZeroFraction) {
        const std::string zeroFraction = "." + std::string(static_cast<std::size_t>(count), '0');
        // The extra one is the decimal point.
        if (endsWith(zeroFraction.c_str()))
            removeLastChars(count + 1);
    }
    return *this;
}

bool UString::hasNonAscii() const
{
    return std::any_of(m_text.begin(), m_text.end(), [](char16_t c) { return c > 0x7F; });
}

bool UString::hasNonLatin1() const
{
    return std::any_of(m_text.begin(), m_text.end(), [](char16_t c) { return c > 0xFF; });
}

bool UString::isAllDigits() const
{
    // all_of is true for an empty range, so the empty string has to be refused separately;
    // isAlphanumeric does the same.
    return !isEmpty() && std::all_of(m_text.begin(), m_text.end(), isAsciiDigit);
}

bool UString::isAlphanumeric() const
{
    return !isEmpty() && std::all_of(m_text.begin(), m_text.end(), isAsciiAlphanumeric);
}

char16_t UString::firstLetter() const
{
    const auto at = std::find_if(m_text.begin(), m_text.end(), isAsciiLetter);
    return at == m_text.end() ? 0 : *at;
}

// Looks at the text after the last blank: "Room 12" passes, as does "12" alone. "Room 12 " fails,
// because its last field is empty.
bool UString::endsWithNumber() const
{
    if (isEmpty())
        return false;
    UString last;
    return getLastField(last, u' ').isAllDigits();
}

// Keeps the ASCII digits in their order and drops the rest, signs and points included: "a1-b2"
// becomes "12".
UString& UString::keepDigits()
{
    beginEdit();
    m_text.erase(std::remove_if(m_text.begin(), m_text.end(), [](char16_t c) { return !isAsciiDigit(c); }),
                 m_text.end());
    return *this;
}

// Takes the first character of each run of ASCII letters and digits, so "New York 2nd" gives
// "NY2". Case is kept, and out may be this string because the result is built apart.
UString& UString::initials(UString& out) const
{
    std::u16string result;
    bool inRun = false;
    for (const char16_t c : m_text) {
        const bool part = isAsciiAlphanumeric(c);
        if (part && !inRun)
            result.push_back(c);
        inRun = part;
    }
    out.clear();
    out.appendWide(result.c_str(), static_cast<std::int64_t>(result.size()), 0);
    return out;
}

bool UString::isIPv4Address() const
{
    UString field;
    std::int64_t i = 0;
    // Asks for a fifth field on purpose: "1.2.3.4.5" leaves i at 5 and "1.2.3" at 3, and neither
    // equals 4.
    for (; i < 5 && getField(field, u'.', i); ++i) {
        // isAllDigits comes first and also refuses empty fields and signs, so toInt sees plain
        // digits.
        if (!field.isAllDigits() || field.toInt() > 255)
            return false;
    }
    return i == 4;
}

bool UString::isIPv6Address() const
{
    UString field;
    std::int64_t fields = 0;
    int empty = 0;
    for (; fields < 9 && getField(field, u':', fields); ++fields) {
        if (field.isEmpty()) {
            // A leading "::" makes two empty fields, as in "::1", and one in the middle makes a
            // single one; a third is refused.
            if (++empty > 2)
                return false;
        } else if (!field.isAlphanumeric()) {
            return false;
        }
    }
    if (fields > 8)
        return false;
    // Fewer than eight groups are accepted only with an empty field, which stands for the groups
    // left out.
    return fields == 8 || empty > 0;
}

std::uint32_t UString::ipv4Value() const
{
    UString field;
    std::uint32_t value = 0;
    for (std::int64_t i = 0; i < 4; ++i) {
        if (!getField(field, u'.', i))
            return 0;
        value = value * 256 + static_cast<std::uint32_t>(field.toInt());
    }
    return value;
}

bool UString::isReservedAddress() const
{
    if (indexOfChar(u'.', 0, -1) >= 0) {
        static constexpr Range kReserved[] = {
            {ipv4(0, 0, 0, 0), ipv4(0, 255, 255, 255)},
            {ipv4(10, 0, 0, 0), ipv4(10, 255, 255, 255)},
            {ipv4(100, 64, 0, 0), ipv4(100, 127, 255, 255)},
            {ipv4(127, 0, 0, 0), ipv4(127, 255, 255, 255)},
            {ipv4(169, 254, 0, 0), ipv4(169, 254, 255, 255)},
            {ipv4(172, 16, 0, 0), ipv4(172, 31, 255, 255)},
            {ipv4(192, 0, 0, 0), ipv4(192, 0, 0, 255)},
            {ipv4(192, 0, 2, 0), ipv4(192, 0, 2, 255)},
            {ipv4(192, 88, 99, 0), ipv4(192, 88, 99, 255)},
            {ipv4(192, 168, 0, 0), ipv4(192, 168, 255, 255)},
            {ipv4(198, 18, 0, 0), ipv4(198, 19, 255, 255)},
            {ipv4(198, 51, 100, 0), ipv4(198, 51, 100, 255)},
            {ipv4(203, 0, 113, 0), ipv4(203, 0, 113, 255)},
            {ipv4(224, 0, 0, 0), ipv4(239, 255, 255, 255)},
            {ipv4(240, 0, 0, 0), ipv4(255, 255, 255, 255)},
        };
        // A dotted text with fewer than four fields has the value 0, which lies in the first
        // range, so it counts as reserved.
        const std::uint32_t v = ipv4Value();
        return std::any_of(std::begin(kReserved), std::end(kReserved),
                           [v](const Range& r) { return v >= r.from && v <= r.to; });
    }
    if (*this == "::1")
        return true;
    // Only the first group is examined from here on. An address that starts with "::" has an empty
    // first group and is not reserved, apart from "::1" above.
    UString first;
    if (!getField(first, u':', 0) || first.isEmpty() || !first.isAlphanumeric())
        return false;
    const auto v = static_cast<std::uint32_t>(hexToInt(first.text8()));
    // The last test covers first groups from fc00 to fdff, so "fd12::1" is reserved.
    return v == 0xFE80 || v == 0x0100 || (v >= 0xFC00 && v < 0xFE00);
}

} // namespace pelrano
