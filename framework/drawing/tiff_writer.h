#pragma once

#include <string_view>

namespace pelrano {

// Multi-page TIFF files made from a list of image files, written with libtiff.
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

// Pages of 1 bit per pixel (white paper, black ink; transparency counts as paper) with CCITT
// group 4 compression, for faxes.
int imagesToFaxTIFF(std::u16string_view outputFile, std::u16string_view imageList);

// Pages in full colour (8 bits per channel, alpha kept) with LZW compression.
[[nodiscard]] int saveImagesAsMultiPageTIFF(std::u16string_view outputFile, std::u16string_view imageList);

inline constexpr std::size_t kMaxImagePathLength = 259;

} // namespace pelrano
