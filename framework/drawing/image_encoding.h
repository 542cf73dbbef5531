#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

namespace pelrano {

// Re-encoding images held in memory. The output replaces the contents of `out`, which is
// empty whenever a call gives false. Any thread that has a Qt application.

// The index of the first installed encoder whose MIME type equals the text exactly (case
// counts), its format name in `format`; -1 when none matches.
int findEncoderByMime(std::u16string_view mimeType, std::string& format);

// Decodes the source and encodes it as JPEG at quality 99. True when output was produced.
bool imageToJPEG(std::vector<std::uint8_t>& out, const std::uint8_t* source, std::size_t length);

// Decodes the source and encodes it as BMP. True when output was produced.
bool imageToBMP(std::vector<std::uint8_t>& out, const std::uint8_t* source, std::size_t length);

// A 32 x 32 PNG of an icon. Pixels that are opaque in the icon keep their colour; every other
// pixel keeps its red, green and blue and gets alpha 0 (unless the icon drawn over the key
// colour gives pure white there), as the program's icon conversion has always made them.
// False for a null icon.
bool iconToPNG(std::vector<std::uint8_t>& out, const QImage& icon);

} // namespace pelrano
