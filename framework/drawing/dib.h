#pragma once

#include <cstdint>

#include <QImage>

#include "framework/drawing/rect.h"
#include "framework/memory/handle_memory.h"

namespace pelrano {

class DrawingContext;

// Device-independent bitmaps in handle memory, laid out as a BMP file without its file header: a
// colour table, then the pixel rows bottom-up, each padded to 4 bytes. The header is the
// 40-byte form (width, height, planes, bits per pixel at byte 14, used colours at byte 32;
// colour entries blue, green, red, 0) or the old 12-byte form (bits per pixel at byte 10;
// entries blue, green, red). All values little-endian. Main thread.

inline constexpr std::int32_t kDIBHeaderSize = 40;
inline constexpr std::int32_t kDIBColourTableRoom = 256;

// A device-independent copy of an image: the 40-byte header, room for a colour table of 256
// entries, and the pixels at the image's depth capped at 8 bits per pixel (1 for one-bit
// images, else 8, the colours reduced to a table of at most 256). The pixels start where
// dibBits finds them, right after the colour table of their depth. Raises the framework's
// out-of-memory error when the handle cannot be made, and answers null for a null image.
// The caller frees the handle (disposeHandle).
Handle captureBitmapDIB(const QImage& bitmap);

// A 32-bit packed copy of an image without loss: the 40-byte header (image size field set,
// no colour table) and the rows bottom-up, blue, green, red, 0. Raises the framework's
// out-of-memory error when the handle cannot be made; null for a null image. The caller
// frees the handle (disposeHandle).
Handle imageToPackedDIB(const QImage& image);

// The address of the pixels of a packed bitmap: after the header and its colour table (1, 4
// or 8 bits per pixel give 2, 16 or 256 entries; other depths the header's used-colour count,
// or none in the 12-byte form). The bitmap must be complete.
const unsigned char* dibBits(const void* header);

// The packed bitmap as an image (32-bit RGB); null when the header is not one of the two
// forms, the depth is not 1, 4, 8, 24 or 32 bits, or `size` is too small for what the header
// announces.
QImage dibToImage(const void* dib, std::int32_t size);

// Stretches a packed bitmap held in a handle into r (unscaled units) of a context (null: the
// current one) with a raster operation of three operands; nothing for a handle that holds no
// bitmap.
void drawDIB(Handle dib, const Rect& r, DrawingContext* context, std::uint32_t rasterOperation);

} // namespace pelrano
