#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "framework/drawing/font_record.h"

namespace pelrano {

// Text of the drawing state: the current font is chosen by number (of the application's font
// list), size in points and style bits, and text is drawn at the pen with its baseline one
// pixel above the pen. Sizes are pixel sizes. 8-bit texts are in the Windows-1252 character
// set; UTF-16 texts are char16_t. Main thread; operations that need a context do nothing
// without one.

inline constexpr int kStyleBold = 1;
inline constexpr int kStyleItalic = 2;
inline constexpr int kStyleUnderline = 4;

// The 8-bit (Windows-1252) text as a QString.
QString fromAnsi(std::string_view text);

// Re-chooses the face for a size: height = -|size|, face "Small Fonts" when |size| is below 11
// and the Small Fonts face is installed, else "Arial"; Swiss family.
void chooseScaledFace(FontRecord& font, std::int32_t size);

void setTextFont(std::int16_t number);
void setTextSize(std::int32_t points);
void setTextStyle(int styleBits);
// The size as a signed 16-bit value, through the display scale, then setTextSize.
void setTextSizeScaled(std::int32_t points);

// The current font's metrics divided by the drawing scale (vertical for the first three,
// horizontal for the widest character), truncated. Left untouched without a context.
struct FontMetricsRecord {
    std::int32_t descent = 0;
    std::int32_t ascent = 0;
    std::int32_t leading = 0; // internal leading
    std::int32_t widMax = 0;
};
void getFontMetrics(FontMetricsRecord& out);

// Draws the text (line feeds removed) at the pen and moves the pen right by its width.
void drawString(std::string_view text);
// The same for UTF-16 text; only what comes before its first carriage return shows.
void drawStringAtPen(std::u16string_view text);

// (Text extent width + 1) / horizontal scale, truncated; 0 without a context.
std::int32_t stringWidth(std::string_view text);
std::int32_t textWidth(std::u16string_view text);

// Width = (extent width of the whole text + 1) / horizontal scale; height = lines x (extent
// height + 1) / vertical scale, with 1 + the number of carriage returns lines (0 when empty).
void measureTextBlock(std::string_view text, std::int32_t& width, std::int32_t& height);

// Removes the last character while the text is wider than width and longer than 2 characters.
void truncateToWidth(std::u16string& text, std::int32_t width);

void removeLineFeeds(std::string& text);

// The number of the first font from number 4 up whose face name equals name; -1 when none.
std::int32_t fontNumberOfName(std::string_view name);
// The face name of a font number; 0, negative or too large numbers give font 1's.
std::string fontNameOfNumber(std::int32_t number);

} // namespace pelrano
