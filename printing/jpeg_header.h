#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>

namespace pelrano {

// What a JPEG's header says of its picture, read without decoding it: the stored size in pixels,
// the number of colour components, whether it is progressive, how the Adobe marker (if any) says
// the colours are coded, and the EXIF orientation (1 to 8; 1 when none or out of range).
struct JpegHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    bool progressive = false;
    // Component ids 'R', 'G', 'B' with no Adobe marker: RGB samples that only a reader guessing
    // from the ids takes as such.
    bool rgbIds = false;
    bool adobe = false;
    std::int32_t orientation = 1;
};

// Reads the segments from the start mark to the first scan. Answers nothing when the bytes are no
// JPEG, when the header is cut short or damaged, when a frame header is missing before the scan,
// or when more than kMaxJpegHeaderSegments segments come before it: a hostile header costs at most
// that many steps, each of constant cost except the EXIF segment's walk, which is bounded by the
// segment's own length (at most 64 KiB).
inline constexpr int kMaxJpegHeaderSegments = 1024;
std::optional<JpegHeader> readJpegHeader(const QByteArray& bytes);

// Whether a page description's DCT filter reads this picture as its own readers do: 8-bit
// samples, baseline or progressive Huffman coding, one grey or three YCbCr (or Adobe-marked)
// components, a height given in the frame. Other pictures (CMYK, arithmetic coding, 12-bit,
// lossless) are decoded.
bool dctFilterReads(const JpegHeader& header);

} // namespace pelrano
