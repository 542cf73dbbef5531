// pelrano-heic-decode: reads a received HEIC/HEIF photo in a process of its own, so that a
// hostile file can exhaust, hang or crash only this process and the program itself never loads
// the HEIF library. The program runs it inside its sandbox (printing/convert/sandbox.h) under a
// time limit and a ceiling on its private writable memory.
//
//   pelrano-heic-decode size <input>
//   pelrano-heic-decode decode <most width> <most height> <input> <output>
//
// "size" answers the primary image's upright size (after the file's own rotation and
// mirroring): "size <width> <height>". "decode" writes the upright picture, scaled down (keeping
// its proportions) to fit the most width and height (0 0: full size), to the output as rows of
// 32-bit pixels 0xffRRGGBB in the machine's byte order, top row first, and answers
// "picture <width> <height>". The HEIF library decodes only at full size: a thumbnail at least as
// large as the picture asked is decoded instead when the file has one, and the decoded planes are
// averaged straight into the picture asked, with no full-size copy in between.
//
// Statuses: 0 done; 2 "heif-error <code>" when the library refuses the file; 3 "out of memory";
// 5 "decode-error <code>" when the file is read but its picture cannot be decoded (damaged data,
// or a decoder that failed for want of memory: its plugin does not tell which); 64 a usage line.
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kHeifError = 2;
constexpr int kOutOfMemory = 3;
constexpr int kDecodeError = 5;
constexpr int kUsage = 64;

struct Size {
    int width = 0;
    int height = 0;
};

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// A refusal of the library, carried out to main as its answer.
struct Refused {
    heif_error error;
};
// A picture that could not be decoded.
struct Undecoded {
    heif_error error;
};

void check(heif_error error)
{
    if (error.code != heif_error_Ok)
        throw Refused{error};
}

std::vector<char> wholeFile(const char* path)
{
    std::vector<char> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        throw Refused{{heif_error_Input_does_not_exist, heif_suberror_Unspecified, "no input"}};
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

// The smallest thumbnail of the image at least as large as `target`, else null.
Handle thumbnailFor(heif_image_handle* image, Size target)
{
    const int count = heif_image_handle_get_number_of_thumbnails(image);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(image, ids.data(), count);
    Handle best;
    for (const heif_item_id id : ids) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(image, id, &thumbnail).code != heif_error_Ok)
            continue;
        Handle candidate(thumbnail);
        const int width = heif_image_handle_get_width(thumbnail);
        const int height = heif_image_handle_get_height(thumbnail);
        if (width < target.width || height < target.height)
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

std::uint32_t pixel(double r, double g, double b)
{
    const auto channel = [](double value) {
        return static_cast<std::uint32_t>(std::clamp(value + 0.5, 0.0, 255.0));
    };
    return 0xff000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// A picture of size `target` (not larger than the source of width x height) whose every pixel
// is `average` of the source box it covers (columns [x0, x1), rows [y0, y1)).
template <typename Average>
std::vector<std::uint32_t> reduced(Size target, int width, int height, Average average)
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(target.width) *
                                   static_cast<std::size_t>(target.height));
    for (int ty = 0; ty < target.height; ++ty) {
        int y0 = 0;
        int y1 = 0;
        boxOf(ty, target.height, height, y0, y1);
        std::uint32_t* line =
            out.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(target.width);
        for (int tx = 0; tx < target.width; ++tx) {
            int x0 = 0;
            int x1 = 0;
            boxOf(tx, target.width, width, x0, x1);
            line[tx] = average(x0, x1, y0, y1);
        }
    }
    return out;
}

// The picture of size `target` averaged from 8-bit 4:2:0 planes; empty when they are missing.
std::vector<std::uint32_t> reduceYCbCr(const heif_image* image, Size target)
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
        const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(rawNclx);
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
        return pixel(r, g, b);
    });
}

// The picture of size `target` averaged from an interleaved 8-bit RGB plane.
std::vector<std::uint32_t> reduceRgb(const heif_image* image, Size target)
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
        const double count = static_cast<double>(y1 - y0) * static_cast<double>(x1 - x0);
        return pixel(static_cast<double>(sum[0]) / count, static_cast<double>(sum[1]) / count,
                     static_cast<double>(sum[2]) / count);
    });
}

// The picture within `limit` (0 0: full size); its size is set in `target`.
std::vector<std::uint32_t> decode(heif_image_handle* primary, Size limit, Size& target)
{
    target = {heif_image_handle_get_width(primary), heif_image_handle_get_height(primary)};
    if (target.width <= 0 || target.height <= 0)
        throw Refused{{heif_error_Invalid_input, heif_suberror_Unspecified, "no size"}};
    if (limit.width > 0 && limit.height > 0 && (target.width > limit.width || target.height > limit.height)) {
        // Scaled to fit, keeping the proportions (as Qt scales a size), at least one pixel each way.
        const std::int64_t width = std::int64_t{limit.height} * target.width / target.height;
        if (width <= limit.width)
            target = {static_cast<int>(width), limit.height};
        else
            target = {limit.width,
                      static_cast<int>(std::int64_t{limit.width} * target.height / target.width)};
        target = {std::max(1, target.width), std::max(1, target.height)};
    }
    const Handle thumbnail = thumbnailFor(primary, target);
    heif_image_handle* source = thumbnail ? thumbnail.get() : primary;

    heif_image* raw = nullptr;
    const heif_error planar =
        heif_decode_image(source, &raw, heif_colorspace_YCbCr, heif_chroma_420, nullptr);
    if (planar.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    // The picture's data failed to decode: the other form would fail alike.
    if (planar.code == heif_error_Decoder_plugin_error)
        throw Undecoded{planar};
    if (planar.code == heif_error_Ok) {
        const Image planes(raw);
        if (heif_image_get_bits_per_pixel_range(planes.get(), heif_channel_Y) == 8) {
            std::vector<std::uint32_t> out = reduceYCbCr(planes.get(), target);
            if (!out.empty())
                return out;
        }
    }
    // Deeper or other planes: the library converts them to 8-bit RGB.
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    raw = nullptr;
    const heif_error converted =
        heif_decode_image(source, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get());
    if (converted.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    if (converted.code != heif_error_Ok)
        throw Undecoded{converted};
    const Image rgb(raw);
    std::vector<std::uint32_t> out = reduceRgb(rgb.get(), target);
    if (out.empty())
        throw Undecoded{{heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "no planes"}};
    return out;
}

bool number(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1'000'000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

int usage()
{
    std::puts("usage: pelrano-heic-decode size <input> | decode <most width> <most height> <input> <output>");
    return kUsage;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    Size limit;
    if (!((mode == "size" && argc == 3) ||
          (mode == "decode" && argc == 6 && number(argv[2], limit.width) && number(argv[3], limit.height))))
        return usage();
    try {
        const std::vector<char> bytes = wholeFile(argv[mode == "size" ? 2 : 4]);
        const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
        if (!context)
            throw std::bad_alloc();
        check(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr));
        heif_image_handle* rawPrimary = nullptr;
        check(heif_context_get_primary_image_handle(context.get(), &rawPrimary));
        const Handle primary(rawPrimary);
        if (mode == "size") {
            // The library reports the size after the file's own rotation (irot) and mirroring.
            std::printf("size %d %d\n", heif_image_handle_get_width(primary.get()),
                        heif_image_handle_get_height(primary.get()));
            return 0;
        }
        Size target;
        const std::vector<std::uint32_t> picture = decode(primary.get(), limit, target);
        std::FILE* out = std::fopen(argv[5], "wb");
        if (out == nullptr ||
            std::fwrite(picture.data(), sizeof picture[0], picture.size(), out) != picture.size() ||
            std::fclose(out) != 0) {
            std::puts("output not written");
            return 1;
        }
        std::printf("picture %d %d\n", target.width, target.height);
        return 0;
    } catch (const Refused& refused) {
        if (refused.error.code == heif_error_Memory_allocation_error) {
            std::puts("out of memory");
            return kOutOfMemory;
        }
        std::printf("heif-error %d\n", static_cast<int>(refused.error.code));
        return kHeifError;
    } catch (const Undecoded& undecoded) {
        std::printf("decode-error %d\n", static_cast<int>(undecoded.error.code));
        return kDecodeError;
    } catch (const std::bad_alloc&) {
        std::puts("out of memory");
        return kOutOfMemory;
    }
}
