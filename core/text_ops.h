#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelrano {

class UString;

// Searches, comparisons, fields and number texts of UString that the lists and maps use, as
// free functions over the string's UTF-16 units. Positions are 0-based UTF-16 indexes; an 8-bit
// text stands byte by byte for the characters U+0000..U+00FF. "Ignoring case" folds each unit
// with foldCase (locale_compare.h). None of them changes its input strings unless said.
namespace textops {

// Same code units (two empty strings are equal).
bool equals(const UString& a, const UString& b);
bool equalsIgnoreCase(const UString& a, const UString& b);
// False when the prefix is empty or longer than the string.
bool startsWith(const UString& s, const UString& prefix);
// False when the string or the 8-bit prefix (null counts as empty) is empty.
bool startsWith(const UString& s, const char* prefix);
// False when the suffix is empty or longer than the string.
bool endsWith(const UString& s, const UString& suffix);
// False for an empty part.
bool contains(const UString& s, const UString& part);
bool contains(const UString& s, const char* part);
bool containsIgnoreCase(const UString& s, const UString& part);

// Every unit folded to lower case, in place (leaves key mode; the tag stays).
void toLowerCase(UString& s);

// Field n (0-based) of s split at separator into out (cleared first); true when it exists, also
// when it is empty. An empty string has no field, and a separator at the very end opens no
// further field: "a,,b" has three fields, "a,b," two.
bool getField(const UString& s, UString& out, char16_t separator, std::int32_t n);

// out receives [from, to) of s (to -1: the end) with s's code-page tag; from < 0, to beyond the
// end or from == to clear out (tag 0); from > to or from at or past the end leave it empty.
UString& substring(const UString& s, UString& out, std::int64_t from, std::int64_t to);

// The first index at or after from holding c; -1 when from is not an index of s.
std::int64_t indexOfChar(const UString& s, char16_t c, std::int64_t from);

// The first index in [from, to) (to -1: the end) holding c outside double quotes (when
// quoteAware) and not escaped by a backslash (when escapeAware; searching for the backslash
// itself finds the second of a pair). -1 when none, when s is empty, from is not an index or c
// is 0.
std::int64_t findUnquoted(const UString& s, char16_t c, bool quoteAware, bool escapeAware, std::int64_t from,
                          std::int64_t to);

// True for "true" in any case or for "1".
bool toBool(const UString& s);
// The number at the start of the 8-bit form (leading white space, optional sign, digits with an
// optional fraction and exponent, or inf/nan); 0.0 without one. Independent of the locale.
double toDouble(const UString& s);

// Appends value with |decimals| digits after the point (no locale); a negative count drops an
// all-zero fraction. Results longer than 49 characters are cut there.
UString& appendDouble(UString& s, double value, std::int32_t decimals);

// The 32 lowercase hexadecimal digits of the MD5 digest of the bytes.
std::string md5HexOfBytes(const char* bytes, std::size_t length);
// md5HexOfBytes of the 8-bit form of s in its own code page.
std::string md5Hex(const UString& s);
// The sum over md5Hex(s) of (digit - '0'): 0..9 for digits, 49..54 for a..f.
std::int32_t md5DigitSum(const UString& s);

} // namespace textops
} // namespace pelrano
