#include "framework/views/c_dip.h"

#include <QPainterPath>
#include <QPolygon>

#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/drawing/drawing_clip.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_depth_border.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

namespace {

constexpr ColourValue kWhite = makeRGB(255, 255, 255);

} // namespace

ClassId CDip::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDip::CDip() : m_background(threeDFaceColour())
{
}

CDip* CDip::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDip*>(CEnvirons::IsA(id));
}

std::unique_ptr<CEnvirons> CDip::Copy() const
{
    auto copy = std::make_unique<CDip>();
    copy->m_background = m_background;
    copyRestInto(*copy);
    return copy;
}

void CDip::Save()
{
    setBackColor(m_background);
}

void CDip::Restore()
{
    setBackColor(kWhite);
}

void CDip::GetInnerRect(CPane& pane, Rect& out)
{
    pane.GetFrame(out);
    pane.FrameToDrawingRect(out);
    CPaneBorder* border = pane.GetBorder();
    if (border == nullptr)
        return;
    std::int16_t ph = 0;
    std::int16_t pv = 0;
    border->GetPenSize(ph, pv);
    if (auto* depth = dynamic_cast<CDepthBorder*>(border)) {
        const std::int16_t extra =
            static_cast<std::int16_t>(depth->GetDepth() - 2 + (depth->IsOutlined() ? 1 : 0));
        ph = static_cast<std::int16_t>(ph + extra);
        pv = static_cast<std::int16_t>(pv + extra);
    }
    if (ph != 0 || pv != 0) {
        const std::uint32_t sides = border->GetSides();
        if (sides == 0x20) {
            insetRect(out, ph, pv);
        } else {
            if (sides & 0x1)
                out.left += ph;
            if (sides & 0x2)
                out.top += pv;
            if (sides & 0x4)
                out.right -= ph;
            if (sides & 0x8)
                out.bottom -= pv;
        }
    }
    Rect margin;
    border->GetMargin(margin);
    out.left += margin.left;
    out.top += margin.top;
    out.right += margin.right;
    out.bottom += margin.bottom;
}

namespace {

bool insideDialog(const CView& view)
{
    ViewWindow* window = view.GetWindowHandle();
    return window != nullptr && dynamic_cast<CDialog*>(window->windowView()) != nullptr;
}

// Edit fields paint themselves when they take clicks, or outside dialogs when they have a
// border; decimal fields only with a border. Other fields look like static text.
bool paintsItself(CPane& pane)
{
    if (dynamic_cast<CDecimalText*>(&pane) != nullptr)
        return pane.GetBorder() != nullptr;
    if (dynamic_cast<CEditText*>(&pane) != nullptr)
        return pane.WantsClicks() || (!insideDialog(pane) && pane.GetBorder() != nullptr);
    return true;
}

} // namespace

void CDip::rebuildRegion(CPane& pane)
{
    QRegion region;
    for (std::int32_t i = 1; i <= pane.CountSubviews(); ++i) {
        auto* sub = dynamic_cast<CPane*>(pane.SubviewAt(i));
        if (sub == nullptr || !sub->IsVisible() || dynamic_cast<CTitlePane*>(sub) != nullptr ||
            !paintsItself(*sub))
            continue;
        Rect area;
        sub->GetFrame(area);
        sub->FrameToWindowRect(area);
        if (CPaneBorder* border = sub->GetBorder()) {
            border->GetOuterRect(area);
            if (border->GetSides() == 0x20) {
                std::int16_t h = 0;
                std::int16_t v = 0;
                border->GetRounding(h, v);
                QPainterPath path;
                path.addRoundedRect(QRectF(area.toQRect()), h / 2.0, v / 2.0);
                QRegion rounded(path.toFillPolygon().toPolygon());
                region += rounded;
                continue;
            }
        }
        region += area.toQRect();
    }
    if (region.isEmpty()) {
        m_region.reset();
    } else {
        const Point origin = pane.GetPosition();
        region.translate(origin.h, origin.v);
        m_region = region;
    }
    m_regionValid = true;
}

void CDip::BeginDraw(CPane& pane, const Rect&)
{
    if (pane.IsPrinting()) {
        setBackColor(kWhite);
        return;
    }
    DrawingContext* context = drawingState().context;
    if (context == nullptr)
        return;
    Rect inner;
    GetInnerRect(pane, inner);
    if (inner != m_innerRect) {
        m_innerRect = inner;
        m_regionValid = false;
    }
    if (!m_regionValid && pane.IsShownOnScreen())
        rebuildRegion(pane);
    const std::optional<QRegion> previous = context->clipRegion();
    if (m_region) {
        QRegion clip;
        getClipRegion(clip);
        setClipRegion(clip - *m_region);
    }
    const ColourValue before = getForeColor();
    setForeColor(m_background);
    CPaneBorder* border = pane.GetBorder();
    if (border != nullptr && border->GetSides() == 0x20) {
        std::int16_t h = 0;
        std::int16_t v = 0;
        border->GetRounding(h, v);
        paintRoundRect(inner, h - 2, v - 2);
    } else {
        paintRect(inner);
    }
    setForeColor(before);
    context->selectClipRegion(previous);
}

} // namespace pelrano
