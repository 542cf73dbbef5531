/*
 * Keeps an off-screen picture in a QImage, whose rows run top down, and turns it into the
 * bottom-up pixel memory of a BMP file. Drawing reaches a 24-bit picture through its own context,
 * which BeginDrawing puts into the shared drawing state and EndDrawing takes out again, so the two
 * calls belong in pairs. ConvertTo1Bit fills a second, one-bit bitmap from a colour one. Writing
 * runs from WriteBMP through pixelMemory to memoryRow, which flips and reorders one row at a time.
 */
#include "framework/drawing/c_bitmap.h"

#include <array>
#include <cstring>

#include <QPainter>

#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"

namespace pelrano {

namespace {

constexpr std::uint32_t kSourceCopy = 0x00CC0020;
constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::int32_t kWhiteThreshold = 200;

// An inch is 25.4 mm, so 72 dpi comes to 72000 / 25.4 = 2834.6 before truncation.
std::int32_t pelsPerMetre(float dpi)
{
    return dpi == 0.0f ? 0 : truncateToInt32(static_cast<double>(dpi) * 1000.0 / 25.4);
}

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Shifting the bytes out lowest first makes the file little-endian whatever the machine's own byte
// order.
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Right and bottom are exclusive edges: left 10 and right 30 give a width of 20.
QRect qRectOf(const Rect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace

ClassId CBitMap::classId()
{
    // The static registers the class on the first call; later calls return the same id.
    static const ClassId id = registerClassId();
    return id;
}

CBitMap::CBitMap(std::int16_t width, std::int16_t height, std::int16_t bitsPerPixel, std::int32_t, float dpiX,
                 float dpiY)
    : m_rasterOp(kSourceCopy)
{
    if (width < 1 || height < 1 || (bitsPerPixel != 24 && bitsPerPixel != 1))
        throwFailureCode(kOutOfMemory);
    m_bounds = {0, 0, width, height};
    m_bitsPerPixel = bitsPerPixel;
    m_pelsPerMetreX = pelsPerMetre(dpiX);
    m_pelsPerMetreY = pelsPerMetre(dpiY);
    if (bitsPerPixel == 24) {
        m_image = QImage(width, height, QImage::Format_RGB32);
    } else {
        m_image = QImage(width, height, QImage::Format_Mono);
        // Index 0 is black and index 1 white, so bits mean the same here as in the file and
        // memoryRow can copy them unchanged.
        m_image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    // QImage reports a failed allocation by being null, not by an exception.
    if (m_image.isNull())
        throwFailureCode(kOutOfMemory);
    m_image.setDotsPerMeterX(m_pelsPerMetreX);
    m_image.setDotsPerMeterY(m_pelsPerMetreY);
    // A fresh QImage has undefined contents. In a constructor CBitMap's own Clear runs, even if a
    // derived class overrides it.
    Clear();
    if (bitsPerPixel == 24)
        m_context = std::make_unique<DrawingContext>(m_image);
}

CBitMap::~CBitMap()
{
    // A bitmap destroyed while its context is current would leave the shared state pointing at a
    // dead object, so the saved context goes back first. The members then go in reverse order of
    // declaration: the context before the image it paints on.
    if (m_context != nullptr && drawingState().context == m_context.get())
        drawingState().context = m_savedContext;
}

CBitMap* CBitMap::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

std::int32_t CBitMap::imageSize() const
{
    return m_bounds.right * m_bounds.bottom * m_bitsPerPixel / 8;
}

// Rounds a row up to whole 32-bit units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
// units, 32 bytes.
std::int32_t CBitMap::rowStride() const
{
    return (m_bounds.right * m_bitsPerPixel + 31) / 32 * 4;
}

QByteArray CBitMap::memoryRow(std::int32_t row) const
{
    QByteArray out(rowStride(), '\0');
    const std::int32_t y = m_bounds.bottom - 1 - row;
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    if (m_bitsPerPixel == 1) {
        // Only bytes that hold pixels are copied, 2 for a width of 10; the padding keeps its
        // zeros.
        std::memcpy(o, m_image.constScanLine(y), static_cast<std::size_t>((m_bounds.right + 7) / 8));
        return out;
    }
    const auto* line = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
    for (std::int32_t x = 0; x < m_bounds.right; ++x) {
        o[3 * x] = static_cast<std::uint8_t>(qBlue(line[x]));
        o[3 * x + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
        o[3 * x + 2] = static_cast<std::uint8_t>(qRed(line[x]));
    }
    return out;
}

QByteArray CBitMap::pixelMemory() const
{
    QByteArray out;
    const std::int32_t size = imageSize();
    out.reserve(size);
    // Whole rows are appended until the image size is reached, then the result is cut to it. For
    // 64 x 2 at 1 bit, two rows of 8 bytes make exactly 16.
    for (std::int32_t row = 0; row < m_bounds.bottom && out.size() < size; ++row)
        out.append(memoryRow(row));
    out.resize(size);
    return out;
}

void CBitMap::WriteBMP(DataSource& target) const
{
    target.clear();
    if (m_image.isNull())
        return;
    const std::int32_t size = imageSize();
    // A 1-bit file carries the two colours (black, then white) so that decoders read a set bit
    // as white; the pixel data then starts behind them.
    const std::int32_t colours = m_bitsPerPixel == 1 ? 2 : 0;
    const std::int32_t dataOffset = kFileHeaderSize + kInfoHeaderSize + 4 * colours;
    // Sized for the longer, 1-bit form; only dataOffset bytes of it are appended. Fields not set
    // below stay 0, among them the compression field, which marks the pixels as uncompressed.
    std::array<std::uint8_t, kFileHeaderSize + kInfoHeaderSize + 8> header{};
    header[0] = 'B';
    header[1] = 'M';
    put32(&header[2], static_cast<std::uint32_t>(size + dataOffset));
    put32(&header[10], static_cast<std::uint32_t>(dataOffset));
    std::uint8_t* info = &header[kFileHeaderSize];
    put32(info, kInfoHeaderSize);
    put32(info + 4, static_cast<std::uint32_t>(m_bounds.right));
    // A positive height announces bottom-up rows, the order memoryRow delivers.
    put32(info + 8, static_cast<std::uint32_t>(m_bounds.bottom));
    put16(info + 12, 1);
    put16(info + 14, static_cast<std::uint16_t>(m_bitsPerPixel));
    put32(info + 20, static_cast<std::uint32_t>(size));
    put32(info + 24, static_cast<std::uint32_t>(m_pelsPerMetreX));
    put32(info + 28, static_cast<std::uint32_t>(m_pelsPerMetreY));
    // Only white needs writing: the first entry is already black from the zeroed array.
    if (colours == 2)
        put32(info + kInfoHeaderSize + 4, 0x00FFFFFF);
    target.appendBytes(header.data(), dataOffset);
    const QByteArray pixels = pixelMemory();
    target.appendBytes(pixels.constData(), pixels.size());
}

bool CBitMap::IsBlackAt(std::int32_t x, std::int32_t y) const
{
    if (!m_image.valid(x, y))
        return false;
    // The mask drops the alpha byte, since opaque black reads as 0xFF000000.
    return (m_image.pixel(x, y) & 0xFFFFFFu) == 0;
}

void CBitMap::CopyFromCurrent(const Rect& source, const Rect& destination)
{
    DrawingContext* current = drawingState().context;
    // A 1-bit bitmap has no context to draw with, and a bitmap that is itself current would be
    // copied onto itself.
    if (current == nullptr || m_context == nullptr || current == m_context.get())
        return;
    auto* from = dynamic_cast<QImage*>(current->painter().device());
    if (from == nullptr)
        return;
    m_context->painter().drawImage(qRectOf(destination), *from, qRectOf(source));
}

void CBitMap::CopyToCurrent(const Rect& source, const Rect& destination)
{
    DrawingContext* current = drawingState().context;
    // For a 1-bit bitmap m_context is null, which the first test has already ruled out as current,
    // so such a bitmap can still be copied out.
    if (current == nullptr || current == m_context.get())
        return;
    current->painter().drawImage(qRectOf(destination), m_image, qRectOf(source));
}

void CBitMap::BeginDrawing()
{
    // Saved even for a 1-bit bitmap, which does not become current, so that EndDrawing puts back
    // the same context. Calling EndDrawing without this first would make the initial null current.
    m_savedContext = drawingState().context;
    if (m_context != nullptr)
        drawingState().context = m_context.get();
}

void CBitMap::EndDrawing()
{
    drawingState().context = m_savedContext;
}

void CBitMap::ConvertTo1Bit(const CBitMap& source)
{
    Clear();
    // A source that is refused here leaves this bitmap white, not with its old picture. Matching
    // sizes at 64 x 10 are 1920 and 80 bytes.
    if (m_bitsPerPixel != 1 || source.m_bitsPerPixel != 24 || m_bounds.right != source.m_bounds.right ||
        m_bounds.bottom != source.m_bounds.bottom || imageSize() != source.imageSize() / 24)
        return;
    // The system walks both pixel memories as one run, ignoring rows; for the widths the
    // callers use (24-bit rows and 1-bit rows without padding) walking row by row is the same.
    for (std::int32_t y = 0; y < m_bounds.bottom; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.m_image.constScanLine(y));
        std::uint8_t* out = m_image.scanLine(y);
        // All bits start black, so the loop only has to set the white ones. Pixel 10 lands in byte
        // 1 under mask 0x20.
        std::memset(out, 0, static_cast<std::size_t>((m_bounds.right + 7) / 8));
        for (std::int32_t x = 0; x < m_bounds.right; ++x) {
            const QRgb p = in[x];
            // One dark channel is enough for black: 201, 201, 201 turns white, but 255, 255, 200
            // stays black.
            if (qRed(p) > kWhiteThreshold && qGreen(p) > kWhiteThreshold && qBlue(p) > kWhiteThreshold)
                out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
        }
    }
}

void CBitMap::Clear()
{
    if (m_image.isNull())
        return;
    // For a one-bit image fill takes a colour index, here 1 for white, not an RGB value.
    if (m_bitsPerPixel == 1)
        m_image.fill(1);
    else
        m_image.fill(qRgb(255, 255, 255));
}

} // namespace pelrano
