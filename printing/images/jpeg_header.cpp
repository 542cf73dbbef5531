#include "printing/images/jpeg_header.h"

namespace pelrano {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint16_t kOrientationTag = 0x0112;

std::uint8_t byteAt(const QByteArray& bytes, qsizetype at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

// A frame header: every start-of-frame marker but the ones that share the C4, C8 and CC codes
// (Huffman tables, a reserved code, arithmetic conditioning).
bool isFrame(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The orientation in an EXIF segment's TIFF data ([at, end) of `bytes`): entry 0x0112 of the
// first directory; 1 when it is missing, damaged or out of range.
std::int32_t exifOrientation(const QByteArray& bytes, qsizetype at, qsizetype end)
{
    if (end - at < 8)
        return 1;
    const bool big = byteAt(bytes, at) == 'M' && byteAt(bytes, at + 1) == 'M';
    if (!big && !(byteAt(bytes, at) == 'I' && byteAt(bytes, at + 1) == 'I'))
        return 1;
    const auto u16 = [&](qsizetype p) {
        const std::uint32_t a = byteAt(bytes, p);
        const std::uint32_t b = byteAt(bytes, p + 1);
        return static_cast<std::uint16_t>(big ? (a << 8) | b : (b << 8) | a);
    };
    const auto u32 = [&](qsizetype p) {
        const std::uint32_t high = u16(p);
        const std::uint32_t low = u16(p + 2);
        return big ? (high << 16) | low : (low << 16) | high;
    };
    const qsizetype length = end - at;
    const std::uint32_t directory = u32(at + 4);
    if (directory > static_cast<std::uint32_t>(length - 2))
        return 1;
    const qsizetype first = at + directory;
    const std::uint16_t entries = u16(first);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const qsizetype entry = first + 2 + static_cast<qsizetype>(i) * 12;
        if (entry + 12 > end)
            return 1;
        if (u16(entry) != kOrientationTag)
            continue;
        // A SHORT, one value, held in the entry itself.
        if (u16(entry + 2) != 3 || u32(entry + 4) != 1)
            return 1;
        const std::uint16_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

} // namespace

std::optional<JpegHeader> readJpegHeader(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    if (size < 4 || byteAt(bytes, 0) != kMarker || byteAt(bytes, 1) != kStartOfImage)
        return std::nullopt;
    JpegHeader header;
    bool framed = false;
    bool exifSeen = false;
    qsizetype read = 2;
    for (int segments = 0; segments < kMaxJpegHeaderSegments; ++segments) {
        // Fill bytes before a marker.
        while (read < size && byteAt(bytes, read) == kMarker && read + 1 < size &&
               byteAt(bytes, read + 1) == kMarker)
            ++read;
        if (read + 4 > size || byteAt(bytes, read) != kMarker)
            return std::nullopt;
        const std::uint8_t marker = byteAt(bytes, read + 1);
        if (marker == kStartOfScan) {
            if (!framed)
                return std::nullopt;
            return header;
        }
        const bool standalone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
        if (standalone)
            return std::nullopt;
        const qsizetype length =
            (static_cast<qsizetype>(byteAt(bytes, read + 2)) << 8) | byteAt(bytes, read + 3);
        if (length < 2 || length > size - read - 2)
            return std::nullopt;
        const qsizetype body = read + 4;
        const qsizetype end = read + 2 + length;
        if (isFrame(marker)) {
            if (framed || length < 8)
                return std::nullopt;
            framed = true;
            const std::int32_t precision = byteAt(bytes, body);
            header.height = (byteAt(bytes, body + 1) << 8) | byteAt(bytes, body + 2);
            header.width = (byteAt(bytes, body + 3) << 8) | byteAt(bytes, body + 4);
            header.components = byteAt(bytes, body + 5);
            if (length < 8 + 3 * header.components)
                return std::nullopt;
            header.progressive = marker == 0xC2;
            // Only the frames a DCT filter reads keep their kind; the others are told apart by
            // a precision that cannot pass.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)
                header.components = 0;
            if (precision != 8)
                header.components = 0;
            if (header.components == 3)
                header.rgbIds = byteAt(bytes, body + 6) == 'R' && byteAt(bytes, body + 9) == 'G' &&
                                byteAt(bytes, body + 12) == 'B';
        } else if (marker == kApp1 && !exifSeen) {
            // Only the first APP1 segment is read for the orientation, as the decoder reads it.
            exifSeen = true;
            if (length >= 8 && bytes.mid(body, 6) == QByteArray("Exif\0\0", 6))
                header.orientation = exifOrientation(bytes, body + 6, end);
        } else if (marker == kApp0 && length >= 16 && bytes.mid(body, 5) == QByteArray("JFIF\0", 5)) {
            header.jfif = true;
        } else if (marker == kApp14 && length >= 14 && bytes.mid(body, 5) == "Adobe") {
            // As libjpeg reads it: the last marker's transform counts.
            header.adobe = true;
            header.adobeTransform = byteAt(bytes, body + 11);
        }
        read = end;
    }
    return std::nullopt;
}

bool dctFilterReads(const JpegHeader& header)
{
    if (header.width <= 0 || header.height <= 0)
        return false;
    if (header.components == 1)
        return true;
    if (header.components != 3)
        return false;
    if (!header.adobe)
        return !header.rgbIds;
    return header.adobeTransform == 1 || (header.adobeTransform == 0 && !header.jfif);
}

} // namespace pelrano
