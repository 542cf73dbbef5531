#pragma once

#include <cstdint>
#include <functional>

namespace pelrano {

class DataFileSource;
class DataSource;

// The envelope frame, shared by writer and reader. All words are 32-bit big-endian.
//
//   length word   short form: the frame's total size, 1..0x7FFFFFFF, this word included;
//                 long form: the marker 0x80000001, counting as 0x7FFFFFFF bytes, followed
//                 by part lengths (each 1..0x7FFFFFFF) and a word 0; the total is 0x7FFFFFFF
//                 plus the part lengths and includes every header word
//   XML length    bytes of the XML part as carried (after encipherment, before compression)
//   'x'           optional: the XML part is enciphered (AES-128, run-time key 0)
//   'z'           optional: the rest is one gzip stream (RFC 1952) of XML part and body
//   payload       XML part, then the body up to the end of the frame
//
// The long form is used exactly when the short-form total would pass 0x7FFFFFFF; a compressed
// frame always takes the short form.
inline constexpr std::int64_t kMaxShortFrame = 0x7FFFFFFF;
inline constexpr std::uint32_t kLongFormMarker = 0x80000001u;
inline constexpr std::uint8_t kCipherMark = 'x';
inline constexpr std::uint8_t kCompressionMark = 'z';
// Bodies of this size or more go uncompressed.
inline constexpr std::int64_t kMaxCompressedBody = 30000000;

// Binds a DataFileSource to a new temporary file that is deleted when its last user closes it
// (the settings' TempFiles::openTempFile in the program, a test folder in tests).
using TempFileOpener = std::function<void(DataFileSource& source)>;

// Appends the length words of a frame whose short-form total (both words, marks, XML part
// and body) is `total`: one word when it fits, else the marker, the part lengths and the word
// 0. Returns the frame's final total (header words included).
std::int64_t appendFrameLengthWords(DataSource& out, std::int64_t total);

// The reader's helpers: the 32-bit word at `offset`; `count` bytes from `offset` appended to
// `to` a bounded chunk at a time; the refusal of a frame whose sizes are out of bounds
// (kErrRange, translated "ERR_UNEXPECTED").
std::uint32_t frameWordAt(DataSource& source, std::int64_t offset);
void copyFrameRange(DataSource& from, std::int64_t offset, std::int64_t count, DataSource& to);
[[noreturn]] void raiseFrameError();

} // namespace pelrano
