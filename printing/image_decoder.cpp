#include "printing/image_decoder.h"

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

#include <libheif/heif.h>

#include "core/bytes/data_collection.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"

namespace pelrano {

namespace {

// The byte ranges [first, last) of an image that its readers are given, in order.
using ByteRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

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

std::int64_t rangesLength(const ByteRanges& ranges)
{
    std::int64_t total = 0;
    for (const auto& [first, last] : ranges)
        total += last - first;
    return total;
}

// A document's data as a read-only, random-access device over the given ranges of it: the
// readers take what they need from the data where it lies.
class DataCollectionDevice : public QIODevice {
public:
    DataCollectionDevice(DataCollection& data, ByteRanges ranges)
        : m_data(data), m_ranges(std::move(ranges)), m_size(rangesLength(m_ranges))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* out, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, m_size - pos());
        if (count <= 0)
            return 0;
        try {
            // The range that holds the position, then on through the ranges after it.
            qint64 skipped = pos();
            qint64 done = 0;
            for (const auto& [first, last] : m_ranges) {
                if (done == count)
                    break;
                const qint64 length = last - first;
                if (skipped >= length) {
                    skipped -= length;
                    continue;
                }
                const qint64 part = std::min(length - skipped, count - done);
                m_data.read(out + done, first + skipped, part);
                done += part;
                skipped = 0;
            }
        } catch (const CException&) {
            return -1;
        }
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    DataCollection& m_data;
    ByteRanges m_ranges;
    qint64 m_size;
};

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

// libheif reads the file through the device.
std::int64_t heifDevicePosition(void* device)
{
    return static_cast<QIODevice*>(device)->pos();
}
int heifDeviceRead(void* data, std::size_t size, void* device)
{
    const auto wanted = static_cast<qint64>(size);
    return static_cast<QIODevice*>(device)->read(static_cast<char*>(data), wanted) == wanted ? 0 : 1;
}
int heifDeviceSeek(std::int64_t position, void* device)
{
    return static_cast<QIODevice*>(device)->seek(position) ? 0 : 1;
}
heif_reader_grow_status heifDeviceGrow(std::int64_t target, void* device)
{
    return target <= static_cast<QIODevice*>(device)->size() ? heif_reader_grow_status_size_reached
                                                             : heif_reader_grow_status_size_beyond_eof;
}
const heif_reader kHeifDeviceReader = {1, heifDevicePosition, heifDeviceRead, heifDeviceSeek, heifDeviceGrow};

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct HeifNclxFree {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleRelease>;
using HeifImage = std::unique_ptr<heif_image, HeifImageRelease>;

// A HEIF file read by libheif and its primary image; the image handle goes before its file.
struct HeifPrimary {
    std::unique_ptr<heif_context, HeifContextFree> context;
    HeifHandle handle;
};

// The primary image of the device's file, which must outlive the answer (libheif reads it as
// it needs); a null handle when libheif cannot read it.
HeifPrimary openHeifPrimary(QIODevice& device)
{
    HeifPrimary heif;
    device.seek(0);
    heif.context.reset(heif_context_alloc());
    if (heif_context_read_from_reader(heif.context.get(), &kHeifDeviceReader, &device, nullptr).code !=
        heif_error_Ok)
        return heif;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(heif.context.get(), &handle).code == heif_error_Ok)
        heif.handle.reset(handle);
    return heif;
}

// The smallest thumbnail of the image at least as large as `target`, else null.
HeifHandle heifThumbnailFor(heif_image_handle* image, QSize target)
{
    const int count = heif_image_handle_get_number_of_thumbnails(image);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(image, ids.data(), count);
    HeifHandle best;
    for (const heif_item_id id : ids) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(image, id, &thumbnail).code != heif_error_Ok)
            continue;
        HeifHandle candidate(thumbnail);
        const int width = heif_image_handle_get_width(thumbnail);
        const int height = heif_image_handle_get_height(thumbnail);
        if (width < target.width() || height < target.height())
            continue;
        if (!best || width < heif_image_handle_get_width(best.get()))
            best = std::move(candidate);
    }
    return best;
}

// The source rows or columns [first, last) that target pixel `index` of `target` covers.
void boxOf(int index, int target, int source, int& first, int& last)
{
    first = static_cast<int>(static_cast<std::int64_t>(index) * source / target);
    last = std::max(first + 1, static_cast<int>(static_cast<std::int64_t>(index + 1) * source / target));
}

std::uint8_t clamped(double value)
{
    return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

// A picture of size `target` (not larger than the source of width x height) whose every pixel
// is `average` of the source box it covers (columns [x0, x1), rows [y0, y1)).
template <typename Average> QImage reduced(QSize target, int width, int height, Average average)
{
    QImage out(target, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int ty = 0; ty < target.height(); ++ty) {
        int y0 = 0;
        int y1 = 0;
        boxOf(ty, target.height(), height, y0, y1);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
        for (int tx = 0; tx < target.width(); ++tx) {
            int x0 = 0;
            int x1 = 0;
            boxOf(tx, target.width(), width, x0, x1);
            line[tx] = average(x0, x1, y0, y1);
        }
    }
    return out;
}

// The picture of size `target` averaged from 8-bit 4:2:0 planes.
QImage reduceYCbCr(const heif_image* image, QSize target)
{
    int yStride = 0;
    int cbStride = 0;
    int crStride = 0;
    const std::uint8_t* y = heif_image_get_plane_readonly(image, heif_channel_Y, &yStride);
    const std::uint8_t* cb = heif_image_get_plane_readonly(image, heif_channel_Cb, &cbStride);
    const std::uint8_t* cr = heif_image_get_plane_readonly(image, heif_channel_Cr, &crStride);
    const int width = heif_image_get_width(image, heif_channel_Y);
    const int height = heif_image_get_height(image, heif_channel_Y);
    const int chromaWidth = heif_image_get_width(image, heif_channel_Cb);
    const int chromaHeight = heif_image_get_height(image, heif_channel_Cb);
    if (y == nullptr || cb == nullptr || cr == nullptr || width <= 0 || height <= 0 || chromaWidth <= 0 ||
        chromaHeight <= 0)
        return {};
    // BT.601 unless the file names BT.709; full range unless it says otherwise.
    double kr = 0.299;
    double kb = 0.114;
    bool fullRange = true;
    heif_color_profile_nclx* rawNclx = nullptr;
    if (heif_image_get_nclx_color_profile(image, &rawNclx).code == heif_error_Ok && rawNclx != nullptr) {
        const std::unique_ptr<heif_color_profile_nclx, HeifNclxFree> nclx(rawNclx);
        if (nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_709_5) {
            kr = 0.2126;
            kb = 0.0722;
        }
        fullRange = nclx->full_range_flag != 0;
    }
    const double kg = 1.0 - kr - kb;
    return reduced(target, width, height, [&](int x0, int x1, int y0, int y1) {
        const int cx0 = std::min(x0 * chromaWidth / width, chromaWidth - 1);
        const int cx1 = std::max(cx0 + 1, std::min((x1 * chromaWidth + width - 1) / width, chromaWidth));
        const int cy0 = std::min(y0 * chromaHeight / height, chromaHeight - 1);
        const int cy1 = std::max(cy0 + 1, std::min((y1 * chromaHeight + height - 1) / height, chromaHeight));
        std::uint64_t ySum = 0;
        for (int sy = y0; sy < y1; ++sy) {
            const std::uint8_t* row = y + static_cast<std::ptrdiff_t>(sy) * yStride;
            for (int sx = x0; sx < x1; ++sx)
                ySum += row[sx];
        }
        std::uint64_t cbSum = 0;
        std::uint64_t crSum = 0;
        for (int sy = cy0; sy < cy1; ++sy) {
            const std::uint8_t* cbRow = cb + static_cast<std::ptrdiff_t>(sy) * cbStride;
            const std::uint8_t* crRow = cr + static_cast<std::ptrdiff_t>(sy) * crStride;
            for (int sx = cx0; sx < cx1; ++sx) {
                cbSum += cbRow[sx];
                crSum += crRow[sx];
            }
        }
        const double chromaCount = static_cast<double>((cy1 - cy0) * (cx1 - cx0));
        double luma = static_cast<double>(ySum) / ((y1 - y0) * (x1 - x0));
        double pb = static_cast<double>(cbSum) / chromaCount - 128.0;
        double pr = static_cast<double>(crSum) / chromaCount - 128.0;
        if (!fullRange) {
            luma = (luma - 16.0) * 255.0 / 219.0;
            pb *= 255.0 / 224.0;
            pr *= 255.0 / 224.0;
        }
        const double r = luma + 2.0 * (1.0 - kr) * pr;
        const double b = luma + 2.0 * (1.0 - kb) * pb;
        const double g = (luma - kr * r - kb * b) / kg;
        return qRgb(clamped(r), clamped(g), clamped(b));
    });
}

// The picture of size `target` averaged from an interleaved 8-bit RGB plane.
QImage reduceRgb(const heif_image* image, QSize target)
{
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    return reduced(target, width, height, [&](int x0, int x1, int y0, int y1) {
        std::uint64_t sum[3] = {0, 0, 0};
        for (int sy = y0; sy < y1; ++sy) {
            const std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(sy) * stride + x0 * 3;
            for (int sx = x0; sx < x1; ++sx, p += 3) {
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
            }
        }
        const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
        return qRgb(static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
                    static_cast<int>(sum[2] / count));
    });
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

void dropJpegComments(QByteArray& bytes)
{
    const ByteRanges kept = jpegRangesWithoutComments(bytes.size(), [&bytes](std::int64_t at) {
        std::array<std::uint8_t, 4> head{};
        std::memcpy(head.data(), bytes.constData() + at, head.size());
        return head;
    });
    const std::int64_t length = rangesLength(kept);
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
    QByteArray bytes(static_cast<qsizetype>(rangesLength(kept)), Qt::Uninitialized);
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

ImageDecoder::ImageDecoder(QByteArray bytes) : m_bytes(std::move(bytes))
{
    auto buffer = std::make_unique<QBuffer>(&m_bytes);
    buffer->open(QIODevice::ReadOnly);
    m_device = std::move(buffer);
    m_heif = looksLikeHeif(m_device->peek(12));
}

ImageDecoder::ImageDecoder(DataCollection& data)
    : m_device(std::make_unique<DataCollectionDevice>(data, imageRangesOf(data)))
{
    m_heif = looksLikeHeif(m_device->peek(12));
}

ImageDecoder::~ImageDecoder() = default;

QSize ImageDecoder::probe()
{
    if (m_heif) {
        // libheif reports the size after the file's own rotation (irot) and mirroring.
        const HeifPrimary heif = openHeifPrimary(*m_device);
        if (!heif.handle)
            return {};
        heif_image_handle* handle = heif.handle.get();
        return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
    }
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
    if (m_heif)
        return decodeHeif(limit);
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

QImage ImageDecoder::decodeHeif(QSize limit)
{
    const HeifPrimary heif = openHeifPrimary(*m_device);
    if (!heif.handle)
        return {};
    QSize target(heif_image_handle_get_width(heif.handle.get()),
                 heif_image_handle_get_height(heif.handle.get()));
    if (target.isEmpty())
        return {};
    if (!limit.isEmpty() && (target.width() > limit.width() || target.height() > limit.height()))
        target = target.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // libheif decodes only at full size: a thumbnail as large as the print is decoded instead.
    const HeifHandle thumbnail = heifThumbnailFor(heif.handle.get(), target);
    heif_image_handle* source = thumbnail ? thumbnail.get() : heif.handle.get();

    heif_image* raw = nullptr;
    if (heif_decode_image(source, &raw, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code ==
        heif_error_Ok) {
        const HeifImage planes(raw);
        if (heif_image_get_bits_per_pixel_range(planes.get(), heif_channel_Y) == 8)
            return reduceYCbCr(planes.get(), target);
    }
    // Deeper or other planes: libheif converts them to 8-bit RGB.
    const std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    raw = nullptr;
    if (heif_decode_image(source, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok)
        return {};
    const HeifImage rgb(raw);
    return reduceRgb(rgb.get(), target);
}

} // namespace pelrano
