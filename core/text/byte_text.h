#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelrano {

// Free functions on single characters and on NUL-terminated byte strings. They settle, for
// the whole program, what counts as white space, which bytes form UTF-8, how byte-order marks
// are recognised, how lines end and how hexadecimal text is read and written. None keeps
// state; all are reentrant. Text and needle arguments must not be null unless said otherwise.

// Whether a NUL-terminated text is there and not empty.
inline bool hasText(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// --- Character classes -------------------------------------------------------------------

// Space, CR, tab, LF and the 16-bit value 0xC2A0 (the two bytes of the UTF-8 no-break space
// read as one unit). U+00A0 itself is not white space here.
bool isSpaceChar(char16_t c);

// Space, tab, LF, CR and the no-break space U+00A0: white space of UTF-16 text.
bool isWideSpace(char16_t c);

// True when the text starts with space, tab, CR or LF (length 1) or with the UTF-8 no-break
// space C2 A0 (length 2). `length` (may be null) receives that length, 0 when false.
bool isUTF8Space(const char* text, int* length);

bool isAsciiLetter(char16_t c);
bool isAsciiDigit(char16_t c);

// Letters, digits, "." and the other characters RFC 5322 allows in an atom.
bool isEmailLocalChar(char16_t c);
// Letters, digits, "-" and ".".
bool isEmailDomainChar(char16_t c);

bool isHexDigit(unsigned char c);

// The first (D800-DBFF) and the second (DC00-DFFF) unit of a UTF-16 surrogate pair.
inline bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// --- Names of days and months ------------------------------------------------------------

// "Mon".."Sun" for 0..6 (the week starts on Monday), "" otherwise.
const char* dayName(int n);
// "Jan".."Dec" for 0..11, "" otherwise.
const char* monthName(int n);

// --- Case and search ---------------------------------------------------------------------

// A-Z become a-z; every other byte is returned unchanged.
char toLowerAscii(char c);
void lowerCaseInPlace(char* text);

// Index of the first occurrence of `needle` in `text`, byte for byte, or -1 (also for an
// empty needle or text). `limit` counts start positions (-1: no limit; 0 or another negative
// value finds nothing) and a match must end within what is left of it. With
// `skipMultiByte`, a well-formed multi-byte UTF-8 character is stepped over whole (one unit
// of the limit) and never tried as a start position.
int offset(const char* text, const char* needle, int limit, bool skipMultiByte);

// As `offset`, ignoring ASCII case; a match that starts within the limit may run past it.
int offsetIgnoreCase(const char* text, const char* needle, int limit, bool skipMultiByte);

// --- Lines, ranges and byte-order marks --------------------------------------------------

// Index of the first CR or LF within the first `limit` bytes (-1: up to the NUL). `length`
// receives 2 for CR LF (both within the limit), 1 for a lone CR or LF; when there is none,
// the index where the scan stopped (the NUL or the limit) is returned with length 0.
int findLineEnd(const char* text, int* length, int limit);

// Pointer just past the first line end (CR, LF or CR LF); `text` itself when no line end lies
// within the limit (-1: none; another negative value searches nothing) or when the next line
// would start at or past the limit.
const char* nextLineStart(const char* text, int limit);

// base + from, with `length` set to to - from.
const char* subRange(const char* base, int from, int* length, int to);

// Recognises a byte-order mark, first match wins: 00 00 FE FF (4, 1201), FF FE 00 00 (4, 1200),
// FE FF (2, 1201), FF FE (2, 1200), EF BB BF (3, 65001). Each mark needs its bytes within
// `count`. Both outputs (may be null) are 0 when the result is false.
bool detectBOM(const char* bytes, std::int64_t count, int* markLength, int* codePage);
bool hasBOM(const char* bytes, std::int64_t count);

// Whether the bytes show UTF-8: scans from the start within `limit` bytes (-1: up to the NUL)
// over tab, LF, CR and printable ASCII; stops with true at the first well-formed multi-byte
// character (RFC 3629 table) and sets `length` (may be null) to the bytes up to and including
// it. Any other byte (control bytes, DEL, stray continuation bytes, C0, C1, F5-FF, broken
// sequences) gives false at once; a lead byte whose sequence would not fit in what remains is
// stepped over. With `firstOnly`, only the character at the start counts and `length` is its
// length. `length` is -1 when false. Null bytes or a limit of 0 give false.
bool isUTF8Sequence(const char* bytes, std::int64_t limit, int* length, bool firstOnly);

// The UTF-8 probe under the name the strings use: `isUTF8Sequence` with the length output
// as the offset just after the first multi-byte character.
inline bool detectUTF8(const char* bytes, std::int64_t length, int* offsetAfter, bool stopAfterOne)
{
    return isUTF8Sequence(bytes, length, offsetAfter, stopAfterOne);
}

// --- Decimal -----------------------------------------------------------------------------

// The decimal number at the start of the text as the C library's strtol reads it in the C
// locale (leading white space, an optional sign, digits; 0 without digits), clamped to the
// 32-bit range instead of the platform's long.
std::int32_t decimalPrefixValue(const char* text);

// --- Hexadecimal -------------------------------------------------------------------------

// 0-9 for "0"-"9", 10-15 for "A"-"F" and "a"-"f", 0 for any other byte.
int hexDigitValue(unsigned char c);
// 0 when c1 is NUL; the value of c1 alone when c2 is NUL; else 16 x value(c1) + value(c2).
unsigned char hexCharsToByte(char c1, char c2);
// hexCharsToByte of the first two bytes of the text.
unsigned char hexPairToByte(const char* text);
// All the text's bytes read as hex digits, most significant first; non-digits count as 0;
// wraps around without an overflow test.
std::int32_t hexToInt(const char* text);
// "0"-"9" for 0-9, "a"-"f" for 10-15.
char hexDigitChar(int n);
// Two lowercase hex digits, high nibble first, and a NUL: writes three bytes.
void byteToHex(unsigned char byte, char* out);
// Eight lowercase hex digits and a NUL (nine bytes): the value's bytes from the least to the
// most significant, each high nibble first (the order of the bytes in memory on a
// little-endian processor), which is how the digests print their words.
void intToHex8(std::uint32_t value, char* out);

// Decodes "%" followed by two hex digits (either case) into the byte they give; any other "%"
// (also one at the end) and "+" stay as they are. Every byte of the text counts, a 0 byte too.
std::string percentUnescape(std::string_view text);
// The same for a NUL-terminated text. When the text holds no "%": a copy when `copyAlways`,
// else null. The result is a new NUL-terminated buffer owned by the caller (a decoded "%00"
// ends what a reader of it sees).
std::unique_ptr<char[]> percentUnescape(const char* text, bool copyAlways);

} // namespace pelrano
