/*
 * Offers comparison, search, field splitting, number conversion and MD5 as free functions over
 * UString. Most work directly on the UTF-16 units; number parsing and hashing first convert a copy
 * to bytes in the string's own code page. Functions that fill an output string clear or overwrite
 * it and mostly carry over the code page tag of the source. Empty prefixes, suffixes and search
 * parts never match.
 */
#include "core/text_ops.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/app_exception.h"
#include "core/locale_compare.h"
#include "core/ustring.h"

namespace pelrano::textops {

namespace {

// Both pointers must have n readable units; the callers check the lengths before.
bool sameFolded(const char16_t* a, const char16_t* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

// Widens each byte to the character of the same value, without a code page conversion; null gives
// an empty text.
std::u16string widenBytes(const char* text)
{
    std::u16string out;
    if (text != nullptr) {
        for (; *text != '\0'; ++text)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

} // namespace

bool equals(const UString& a, const UString& b)
{
    return a.text() == b.text();
}

bool equalsIgnoreCase(const UString& a, const UString& b)
{
    return a.text().size() == b.text().size() && sameFolded(a.wideChars(), b.wideChars(), a.text().size());
}

bool startsWith(const UString& s, const UString& prefix)
{
    const std::u16string& t = s.text();
    const std::u16string& p = prefix.text();
    return !p.empty() && p.size() <= t.size() && t.compare(0, p.size(), p) == 0;
}

bool startsWith(const UString& s, const char* prefix)
{
    const std::u16string p = widenBytes(prefix);
    const std::u16string& t = s.text();
    return !t.empty() && !p.empty() && p.size() <= t.size() && t.compare(0, p.size(), p) == 0;
}

bool endsWith(const UString& s, const UString& suffix)
{
    const std::u16string& t = s.text();
    const std::u16string& x = suffix.text();
    // The size comparison guards the subtraction, which would wrap for a suffix longer than the
    // text.
    return !x.empty() && x.size() <= t.size() && t.compare(t.size() - x.size(), x.size(), x) == 0;
}

bool contains(const UString& s, const UString& part)
{
    // std::u16string::find reports an empty part at position 0, so emptiness has to be excluded
    // separately.
    return !part.isEmpty() && s.text().find(part.text()) != std::u16string::npos;
}

bool contains(const UString& s, const char* part)
{
    const std::u16string p = widenBytes(part);
    return !p.empty() && s.text().find(p) != std::u16string::npos;
}

bool containsIgnoreCase(const UString& s, const UString& part)
{
    const std::u16string& t = s.text();
    const std::u16string& p = part.text();
    if (p.empty() || p.size() > t.size())
        return false;
    for (std::size_t i = 0; i + p.size() <= t.size(); ++i) {
        if (sameFolded(t.data() + i, p.data(), p.size()))
            return true;
    }
    return false;
}

void toLowerCase(UString& s)
{
    std::u16string lower = s.text();
    for (char16_t& unit : lower)
        unit = foldCase(unit);
    // Adopting a buffer may change the tag, so it is read before and written back after.
    const std::int32_t tag = s.getCodePage();
    s.adoptBuffer(std::move(lower));
    s.setCodePage(tag);
}

// Fields are counted from 0. For "a,b,c" and n = 1 the first round finds the comma at 1 and sets
// start to 2; the second finds the one at 3 and copies the range 2 to 3, "b". An empty field
// inside the text counts and gives true with an empty out. Out must not be s, as it is cleared
// first.
bool getField(const UString& s, UString& out, char16_t separator, std::int32_t n)
{
    out.clear();
    const std::u16string& t = s.text();
    if (t.empty() || n < 0)
        return false;
    std::size_t start = 0;
    for (std::int32_t k = 0;; ++k) {
        const std::size_t found = t.find(separator, start);
        if (k == n) {
            const std::size_t end = found == std::u16string::npos ? t.size() : found;
            substring(s, out, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
            return true;
        }
        // A separator at the very end opens no further field: "a," has field 0 only, and n = 1
        // returns false.
        if (found == std::u16string::npos || found + 1 >= t.size())
            return false;
        start = found + 1;
    }
}

// Copies the units from `from` up to but not including `to`, where -1 stands for the end. A range
// that is not valid gives an empty out instead of an error.
UString& substring(const UString& s, UString& out, std::int64_t from, std::int64_t to)
{
    const std::int64_t length = s.length();
    if (to == -1)
        to = length;
    // These cases leave out without the tag of s, whereas a reversed range or a start at or beyond
    // the end, handled below, still passes it on.
    if (from < 0 || to > length || from == to) {
        out.clear();
        return out;
    }
    if (from > to || from >= length) {
        out.clear();
        out.setCodePage(s.getCodePage());
        return out;
    }
    out.assignWide(s.wideChars() + from, to - from);
    // Set after the assignment, so the tag of s is the one that remains.
    out.setCodePage(s.getCodePage());
    return out;
}

std::int64_t indexOfChar(const UString& s, char16_t c, std::int64_t from)
{
    if (from < 0 || from >= s.length())
        return -1;
    const std::size_t found = s.text().find(c, static_cast<std::size_t>(from));
    return found == std::u16string::npos ? -1 : static_cast<std::int64_t>(found);
}

// Applies the same quote and escape rules as UString::findUnquoted, so a change to either has to
// be made in both to keep them alike.
std::int64_t findUnquoted(const UString& s, char16_t c, bool quoteAware, bool escapeAware, std::int64_t from,
                          std::int64_t to)
{
    const std::int64_t length = s.length();
    if (to == -1 || to > length)
        to = length;
    if (length == 0 || from < 0 || from >= length || c == 0)
        return -1;
    const std::u16string& t = s.text();
    bool escaped = false;
    bool inQuotes = false;
    for (std::int64_t i = from; i < to; ++i) {
        const char16_t unit = t[static_cast<std::size_t>(i)];
        if (escapeAware && unit == u'\\') {
            if (escaped) {
                if (c == u'\\')
                    return i;
                escaped = false;
            } else {
                escaped = true;
            }
            continue;
        }
        if (escaped) {
            escaped = false;
            continue;
        }
        if (quoteAware) {
            if (!inQuotes && unit == c)
                return i;
            if (unit == u'"')
                inQuotes = !inQuotes;
        } else if (unit == c) {
            return i;
        }
    }
    return -1;
}

bool toBool(const UString& s)
{
    // Accepts "true" in any case or exactly "1". Nothing is trimmed, so surrounding spaces give
    // false.
    return equalsIgnoreCase(s, UString("true")) || s.text() == u"1";
}

double toDouble(const UString& s)
{
    // The bytes are read from this copy, which therefore has to live until parsing is done.
    UString copy(s);
    std::int64_t size = 0;
    const char* bytes = copy.toMultiByteSafe(kCodePageOwn, &size);
    const char* end = bytes + size;
    // std::from_chars skips neither blanks nor a plus sign, so both are handled by hand. The range
    // from tab to CR covers the other ASCII white space.
    while (bytes < end && (*bytes == ' ' || (*bytes >= '\t' && *bytes <= '\r')))
        ++bytes;
    bool negative = false;
    if (bytes < end && (*bytes == '+' || *bytes == '-')) {
        negative = *bytes == '-';
        ++bytes;
    }
    double value = 0.0;
    // A second sign is refused, since from_chars would accept the minus in "+-5"; the result is
    // then 0. Text behind the number is ignored: "12.5abc" gives 12.5.
    if (bytes < end && *bytes != '+' && *bytes != '-') {
        if (std::from_chars(bytes, end, value).ec != std::errc())
            value = 0.0;
    }
    return negative ? -value : value;
}

UString& appendDouble(UString& s, double value, std::int32_t decimals)
{
    // A negative count asks for that many decimals but drops a fraction made only of zeros: with
    // -2, 3.0 gives "3" and 3.5 gives "3.50".
    const bool dropZeroFraction = decimals < 0;
    decimals = std::min(decimals < 0 ? -decimals : decimals, 60);
    // The longest fixed form of a double has a sign, 309 digits, a point and at most 60 decimals,
    // 371 characters in all, and so fits.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::size_t length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
    // At most 49 characters are appended. The cut comes before the test for zeros, which therefore
    // sees the shortened text.
    length = std::min<std::size_t>(length, 49);
    std::string text(buffer, length);
    if (dropZeroFraction && decimals > 0) {
        const std::string zeros = "." + std::string(static_cast<std::size_t>(decimals), '0');
        if (text.size() >= zeros.size() && text.compare(text.size() - zeros.size(), zeros.size(), zeros) == 0)
            text.resize(text.size() - zeros.size());
    }
    s.appendText(text.c_str(), 0);
    return s;
}

std::string md5HexOfBytes(const char* bytes, std::size_t length)
{
    // Sized for the largest digest OpenSSL can produce; MD5 fills 16 bytes, which become 32
    // lower-case hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes, length, digest, &digestLength, EVP_md5(), nullptr) != 1)
        throwAppException(AppException(kErrUnexpected, "MD5 digest failed"));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // The high half of the byte comes first, so 0x3A is written as "3a".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

std::string md5Hex(const UString& s)
{
    UString copy(s);
    std::int64_t size = 0;
    const char* bytes = copy.toMultiByteSafe(kCodePageOwn, &size);
    // The limit is the largest signed 32-bit value and applies to the converted bytes, not to the
    // UTF-16 units.
    if (size > 2147483647)
        throwAppException(AppException(kErrRange, "Too large for 32bit function"));
    return md5HexOfBytes(bytes, static_cast<std::size_t>(size));
}

std::int32_t md5DigitSum(const UString& s)
{
    std::int32_t sum = 0;
    // Letters add their character distance from '0', so a counts 49 and f counts 54; the digits
    // "3a" add 3 + 49 = 52. With 32 digits the sum is at most 1728.
    for (const char digit : md5Hex(s))
        sum += digit - '0';
    return sum;
}

} // namespace pelrano::textops
