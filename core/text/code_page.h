#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelrano {

// Code-page numbers of the program (Windows numbering).
inline constexpr std::int32_t kCodePageBytes = 0; // one byte per character, U+0000..U+00FF
inline constexpr std::int32_t kCodePageUTF8 = 65001;
inline constexpr std::int32_t kCodePageUTF16LE = 1200;
inline constexpr std::int32_t kCodePageUTF16BE = 1201;
inline constexpr std::int32_t kCodePageOwn = -1;      // on output: the string's own tag
inline constexpr std::int32_t kCodePageNoDetect = -2; // on assignment: bytes as characters, no detection

// Detects the encoding of a byte run: a byte-order mark first (its length and code page are
// the outputs), else well-formed UTF-8 over the whole run (65001, mark length 0). Returns
// nonzero when something was found. Both outputs (may be null) start at 0; a length of 0 or
// less returns 0.
int detectTextEncoding(const char* bytes, std::int64_t length, int* bomLength, int* codePage);

// The encoding code that the binary stream stores for a code page and back:
// 0 <-> 0, 65001 -> 256, 256 and 0x08000100 -> 65001, anything else unchanged.
std::int32_t codePageToStreamCode(std::int32_t codePage);
std::int32_t streamCodeToCodePage(std::int32_t code);

// Decodes bytes into UTF-16 units: 0 one unit per byte; 1200/1201 byte pairs (an odd last
// byte is dropped); 65001 UTF-8 (ill-formed sequences become U+FFFD); any other number a
// Windows code page converted through iconv (undecodable bytes become U+FFFD). A length of 0,
// or a first byte 0 (except for 1200/1201), gives an empty result. A code page that has no
// converter raises the framework failure carrying the system error (EINVAL).
std::u16string decodeToWide(const char* bytes, std::int64_t length, std::int32_t codePage);

// Decodes UTF-8 as decodeToWide(bytes, length, 65001) does, 0 bytes included, into out, which
// has room for length units; answers the number of units written. A run cut just before a byte
// outside 0x80-0xBF decodes to the same units as its two parts one after the other.
std::size_t decodeUTF8Into(const char* bytes, std::size_t length, char16_t* out);
// Widens the run of ASCII bytes at the start of [p, p + length) into out, 16 bytes at a time;
// answers how many bytes it took (a multiple of 16: the caller finishes the rest).
std::size_t widenASCII(const unsigned char* p, std::size_t length, char16_t* out);
// Encodes UTF-16 units into bytes for 65001 (lone surrogates become U+FFFD) or for a Windows
// code page through iconv (characters it cannot show become "?"). Code page 0 and the UTF-16
// forms are the caller's. A code page without a converter raises the framework failure
// carrying the system error (EINVAL).
std::string encodeFromWide(const char16_t* text, std::size_t length, std::int32_t codePage);

// The iconv name of a Windows code page ("CP1252", "CP932", "ISO-8859-2", "KOI8-R"...), or
// empty for a number that is no code page (negative numbers, 0 and the program's own forms).
std::string iconvNameOfCodePage(std::int32_t codePage);

} // namespace pelrano
