#pragma once

#include <memory>
#include <string>
#include <string_view>

class QImage;
// libtiff's file.
struct tiff;

namespace pelrano {

// A multi-page TIFF written a page at a time: each image becomes the file's next page as it is
// added, and nothing of it is kept once it is written. The file is made with the first page;
// pages of 1 bit per pixel with CCITT group 4 compression for a fax (white paper, black ink;
// transparency counts as paper), else in full colour (8 bits per channel, alpha kept) with LZW.
// Closing (or the end of the object) leaves a valid TIFF of the pages written. One thread at a
// time.
class TiffPages {
public:
    TiffPages(std::u16string_view outputFile, bool fax);
    ~TiffPages();
    TiffPages(const TiffPages&) = delete;
    TiffPages& operator=(const TiffPages&) = delete;

    // 0, or 7 (the image status kImageCannotWriteFile) when the file cannot be made or written;
    // after a failure nothing more is written.
    [[nodiscard]] int add(const QImage& image);
    // Whether the file was made (a page was added).
    bool started() const { return m_started; }
    void close();

private:
    struct Closer {
        void operator()(struct tiff* file) const;
    };

    std::u16string m_path;
    bool m_fax;
    bool m_started = false;
    bool m_failed = false;
    std::unique_ptr<struct tiff, Closer> m_tiff;
};

// Multi-page TIFF files made from a list of image files (TiffPages).
//
// The list is UTF-16 text with one path per line (lines end with a line feed); empty lines are
// skipped. Each image becomes one page, in list order. Results:
//   0      every image was written;
//   1      a line longer than 259 characters (the pages before it stay in the file);
//   2      the list names no image (no file is written);
//   7      the output file cannot be written;
//   10, 13 an image file is missing or cannot be decoded (the pages before it stay).
// The walk stops at the first failure. A file that was started is always closed as a valid
// TIFF. Images are decoded within Qt's allocation limit.

// Pages for a fax.
int imagesToFaxTIFF(std::u16string_view outputFile, std::u16string_view imageList);

// Pages in full colour.
[[nodiscard]] int saveImagesAsMultiPageTIFF(std::u16string_view outputFile, std::u16string_view imageList);

inline constexpr std::size_t kMaxImagePathLength = 259;

} // namespace pelrano
