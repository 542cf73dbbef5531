#pragma once

#include <cstdint>
#include <string>

#include <QFont>

class QPaintDevice;

namespace pelrano {

// A logical font: the record the framework's font list holds and the drawing state selects.
// It holds the fields that the framework reads and writes, as the program's stored font
// records carry them.
//
// Height: negative = character (em) height in pixels, positive = cell height (ascent plus
// descent) in pixels, 0 = the default height. Font sizes are pixel sizes everywhere.
// Weight: 0 = default (400), 400 normal, 700 bold (the same scale as QFont::Weight).
struct FontRecord {
    std::int32_t height = 0;
    std::int32_t width = 0; // 0 = natural; other values are kept but not applied
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName;

    friend bool operator==(const FontRecord&, const FontRecord&) = default;
};

inline constexpr std::uint8_t kDefaultCharSet = 1;
inline constexpr std::uint8_t kProofQuality = 2;
inline constexpr std::uint8_t kSwissFamily = 0x20;
inline constexpr std::int32_t kDefaultFontPixels = 12;

// The installed family that stands for a face name that the program's settings, templates and
// documents ask for: "Arial" -> "Liberation Sans", "Times New Roman" -> "Liberation Serif",
// "Courier New" and "Courier" -> "Liberation Mono" (metric-compatible, so a text laid out for
// the named face keeps its size); any other name is kept.
QString installedFamily(const std::string& faceName);

// Makes Qt's font matching find the installed families for the face names above, so that a
// face name given to Qt directly (in styled text) resolves as installedFamily says. Idempotent.
void installFontSubstitutions();

// The Qt font for a record. Heights become pixel sizes (a positive cell height is converted
// through the family's ascent plus descent). Hinting is off so that text measures the same on
// screen images and on PDF pages.
QFont toQFont(const FontRecord& record);

} // namespace pelrano
