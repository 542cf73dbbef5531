/*
 * Paints a bevelled box as nested one-pixel rings, working from the outside in. Draw lays the face
 * fill first, then the outline ring, then one ring per unit of depth, and DrawRing builds each
 * ring from straight lines and arcs in two colours. Both methods read the side mask through
 * drawnSides, so the fill and the rings agree on which sides exist. Where they change the
 * foreground colour they put it back before returning.
 */
#include "framework/views/c_3d_shadie.h"

namespace pelrano {

namespace {

constexpr std::uint32_t kLeft = 0x1;
constexpr std::uint32_t kTop = 0x2;
constexpr std::uint32_t kRight = 0x4;
constexpr std::uint32_t kBottom = 0x8;
constexpr std::uint32_t kRounded = 0x20;

void segment(std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2)
{
    moveTo(h1, v1);
    lineTo(h2, v2);
}

Rect grown(Rect r)
{
    insetRect(r, -1, -1);
    return r;
}

} // namespace

C3DShadie::C3DShadie(ColourValue faceColour, bool isRaised, std::int16_t rings, bool isOutlined,
                     std::uint32_t sideBits)
    : face(faceColour), raised(isRaised), outlined(isOutlined), depth(rings), sides(sideBits)
{
}

// Bit 0x20 overrides the others, so a mask of 0x21 still gives all four sides. The rounding itself
// depends on corner, not on this bit.
std::uint32_t C3DShadie::drawnSides() const
{
    return (sides & kRounded) != 0 ? (kLeft | kTop | kRight | kBottom) : sides;
}

void C3DShadie::Draw(const Rect& rect, bool fill)
{
    DrawingContext* context = drawingState().context;
    if (context == nullptr)
        return;
    penNormal();
    const std::uint32_t present = drawnSides();
    // Below a depth of 4 no shades are drawn and fill is ignored: an outlined bevel becomes an
    // erased box framed on all four sides, whatever the mask, and one without an outline paints
    // nothing.
    if (colourDepth(*context) < 4) {
        if (outlined) {
            eraseRect(rect);
            if (corner > 0)
                frameRoundRect(rect, corner, corner);
            else
                frameRect(rect);
        }
        return;
    }
    if (fill) {
        Rect inner = rect;
        // The -1 cancels the outline's inset below on sides without rings: with depth 2 and left
        // 10, the fill starts at 13 on a present side and at 10 on an absent one.
        const std::int32_t absent = outlined ? -1 : 0;
        inner.left += (present & kLeft) != 0 ? depth : absent;
        inner.top += (present & kTop) != 0 ? depth : absent;
        inner.right -= (present & kRight) != 0 ? depth : absent;
        inner.bottom -= (present & kBottom) != 0 ? depth : absent;
        if (outlined)
            insetRect(inner, 1, 1);
        const ColourValue before = getForeColor();
        setForeColor(face);
        if (corner > 0)
            paintRoundRect(inner, corner, corner);
        else
            paintRect(inner);
        setForeColor(before);
    }
    // DrawRing puts its left and top lines one pixel outside the rectangle it gets, so this inset
    // keeps them within rect: for 0 to 20 the lines fall at 0 and 19.
    Rect work = rect;
    insetRect(work, 1, 1);
    if (outlined) {
        DrawRing(outline, outline, work, corner);
        insetRect(work, 1, 1);
    }
    const ColourValue light = lightenOrDarken(face, true);
    const ColourValue dark = lightenOrDarken(face, false);
    // A corner of 8 with depth 2 gives rings of 6 and 4; at 0 or below DrawRing draws square
    // corners.
    std::int32_t ringCorner = corner - 2;
    for (std::int16_t ring = 0; ring < depth; ++ring) {
        DrawRing(raised ? light : dark, raised ? dark : light, work, ringCorner);
        ringCorner -= 2;
        // An absent side stays where it is, so the inner rings still run out to it.
        if ((present & kLeft) != 0)
            ++work.left;
        if ((present & kTop) != 0)
            ++work.top;
        if ((present & kRight) != 0)
            --work.right;
        if ((present & kBottom) != 0)
            --work.bottom;
    }
    penNormal();
}

void C3DShadie::DrawRing(ColourValue first, ColourValue second, const Rect& r, std::int32_t c)
{
    const std::uint32_t present = drawnSides();
    const bool left = (present & kLeft) != 0;
    const bool top = (present & kTop) != 0;
    const bool right = (present & kRight) != 0;
    const bool bottom = (present & kBottom) != 0;
    const ColourValue before = getForeColor();
    if (c <= 0) {
        setForeColor(first);
        if (left)
            segment(r.left - 1, r.bottom, r.left - 1, r.top - 1);
        if (top)
            segment(r.left - 1, r.top - 1, r.right, r.top - 1);
        setForeColor(second);
        if (bottom)
            segment(r.left, r.bottom, r.right, r.bottom);
        if (right)
            segment(r.right, r.bottom, r.right, r.top);
        setForeColor(before);
        return;
    }
    const std::int32_t h = c / 2;
    const Rect topLeft = grown({r.left, r.top, r.left + c, r.top + c});
    const Rect topRight = grown({r.right - c, r.top, r.right, r.top + c});
    const Rect bottomLeft = grown({r.left, r.bottom - c, r.left + c, r.bottom});
    const Rect bottomRight{r.right + 1 - c, r.bottom + 1 - c, r.right + 1, r.bottom + 1};

    setForeColor(first);
    if (left) {
        // Angles run clockwise from the top. The bottom-left and top-right corners are shared by
        // both colours, which meet halfway, at 225 and 45 degrees.
        if (bottom)
            frameArc(bottomLeft, 270, -45);
        segment(r.left - 1, bottom ? r.bottom - h : r.bottom, r.left - 1, r.top - 1 + (top ? h : 0));
    }
    if (left && top)
        frameArc(topLeft, 270, 90);
    if (top) {
        segment(r.left + (left ? h : 0), r.top - 1, r.right - (right ? h : 0), r.top - 1);
        if (right)
            frameArc(topRight, 0, 45);
    }
    setForeColor(second);
    if (bottom) {
        if (left)
            frameArc(bottomLeft, 180, 45);
        segment(r.left + (left ? h : 0), r.bottom, r.right + 1 - (right ? h : 0), r.bottom);
    }
    if (bottom && right)
        frameArc(bottomRight, 90, 90);
    if (right) {
        if (top)
            frameArc(topRight, 90, -45);
        segment(r.right, r.top + (top ? h : 0), r.right, r.bottom + 1 - (bottom ? h : 0));
    }
    setForeColor(before);
}

} // namespace pelrano
