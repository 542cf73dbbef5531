#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>

namespace pelrano {

// What a JPEG's header says of its picture, read without decoding it: the stored size in pixels,
// the number of colour components, whether it is progressive, the markers that say how the
// colours are coded (JFIF, and the Adobe marker's transform), and the EXIF orientation (1 to 8; 1
// when none or out of range).
struct JpegHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    bool progressive = false;
    // Component ids 'R', 'G', 'B' with no Adobe marker: RGB samples that only a reader guessing
    // from the ids takes as such.
    bool rgbIds = false;
    // A JFIF marker (APP0 "JFIF"): libjpeg then reads three components as YCbCr whatever else
    // the header says.
    bool jfif = false;
    bool adobe = false;
    // The transform byte of the last Adobe marker (0 none: RGB or CMYK; 1 YCbCr; 2 YCCK).
    std::int32_t adobeTransform = 0;
    std::int32_t orientation = 1;
};

// Reads the segments from the start mark to the first scan. Answers nothing when the bytes are no
// JPEG, when the header is cut short or damaged, when a frame header is missing before the scan,
// or when more than kMaxJpegHeaderSegments segments come before it: a hostile header costs at most
// that many steps, each of constant cost except the EXIF segment's walk, which is bounded by the
// segment's own length (at most 64 KiB).
inline constexpr int kMaxJpegHeaderSegments = 1024;
std::optional<JpegHeader> readJpegHeader(const QByteArray& bytes);

// Whether a page description's DCT filter reads this picture as the decoder (libjpeg) does:
// 8-bit samples, baseline or progressive Huffman coding, a height given in the frame, and one
// grey component or three whose colour coding both read alike. A page's reader takes the Adobe
// marker's transform first and YCbCr without one; libjpeg takes a JFIF marker first, then the
// Adobe transform, then the component ids. So three components pass with an Adobe transform of 1,
// with a transform of 0 only without a JFIF marker, and without an Adobe marker only when their
// ids are not 'R', 'G', 'B'. Other pictures (CMYK, arithmetic coding, 12-bit, lossless, the
// colour codings read apart) are decoded.
bool dctFilterReads(const JpegHeader& header);

} // namespace pelrano
