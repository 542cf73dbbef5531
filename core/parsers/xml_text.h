#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// Escaping and decoding of the texts that XML documents, URL parts and JSON strings carry, and the
// writer of the simple element forms of the program's own XML documents (protocol envelopes, queue
// files, print requests: no declaration, no line breaks, no indentation). Free functions on their
// arguments only; any thread.

// out = in with & < > " ' written as "&amp;" "&lt;" "&gt;" "&quot;" "&#39;". When out is tagged UTF-8
// (65001, taken over from in), every character above U+00FF becomes a decimal character reference;
// a character outside the BMP gives one reference for its code point ("&#128512;"), a lone surrogate
// the reference of U+FFFD. Returns out.
UString& xmlEscape(const UString& in, UString& out);
// The same for a C text, read with byte-order-mark and UTF-8 detection first.
UString& xmlEscape(const char* in, UString& out);

// Decodes "&quot;", "&lt;", "&gt;" and "&amp;" in any letter case, in one pass ("&amp;lt;" gives
// "&lt;"). Numeric references stay. Returns out.
UString& xmlUnescape(const UString& in, UString& out);

// Decodes numeric character references in place, in one pass: "&#" decimal digits ";" and "&#x" hex
// digits ";" (all digits). A code point above U+FFFF gives its surrogate pair, and a pair of
// surrogate references gives that pair too. A reference without ";", without digits, of value 0 or
// above U+10FFFF stays as written; a decoded "&" never starts another reference.
void decodeNumericCharRefs(UString& text);

// The decoding the XML parser applies to element text: named entities and numeric references in one
// pass, so "&amp;#65;" gives "&#65;" and xmlDecodeText(xmlEscape(t)) == t. Returns out.
UString& xmlDecodeText(const UString& in, UString& out);
// The same for the units [text, text + count) taken as a UString would take them (cut at a 0
// unit): the parser's element text without a string in between.
UString& xmlDecodeText(const char16_t* text, std::size_t count, UString& out);

// Replaces every "%" followed by two hex digits by that byte in the 8-bit form of `in` (its own code
// page) and reads the bytes in codePage (0: byte-order mark, then UTF-8 when the bytes are UTF-8, else
// one byte per character; a failed reading falls back to 0). "+" stays "+", other "%" stay. A text
// without "%" read with code page 0 is copied as is. Never raises.
void percentDecode(UString& out, const UString& in, int codePage);
void percentDecodeInPlace(UString& text, int codePage);

// Four hex digits from [p, end) as a number, advancing p past them; -1 (p unchanged) when one is
// missing.
int parseHex4(const char16_t*& p, const char16_t* end);
// One "\uXXXX" escape whose "\u" p already passed, or a surrogate pair "\uD83D\uDE00", appended to
// out (U+0000 appends nothing); false (nothing appended) for a missing digit or a lone or unpaired
// surrogate.
bool parseUnicodeEscape(const char16_t*& p, const char16_t* end, std::u16string& out);

// Decodes JSON string escapes (\" \/ \\ \b \f \n \r \t \uXXXX). A text without "\" is copied as is.
// Characters outside ASCII pass unchanged. An unknown escape, a "\" at the end, a broken \u escape or a
// control character below U+0020 ends the output there (what came before stays). Never raises.
// A \u0000 escape is dropped. The result is tagged 65001 when empty or holding a character above
// U+00FF, else 0.
UString& jsonUnescape(UString& out, const UString& in);
// The same on a run of characters, always decoded (tagged as above, also without a "\").
UString& jsonUnescape(UString& out, std::u16string_view in);
// The decoding of jsonUnescape appended to out (no 0 unit among what it appends); true when a
// unit appended is above U+00FF. The second form reads bytes taken one character each.
bool appendJSONUnescaped(std::u16string& out, std::u16string_view in);
bool appendJSONUnescaped(std::u16string& out, const unsigned char* bytes, std::size_t count);
// The decoding of the second form into bytes, one per character, at out (room for count bytes),
// when no character is above U+00FF: the number written, else -1.
std::ptrdiff_t unescapeJSONToLatin1(const unsigned char* bytes, std::size_t count, unsigned char* out);

// "<tag>" and "</tag>"; the tag is written as given.
void writeXMLStartTag(DataSource& out, const char* tag);
void writeXMLEndTag(DataSource& out, const char* tag);
// Start tag, xmlEscape(text) in codePage, end tag.
void writeXMLElement(DataSource& out, const char* tag, const UString& text, int codePage);
// Start tag, xmlEscape of the C text in the code page its bytes were detected as, end tag.
void writeXMLElement(DataSource& out, const char* tag, const char* text);
void writeXMLIntElement(DataSource& out, const char* tag, std::int32_t value);
void writeXMLInt64Element(DataSource& out, const char* tag, std::int64_t value);
// "true" for any non-zero value, else "false".
void writeXMLBoolElement(DataSource& out, const char* tag, int value);

} // namespace pelrano
