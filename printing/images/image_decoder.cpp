#include "printing/images/image_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include "core/bytes/data_collection.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "framework/drawing/data_source_device.h"
#include "printing/convert/decode_budget.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The byte ranges [first, last) of an image that its readers are given, in order.
using ByteRanges = DataSourceDevice::Ranges;

// The ranges of a JPEG's bytes left once its comment segments (COM) are taken out: the segments
// before the scan are walked (a marker and a length that counts itself, ITU T.81 B.1.1.4), and
// the walk stops at the scan, a standalone marker or a segment that runs past the end. Anything
// that is no JPEG is one range, the whole. `headAt(i)` answers the four bytes from i (i + 4 is
// within `size`).
template <typename HeadAt> ByteRanges jpegRangesWithoutComments(std::int64_t size, HeadAt headAt)
{
    constexpr std::uint8_t kMarker = 0xFF;
    constexpr std::uint8_t kStartOfImage = 0xD8;
    constexpr std::uint8_t kStartOfScan = 0xDA;
    constexpr std::uint8_t kComment = 0xFE;
    ByteRanges kept;
    const auto keep = [&kept](std::int64_t first, std::int64_t last) {
        if (first >= last)
            return;
        if (!kept.empty() && kept.back().second == first)
            kept.back().second = last;
        else
            kept.emplace_back(first, last);
    };
    if (size < 4) {
        keep(0, size);
        return kept;
    }
    std::array<std::uint8_t, 4> head = headAt(0);
    if (head[0] != kMarker || head[1] != kStartOfImage) {
        keep(0, size);
        return kept;
    }
    keep(0, 2);
    std::int64_t read = 2;
    while (read + 4 <= size) {
        head = headAt(read);
        if (head[0] != kMarker)
            break;
        const std::uint8_t marker = head[1];
        if (marker == kMarker) {
            // A fill byte: it stays with the marker it comes before.
            keep(read, read + 1);
            ++read;
            continue;
        }
        const bool standalone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
        if (standalone || marker == kStartOfScan)
            break;
        const std::int64_t length = (static_cast<std::int64_t>(head[2]) << 8) | head[3];
        if (length < 2 || length > size - read - 2)
            break;
        if (marker != kComment)
            keep(read, read + length + 2);
        read += length + 2;
    }
    keep(read, size);
    return kept;
}

// The ranges of a document's data that its image readers are given: a JPEG without its comment
// segments, any other data whole. Data that cannot be read is given whole (its reader fails).
ByteRanges imageRangesOf(DataCollection& data)
{
    const std::int64_t size = data.length();
    try {
        return jpegRangesWithoutComments(size, [&data](std::int64_t at) {
            std::array<std::uint8_t, 4> head{};
            data.read(head.data(), at, static_cast<std::int64_t>(head.size()));
            return head;
        });
    } catch (const CException&) {
        return {{0, size}};
    }
}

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

} // namespace

HeicDecodeSettings heicDecodeSettingsOf(const Preferences& preferences)
{
    HeicDecodeSettings settings;
    settings.decoder = preferences.heicDecoderPath;
    settings.timeLimit = std::chrono::seconds(preferences.serverLimits.heicDecodeSeconds);
    settings.memoryLimit = preferences.serverLimits.heicDecodeBytes;
    pictureDecodeBudget().setTotal(preferences.serverLimits.pictureDecodeBytes);
    settings.budget = &pictureDecodeBudget();
    UString work = preferences.programFolders().getTempDirectory();
    work.appendComponent("heic", "/");
    settings.workFolder = work.toMultiByte(kCodePageUTF8);
    return settings;
}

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

void dropJpegComments(QByteArray& bytes)
{
    const ByteRanges kept = jpegRangesWithoutComments(bytes.size(), [&bytes](std::int64_t at) {
        std::array<std::uint8_t, 4> head{};
        std::memcpy(head.data(), bytes.constData() + at, head.size());
        return head;
    });
    const std::int64_t length = byteRangesLength(kept);
    if (length == bytes.size())
        return;
    char* data = bytes.data();
    qsizetype write = 0;
    for (const auto& [first, last] : kept) {
        std::memmove(data + write, data + first, static_cast<std::size_t>(last - first));
        write += static_cast<qsizetype>(last - first);
    }
    bytes.resize(write);
    bytes.squeeze();
}

QByteArray imageBytesOf(DataCollection& data)
{
    const ByteRanges kept = imageRangesOf(data);
    QByteArray bytes(static_cast<qsizetype>(byteRangesLength(kept)), Qt::Uninitialized);
    qsizetype write = 0;
    for (const auto& [first, last] : kept) {
        data.read(bytes.data() + write, first, last - first);
        write += static_cast<qsizetype>(last - first);
    }
    return bytes;
}

void checkPixelLimit(QSize size, std::int64_t limitPixels)
{
    const std::int64_t pixels = static_cast<std::int64_t>(size.width()) * size.height();
    if (pixels <= limitPixels)
        return;
    UString message("The picture is too large to print: ");
    message.appendLong(size.width()).append(" x ").appendLong(size.height()).append(" pixels, more than ");
    // The limit is the administrator's: said in millions only when that is exact.
    if (limitPixels % 1000000 == 0)
        message.appendLongLong(limitPixels / 1000000).append(" million");
    else
        message.appendLongLong(limitPixels);
    throwAppException(AppException(kErrCreatingImage, message, "ImageDecoder"));
}

ImageDecoder::ImageDecoder(QByteArray bytes, const HeicDecodeSettings& heic, CooperativeWait* wait,
                           const std::atomic<bool>* stop)
    : m_bytes(std::move(bytes))
{
    auto buffer = std::make_unique<QBuffer>(&m_bytes);
    buffer->open(QIODevice::ReadOnly);
    m_device = std::move(buffer);
    m_heif = looksLikeHeif(m_device->peek(12));
    if (m_heif)
        m_heic = std::make_unique<HeicDecoder>(heic, wait, stop);
}

ImageDecoder::ImageDecoder(DataCollection& data, const HeicDecodeSettings& heic, CooperativeWait* wait)
    : m_device(std::make_unique<DataSourceDevice>(data, imageRangesOf(data)))
{
    m_heif = looksLikeHeif(m_device->peek(12));
    if (m_heif)
        m_heic = std::make_unique<HeicDecoder>(heic, wait);
}

ImageDecoder::~ImageDecoder() = default;

QSize ImageDecoder::probe()
{
    if (m_heic)
        return m_heic->probe(*m_device);
    m_device->seek(0);
    QImageReader reader(m_device.get());
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    return turns(reader.transformation()) ? stored.transposed() : stored;
}

QImage ImageDecoder::decode(QSize limit)
{
    if (m_heic)
        return m_heic->decode(*m_device, limit);
    m_device->seek(0);
    QImageReader reader(m_device.get());
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations transformation = reader.transformation();
    if (stored.isValid() && !limit.isEmpty()) {
        // The reader scales in the stored orientation; the limit is for the upright picture.
        const QSize storedLimit = turns(transformation) ? limit.transposed() : limit;
        if (stored.width() > storedLimit.width() || stored.height() > storedLimit.height())
            reader.setScaledSize(stored.scaled(storedLimit, Qt::KeepAspectRatio));
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return oriented(image, transformation);
}

} // namespace pelrano
