/*
 * Works on raw bytes and single characters: it classifies them, searches text, finds line ends,
 * recognises byte order marks and UTF-8, and converts decimal, hex and percent-escaped text. The
 * functions keep no state between calls. Where a limit is taken, -1 means up to the terminating
 * NUL, and a NUL ends the scan before a larger limit as well. The searches use the UTF-8 check to
 * step over whole characters, and that check passes long ASCII stretches in blocks before testing
 * sequences byte by byte.
 */
#include "core/text/byte_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelrano {

namespace {

// Plain char may be signed, in which case 0xE9 would compare as -23 and fail every range test from
// 0x80 up.
unsigned char byteAt(const char* p, std::int64_t i)
{
    return static_cast<unsigned char>(p[i]);
}

bool inRange(unsigned char b, unsigned char low, unsigned char high)
{
    return b >= low && b <= high;
}

// NUL, DEL and the other control characters are not plain, so a block holding a NUL is never
// skipped.
bool isPlainByte(unsigned char b)
{
    return b == '\t' || b == '\n' || b == '\r' || inRange(b, 0x20, 0x7E);
}

// The bytes at the start of [p, p + length) passed in whole 16-byte blocks of tab, LF, CR and
// printable ASCII (a multiple of 16).
std::int64_t plainBlockBytes(const char* p, std::int64_t length)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i belowSpace = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Only whole blocks inside the length are read; a tail of fewer than 16 bytes is left to the
    // caller.
    for (; i + 16 <= length; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compares: bytes from 0x80 up are negative, so neither printable nor white.
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(b, belowSpace), _mm_cmplt_epi8(b, del));
        const __m128i white =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, tab), _mm_cmpeq_epi8(b, lf)), _mm_cmpeq_epi8(b, cr));
        // The mask has one bit for each byte, so 0xFFFF means that all 16 passed. One other byte
        // ends the run before its block.
        if (_mm_movemask_epi8(_mm_or_si128(printable, white)) != 0xFFFF)
            break;
    }
#else
    for (; i + 16 <= length; i += 16) {
        bool plain = true;
        for (std::int64_t k = 0; k < 16 && plain; ++k)
            plain = isPlainByte(byteAt(p, i + k));
        if (!plain)
            break;
    }
#endif
    return i;
}

// Bytes left from index i: up to the limit, or (limit -1) up to the NUL, counting at most 4.
std::int64_t bytesLeft(const char* p, std::int64_t i, std::int64_t limit)
{
    if (limit >= 0)
        return limit - i;
    std::int64_t n = 0;
    // Stopping at the NUL keeps wellFormedLength from reading past the terminator; four is the
    // longest sequence it tests.
    while (n < 4 && p[i + n] != 0)
        ++n;
    return n;
}

bool isContinuation(unsigned char b)
{
    return inRange(b, 0x80, 0xBF);
}

// The length (2, 3 or 4) of the well-formed sequence that starts at p using exactly that
// many bytes, or 0. `available` bytes may be read.
int wellFormedLength(const char* p, std::int64_t available, int wanted)
{
    if (available < wanted)
        return 0;
    const unsigned char b0 = byteAt(p, 0);
    const unsigned char b1 = byteAt(p, 1);
    switch (wanted) {
    case 2:
        // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80,
        // which take one byte.
        return inRange(b0, 0xC2, 0xDF) && isContinuation(b1) ? 2 : 0;
    case 3: {
        const unsigned char b2 = byteAt(p, 2);
        // The second byte's range depends on the lead: after 0xE0 it starts at 0xA0, which rules
        // out overlong forms, and after 0xED it ends at 0x9F, which rules out surrogates. The euro
        // sign, E2 82 AC, takes the middle branch and gives 3.
        bool second = false;
        if (b0 == 0xE0)
            second = inRange(b1, 0xA0, 0xBF);
        else if (inRange(b0, 0xE1, 0xEC) || inRange(b0, 0xEE, 0xEF))
            second = isContinuation(b1);
        else if (b0 == 0xED)
            second = inRange(b1, 0x80, 0x9F);
        return second && isContinuation(b2) ? 3 : 0;
    }
    default: {
        const unsigned char b2 = byteAt(p, 2);
        const unsigned char b3 = byteAt(p, 3);
        // After 0xF0 the second byte starts at 0x90 to rule out overlong forms; after 0xF4 it ends
        // at 0x8F, because U+10FFFF is the highest code point.
        bool second = false;
        if (b0 == 0xF0)
            second = inRange(b1, 0x90, 0xBF);
        else if (inRange(b0, 0xF1, 0xF3))
            second = isContinuation(b1);
        else if (b0 == 0xF4)
            second = inRange(b1, 0x80, 0x8F);
        return second && isContinuation(b2) && isContinuation(b3) ? 4 : 0;
    }
    }
}

} // namespace

// 0xC2A0 is the two UTF-8 bytes of a no-break space held in one unit. U+00A0 itself does not count
// here, unlike in isWideSpace.
bool isSpaceChar(char16_t c)
{
    return c == u' ' || c == u'\r' || c == u'\t' || c == u'\n' || c == 0xC2A0;
}

bool isWideSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0;
}

bool isUTF8Space(const char* text, int* length)
{
    int n = 0;
    const unsigned char b = byteAt(text, 0);
    // The second byte is read only after 0xC2, so a NUL-terminated text is never read past its
    // end; an empty text gives false and length 0.
    if (b == ' ' || b == '\t' || b == '\r' || b == '\n')
        n = 1;
    else if (b == 0xC2 && byteAt(text, 1) == 0xA0)
        n = 2;
    if (length != nullptr)
        *length = n;
    return n != 0;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isEmailLocalChar(char16_t c)
{
    if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'.')
        return true;
    // Zero is excluded because strchr would match the list's terminator. The test against 0x80
    // must precede the cast: U+0121 cut to eight bits would pass as "!".
    return c != 0 && c < 0x80 && std::strchr("!#$%&'*+-/=?^_`{|}~", static_cast<char>(c)) != nullptr;
}

bool isEmailDomainChar(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.';
}

bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Counts from Monday as 0, unlike tm_wday, which starts at Sunday; any number outside 0 to 6 gives
// an empty string.
const char* dayName(int n)
{
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return n >= 0 && n < 7 ? kDays[n] : "";
}

// Counts from 0 like tm_mon, so 11 is "Dec" and 12 gives an empty string.
const char* monthName(int n)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return n >= 0 && n < 12 ? kMonths[n] : "";
}

// Independent of the C locale, and bytes from 0x80 up stay as they are, so lower-casing does not
// damage UTF-8 sequences.
char toLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void lowerCaseInPlace(char* text)
{
    for (; *text != 0; ++text)
        *text = toLowerAscii(*text);
}

namespace {

// The search of `offset` and `offsetIgnoreCase`: start positions use up one unit of the limit
// each, as does every multi-byte character stepped over.
int search(const char* text, const char* needle, int limit, bool skipMultiByte, bool ignoreCase)
{
    if (*needle == 0 || *text == 0 || limit == 0 || limit < -1)
        return -1;
    const auto needleLength = static_cast<std::int64_t>(std::strlen(needle));
    std::int64_t remaining = limit;
    // The decrement also runs after continue, so a three-byte character costs one unit of the
    // limit. With limit -1 the count goes negative but is not looked at.
    for (std::int64_t i = 0; text[i] != 0 && (limit == -1 || remaining > 0); --remaining) {
        int characterLength = 0;
        if (skipMultiByte && isUTF8Sequence(text + i, -1, &characterLength, true)) {
            i += characterLength;
            continue;
        }
        // A case-sensitive match must fit into the units left; a case-insensitive one only has to
        // start within them. For "cd" in "abcd" with limit 3, one unit is left at index 2: offset
        // gives -1, offsetIgnoreCase gives 2.
        if (ignoreCase || limit == -1 || needleLength <= remaining) {
            std::int64_t j = 0;
            if (ignoreCase) {
                // The text's NUL differs from every needle character, so the comparison stops at
                // the end of the text.
                while (needle[j] != 0 && toLowerAscii(text[i + j]) == toLowerAscii(needle[j]))
                    ++j;
            } else {
                while (needle[j] != 0 && text[i + j] == needle[j])
                    ++j;
            }
            if (needle[j] == 0)
                return static_cast<int>(i);
        }
        ++i;
    }
    return -1;
}

} // namespace

int offset(const char* text, const char* needle, int limit, bool skipMultiByte)
{
    return search(text, needle, limit, skipMultiByte, false);
}

int offsetIgnoreCase(const char* text, const char* needle, int limit, bool skipMultiByte)
{
    return search(text, needle, limit, skipMultiByte, true);
}

// Returns the index of the first line break and its length, 1 or 2. Without a break the length is
// 0 and the index is where the scan stopped, at the NUL or the limit.
int findLineEnd(const char* text, int* length, int limit)
{
    const std::int64_t end = limit < -1 ? 0 : limit;
    std::int64_t i = 0;
    int found = 0;
    for (; (limit == -1 || i < end) && text[i] != 0; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            found = 1;
            // CR LF counts as one break only when the LF also lies inside the limit: "ab\r\n"
            // gives length 2 with limit 4, but 1 with limit 3.
            if (text[i] == '\r' && text[i + 1] == '\n' && (limit == -1 || i + 1 < end))
                found = 2;
            break;
        }
    }
    if (length != nullptr)
        *length = found;
    return static_cast<int>(i);
}

// Returns the text pointer itself when there is no next line, so callers can compare the two. With
// limit -1 and a break at the very end, the result points at the NUL.
const char* nextLineStart(const char* text, int limit)
{
    if (limit < -1)
        return text;
    int length = 0;
    const int at = findLineEnd(text, &length, limit);
    if (length == 0)
        return text;
    const int next = at + length;
    if (limit != -1 && next >= limit)
        return text;
    return text + next;
}

// Neither bound is checked: a "to" below "from" gives a negative length.
const char* subRange(const char* base, int from, int* length, int to)
{
    *length = to - from;
    return base + from;
}

bool detectBOM(const char* bytes, std::int64_t count, int* markLength, int* codePage)
{
    int mark = 0;
    int page = 0;
    if (bytes != nullptr && count >= 2) {
        const unsigned char b0 = byteAt(bytes, 0);
        const unsigned char b1 = byteAt(bytes, 1);
        const bool four = count >= 4;
        // The four-byte marks are tested first, because FF FE 00 00 also begins with the two-byte
        // mark FF FE.
        if (four && b0 == 0x00 && b1 == 0x00 && byteAt(bytes, 2) == 0xFE && byteAt(bytes, 3) == 0xFF) {
            mark = 4;
            page = 1201;
        } else if (four && b0 == 0xFF && b1 == 0xFE && byteAt(bytes, 2) == 0x00 && byteAt(bytes, 3) == 0x00) {
            mark = 4;
            page = 1200;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            mark = 2;
            page = 1201;
        } else if (b0 == 0xFF && b1 == 0xFE) {
            mark = 2;
            page = 1200;
        } else if (count >= 3 && b0 == 0xEF && b1 == 0xBB && byteAt(bytes, 2) == 0xBF) {
            mark = 3;
            page = 65001;
        }
    }
    // Both outputs are optional, and are set to 0 when no mark is found or the input is null or
    // shorter than two bytes.
    if (markLength != nullptr)
        *markLength = mark;
    if (codePage != nullptr)
        *codePage = page;
    return mark != 0;
}

bool hasBOM(const char* bytes, std::int64_t count)
{
    return detectBOM(bytes, count, nullptr, nullptr);
}

// Looks for the first multi-byte sequence and says whether it is well formed; nothing after it is
// examined. The length runs from the start of the bytes to the end of that sequence: "abc"
// followed by C3 A9 gives 5. Plain ASCII gives false and -1. With firstOnly the sequence must
// stand at index 0, so the length is that of the one character.
bool isUTF8Sequence(const char* bytes, std::int64_t limit, int* length, bool firstOnly)
{
    if (length != nullptr)
        *length = -1;
    if (bytes == nullptr || limit == 0 || limit < -1)
        return false;
    std::int64_t i = 0;
    while ((limit == -1 || i < limit) && bytes[i] != 0) {
        const unsigned char b = byteAt(bytes, i);
        // The block count is 0 when fewer than 16 bytes are left or the block is mixed; the
        // minimum of 1 keeps the loop moving.
        if (isPlainByte(b)) {
            if (firstOnly)
                return false;
            // With a known length, the plain stretch is passed in blocks.
            i += limit == -1 ? 1 : std::max<std::int64_t>(plainBlockBytes(bytes + i, limit - i), 1);
            continue;
        }
        // Continuation bytes, control characters and bytes that cannot lead a sequence end the
        // scan at once.
        if (!inRange(b, 0xC2, 0xF4))
            return false;
        const std::int64_t left = bytesLeft(bytes, i, limit);
        int found = 0;
        bool tooShort = false;
        for (int wanted = 2; wanted <= 4 && found == 0; ++wanted) {
            if (left < wanted) {
                tooShort = true;
                break;
            }
            found = wellFormedLength(bytes + i, left, wanted);
        }
        if (found != 0) {
            if (length != nullptr)
                *length = static_cast<int>(i + found);
            return true;
        }
        // A byte that was refused at all three lengths ends the scan. If the bytes ran out before
        // length 4 could be tried, it is stepped over instead: E2 C3 A9 at the end of the data is
        // accepted from its second byte, with length 3.
        if (!tooShort || firstOnly)
            return false;
        ++i;
    }
    return false;
}

std::int32_t decimalPrefixValue(const char* text)
{
    const char* p = text;
    // The range from tab to CR also takes in LF, vertical tab and form feed.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at every digit keeps the 64-bit value from overflowing however long the number
        // is. The cap is one above the largest int32 so that "-2147483648" survives the negation;
        // the positive case is lowered by one further down.
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    return static_cast<std::int32_t>(value);
}

// A character that is no hex digit counts as 0, with no sign of the error; percentUnescape
// therefore tests with isHexDigit first.
int hexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

unsigned char hexCharsToByte(char c1, char c2)
{
    if (c1 == 0)
        return 0;
    const int high = hexDigitValue(static_cast<unsigned char>(c1));
    // A single digit is the value itself, not the high half: "A" gives 10, "A5" gives 165.
    if (c2 == 0)
        return static_cast<unsigned char>(high);
    return static_cast<unsigned char>(high * 16 + hexDigitValue(static_cast<unsigned char>(c2)));
}

unsigned char hexPairToByte(const char* text)
{
    // The second character is read only when the first is not NUL, so an empty string is allowed.
    return text[0] == 0 ? 0 : hexCharsToByte(text[0], text[1]);
}

std::int32_t hexToInt(const char* text)
{
    // Unsigned, so that long input wraps without undefined behaviour: only the last eight digits
    // count, and "FFFFFFFF" comes out as -1.
    std::uint32_t value = 0;
    for (; *text != 0; ++text)
        value = value * 16 + static_cast<std::uint32_t>(hexDigitValue(static_cast<unsigned char>(*text)));
    return static_cast<std::int32_t>(value);
}

char hexDigitChar(int n)
{
    return "0123456789abcdef"[n & 15];
}

// Writes three characters, the NUL included.
void byteToHex(unsigned char byte, char* out)
{
    out[0] = hexDigitChar(byte >> 4);
    out[1] = hexDigitChar(byte & 15);
    out[2] = 0;
}

void intToHex8(std::uint32_t value, char* out)
{
    // Lowest byte first: 0x12345678 becomes "78563412", which hexToInt does not turn back into the
    // same number. Each pair's NUL is overwritten by the next pair, so out needs room for nine
    // characters.
    for (int i = 0; i < 4; ++i)
        byteToHex(static_cast<unsigned char>(value >> (8 * i)), out + 2 * i);
}

std::string percentUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t r = 0; r < text.size();) {
        // An incomplete or invalid escape is copied as it stands. Decoded characters are not
        // looked at again: "%2541" gives "%41".
        if (text[r] == '%' && text.size() - r >= 3 && isHexDigit(static_cast<unsigned char>(text[r + 1])) &&
            isHexDigit(static_cast<unsigned char>(text[r + 2]))) {
            out += static_cast<char>(hexPairToByte(text.data() + r + 1));
            r += 3;
        } else {
            out += text[r++];
        }
    }
    return out;
}

std::unique_ptr<char[]> percentUnescape(const char* text, bool copyAlways)
{
    // Null tells the caller that there was nothing to decode and the original text can be used.
    if (std::strchr(text, '%') == nullptr && !copyAlways)
        return nullptr;
    const std::string decoded = percentUnescape(std::string_view(text));
    auto out = std::make_unique<char[]>(decoded.size() + 1);
    // The extra byte is the terminator. A decoded "%00" is copied too, and ends the result early
    // for anyone reading it as a C string.
    std::memcpy(out.get(), decoded.c_str(), decoded.size() + 1);
    return out;
}

} // namespace pelrano
