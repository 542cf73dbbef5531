/*
 * Packs images into device-independent bitmaps held in handles and unpacks them again. layoutOf
 * decodes either header form, and dibBits uses it to find the pixels, so the writer and the reader
 * agree on where they start. Captures are reduced to a colour table, while imageToPackedDIB keeps
 * full colour. Drawing from a handle first rebuilds a QImage with dibToImage, then hands it to the
 * overload that draws images.
 */
#include "framework/drawing/dib.h"

#include <cstring>

#include "core/errors/c_exception.h"
#include "framework/drawing/icon_cache.h"

namespace pelrano {

namespace {

constexpr std::int32_t kCoreHeaderSize = 12;

// Starts with the highest byte and shifts it up: bytes 28 01 (hex) give 0x0128. At most 4 bytes
// fit the result.
std::uint32_t readLE(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

void writeLE(unsigned char* p, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Rounds up to whole 4-byte units: 10 pixels at 8 bits are 80 bits, (80 + 31) / 32 = 3 units, 12
// bytes.
std::int32_t rowBytes(std::int32_t width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// Up to 8 bits the depth alone fixes the table size, and the header's used-colour count is
// ignored.
int tableEntries(int bitsPerPixel, std::uint32_t usedColours)
{
    switch (bitsPerPixel) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        // A count beyond the int range turns negative here; dibToImage refuses negative entry
        // counts.
        return static_cast<int>(usedColours);
    }
}

// The parts of a header that place the table and pixels, the same for both forms. entrySize is the
// bytes per colour entry, 3 or 4.
struct Layout {
    std::int32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // positive: rows bottom-up
    int bitsPerPixel = 0;
    int entrySize = 0;
    int entries = 0;
};

Layout layoutOf(const unsigned char* h)
{
    Layout l;
    l.headerSize = static_cast<std::int32_t>(readLE(h, 4));
    // Any size other than 12 is read as the long form; whether it really is 40 is checked in
    // dibToImage, not here.
    if (l.headerSize == kCoreHeaderSize) {
        l.width = static_cast<std::int32_t>(readLE(h + 4, 2));
        l.height = static_cast<std::int16_t>(readLE(h + 6, 2));
        l.bitsPerPixel = static_cast<int>(readLE(h + 10, 2));
        l.entrySize = 3;
        l.entries = tableEntries(l.bitsPerPixel, 0);
    } else {
        l.width = static_cast<std::int32_t>(readLE(h + 4, 4));
        l.height = static_cast<std::int32_t>(readLE(h + 8, 4));
        l.bitsPerPixel = static_cast<int>(readLE(h + 14, 2));
        l.entrySize = 4;
        l.entries = tableEntries(l.bitsPerPixel, readLE(h + 32, 4));
    }
    return l;
}

} // namespace

const unsigned char* dibBits(const void* header)
{
    const auto* h = static_cast<const unsigned char*>(header);
    const Layout l = layoutOf(h);
    // With a 40-byte header, 8-bit pixels start at 40 + 256 * 4 = 1064 and 1-bit pixels at 40 + 2
    // * 4 = 48.
    return h + l.headerSize + l.entries * l.entrySize;
}

Handle captureBitmapDIB(const QImage& bitmap)
{
    if (bitmap.isNull())
        return nullptr;
    // One-bit pictures (masks) keep their depth; anything deeper is reduced to 256 colours.
    const bool mono = bitmap.depth() == 1;
    // AvoidDither maps each pixel to a near table colour instead of imitating missing colours with
    // dot patterns.
    const QImage pixels = mono ? bitmap.convertToFormat(QImage::Format_Mono)
                               : bitmap.convertToFormat(QImage::Format_RGB32)
                                     .convertToFormat(QImage::Format_Indexed8, Qt::AvoidDither);
    const int bits = mono ? 1 : 8;
    const std::int32_t width = pixels.width();
    const std::int32_t height = pixels.height();
    const std::int32_t stride = rowBytes(width, bits);
    const std::int32_t imageSize = stride * height;

    // Room for 256 entries is reserved even for a mask. Its pixels still start at byte 48, so 1016
    // bytes at the end stay unused.
    Handle handle = newHandle(kDIBHeaderSize + kDIBColourTableRoom * 4 + imageSize);
    failIfNull(handle);
    auto* h = static_cast<unsigned char*>(handle->block);
    // Must come before the writes below: header fields not set, table entries the image does not
    // fill, and row padding all rely on these zeros.
    std::memset(h, 0, static_cast<std::size_t>(handle->size));
    const QList<QRgb> table = pixels.colorTable();
    writeLE(h, kDIBHeaderSize, 4);
    writeLE(h + 4, static_cast<std::uint32_t>(width), 4);
    writeLE(h + 8, static_cast<std::uint32_t>(height), 4);
    writeLE(h + 12, 1, 2);
    writeLE(h + 14, static_cast<std::uint32_t>(bits), 2);
    writeLE(h + 20, static_cast<std::uint32_t>(imageSize), 4);
    writeLE(h + 32, static_cast<std::uint32_t>(mono ? 2 : 256), 4);

    unsigned char* entry = h + kDIBHeaderSize;
    for (qsizetype i = 0; i < table.size() && i < kDIBColourTableRoom; ++i, entry += 4) {
        entry[0] = static_cast<unsigned char>(qBlue(table[i]));
        entry[1] = static_cast<unsigned char>(qGreen(table[i]));
        entry[2] = static_cast<unsigned char>(qRed(table[i]));
    }
    // dibBits reads the header just written, so its size and depth must already be in place.
    unsigned char* out = const_cast<unsigned char*>(dibBits(h));
    const auto lineBytes = static_cast<std::size_t>((width * bits + 7) / 8);
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(out + static_cast<std::ptrdiff_t>(height - 1 - y) * stride, pixels.constScanLine(y),
                    lineBytes);
    return handle;
}

Handle imageToPackedDIB(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const std::int32_t width = pixels.width();
    const std::int32_t height = pixels.height();
    const std::int32_t stride = rowBytes(width, 32);
    Handle handle = newHandle(kDIBHeaderSize + stride * height);
    failIfNull(handle);
    auto* h = static_cast<unsigned char*>(handle->block);
    // Clearing the header is enough, since 32-bit rows have no padding and the loop writes every
    // pixel byte. The used-colour count stays 0, so dibBits finds the pixels right at byte 40.
    std::memset(h, 0, kDIBHeaderSize);
    writeLE(h, kDIBHeaderSize, 4);
    writeLE(h + 4, static_cast<std::uint32_t>(width), 4);
    writeLE(h + 8, static_cast<std::uint32_t>(height), 4);
    writeLE(h + 12, 1, 2);
    writeLE(h + 14, 32, 2);
    writeLE(h + 20, static_cast<std::uint32_t>(stride * height), 4);
    for (std::int32_t y = 0; y < height; ++y) {
        unsigned char* out = h + kDIBHeaderSize + static_cast<std::ptrdiff_t>(height - 1 - y) * stride;
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            out[0] = static_cast<unsigned char>(qBlue(line[x]));
            out[1] = static_cast<unsigned char>(qGreen(line[x]));
            out[2] = static_cast<unsigned char>(qRed(line[x]));
            out[3] = 0;
        }
    }
    return handle;
}

QImage dibToImage(const void* dib, std::int32_t size)
{
    const auto* h = static_cast<const unsigned char*>(dib);
    if (dib == nullptr || size < kCoreHeaderSize)
        return {};
    const Layout l = layoutOf(h);
    const bool knownDepth = l.bitsPerPixel == 1 || l.bitsPerPixel == 4 || l.bitsPerPixel == 8 ||
                            l.bitsPerPixel == 24 || l.bitsPerPixel == 32;
    // The bounds keep later arithmetic in range: 32768 pixels at 32 bits are 1048576 bits a row,
    // which rowBytes can hold, and a height of at least -32768 can be negated.
    if ((l.headerSize != kCoreHeaderSize && l.headerSize != kDIBHeaderSize) || !knownDepth || l.width <= 0 ||
        l.height == 0 || l.width > 0x8000 || l.height > 0x8000 || l.height < -0x8000 || l.entries < 0 ||
        l.entries > 256)
        return {};
    const std::int32_t height = l.height < 0 ? -l.height : l.height;
    // 64 bits, because the largest accepted picture has 131072 x 32768 = 4294967296 bytes of
    // pixels, more than 32 bits hold.
    const std::int64_t stride = rowBytes(l.width, l.bitsPerPixel);
    const unsigned char* bits = dibBits(h);
    // Header, table and all rows must fit: 10 x 2 at 8 bits needs 1064 + 2 * 12 = 1088 bytes.
    if (l.headerSize > size || (bits - h) + stride * height > size)
        return {};

    const unsigned char* table = h + l.headerSize;
    auto colourAt = [&](int index) -> QRgb {
        if (index >= l.entries)
            return qRgb(0, 0, 0);
        // Both entry forms begin with blue, green, red; only the step between entries differs.
        const unsigned char* e = table + index * l.entrySize;
        return qRgb(e[2], e[1], e[0]);
    };
    QImage image(l.width, height, QImage::Format_RGB32);
    for (std::int32_t y = 0; y < height; ++y) {
        // A negative height means the rows are already top down and are taken in order.
        const unsigned char* row = bits + stride * (l.height > 0 ? height - 1 - y : y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::int32_t x = 0; x < l.width; ++x) {
            switch (l.bitsPerPixel) {
            case 1:
                // The leftmost pixel is the highest bit: pixel 0 is shifted by 7, pixel 7 by 0.
                line[x] = colourAt((row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                // Two pixels share a byte, the even one in the high half.
                line[x] = colourAt((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF);
                break;
            case 8:
                line[x] = colourAt(row[x]);
                break;
            default: {
                // Steps 3 or 4 bytes a pixel; the fourth byte of a 32-bit pixel is ignored.
                const unsigned char* p = row + x * (l.bitsPerPixel / 8);
                line[x] = qRgb(p[2], p[1], p[0]);
            }
            }
        }
    }
    return image;
}

void drawDIB(Handle dib, const Rect& r, DrawingContext* context, std::uint32_t rasterOperation)
{
    if (dib == nullptr || dib->block == nullptr)
        return;
    // The handle's size is the limit dibToImage checks against; a bitmap it refuses comes back
    // null and nothing is drawn.
    const QImage image = dibToImage(dib->block, dib->size);
    if (!image.isNull())
        drawDIB(image, r, context, rasterOperation);
}

} // namespace pelrano
