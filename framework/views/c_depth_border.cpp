#include "framework/views/c_depth_border.h"

#include "framework/views/c_dip.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/pane_redraw.h"

namespace pelrano {

namespace {

ColourValue g_faceColour = kDialogBackground;

} // namespace

ColourValue threeDFaceColour()
{
    return g_faceColour;
}

ClassId CDepthBorder::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDepthBorder::CDepthBorder(CPane& pane, bool withDip, bool raised, std::int16_t depth, std::int16_t marginH,
                           std::int16_t marginV, std::uint32_t sides)
    : CPaneBorder(sides), m_pane(&pane)
{
    g_faceColour = kDialogBackground;
    if (withDip)
        pane.AddEnvirons(std::make_unique<CDip>());
    if (marginH != 0 || marginV != 0)
        SetMargin({-marginH, -marginV, marginH, marginV});
    // Every screen shows colour, so the bevel always exists.
    m_shading = std::make_unique<C3DShadie>(g_faceColour, raised, depth, false, sides);
}

CDepthBorder* CDepthBorder::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDepthBorder*>(CPaneBorder::IsA(id));
}

void CDepthBorder::Draw(const Rect& frame)
{
    if (!m_shading)
        return;
    Rect outer = frame;
    GetOuterRect(outer);
    m_shading->Draw(outer, false);
}

void CDepthBorder::SetColorRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    SetColor(makeRGB(red, green, blue));
}

void CDepthBorder::SetColor(ColourValue colour)
{
    if (m_shading)
        m_shading->outline = colour;
}

ColourValue CDepthBorder::GetColor() const
{
    return m_shading ? m_shading->outline : 0;
}

void CDepthBorder::SetCornerRadius(std::int16_t n)
{
    SetRounding(n, n);
    if (m_shading) {
        m_shading->corner = n;
        m_shading->sides = GetSides();
    }
}

void CDepthBorder::SetOutlined(bool outlined)
{
    if (!m_shading || m_shading->outlined == outlined)
        return;
    Rect margin;
    GetMargin(margin);
    const std::int32_t by = outlined ? 1 : -1;
    SetMargin({margin.left - by, margin.top - by, margin.right + by, margin.bottom + by});
    m_shading->outlined = outlined;
}

bool CDepthBorder::IsOutlined() const
{
    return m_shading && m_shading->outlined;
}

std::int16_t CDepthBorder::GetDepth() const
{
    return m_shading ? m_shading->depth : 0;
}

void CDepthBorder::SetFaceColor(ColourValue colour)
{
    if (m_shading)
        m_shading->face = colour;
}

ColourValue CDepthBorder::GetFaceColor() const
{
    return m_shading ? m_shading->face : g_faceColour;
}

void CDepthBorder::FillBackground(CPane& pane)
{
    if (!m_shading)
        return;
    Rect area;
    pane.GetFrame(area);
    pane.FrameToDrawingRect(area);
    GetOuterRect(area);
    insetRect(area, 2, 2);
    const ColourValue before = getForeColor();
    setForeColor(m_shading->raised ? m_shading->face : lightenOrDarken(m_shading->face, false));
    if (GetSides() == 0x20) {
        std::int16_t h = 0;
        std::int16_t v = 0;
        GetRounding(h, v);
        paintRoundRect(area, h - 2, v - 2);
    } else {
        paintRect(area);
    }
    setForeColor(before);
}

} // namespace pelrano
