#include "framework/drawing/image_object.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QClipboard>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include "framework/drawing/drawing_context.h"

namespace pelrano {

namespace {

std::unique_ptr<ImageObject> decode(QImageReader& reader)
{
    auto object = std::make_unique<ImageObject>();
    QImage image;
    if (!reader.read(&image)) {
        object->status =
            reader.error() == QImageReader::FileNotFoundError ? kImageFileNotFound : kImageUnknownFormat;
        return object;
    }
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    object->image = std::move(image);
    return object;
}

// Applies f to every pixel's (red, green, blue, alpha), each 0..1, of a non-premultiplied copy.
template <typename F> QImage mapPixels(const QImage& source, F f)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            double rgba[4] = {qRed(line[x]) / 255.0, qGreen(line[x]) / 255.0, qBlue(line[x]) / 255.0,
                              qAlpha(line[x]) / 255.0};
            f(rgba);
            const auto byte = [](double v) {
                return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            };
            line[x] = qRgba(byte(rgba[0]), byte(rgba[1]), byte(rgba[2]), byte(rgba[3]));
        }
    }
    return out;
}

} // namespace

std::unique_ptr<ImageObject> loadImageFromMemory(const std::uint8_t* bytes, std::size_t length,
                                                 std::int32_t& width, std::int32_t& height)
{
    width = 0;
    height = 0;
    if (!bytes && length > 0)
        return nullptr;
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    auto object = decode(reader);
    object->image.detach(); // never keep a view of the caller's bytes
    getImageSize(object.get(), width, height);
    return object;
}

std::unique_ptr<ImageObject> loadImageFromFile(const QString& path)
{
    if (!QFile::exists(path)) {
        auto object = std::make_unique<ImageObject>();
        object->status = kImageFileNotFound;
        return object;
    }
    QImageReader reader(path);
    return decode(reader);
}

void getImageSize(const ImageObject* image, std::int32_t& width, std::int32_t& height)
{
    width = image ? image->image.width() : 0;
    height = image ? image->image.height() : 0;
}

void rotateImage(ImageObject& image)
{
    if (image.image.isNull()) {
        image.status = kImageInvalidParameter;
        return;
    }
    image.image = image.image.transformed(QTransform().rotate(90));
    image.status = kImageOk;
}

QImage greyCopy(const QImage& image)
{
    return mapPixels(image, [](double* c) {
        const double grey = 0.299 * c[0] + 0.587 * c[1] + 0.111 * c[2];
        c[0] = c[1] = c[2] = grey;
    });
}

QImage fadedCopy(const QImage& image)
{
    return mapPixels(image, [](double* c) { c[3] *= 0.2; });
}

void drawImage(const ImageObject* image, DrawingContext& context, std::int32_t x, std::int32_t y,
               std::int32_t width, std::int32_t height, int mode)
{
    if (!image || image->image.isNull())
        return;
    const QImage& picture = image->image;
    if (width == 0)
        width = picture.width();
    if (height == 0)
        height = picture.height();
    const Rect target{x, y, x + width, y + height};
    if (mode == kDrawGrey)
        context.drawImage(target, greyCopy(picture), 0);
    else if (mode == kDrawFaded)
        context.drawImage(target, fadedCopy(picture), 0);
    else
        context.drawImage(target, picture, 0);
}

void drawThreeSliceImage(const ImageObject* left, const ImageObject* middle, const ImageObject* right,
                         DrawingContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height)
{
    if (!left || !middle || !right)
        return;
    const int leftWidth = left->image.width();
    const int tileWidth = middle->image.width();
    const int rightWidth = right->image.width();
    const int span = width - leftWidth - rightWidth;
    context.drawImage({x, y, x + leftWidth, y + height}, left->image, 0);
    int h = x + leftWidth;
    if (tileWidth > 0) {
        for (int done = 0; done < span; done += tileWidth) {
            const int slice = std::min(tileWidth, span - done);
            const QImage cut =
                slice == tileWidth ? middle->image : middle->image.copy(0, 0, slice, middle->image.height());
            context.drawImage({h + done, y, h + done + slice, y + height}, cut, 0);
        }
    }
    h += std::max(span, 0);
    context.drawImage({h, y, h + rightWidth, y + height}, right->image, 0);
}

void fillRectWithColour(DrawingContext& context, std::uint32_t argb, double left, double top, double right,
                        double bottom)
{
    QPainter& painter = context.painter();
    if (!painter.isActive())
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(left, top, right - left, bottom - top), QColor::fromRgba(argb));
}

std::uint32_t clipboardSequenceNumber()
{
    static std::uint32_t sequence = 0;
    static bool watching = false;
    if (!watching && qGuiApp) {
        watching = true;
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, qGuiApp, [] { ++sequence; });
    }
    return sequence;
}

} // namespace pelrano
