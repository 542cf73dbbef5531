/*
 * Draws a framed bar split into a filled and an empty part. SetValue turns a fraction into a width
 * in pixels kept in the record, and Draw paints from that record alone, so a later repaint shows
 * the same state.
 */
#include "framework/views/c_progress_bar_pane.h"

#include <algorithm>

#include "framework/drawing/drawing_state.h"

namespace pelrano {

namespace {

constexpr ColourValue kFilledColour = 0x444444;
constexpr ColourValue kEmptyColour = makeRGB(0xCC, 0xCC, 0xFF);

void fillWith(const Rect& r, ColourValue colour)
{
    // An empty part, such as the filled one at 0, leaves the colour untouched.
    if (r.right <= r.left)
        return;
    const ColourValue before = getForeColor();
    setForeColor(colour);
    paintRect(r);
    setForeColor(before);
}

} // namespace

void drawProgressRecord(const ProgressRecord& record, std::int32_t h, std::int32_t v)
{
    const Rect outer{h, v, h + record.total, v + CProgressBarPane::kHeight};
    frameRect(outer);
    Rect inner = outer;
    insetRect(inner, 1, 1);
    // A bar filled beyond its inside would paint over its own frame.
    const std::int32_t split =
        std::min<std::int32_t>(inner.left + std::max<std::int32_t>(0, record.filled), inner.right);
    // With a total of 100 at h = 0 the inside runs from 1 to 99. A filled width of 50 splits it at
    // 51, 100 is held at 99, and the initial -1 counts as 0.
    fillWith({inner.left, inner.top, split, inner.bottom}, kFilledColour);
    fillWith({split, inner.top, inner.right, inner.bottom}, kEmptyColour);
}

ClassId CProgressBarPane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CProgressBarPane::CProgressBarPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left,
                                   std::int32_t top, std::int32_t width)
    : CPane(enclosure, nextHandler, width, kHeight, left, top, SizingMode::fixed, SizingMode::followBottom)
{
    m_record.total = static_cast<std::int16_t>(width);
}

CProgressBarPane* CProgressBarPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CProgressBarPane*>(CPane::IsA(id));
}

void CProgressBarPane::SetValue(double fraction)
{
    // Worked out before the width is overwritten. The initial -1 gives a negative fraction, so
    // even a first value of 0 is drawn.
    const double shown = m_record.total != 0 ? static_cast<double>(m_record.filled) / m_record.total : -1.0;
    m_record.filled = static_cast<std::int16_t>(truncateToInt32(m_record.total * fraction));
    if (IsShownOnScreen() && fraction != shown) {
        Rect frame;
        GetFrame(frame);
        Prepare();
        Draw(frame);
    }
}

void CProgressBarPane::Draw(const Rect&)
{
    // The area is ignored: the whole bar is drawn at the pane's own origin.
    Prepare();
    drawProgressRecord(m_record, 0, 0);
}

} // namespace pelrano
