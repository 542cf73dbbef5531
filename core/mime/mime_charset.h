#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

// MIME charset names and the code pages a UString carries as its tag. Stateless apart from a
// cache of which converters the system has; every function may run on any thread.

// The code page of a MIME charset name (case and surrounding blanks or quotes ignored): "UTF-8"
// and "UTF8" 65001; the UTF-16 forms 1200/1201; the ISO-8859 parts 28592..28606, the Windows
// and IBM code pages by number ("windows-1251", "cp866", "ibm850"), KOI8-R 20866, KOI8-U 21866,
// Shift_JIS 932, EUC-JP 51932, ISO-2022-JP 50220, GB2312/GBK 936, GB18030 54936, Big5 950,
// EUC-KR 51949, ks_c_5601-1987 949, TIS-620 874, UTF-7 65000. Only a code page whose converter the
// system's iconv has is given. True with `codePage` set when the name is known; false (output
// untouched) for an empty, unknown or unconvertible name. "us-ascii" and "iso-8859-1" are known
// and give 0 (one byte per character).
bool lookupCharset(std::int32_t& codePage, const UString& name);

// lookupCharset's code page, 0 for a name it does not know.
std::int32_t codePageForCharset(const UString& name);
// The code page of `length` bytes in the named charset: codePageForCharset's, except that for
// "utf-16", which names no byte order, a leading byte-order mark chooses it (FF FE little-endian,
// FE FF big-endian; without one the text is big-endian).
std::int32_t codePageForCharsetBytes(const UString& name, const char* bytes, std::int64_t length);

// "UTF-8" for 65001, "us-ascii" for every other code page.
const char* charsetNameForCodePage(std::int32_t codePage);

// out = raw; when both raw and charset are non-empty, raw's 8-bit form (in its own tag) is read
// again in the charset's code page. For text that was read one byte per character and belongs to
// a named charset. Returns out.
UString& decodeTextInCharset(UString& out, const UString& raw, const UString& charset);

// Removes the invisible characters that decoded header text can hide behind (U+034F, U+061C,
// U+115F, U+1160, U+17B4, U+17B5, U+180E, U+200B..U+200F, U+202F, U+205F..U+2064, U+206A..U+206F,
// U+3164, U+FEFF, U+FFA0), keeping the tag. True when anything was removed.
bool removeInvisibleCharacters(UString& text);

} // namespace pelrano
