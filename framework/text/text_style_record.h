#pragma once

#include <cstdint>

#include "framework/drawing/drawing_state.h"

namespace pelrano {

// A character style: font number (of the application's font list), style bits (1 bold,
// 2 italic, 4 underline), size in points (pixel sizes: see font_record.h) and colour.
struct TextStyleRecord {
    std::int16_t fontNumber = 0;
    std::int16_t style = 0;
    std::int16_t size = 0;
    ColourValue colour = 0;
};

} // namespace pelrano
