#pragma once

#include <cstdint>

namespace pelrano {

class UString;

// Scanning of NUL-terminated 8-bit texts (C strings): walking and copying lines, counting
// fields, prefix and suffix tests, searching from the end, comparing in the user's locale and
// writing bytes as hexadecimal text.
//
// A text ends at its first NUL; indexes are 0-based byte positions. A limit of -1 means no
// limit (up to the NUL); any other limit counts bytes from the start of the text, and a scan
// never reads past the NUL whatever the limit says. Lines end with CR, LF or CR LF (as
// `findLineEnd` in byte_text.h sees them) and are numbered from 1. A null text is read as an
// empty one unless said otherwise. None keeps state; all are reentrant.

// Steps `position` past the next line end. False (position unchanged) when the text is null,
// the limit is 0, the position is negative or has reached a limit >= 0, or the text ends at the
// position; otherwise the position moves past the next line end, or to where the search
// stopped (the text's end or the limit), and the result is true. The position must lie inside
// the text (0 to its length), as it does when it only ever comes from this function.
bool nextTextLine(const char* text, int& position, int limit);

// The start of line n: n - 1 line ends are passed, stopping early at the text's end or the
// limit. When the text has no further line end the result stays at the start of its last
// line. n <= 1 gives the text itself; a null text gives null.
const char* skipLines(const char* text, int n, int limit);

// out = the bytes from the start of line `first` to the end of line `last`, without that
// line's own terminator, decoded as UString::assignBytes does with code page 0 (a byte-order
// mark or valid UTF-8 gives UTF-8). When `last` is the text's final line and has no
// terminator, the range ends at the text's end (or the limit). An empty range, a `first`
// beyond the text's lines or `first` > `last` empties out. Returns out.
UString& copyLines(UString& out, const char* text, int first, int last, int limit);

// Just after the n-th occurrence of c, or the text's end when there are fewer; the text itself
// for n <= 0. A null text gives null.
const char* skipOccurrences(const char* text, char c, int n);

// 0 for an empty text, else 1 + the number of occurrences of the separator.
int countFields(const char* text, char separator);

// countFields with CR: the lines of a text whose lines end with CR or CR LF. Lines ended by a
// lone LF are not told apart.
int countLines(const char* text);

// True when a byte of the text, read as a signed 8-bit value, equals `code`: codes 1 to 0x7F
// find their ASCII byte, bytes 0x80-0xFF answer only to -128 to -1, 0 is never found.
bool containsChar(const char* text, int code);

// True for null and for an empty text.
bool isEmptyText(const char* text);

// True when the text begins with the whole prefix within its first n bytes (n = -1: no
// limit). False when either is null or empty, or the prefix is longer than n.
bool hasPrefix(const char* text, const char* prefix, int n);

// True when the first `length` bytes of the text (-1: all of it; a length beyond the text: all
// of it) end with the suffix. False for an empty suffix, one longer than that, or another
// negative length.
bool hasSuffix(const char* text, const char* suffix, int length);

// Index of the last occurrence of the needle (case-sensitive) lying wholly within the first
// `length` bytes; -1 when there is none, the needle is empty or the length is negative.
int findLast(const char* text, const char* needle, int length);

// -1, 0 or 1: two empty (or null) texts are equal and an empty text sorts before a non-empty
// one; otherwise both are decoded as UString(const char*) does (UTF-8 when valid, else one
// character per byte) and compared in the collation order of the user's locale, ignoring
// case when asked (UString::compare, which gives -2 when no collator can be made).
int compareText(const char* a, const char* b, bool ignoreCase);

// out = two lower-case hexadecimal digits per byte, with the separator between bytes when it
// is not 0; out is emptied for a count <= 0 or null bytes. The output has tag 0 (one byte
// per character). Returns out.
UString& hexText(UString& out, const void* bytes, std::int64_t count, char separator);

} // namespace pelrano
