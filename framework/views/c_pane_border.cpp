#include "framework/views/c_pane_border.h"

namespace pelrano {

namespace {

constexpr std::uint32_t kLeftSide = 0x1;
constexpr std::uint32_t kTopSide = 0x2;
constexpr std::uint32_t kRightSide = 0x4;
constexpr std::uint32_t kBottomSide = 0x8;
constexpr std::uint32_t kClosedFrame = 0xF;
constexpr std::uint32_t kFrameRoom = 0x10;
constexpr std::uint32_t kRoundedFrame = 0x20;

} // namespace

ClassId CPaneBorder::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CPaneBorder::CPaneBorder(std::uint32_t sides) : m_sides(sides)
{
}

CPaneBorder* CPaneBorder::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

void CPaneBorder::SetSides(std::uint32_t sides)
{
    m_sides = sides;
    if (sides != kClosedFrame)
        m_shadowOn = false;
}

void CPaneBorder::SetPenSize(std::int16_t h, std::int16_t v)
{
    m_penSize = {h, v};
}

void CPaneBorder::GetPenSize(std::int16_t& h, std::int16_t& v) const
{
    h = static_cast<std::int16_t>(m_penSize.h);
    v = static_cast<std::int16_t>(m_penSize.v);
}

void CPaneBorder::SetShadow(std::int16_t offsetH, std::int16_t offsetV, std::int16_t sizeH,
                            std::int16_t sizeV)
{
    m_sides = kClosedFrame;
    m_shadowOffset = {offsetH, offsetV};
    m_shadowSize = {sizeH, sizeV};
    m_shadowOn = sizeH != 0 && sizeV != 0;
}

void CPaneBorder::GetShadow(std::int16_t& offsetH, std::int16_t& offsetV, std::int16_t& sizeH,
                            std::int16_t& sizeV) const
{
    offsetH = static_cast<std::int16_t>(m_shadowOffset.h);
    offsetV = static_cast<std::int16_t>(m_shadowOffset.v);
    sizeH = static_cast<std::int16_t>(m_shadowSize.h);
    sizeV = static_cast<std::int16_t>(m_shadowSize.v);
}

void CPaneBorder::SetRounding(std::int16_t h, std::int16_t v)
{
    m_sides = kRoundedFrame;
    m_corner = {h, v};
}

void CPaneBorder::GetRounding(std::int16_t& h, std::int16_t& v) const
{
    h = static_cast<std::int16_t>(m_corner.h);
    v = static_cast<std::int16_t>(m_corner.v);
}

void CPaneBorder::SetColorRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    m_colour = makeRGB(red, green, blue);
}

void CPaneBorder::GetOuterRect(Rect& rect) const
{
    rect.left += m_margin.left;
    rect.top += m_margin.top;
    rect.right += m_margin.right;
    rect.bottom += m_margin.bottom;
    if (m_sides == kClosedFrame || m_sides == kRoundedFrame || m_sides == kFrameRoom) {
        insetRect(rect, -m_penSize.h, -m_penSize.v);
        if (m_shadowOn) {
            rect.right += m_shadowSize.h;
            rect.bottom += m_shadowSize.v;
        }
        return;
    }
    if (m_sides & kLeftSide)
        rect.left -= m_penSize.h;
    if (m_sides & kTopSide)
        rect.top -= m_penSize.v;
    if (m_sides & kRightSide)
        rect.right += m_penSize.h;
    if (m_sides & kBottomSide)
        rect.bottom += m_penSize.v;
}

void CPaneBorder::Draw(const Rect& frame)
{
    Rect outer = frame;
    GetOuterRect(outer);
    setForeColor(m_useColour ? m_colour : 0);
    setPenPattern(m_pattern);
    setPenSize(m_penSize.h, m_penSize.v);
    setPenMode(kCopyMode);
    if (m_sides == kClosedFrame) {
        if (!m_shadowOn) {
            frameRect(outer);
        } else {
            Rect r = outer;
            r.right -= m_shadowSize.h;
            r.bottom -= m_shadowSize.v;
            frameRect(r);
            setPenSize(m_shadowSize.h, m_shadowSize.v);
            moveTo(r.left + m_shadowOffset.h, r.bottom);
            lineTo(r.right - m_shadowSize.h, r.bottom);
            moveTo(r.right, r.top + m_shadowOffset.v);
            lineTo(r.right, r.bottom - m_shadowSize.v);
        }
    } else if (m_sides & kRoundedFrame) {
        frameRoundRect(outer, m_corner.h, m_corner.v);
    } else {
        Rect r = outer;
        r.right -= m_penSize.h;
        r.bottom -= m_penSize.v;
        const auto side = [](std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2) {
            moveTo(h1, v1);
            lineTo(h2, v2);
        };
        if (m_sides & kTopSide)
            side(r.left, r.top, r.right, r.top);
        if (m_sides & kLeftSide)
            side(r.left, r.top, r.left, r.bottom);
        if (m_sides & kRightSide)
            side(r.right, r.top, r.right, r.bottom);
        if (m_sides & kBottomSide)
            side(r.left, r.bottom, r.right, r.bottom);
    }
    penNormal();
}

} // namespace pelrano
