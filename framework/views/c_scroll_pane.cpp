/*
 * Links a panorama to up to two scroll bars and keeps them in step. Bar actions arrive through two
 * free functions that pick the axis, become a distance in units and end in the panorama's Scroll.
 * AdjustScrollMax stores the content and page sizes that the part and thumb calculations rely on,
 * so it has to run after either changes. Calibrate then places the thumbs from the panorama's
 * position, scaled down where the content is too long for one bar step per unit.
 */
#include "framework/views/c_scroll_pane.h"

#include <algorithm>

#include "framework/views/c_panorama.h"
#include "framework/views/c_scroll_bar.h"

namespace pelrano {

namespace {

// The native range stays at most 32765 steps: one more than a bar step's units per this.
constexpr std::int32_t kUnitsPerStepDivisor = 32766;

// The bars' procedures: a part or a thumb move of a bar goes to its scroll pane by the bar's
// orientation.
void scrollPartAction(CControl& control, std::int16_t part)
{
    auto& bar = static_cast<CScrollBar&>(control);
    // The cast is unchecked, so this procedure may be set only on bars enclosed by a scroll pane,
    // as MakeScrollBars does.
    auto* pane = static_cast<CScrollPane*>(bar.GetEnclosure());
    if (part == 0 || pane == nullptr)
        return;
    if (bar.GetOrientation() == CScrollBar::Orientation::horizontal)
        pane->ScrollHorizontalPart(part);
    else
        pane->ScrollVerticalPart(part);
}

void scrollThumbAction(CScrollBar& bar, std::int32_t delta)
{
    auto* pane = static_cast<CScrollPane*>(bar.GetEnclosure());
    if (pane == nullptr)
        return;
    if (bar.GetOrientation() == CScrollBar::Orientation::horizontal)
        pane->ThumbMoved(delta, 0);
    else
        pane->ThumbMoved(0, delta);
}

} // namespace

ClassId CScrollPane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CScrollPane::CScrollPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                         std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                         bool horizontalBar, bool verticalBar, bool)
    : CPane(enclosure, nextHandler, width, height, h, v, hSizing, vSizing)
{
    SetAcceptsClicks(true);
    MakeScrollBars(horizontalBar, verticalBar);
}

CScrollPane::~CScrollPane()
{
    // The panorama may outlive this pane and must not call it afterwards.
    if (m_panorama != nullptr)
        m_panorama->SetScrollPane(nullptr);
}

CScrollPane* CScrollPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CScrollPane*>(CPane::IsA(id));
}

void CScrollPane::MakeScrollBars(bool horizontal, bool vertical)
{
    // With both bars, each is shortened to leave the shared corner clear: a pane of 200 by 100
    // gets a horizontal bar 185 long and a vertical one 85 long.
    const std::int32_t allowance = horizontal && vertical ? 15 : 0;
    Rect frame;
    GetFrame(frame);
    if (horizontal) {
        m_hBar = new CScrollBar;
        m_hBar->Init(this, this, CScrollBar::Orientation::horizontal, frame.width() - allowance, frame.left,
                     frame.bottom - CScrollBar::kThickness);
        m_hBar->SetActionProc(scrollPartAction);
        m_hBar->SetThumbProc(scrollThumbAction);
    }
    if (vertical) {
        m_vBar = new CScrollBar;
        m_vBar->Init(this, this, CScrollBar::Orientation::vertical, frame.height() - allowance,
                     frame.right - CScrollBar::kThickness, frame.top);
        m_vBar->SetActionProc(scrollPartAction);
        m_vBar->SetThumbProc(scrollThumbAction);
    }
}

void CScrollPane::SetPanorama(CPanorama* panorama)
{
    m_panorama = panorama;
    if (panorama != nullptr)
        panorama->SetScrollPane(this);
    // Range first, then thumb position. With a null panorama both calls return without touching
    // the bars.
    AdjustScrollMax();
    Calibrate();
}

void CScrollPane::SetSteps(std::int16_t h, std::int16_t v)
{
    m_hStep = h;
    m_vStep = v;
}

void CScrollPane::GetSteps(std::int16_t& h, std::int16_t& v) const
{
    h = m_hStep;
    v = m_vStep;
}

void CScrollPane::SetOverlap(std::int16_t h, std::int16_t v)
{
    m_hOverlap = h;
    m_vOverlap = v;
}

void CScrollPane::GetInterior(Rect& interior) const
{
    GetFrame(interior);
    insetRect(interior, 1, 1);
    if (m_hBar != nullptr) {
        Rect bar;
        m_hBar->GetFrame(bar);
        // The inset has already taken one pixel, so the bar takes one less. With a frame ending at
        // 200 and a bar 16 high, 199 - 15 = 184 is exactly where the bar begins.
        interior.bottom -= bar.height() - 1;
    }
    if (m_vBar != nullptr) {
        Rect bar;
        m_vBar->GetFrame(bar);
        interior.right -= bar.width() - 1;
    }
}

void CScrollPane::ChangeSize(const Rect& delta, bool redraw)
{
    // The base resizes first, so that the sizes read next are the new ones.
    CPane::ChangeSize(delta, redraw);
    AdjustScrollMax();
    Calibrate();
}

void CScrollPane::AdjustScrollMax()
{
    if (m_panorama == nullptr)
        return;
    m_panorama->GetBoundsSize(m_boundsSize.h, m_boundsSize.v);
    m_panorama->GetFrameSizeInUnits(m_pageSize.h, m_pageSize.v);
    // Gives the units per bar step, at least 1, so it can be used as a divisor. Content of 70000
    // units gives 70000 / 32766 + 1 = 3; anything below 32766 gives 1.
    m_hBarUnits = m_boundsSize.h / kUnitsPerStepDivisor + 1;
    m_vBarUnits = m_boundsSize.v / kUnitsPerStepDivisor + 1;
    // A line step smaller than one bar step might not move the thumb. The step is only ever raised
    // here and stays raised if the content shrinks later.
    m_hStep = static_cast<std::int16_t>(std::max<std::int32_t>(m_hStep, m_hBarUnits));
    m_vStep = static_cast<std::int16_t>(std::max<std::int32_t>(m_vStep, m_vBarUnits));
    std::int32_t h = 0;
    std::int32_t v = 0;
    m_panorama->GetPositionInBounds(h, v);
    // The position counts too, so that a panorama scrolled past its end still fits on the bar: 50
    // units with a page of 40 would give 10, but a position of 25 makes it 25.
    if (m_hBar != nullptr)
        m_hBar->SetMaxValue(std::max(m_boundsSize.h - m_pageSize.h, h) / m_hBarUnits);
    if (m_vBar != nullptr)
        m_vBar->SetMaxValue(std::max(m_boundsSize.v - m_pageSize.v, v) / m_vBarUnits);
}

void CScrollPane::Calibrate()
{
    if (m_panorama == nullptr)
        return;
    std::int32_t h = 0;
    std::int32_t v = 0;
    m_panorama->GetPositionInBounds(h, v);
    if (m_hBar != nullptr)
        m_hBar->SetValue(h / m_hBarUnits);
    if (m_vBar != nullptr)
        m_vBar->SetValue(v / m_vBarUnits);
}

void CScrollPane::ScrollHorizontalPart(std::int16_t part)
{
    scrollPart(false, part);
}

void CScrollPane::ScrollVerticalPart(std::int16_t part)
{
    scrollPart(true, part);
}

void CScrollPane::scrollPart(bool vertical, std::int16_t part)
{
    if (m_panorama == nullptr)
        return;
    std::int16_t stepH = 1;
    std::int16_t stepV = 1;
    // Asked through the panorama, so that one overriding GetSteps can choose its own line step.
    m_panorama->GetSteps(stepH, stepV);
    std::int32_t h = 0;
    std::int32_t v = 0;
    m_panorama->GetPositionInBounds(h, v);
    const std::int32_t step = vertical ? stepV : stepH;
    const std::int32_t position = vertical ? v : h;
    const std::int32_t page = vertical ? m_pageSize.v : m_pageSize.h;
    const std::int32_t overlap = vertical ? m_vOverlap : m_hOverlap;
    const std::int32_t bounds = vertical ? m_boundsSize.v : m_boundsSize.h;
    std::int32_t delta = 0;
    switch (part) {
    case kScrollPageBack:
        // Pages keep the overlap in view: a page of 30 with an overlap of 5 moves 25. When the
        // overlap is as large as the page, the scroll is still one unit.
        delta = std::min(-1, overlap - page);
        break;
    case kScrollPageForward:
        delta = std::max(1, page - overlap);
        break;
    case kScrollLineBack:
        delta = -step;
        break;
    case kScrollLineForward:
        delta = step;
        break;
    case kScrollToStart:
        delta = -position;
        break;
    case kScrollToEnd:
        // Negative when the position is already past the end, which brings the content back: 100 -
        // 80 - 30 gives -10.
        delta = bounds - position - page;
        break;
    default:
        break;
    }
    // Holds the distance to the content. At position 10 a page back of 25 becomes 10, and forward
    // movement stops when the last page is shown.
    if (delta < 0)
        delta = std::max(delta, -position);
    else if (delta > 0)
        delta = std::min(delta, std::max(0, bounds - position - page));
    if (delta == 0)
        return;
    HandleScroll(vertical ? 0 : delta, vertical ? delta : 0);
    // HandleScroll moves the panorama only, so range and thumb are brought up to date here.
    AdjustScrollMax();
    Calibrate();
    if (CScrollBar* bar = vertical ? m_vBar : m_hBar)
        bar->Prepare();
}

void CScrollPane::ThumbMoved(std::int32_t horizontalDelta, std::int32_t verticalDelta)
{
    if (m_panorama == nullptr)
        return;
    std::int32_t h = 0;
    std::int32_t v = 0;
    m_panorama->GetPositionInBounds(h, v);
    // Turns a thumb move in bar steps into units. By now the bar holds its new value, so an end
    // can be recognised and reached exactly. With 70000 units, a page of 500 and 3 units per step,
    // dragging from 23000 to the maximum of 23166 would give 498, though 500 remain from position
    // 69000.
    const auto distance = [](CScrollBar* bar, std::int32_t delta, std::int32_t position, std::int32_t bounds,
                             std::int32_t page, std::int32_t unitsPerStep) -> std::int32_t {
        if (delta == 0 || bar == nullptr)
            return 0;
        const std::int32_t value = bar->GetValue();
        // The minimum is tested first and means the start of the content, whatever the delta says.
        if (value == bar->GetMinValue())
            return -position;
        if (value == bar->GetMaxValue())
            return std::max(0, bounds - page - position);
        return delta * unitsPerStep;
    };
    HandleScroll(distance(m_hBar, horizontalDelta, h, m_boundsSize.h, m_pageSize.h, m_hBarUnits),
                 distance(m_vBar, verticalDelta, v, m_boundsSize.v, m_pageSize.v, m_vBarUnits));
}

void CScrollPane::HandleScroll(std::int32_t h, std::int32_t v)
{
    // Passes the distance on unchecked, so the limits have to be applied by the callers.
    if (m_panorama != nullptr)
        m_panorama->Scroll(h, v, true);
}

} // namespace pelrano
