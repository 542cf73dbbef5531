#pragma once

#include <cstdint>

#include "framework/drawing/rect.h"

namespace pelrano {

// The display scale: a percentage by which pane and window sizes are multiplied. It is fixed
// at 100, so every scaling below is an identity in practice; the formulas are kept so that a
// different scale would behave as designed. Pure functions, any thread.
inline constexpr std::int16_t kDisplayScale = 100;

// v when the scale is 100, else v x scale / 100 (truncated toward zero).
std::int32_t scaleToDisplay(std::int32_t v);
// v when the scale is 100, else v x 100 / scale (truncated toward zero).
std::int32_t scaleFromDisplay(std::int32_t v);

// Each edge becomes num x edge / den, truncated toward zero. den must not be 0.
void scaleRect(Rect& r, std::int32_t num, std::int32_t den);

// scaleRect (r, scale, 100); with keepCorner the rectangle is then moved back so that its left
// and top keep their old values and only its size scales.
void scaleRectToDisplay(Rect& r, bool keepCorner);

inline double minDouble(double a, double b)
{
    return a < b ? a : b;
}

} // namespace pelrano
