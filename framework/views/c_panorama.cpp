/*
 * Shows part of a larger content by moving the frame over it, with the position kept in units and
 * the drawing done in pixels. Scroll does the moving and checks no limits, so the paths that lead
 * to it work out a permitted distance first. A linked scroll pane is told when bounds, units or
 * position are set, so that its bar ranges and thumbs follow. Printing uses the same scrolling
 * without redraw to bring each page's tile under the frame, then returns to the position saved at
 * the start.
 */
#include "framework/views/c_panorama.h"

#include <algorithm>
#include <cstdlib>

#include "framework/printing/c_printer.h"
#include "framework/views/c_scroll_bar.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

ClassId CPanorama::classId()
{
    // The static local registers the class on the first call and returns the same id afterwards,
    // so IsA can compare ids by value.
    static const ClassId id = registerClassId();
    return id;
}

CPanorama::CPanorama(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                     std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
    : CPane(enclosure, nextHandler, width, height, h, v, hSizing, vSizing)
{
    SetPrintClipMode(2);
    // Units are still 1 here, so the frame's pixels serve directly as bounds in units. Larger
    // content needs a later SetBounds.
    GetFrame(m_bounds);
    m_position = {m_bounds.left, m_bounds.top};
}

CPanorama::~CPanorama()
{
    // The scroll pane must not keep a pointer to a destroyed pane. Once it holds null, its range
    // and thumb updates return at once.
    if (m_scrollPane != nullptr)
        m_scrollPane->SetPanorama(nullptr);
}

CPanorama* CPanorama::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CPanorama*>(CPane::IsA(id));
}

void CPanorama::GetBoundsSize(std::int32_t& h, std::int32_t& v) const
{
    h = m_bounds.width();
    v = m_bounds.height();
}

void CPanorama::GetPositionInBounds(std::int32_t& h, std::int32_t& v) const
{
    // Counted from zero, as the bars expect: bounds starting at 10 and a position of 25 give 15.
    h = m_position.h - m_bounds.left;
    v = m_position.v - m_bounds.top;
}

void CPanorama::GetFrameSizeInUnits(std::int32_t& h, std::int32_t& v) const
{
    Rect frame;
    GetFrame(frame);
    // Only whole units count: a frame 100 pixels wide with 16-pixel units gives a page of 6.
    h = frame.width() / m_hUnit;
    v = frame.height() / m_vUnit;
}

void CPanorama::SetBounds(const Rect& bounds)
{
    m_bounds = bounds;
    if (m_scrollPane != nullptr)
        m_scrollPane->AdjustScrollMax();
}

void CPanorama::SetScrollPosition(const Point& position)
{
    m_position = position;
    if (m_scrollPane != nullptr)
        m_scrollPane->Calibrate();
}

void CPanorama::SetUnitSize(std::int32_t h, std::int32_t v)
{
    // The lower limit keeps the divisions by the unit valid; the upper one keeps the value within
    // the 16-bit field.
    m_hUnit = static_cast<std::int16_t>(std::clamp(h, 1, 32767));
    m_vUnit = static_cast<std::int16_t>(std::clamp(v, 1, 32767));
    if (m_scrollPane != nullptr)
        m_scrollPane->AdjustScrollMax();
}

void CPanorama::GetUnitSize(std::int16_t& h, std::int16_t& v) const
{
    h = m_hUnit;
    v = m_vUnit;
}

void CPanorama::GetSteps(std::int16_t& h, std::int16_t& v) const
{
    h = 1;
    v = 1;
    if (m_scrollPane != nullptr)
        m_scrollPane->GetSteps(h, v);
}

// The distance is not held to the bounds here. A caller that must stay inside them limits h and v
// first, as AutoScroll does.
void CPanorama::Scroll(std::int32_t h, std::int32_t v, bool redraw)
{
    const std::int32_t ph = h * m_hUnit;
    const std::int32_t pv = v * m_vUnit;
    Prepare();
    Rect frame;
    GetFrame(frame);
    WindowCanvas* window = canvas();
    QRegion uncovered;
    bool pixelsMoved = false;
    if (redraw) {
        // Pixels are worth moving only if some of the old picture stays in view on both axes. In a
        // frame 200 pixels wide a move of 199 keeps one column, while a move of 200 keeps none and
        // refreshes the whole pane.
        if (std::abs(ph) < frame.width() && std::abs(pv) < frame.height()) {
            if (window != nullptr && IsShownOnScreen() && onMainThread()) {
                Rect interior;
                GetInterior(interior);
                Rect visible;
                GetVisibleArea(visible);
                // The interior is cut to the visible area and turned into window coordinates while
                // the frame is still at its old place. After shiftFrame the rectangle would no
                // longer describe the pixels now on screen.
                intersectRects(interior, visible, interior);
                FrameToWindowRect(interior);
                resetPreparedView();
                // The signs are reversed because the content moves against the scroll: going 3
                // units down at 16 pixels each moves the picture up by 48.
                uncovered = window->scrollPixels(interior.toQRect(), -ph, -pv);
                pixelsMoved = true;
            }
        } else {
            Refresh();
        }
    }
    shiftFrame(ph, pv);
    m_position.h += h;
    m_position.v += v;
    // Subview indexes start at 1. Subviews that are not panes are passed over.
    for (std::int32_t i = 1; i <= CountSubviews(); ++i)
        if (auto* pane = dynamic_cast<CPane*>(SubviewAt(i)))
            pane->OnEnclosureScrolled(ph, pv);
    // The uncovered strip is invalidated only after frame, position and subviews have moved, so
    // that it is painted with the new content.
    if (pixelsMoved)
        window->invalidate(uncovered);
    if (redraw && IsShownOnScreen())
        if (auto* owner = dynamic_cast<CWindow*>(GetWindow()))
            owner->Paint();
}

void CPanorama::ScrollTo(const Point& position, bool redraw)
{
    // Turns the target into a distance. The position is in bounds coordinates, so the start of the
    // content is the bounds' top-left and not necessarily zero.
    Scroll(position.h - m_position.h, position.v - m_position.v, redraw);
    if (m_scrollPane != nullptr) {
        // Range before value: a Qt bar clamps a value to its current range, so calibrating first
        // could leave the thumb short.
        m_scrollPane->AdjustScrollMax();
        m_scrollPane->Calibrate();
    }
}

bool CPanorama::AutoScroll(const Point& point)
{
    std::int32_t pageH = 0;
    std::int32_t pageV = 0;
    GetFrameSizeInUnits(pageH, pageV);
    std::int16_t stepH = 1;
    std::int16_t stepV = 1;
    GetSteps(stepH, stepV);
    Rect frame;
    GetFrame(frame);
    // Gives one step towards the point, cut to the room left. Going back with step 5 and a room of
    // -3 gives -3; going forward with bounds ending at 100, position 90 and a page of 8 leaves
    // room for 2. The outer min and max turn room of the wrong sign into 0, so a position already
    // past an end does not jump the other way.
    const auto towards = [](std::int32_t at, std::int32_t low, std::int32_t high, std::int32_t step,
                            std::int32_t roomBack, std::int32_t roomForward) -> std::int32_t {
        if (at < low)
            return std::min(0, std::max(-step, roomBack));
        if (at > high)
            return std::max(0, std::min(step, roomForward));
        return 0;
    };
    const std::int32_t dh = towards(point.h, frame.left, frame.right, stepH, m_bounds.left - m_position.h,
                                    m_bounds.right - m_position.h - pageH);
    const std::int32_t dv = towards(point.v, frame.top, frame.bottom, stepV, m_bounds.top - m_position.v,
                                    m_bounds.bottom - m_position.v - pageV);
    if (dh == 0 && dv == 0)
        return false;
    Scroll(dh, dv, true);
    if (m_scrollPane != nullptr)
        m_scrollPane->Calibrate();
    // The scroll has shifted the frame and may have painted the window, so the pane is prepared
    // again for the caller.
    Prepare();
    return true;
}

void CPanorama::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    switch (keyCode) {
    case kVkPageUp:
    case kVkPageDown:
        if (m_scrollPane != nullptr) {
            m_scrollPane->ScrollVerticalPart(keyCode == kVkPageUp ? kScrollPageBack : kScrollPageForward);
            // The part scroll returns early when there is nowhere to go, without updating the
            // range, so it is done here in either case.
            m_scrollPane->AdjustScrollMax();
        }
        return;
    case kVkEnd:
        if (m_scrollPane != nullptr) {
            std::int32_t pageH = 0;
            std::int32_t pageV = 0;
            GetFrameSizeInUnits(pageH, pageV);
            // The last position still fills the frame: 100 units of content with a page of 30 end
            // at 70 past the start. Content smaller than the page stays at the start.
            ScrollTo({m_bounds.left + std::max(0, m_bounds.width() - pageH),
                      m_bounds.top + std::max(0, m_bounds.height() - pageV)},
                     true);
        }
        return;
    case kVkHome:
        if (m_scrollPane != nullptr)
            ScrollTo({m_bounds.left, m_bounds.top}, true);
        return;
    default:
        CPane::HandleKeyDown(character, keyCode, event);
    }
}

void CPanorama::WheelScroll(std::int32_t unused, std::int32_t lines, bool vertical)
{
    if (m_scrollPane == nullptr) {
        CPane::WheelScroll(unused, lines, vertical);
        return;
    }
    const std::int16_t part = lines >= 1 ? kScrollLineForward : kScrollLineBack;
    // A scroll pane that lacks the bar for this direction swallows the turn; it is not passed to
    // the enclosure.
    if (vertical && m_scrollPane->GetVerticalBar() != nullptr)
        m_scrollPane->ScrollVerticalPart(part);
    else if (!vertical && m_scrollPane->GetHorizontalBar() != nullptr)
        m_scrollPane->ScrollHorizontalPart(part);
}

void CPanorama::InsertSpace(std::int32_t v, std::int32_t dv)
{
    Rect frame;
    GetFrame(frame);
    std::int32_t lowest = frame.top;
    for (std::int32_t i = 1; i <= CountSubviews(); ++i) {
        auto* pane = dynamic_cast<CPane*>(SubviewAt(i));
        if (pane == nullptr)
            continue;
        Rect place;
        pane->GetFrame(place);
        pane->FrameToEnclosureRect(place);
        // Only a pane whose top is at or below v moves; one that merely reaches across v stays
        // where it is.
        if (place.top >= v) {
            pane->Offset(0, dv, true);
            // The rectangle was read before the move, so it is advanced by hand to count the new
            // bottom.
            place.bottom += dv;
        }
        lowest = std::max(lowest, place.bottom);
    }
    Rect bounds = m_bounds;
    // Adding a unit less one rounds up: a lowest edge at 101 with 16-pixel units gives 116 / 16 =
    // 7, so the last partial unit can be reached.
    bounds.bottom = (lowest + m_vUnit - 1) / m_vUnit;
    SetBounds(bounds);
    RefreshRect({frame.left, v, frame.right, frame.bottom});
}

void CPanorama::GetExtent(std::int32_t& width, std::int32_t& height) const
{
    width = m_bounds.width() * m_hUnit;
    height = m_bounds.height() * m_vUnit;
}

void CPanorama::BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    GetExtent(width, height);
    // Rounds up to whole pages: 1000 pixels on pages of 400 give 999 / 400 + 1 = 3, and exactly
    // 800 give 2. An empty extent still gives one page, as does a page size of 0, which must not
    // be divided by.
    const std::int32_t down = pageHeight != 0 ? (height - 1) / pageHeight + 1 : 1;
    const std::int32_t across = pageWidth != 0 ? (width - 1) / pageWidth + 1 : 1;
    printer.ComputePages(static_cast<std::int16_t>(down), static_cast<std::int16_t>(across));
    printer.SetAllColumnWidths(static_cast<std::int16_t>(pageWidth));
    printer.SetAllRowHeights(static_cast<std::int16_t>(pageHeight));
}

void CPanorama::StartPrinting(std::int32_t firstPage, std::int32_t lastPage)
{
    m_savedPosition = m_position;
    CPane::StartPrinting(firstPage, lastPage);
}

void CPanorama::PrintPage(std::int16_t page, std::int32_t pageWidth, std::int32_t pageHeight,
                          CPrinter& printer)
{
    Rect tile;
    printer.PageRect(page, tile);
    // The tile is in pixels and the position in units, hence the division. Leaving out the redraw
    // keeps the screen from following the pages.
    ScrollTo({tile.left / m_hUnit, tile.top / m_vUnit}, false);
    // The frame now starts at the tile: the pane prints its page-sized part.
    CPane::PrintPage(page, tile.isEmpty() ? pageWidth : tile.width(),
                     tile.isEmpty() ? pageHeight : tile.height(), printer);
}

void CPanorama::FinishPrinting()
{
    CPane::FinishPrinting();
    // Printing that never left the saved position needs no scroll back.
    if (m_position != m_savedPosition)
        ScrollTo(m_savedPosition, false);
}

void CPanorama::ResizeFrame(const Rect& delta)
{
    moveFrameEdges(delta);
    // Moving the left edge 32 pixels right with 16-pixel units adds 2 to the position, so the
    // content stays in place. The division counts whole units only.
    m_position.h += delta.left / m_hUnit;
    m_position.v += delta.top / m_vUnit;
}

} // namespace pelrano
