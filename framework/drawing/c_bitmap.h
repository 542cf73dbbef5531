#pragma once

#include <cstdint>
#include <memory>

#include <QImage>

#include "core/errors/class_id.h"
#include "framework/drawing/rect.h"

namespace pelrano {

class DataSource;
class DrawingContext;

// An off-screen picture of 24 or 1 bits per pixel that the framework's drawing can be pointed
// at, reduced from colour to black and white, and written as a BMP file.
//
// Its pixel memory is laid out as a BMP file's pixel data: rows bottom row first, each
// row filling whole 4-byte units, 24-bit pixels as blue, green, red, 1-bit pixels eight to a
// byte with the leftmost in bit 7 and a set bit for white. The image size counts no row
// padding (width x height x bits / 8); it matches the memory only for widths whose rows need
// none: a multiple of 4 pixels at 24 bits, of 32 pixels at 1 bit (the print job's widths).
//
// A 24-bit bitmap has a drawing context on its picture (memoryContext); a 1-bit one has none.
// Main thread (the drawing context needs the Qt application's thread).
class CBitMap {
public:
    // width x height at 24 or 1 bit per pixel, erased to white; `unused` is ignored; dots per
    // inch of 0 leave the pixels per metre 0. Raises the framework's out-of-memory error
    // (kOutOfMemory) when the picture cannot be made (an empty size, another depth, too large).
    CBitMap(std::int16_t width, std::int16_t height, std::int16_t bitsPerPixel, std::int32_t unused,
            float dpiX, float dpiY);
    virtual ~CBitMap();
    CBitMap(const CBitMap&) = delete;
    CBitMap& operator=(const CBitMap&) = delete;

    static ClassId classId();
    virtual CBitMap* IsA(ClassId id);

    // Clears the target, then appends the 14-byte file header, the 40-byte information header,
    // for 1 bit the two colours black and white (so the pixel data starts at 62, else at 54),
    // and image-size bytes of pixel memory (little-endian).
    virtual void WriteBMP(DataSource& target) const;
    virtual void GetBounds(Rect& bounds) const { bounds = m_bounds; }
    virtual void SetRasterOp(std::uint32_t rasterOperation) { m_rasterOp = rasterOperation; }
    virtual std::uint32_t GetRasterOp() const { return m_rasterOp; }
    // Whether the pixel is black (colour 0); false outside the picture.
    virtual bool IsBlackAt(std::int32_t x, std::int32_t y) const;
    // Stretch copies between the framework's current drawing context and this picture (24-bit
    // bitmaps; width = right - left, height = bottom - top). Only the copy raster operation is
    // drawn; a current context that is not on an image gives nothing to copy from.
    virtual void CopyFromCurrent(const Rect& source, const Rect& destination);
    virtual void CopyToCurrent(const Rect& source, const Rect& destination);
    // Makes the bitmap's context the framework's current drawing context, remembering the one
    // it replaces; EndDrawing puts that back. One saved context: the phases do not nest.
    virtual void BeginDrawing();
    virtual void EndDrawing();
    // Fills this 1-bit bitmap from a 24-bit one: a bit is set (white) when blue, green and red
    // all exceed 200. This bitmap is first cleared; nothing more happens when the bounds differ
    // or this image size is not the source's divided by 24.
    virtual void ConvertTo1Bit(const CBitMap& source);
    void ConvertFrom24Bit(const CBitMap& source) { ConvertTo1Bit(source); }
    // Every image byte 0xFF: white.
    virtual void Clear();
    void EraseToWhite() { Clear(); }

    // The drawing context on the picture; null for a 1-bit bitmap. Lives as long as the bitmap.
    DrawingContext* memoryContext() const { return m_context.get(); }
    std::int16_t width() const { return static_cast<std::int16_t>(m_bounds.right); }
    std::int16_t height() const { return static_cast<std::int16_t>(m_bounds.bottom); }
    std::int16_t bitsPerPixel() const { return m_bitsPerPixel; }
    // width x height x bits / 8.
    std::int32_t imageSize() const;
    std::int32_t pixelsPerMetreX() const { return m_pelsPerMetreX; }
    std::int32_t pixelsPerMetreY() const { return m_pelsPerMetreY; }
    // The pixel memory in the layout above, its first imageSize() bytes.
    QByteArray pixelMemory() const;
    const QImage& image() const { return m_image; }

private:
    // One row of pixel memory (bottom-up row index), padded to 4 bytes.
    QByteArray memoryRow(std::int32_t row) const;
    std::int32_t rowStride() const;

    Rect m_bounds;
    std::int16_t m_bitsPerPixel = 24;
    std::int32_t m_pelsPerMetreX = 0;
    std::int32_t m_pelsPerMetreY = 0;
    std::uint32_t m_rasterOp;
    QImage m_image;
    std::unique_ptr<DrawingContext> m_context;
    DrawingContext* m_savedContext = nullptr;
};

} // namespace pelrano
