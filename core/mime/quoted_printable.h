#pragma once

#include <cstdint>
#include <string>

namespace pelrano {

class DataBuffer;
class DataSource;

// The quoted-printable transfer encoding of MIME bodies (RFC 2045 section 6.7). Stateless; any
// thread.
//
// Decoding: "=XX" (either case) gives that byte, a 0 byte dropped; "=" CR LF, "=" CR, "=" LF and
// "=" space are dropped; "_" is a space when underscoreIsSpace; anything else, a "=" that starts
// no escape included ("=4" at the end, "=G1"), is kept as it is. It never fails.
//
// Encoding: digits, letters, space, CR, LF and the printable marks other than "+", "=", "\",
// "_" and "~" stay; every other byte becomes "=" and two lower-case hexadecimal digits. With
// lineBreaks a soft break "=" CR LF keeps each line at most 76 characters before its "="; an LF
// starts a new line and neither CR nor LF is preceded by a soft break.

bool isQuotedPrintableSafe(std::uint8_t byte);

// The decoded bytes. lineFeedBreaks: whether "=" LF is a soft break (bodies) or kept (the "Q"
// words of headers, RFC 2047 section 4.2).
std::string quotedDecodeToString(const char* bytes, std::int64_t length, bool underscoreIsSpace,
                                 bool lineFeedBreaks);

// Clears out and appends the decoded bytes of the whole input.
void quotedDecodeData(DataBuffer& out, DataSource& input, bool underscoreIsSpace);
void quotedDecodeBytes(DataBuffer& out, const std::uint8_t* bytes, std::int64_t length,
                       bool underscoreIsSpace);

// Clears out and writes the encoded form of the bytes (no terminating 0 byte in its length).
void quotedEncodeToBuffer(DataBuffer& out, const std::uint8_t* bytes, std::int64_t length, bool lineBreaks);
void quotedEncodeSource(DataBuffer& out, DataSource& input, bool lineBreaks);

} // namespace pelrano
