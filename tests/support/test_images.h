#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cstdint>

namespace pelrano::test {

// A picture whose corners can be told apart once printed: red top-left, green top-right,
// blue bottom-left, black bottom-right, on white.
inline QImage cornerImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const int w = width / 4;
    const int h = height / 4;
    p.fillRect(0, 0, w, h, Qt::red);
    p.fillRect(width - w, 0, w, h, Qt::green);
    p.fillRect(0, height - h, w, h, Qt::blue);
    p.fillRect(width - w, height - h, w, h, Qt::black);
    return image;
}

// The little-endian 32-bit number at p (a field of a BMP or DIB header).
inline std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The picture encoded in a format Qt writes ("jpg", "png", "bmp").
inline QByteArray encodeImage(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A JPEG that carries an EXIF orientation (6: the stored picture must be turned a quarter turn
// clockwise to stand upright): an APP1 segment with a one-entry IFD right after the start mark.
inline QByteArray jpegWithOrientation(const QImage& stored, std::uint16_t orientation)
{
    QByteArray jpeg = encodeImage(stored, "jpg");
    const char tiff[] = {'M',
                         'M',
                         0,
                         42,
                         0,
                         0,
                         0,
                         8, // header, IFD at 8
                         0,
                         1, // one entry
                         0x01,
                         0x12,
                         0,
                         3,
                         0,
                         0,
                         0,
                         1,
                         static_cast<char>(orientation >> 8),
                         static_cast<char>(orientation & 0xFF),
                         0,
                         0, // orientation, SHORT
                         0,
                         0,
                         0,
                         0}; // no next IFD
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff, sizeof tiff);
    const int length = static_cast<int>(app1.size()) + 2;
    QByteArray segment;
    segment.append(static_cast<char>(0xFF));
    segment.append(static_cast<char>(0xE1));
    segment.append(static_cast<char>(length >> 8));
    segment.append(static_cast<char>(length & 0xFF));
    segment.append(app1);
    jpeg.insert(2, segment);
    return jpeg;
}

} // namespace pelrano::test
