#include "framework/drawing/image_encoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include "framework/drawing/image_object.h"

namespace pelrano {

namespace {

constexpr int kJpegQuality = 99;

// Encodes into out with the encoder of a MIME type; quality -1 leaves the encoder's default.
bool encode(std::vector<std::uint8_t>& out, const QImage& image, std::u16string_view mimeType, int quality)
{
    out.clear();
    std::string format;
    if (image.isNull() || findEncoderByMime(mimeType, format) < 0)
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray::fromStdString(format));
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return !out.empty();
}

bool reencode(std::vector<std::uint8_t>& out, const std::uint8_t* source, std::size_t length,
              std::u16string_view mimeType, int quality)
{
    out.clear();
    std::int32_t width = 0;
    std::int32_t height = 0;
    const auto image = loadImageFromMemory(source, length, width, height);
    return image && encode(out, image->image, mimeType, quality);
}

} // namespace

int findEncoderByMime(std::u16string_view mimeType, std::string& format)
{
    const QList<QByteArray> mimeTypes = QImageWriter::supportedMimeTypes();
    const QString wanted = QString::fromUtf16(mimeType.data(), static_cast<qsizetype>(mimeType.size()));
    for (qsizetype i = 0; i < mimeTypes.size(); ++i) {
        if (QString::fromLatin1(mimeTypes[i]) != wanted)
            continue;
        // The MIME type names the format: "image/jpeg" -> "jpeg", "image/x-icon" -> "x-icon".
        const QByteArray subtype = mimeTypes[i].mid(mimeTypes[i].indexOf('/') + 1);
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeTypes[i]);
        format = (formats.isEmpty() ? subtype : formats.front()).toStdString();
        return static_cast<int>(i);
    }
    return -1;
}

bool imageToJPEG(std::vector<std::uint8_t>& out, const std::uint8_t* source, std::size_t length)
{
    return reencode(out, source, length, u"image/jpeg", kJpegQuality);
}

bool imageToBMP(std::vector<std::uint8_t>& out, const std::uint8_t* source, std::size_t length)
{
    return reencode(out, source, length, u"image/bmp", -1);
}

bool iconToPNG(std::vector<std::uint8_t>& out, const QImage& icon)
{
    out.clear();
    if (icon.isNull())
        return false;
    QImage picture = icon.convertToFormat(QImage::Format_ARGB32);
    if (picture.size() != QSize(32, 32))
        picture = picture.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The icon drawn over the key colour: where it differs from the icon's own pixel, the icon
    // is not opaque there.
    QImage drawn(32, 32, QImage::Format_RGB32);
    drawn.fill(qRgb(255, 254, 255));
    {
        QPainter painter(&drawn);
        painter.drawImage(0, 0, picture);
    }
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y) {
            const QRgb own = picture.pixel(x, y);
            const QRgb over = drawn.pixel(x, y);
            if (own != over && (over & 0xFFFFFF) != 0xFFFFFF)
                picture.setPixel(x, y, own & 0xFFFFFF);
        }
    return encode(out, picture, u"image/png", -1);
}

} // namespace pelrano
