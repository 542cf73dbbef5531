#include "printing/image_decoder.h"

#include <memory>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include <libheif/heif.h>

#include "core/bytes/data_collection.h"

namespace pelrano {

namespace {

// The image readers' orientation flags applied as the readers do: mirror and flip first, then
// the quarter turn; a 270-degree turn is one turn the other way.
QImage oriented(const QImage& image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone)
        return image;
    if (transformation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    QImage out = image.mirrored((transformation & QImageIOHandler::TransformationMirror) != 0,
                                (transformation & QImageIOHandler::TransformationFlip) != 0);
    if ((transformation & QImageIOHandler::TransformationRotate90) != 0)
        out = out.transformed(QTransform().rotate(90));
    return out;
}

bool turns(QImageIOHandler::Transformations transformation)
{
    return (transformation & QImageIOHandler::TransformationRotate90) != 0;
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// A HEIF file read by libheif and its primary image; the image handle goes before its file.
struct HeifPrimary {
    std::unique_ptr<heif_context, HeifContextFree> context;
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle;
};

// The primary image of the bytes, which must outlive the answer (libheif reads them in place);
// a null handle when libheif cannot read them.
HeifPrimary openHeifPrimary(const QByteArray& bytes)
{
    HeifPrimary heif;
    heif.context.reset(heif_context_alloc());
    if (heif_context_read_from_memory_without_copy(heif.context.get(), bytes.constData(),
                                                   static_cast<std::size_t>(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return heif;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(heif.context.get(), &handle).code == heif_error_Ok)
        heif.handle.reset(handle);
    return heif;
}

} // namespace

bool looksLikeHeif(const QByteArray& bytes)
{
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = bytes.mid(8, 4);
    for (const char* known : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
        if (brand == known)
            return true;
    return false;
}

ImageDecoder::ImageDecoder(QByteArray bytes) : m_bytes(std::move(bytes)), m_heif(looksLikeHeif(m_bytes))
{
}

QSize ImageDecoder::probe()
{
    if (m_heif) {
        // libheif reports the size after the file's own rotation (irot) and mirroring.
        const HeifPrimary heif = openHeifPrimary(m_bytes);
        if (!heif.handle)
            return {};
        heif_image_handle* handle = heif.handle.get();
        return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
    }
    QBuffer buffer(&m_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    return turns(reader.transformation()) ? stored.transposed() : stored;
}

QImage ImageDecoder::decode(QSize limit)
{
    QImage image;
    if (m_heif) {
        image = decodeHeif();
        if (!image.isNull() && !limit.isEmpty() &&
            (image.width() > limit.width() || image.height() > limit.height()))
            image = image.scaled(limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    QBuffer buffer(&m_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations transformation = reader.transformation();
    if (stored.isValid() && !limit.isEmpty()) {
        // The reader scales in the stored orientation; the limit is for the upright picture.
        const QSize storedLimit = turns(transformation) ? limit.transposed() : limit;
        if (stored.width() > storedLimit.width() || stored.height() > storedLimit.height())
            reader.setScaledSize(stored.scaled(storedLimit, Qt::KeepAspectRatio));
    }
    if (!reader.read(&image))
        return {};
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return oriented(image, transformation);
}

QImage ImageDecoder::decodeHeif()
{
    const HeifPrimary heif = openHeifPrimary(m_bytes);
    if (!heif.handle)
        return {};
    heif_image* rawImage = nullptr;
    if (heif_decode_image(heif.handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifImageRelease> decoded(rawImage);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    // A deep copy: the decoded planes go with the heif image.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

QByteArray imageBytesOf(DataCollection& data)
{
    const std::int64_t length = data.length();
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (length > 0)
        data.read(bytes.data(), 0, length);
    return bytes;
}

} // namespace pelrano
