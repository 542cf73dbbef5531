#pragma once

#include <cstdint>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/rect.h"

namespace pelrano {

// A bevel: `depth` rings inside a rectangle, lit at the top and left (raised) or at the
// bottom and right (sunken), in the face colour lightened and darkened by 64 per component;
// optionally outlined by one ring in the outline colour and rounded (corner 0: square; each
// ring's corner is 2 less than the one outside it). Only the sides present are drawn (the
// pane border's side bits; 0x20 means all four, rounded). Drawn in the current context.
class C3DShadie {
public:
    C3DShadie(ColourValue face, bool raised, std::int16_t depth, bool outlined, std::uint32_t sides = 0xF);
    virtual ~C3DShadie() = default;

    // Draws the bevel inside the rectangle; with fill, the face inside the rings first.
    void Draw(const Rect& rect, bool fill);
    // One ring just outside the rectangle's top and left and on its bottom and right rows,
    // with corner squares of `corner` pixels.
    void DrawRing(ColourValue first, ColourValue second, const Rect& rect, std::int32_t corner);

    ColourValue face = makeRGB(0xF8, 0xF8, 0xF8);
    ColourValue outline = 0;
    bool raised = true;
    bool outlined = false;
    std::int16_t depth = 2;
    std::int16_t corner = 0;
    std::uint32_t sides = 0xF;

private:
    // The side bits to draw: 0x20 stands for all four.
    std::uint32_t drawnSides() const;
};

} // namespace pelrano
