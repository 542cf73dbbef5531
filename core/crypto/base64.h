#pragma once

#include <cstdint>

namespace pelrano {

class DataBuffer;
class UString;

// Base64 (RFC 4648, standard alphabet, "=" padding) with three house rules:
// - the encoder can break lines: CR LF after every 72 output characters (so an output whose length is a
//   multiple of 72 ends with CR LF);
// - the decoder skips CR, LF and blanks (not tabs), stops at the first "=" (everything after it is
//   ignored) and decodes a character outside the alphabet as the value 0; a group cut short keeps the
//   whole bytes it holds;
// - a caller may pass its own 64-character alphabet (NUL-terminated) instead of null for the standard
//   one; it is used in both directions, the padding stays "=". Another length raises AppException
//   kErrUnexpected. Nothing here keeps state; every function may run on any thread.

inline constexpr int kBase64LineLength = 72;

// Room the encoder asks for: length * 8 / 6 + 4, plus (that / 72) * 3 with line breaks.
std::int64_t base64EncodeCapacity(std::int64_t length, bool lineBreaks);
// Room the decoder asks for: length * 6 / 8 + 4.
std::int64_t base64DecodeCapacity(std::int64_t length);

// The two cores: write at most `capacity` bytes to `out`, return the count written. When the output
// does not fit they raise AppException kErrUnexpected "Base64 buffer too small" (nothing is ever
// written past out + capacity; what was written before stays).
std::int64_t base64EncodeInto(std::uint8_t* out, std::int64_t capacity, const std::uint8_t* bytes,
                              std::int64_t length, bool lineBreaks, const char* alphabet);
std::int64_t base64DecodeInto(std::uint8_t* out, std::int64_t capacity, const std::uint8_t* text,
                              std::int64_t length, const char* alphabet);

// The 6-bit value of `c`: its position in the alphabet, 0 when it is not in it (the NUL byte included).
int base64CharValue(char c, const char* alphabet);

// True for a character of the standard alphabet and "=", and for CR and LF when allowLineBreaks is
// set; false for everything else (NUL, blank and tab included). DataSource uses it for its
// "looks like Base64" test.
bool isBase64Char(int c, bool allowLineBreaks);

// Byte level: `out`'s content is replaced by the result. Output above 2,147,483,647 bytes raises
// AppException kErrRange from the buffer. `in` is only read.
void base64Encode(DataBuffer& out, DataBuffer& in, bool lineBreaks, const char* alphabet);
void base64Encode(DataBuffer& out, const std::uint8_t* bytes, std::int64_t length, bool lineBreaks,
                  const char* alphabet);
void base64Decode(DataBuffer& out, DataBuffer& in, const char* alphabet);
void base64Decode(DataBuffer& out, const std::uint8_t* text, std::int64_t length, const char* alphabet);

// Text level, never with line breaks. The encoders assign the characters to `out` as 8-bit text with
// code page 0; each returns out.
// Encodes the bytes DataSource::appendText(text, withBom) produces: the text's 8-bit form in its own
// code page, after EF BB BF when withBom is set and the text is tagged UTF-8 (65001).
UString& base64EncodeInCodePage(UString& out, const UString& text, const char* alphabet, bool withBom);
UString& base64EncodeChars(UString& out, const char* text, const char* alphabet);
UString& base64EncodeBuffer(UString& out, DataBuffer& in, const char* alphabet);
UString& base64EncodeBytes(UString& out, const std::uint8_t* bytes, std::int64_t length,
                           const char* alphabet);

// The decoders read the decoded bytes as text in `codePage` (UString::assignBytes: a byte-order mark is
// honoured, code page 0 detects UTF-8).
UString& base64DecodeText(UString& out, const UString& base64, int codePage, const char* alphabet);
UString& base64DecodeCString(UString& out, const char* base64, int codePage, const char* alphabet);
UString& base64DecodeBytesToText(UString& out, const std::uint8_t* base64, std::int64_t length, int codePage,
                                 const char* alphabet);

} // namespace pelrano
