#pragma once

#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace pelrano {

class DataCollection;

// Image bytes as a print job receives them (JPEG, PNG, BMP, GIF, TIFF, WebP through Qt's image
// readers, HEIC through libheif), read in two steps so that a large photo is never decoded at
// full resolution for a small print: probe answers the upright size from the header alone,
// decode the pixels at most at the size asked. Both apply the picture's own orientation (EXIF
// or HEIF), so a phone photo taken on its side comes out upright.
//
// Decoding is bounded by Qt's image allocation limit; libheif refuses oversized images itself.
// Any thread; no state.
class ImageDecoder {
public:
    explicit ImageDecoder(QByteArray bytes);

    // The upright size in pixels; empty when the bytes are no image this can read.
    QSize probe();
    // The upright picture, scaled down (keeping its proportions) so that it fits within
    // `limit` when that is smaller than the picture; a null image when it cannot be decoded.
    // An empty limit decodes at full size.
    QImage decode(QSize limit);

    bool isHeif() const { return m_heif; }

private:
    QImage decodeHeif();

    QByteArray m_bytes;
    bool m_heif = false;
};

// The whole content of a print document's data, for the decoder.
QByteArray imageBytesOf(DataCollection& data);

// Whether the bytes begin as a HEIF file ("ftyp" box of a HEIC or HEIF brand).
bool looksLikeHeif(const QByteArray& bytes);

} // namespace pelrano
