/*
 * Scales lengths and rectangle edges in integer arithmetic, forming each product in 64 bits so
 * that it cannot overflow before the division.
 */
#include "framework/windows/display_scale.h"

namespace pelrano {

std::int32_t scaleToDisplay(std::int32_t v)
{
    if (kDisplayScale == 100)
        return v;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(v) * kDisplayScale / 100);
}

std::int32_t scaleFromDisplay(std::int32_t v)
{
    if (kDisplayScale == 100)
        return v;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(v) * 100 / kDisplayScale);
}

void scaleRect(Rect& r, std::int32_t num, std::int32_t den)
{
    const auto scale = [&](std::int32_t edge) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(num) * edge / den);
    };
    r = {scale(r.left), scale(r.top), scale(r.right), scale(r.bottom)};
}

void scaleRectToDisplay(Rect& r, bool keepCorner)
{
    const Point corner{r.left, r.top};
    scaleRect(r, kDisplayScale, 100);
    // Right and bottom take the same shift that brings left and top back, so they must be moved
    // before those are overwritten: at 150 percent (10, 10, 30, 30) scales to (15, 15, 45, 45) and
    // ends as (10, 10, 40, 40).
    if (keepCorner) {
        r.right += corner.h - r.left;
        r.bottom += corner.v - r.top;
        r.left = corner.h;
        r.top = corner.v;
    }
}

} // namespace pelrano
