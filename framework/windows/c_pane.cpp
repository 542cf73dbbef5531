/*
 * Keeps a pane's frame, origin and aperture in step while it is placed, resized, drawn, printed
 * and tracked. Moves and size changes recompute the aperture from the enclosure's visible area and
 * pass on to the subpanes. Drawing runs from DrawAll through Prepare and Draw to drawSubviews,
 * which calls DrawAll on the subpanes that show. The drawing state and the record of the prepared
 * view are shared by all panes, so code that changes an origin or an aperture must reset that
 * record; otherwise the next Prepare returns early and leaves a stale origin and clip.
 */
#include "framework/windows/c_pane.h"

#include "framework/drawing/drawing_clip.h"
#include "framework/printing/c_printer.h"
#include "framework/views/c_mouse_task.h"
#include "framework/views/view_window.h"
#include "framework/windows/display_scale.h"
#include "framework/windows/mouse_tracking.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

Rect g_printedPage;

Rect translated(Rect r, Point by)
{
    r.left += by.h;
    r.right += by.h;
    r.top += by.v;
    r.bottom += by.v;
    return r;
}

Point negated(Point p)
{
    return {-p.h, -p.v};
}

// Clips the current context to a rectangle of logical coordinates in unscaled units, when the
// context's window origin is `deviceOrigin`. Used while printing, where setClipRect declines.
void clipPrintContext(const Rect& r, Point deviceOrigin)
{
    DrawingState& s = drawingState();
    QRegion region;
    // Scaling comes first because deviceOrigin is already in scaled units. At a scale of 2 with a
    // device origin of 50, a top edge at 100 becomes 200 and then 150. The context must not be
    // null here; both callers test it.
    setRegionToRect(region, scaleRectForDrawing(r));
    region.translate(-deviceOrigin.h, -deviceOrigin.v);
    if (s.baseClip)
        region &= *s.baseClip;
    s.context->selectClipRegion(std::move(region));
}

} // namespace

const Rect& printedPageRect()
{
    return g_printedPage;
}

ClassId CPane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CPane::CPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
             std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
{
    // Virtual calls made by Init from this constructor reach CPane's own versions, not those of a
    // subclass still to be constructed.
    Init(enclosure, nextHandler, width, height, h, v, hSizing, vSizing);
}

CPane::CPane() = default;

CPane::~CPane()
{
    // The record refers to this object, so it must not outlive it.
    if (isPreparedView(this))
        resetPreparedView();
    m_environs.reset();
    m_border.reset();
    if (m_lastTask != nullptr)
        RememberLastTask(nullptr);
}

void CPane::Init(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                 std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
{
    CView::Init(enclosure, nextHandler);
    setVisibleFlag(true);
    setActiveFlag(true);
    // Init is where the display scale is applied; Place, Offset and ChangeSize take their numbers
    // as they are.
    m_width = scaleToDisplay(width);
    m_height = scaleToDisplay(height);
    m_position = {scaleToDisplay(h), scaleToDisplay(v)};
    m_hSizing = hSizing;
    m_vSizing = vSizing;
    if (enclosure != nullptr) {
        enclosure->AddSubview(this);
        setWindowHandle(enclosure->GetWindowHandle());
    }
    // FrameToSize derives the origin that CalcAperture needs to bring the enclosure's visible area
    // into frame coordinates, so it goes first.
    FrameToSize();
    CalcAperture();
}

CPane* CPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CPane*>(CView::IsA(id));
}

void CPane::forEachSubpane(const std::function<void(CPane&)>& action)
{
    // Subviews are numbered from 1, and those that are not panes are passed over.
    for (std::int32_t i = 1; i <= CountSubviews(); ++i)
        if (auto* pane = dynamic_cast<CPane*>(SubviewAt(i)))
            action(*pane);
}

bool CPane::Contains(std::int32_t h, std::int32_t v) const
{
    Point p{h, v};
    WindowToFramePoint(p);
    return pointInRect(p, m_aperture);
}

void CPane::Show()
{
    if (IsVisible())
        return;
    // The pane must count as visible before Refresh, which does nothing for a pane that is not
    // shown on screen.
    CView::Show();
    Refresh();
    RefreshBorder();
}

void CPane::Hide()
{
    if (!IsVisible())
        return;
    // Invalidation comes before the flag is cleared, for the same reason as in Show but in reverse
    // order.
    Refresh();
    RefreshBorder();
    CView::Hide();
}

void CPane::Prepare()
{
    if (isPreparedView(this))
        return;
    CView::Prepare();
    DrawingState& s = drawingState();
    if (m_printing) {
        PrepareForPrint();
    } else if (s.context != nullptr) {
        // The whole origin, not its remainder modulo 8192: coordinates are not limited to
        // 16 bits here, and a reduced origin would draw far-scrolled content 8192 pixels off.
        s.context->setWindowOrigin(m_origin);
        setClipRect(m_aperture);
    }
    // The environments are applied to a context that already has its origin and clip.
    ApplyEnvirons();
}

void CPane::PrepareForPrint()
{
    DrawingState& s = drawingState();
    if (s.context == nullptr)
        return;
    // The origin is scaled here, while the clip stays in unscaled units because clipPrintContext
    // scales it itself.
    const Point origin{scaleH(m_origin.h), scaleV(m_origin.v)};
    s.context->setWindowOrigin(origin);
    Rect clip = m_frame;
    if (m_printClipMode == 0) {
        clip = m_aperture;
    } else if (m_printClipMode == 2) {
        clip = g_printedPage;
        // The page is kept in window coordinates, so each subpane can turn the same rectangle into
        // its own system.
        WindowToFrameRect(clip);
    }
    clipPrintContext(clip, origin);
}

void CPane::ToGlobalRect(const Rect& in, Rect& out) const
{
    out = in;
    FrameToWindowRect(out);
    // Without a window the result stays in window coordinates.
    if (ViewWindow* window = GetWindowHandle())
        out = translated(out, window->clientToScreen({0, 0}));
}

void CPane::InsertSpace(std::int32_t v, std::int32_t dv)
{
    m_frame.bottom += dv;
    CalcAperture();
    forEachSubpane([v, dv](CPane& pane) {
        const Point position = pane.GetFramePosition();
        // Subpane positions are in this pane's local coordinates, the same system as v, so they
        // compare directly.
        if (position.v >= v)
            pane.Place(position.h, position.v + dv, true);
    });
    // The insertion point is restated in the enclosure's coordinates: for a pane at 40 and v = 10
    // the enclosure inserts at 50, so this pane stays and the siblings at 50 or below move down.
    if (CView* enclosure = GetEnclosure())
        enclosure->InsertSpace(m_position.v + v, dv);
}

void CPane::SetFrameOrigin(std::int32_t h, std::int32_t v)
{
    m_frame = {h, v, h + m_width, v + m_height};
    resetPreparedView();
}

void CPane::GetSize(std::int32_t& width, std::int32_t& height) const
{
    width = m_width;
    height = m_height;
}

CView* CPane::GetWindow() const
{
    ViewWindow* window = GetWindowHandle();
    return window != nullptr ? window->windowView() : nullptr;
}

// Needs a border; the callers test m_border first. GetOuterRect takes the frame in window
// coordinates and changes it in place.
Rect CPane::outerBorderRect() const
{
    Rect outer = m_frame;
    FrameToWindowRect(outer);
    m_border->GetOuterRect(outer);
    return outer;
}

void CPane::invalidateWindowRect(const Rect& windowRect) const
{
    if (WindowCanvas* window = canvas(); window != nullptr && !windowRect.isEmpty())
        window->invalidate(QRegion(windowRect.toQRect()));
}

void CPane::validateWindowRect(const Rect& windowRect) const
{
    if (WindowCanvas* window = canvas(); window != nullptr && !windowRect.isEmpty())
        window->validate(QRegion(windowRect.toQRect()));
}

void CPane::SetBorder(std::unique_ptr<CPaneBorder> border)
{
    RefreshBorder();
    m_border = std::move(border);
    RefreshBorder();
}

std::unique_ptr<CPaneBorder> CPane::TakeBorder()
{
    RefreshBorder();
    return std::move(m_border);
}

void CPane::Place(std::int32_t h, std::int32_t v, bool redraw)
{
    m_position = {h, v};
    std::int32_t localH = h;
    std::int32_t localV = v;
    if (CView* enclosure = GetEnclosure())
        enclosure->ToLocal(h, v, localH, localV);
    // Offset subtracts its argument from the origin, so this distance leaves the origin at
    // m_frame.left - localH, which puts the left edge at window coordinate localH. With frame left
    // 0, origin -10 and localH 25 the distance is 15 and the new origin -25.
    Offset(m_origin.h + localH - m_frame.left, m_origin.v + localV - m_frame.top, redraw);
}

void CPane::Offset(std::int32_t dh, std::int32_t dv, bool redraw)
{
    // Both invalidations work from the current origin, so the old place must be marked before the
    // origin changes and the new place after it.
    if (redraw) {
        Refresh();
        RefreshBorder();
    }
    m_origin.h -= dh;
    m_origin.v -= dv;
    const Point enclosureOrigin = GetEnclosure() != nullptr ? GetEnclosure()->GetPosition() : Point{};
    // The position is derived again from the two origins, so it stays right for callers that use
    // Offset without Place.
    m_position = {m_frame.left + enclosureOrigin.h - m_origin.h,
                  m_frame.top + enclosureOrigin.v - m_origin.v};
    CalcAperture();
    if (redraw) {
        Refresh();
        RefreshBorder();
    }
    // The subpanes go last because each reads this pane's new origin for its position: both
    // origins fall by the same amount, so the position in this pane does not change. They need no
    // redraw of their own, since what shows of them lies inside the area invalidated above.
    forEachSubpane([dh, dv](CPane& pane) { pane.Offset(dh, dv, false); });
}

void CPane::ChangeSize(const Rect& delta, bool redraw)
{
    // Taken in window coordinates before anything moves, since frame coordinates from before and
    // after the change cannot be compared once the origin differs.
    const Rect oldAperture = translated(m_aperture, negated(m_origin));
    const Rect oldOuter = m_border ? outerBorderRect() : Rect{};
    if (redraw) {
        Refresh();
        RefreshBorder();
    }
    Rect d = delta;
    // A change of the left or top edge is split into a move and a change of size. A delta of left
    // 10 and right 0 places the pane 10 further right and leaves d.right at -10, so the width
    // shrinks by 10 and the right edge stays where it was.
    if (d.left != 0 || d.top != 0) {
        Place(m_position.h + d.left, m_position.v + d.top, redraw);
        d.right -= d.left;
        d.bottom -= d.top;
        d.left = 0;
        d.top = 0;
    }
    ResizeFrame(d);
    CalcAperture();
    if (redraw) {
        Refresh();
        RefreshBorder();
        // This part runs only after SetRepaintWholeOnResize(false), since m_repaintWhole starts
        // out true.
        if (!m_repaintWhole && IsShownOnScreen() && onMainThread()) {
            // What stays visible on both sides of the change keeps its pixels.
            Rect shared;
            if (intersectRects(oldAperture, translated(m_aperture, negated(m_origin)), shared))
                validateWindowRect(shared);
            if (m_border && intersectRects(oldOuter, outerBorderRect(), shared))
                validateWindowRect(shared);
            Prepare();
        }
    }
    // The subpanes get d, not delta: Place has already carried them along with the left and top
    // edges, so only right and bottom remain to follow. They run after the validation above, so
    // whatever they invalidate stays invalid.
    forEachSubpane([&d](CPane& pane) { pane.FollowEnclosure(d); });
}

void CPane::FollowEnclosure(const Rect& delta)
{
    Point move;
    Rect sizeDelta;
    bool moves = false;
    bool resizes = false;
    ComputeHorizontalSizing(delta, move, sizeDelta, moves, resizes);
    ComputeVerticalSizing(delta, move, sizeDelta, moves, resizes);
    // One pane can do both: with followRight across and stretch down, a delta of right 20 and
    // bottom 30 moves it by (20, 0) and then lowers its bottom edge by 30.
    if (moves) {
        Offset(move.h, move.v, true);
        if (resizes)
            ChangeSize(sizeDelta, true);
    } else if (resizes) {
        ChangeSize(sizeDelta, true);
    } else {
        // A pane that neither moves nor resizes may still show more or less of itself now that the
        // enclosure has changed.
        CalcAperture();
    }
}

void CPane::ComputeHorizontalSizing(const Rect& delta, Point& move, Rect& sizeDelta, bool& moves,
                                    bool& resizes)
{
    switch (m_hSizing) {
    // ChangeSize passes left and top as zero, so under it a followLeft pane stays put and a
    // stretch pane moves only its right edge.
    case SizingMode::followLeft:
        move.h = delta.left;
        // The flags are or-ed because both directions share them; the vertical pass must not clear
        // what this one has set.
        moves = moves || delta.left != 0;
        break;
    case SizingMode::followRight:
        move.h = delta.right;
        moves = moves || delta.right != 0;
        break;
    case SizingMode::stretch:
        sizeDelta.left = delta.left;
        sizeDelta.right = delta.right;
        resizes = resizes || delta.left != 0 || delta.right != 0;
        break;
    default:
        break;
    }
}

// Works like the horizontal pass and fills only the vertical parts of move and sizeDelta, so the
// order of the two passes does not matter.
void CPane::ComputeVerticalSizing(const Rect& delta, Point& move, Rect& sizeDelta, bool& moves, bool& resizes)
{
    switch (m_vSizing) {
    case SizingMode::followTop:
        move.v = delta.top;
        moves = moves || delta.top != 0;
        break;
    case SizingMode::followBottom:
        move.v = delta.bottom;
        moves = moves || delta.bottom != 0;
        break;
    case SizingMode::stretch:
        sizeDelta.top = delta.top;
        sizeDelta.bottom = delta.bottom;
        resizes = resizes || delta.top != 0 || delta.bottom != 0;
        break;
    default:
        break;
    }
}

void CPane::OnEnclosureScrolled(std::int32_t dh, std::int32_t dv)
{
    // Content scrolled by (0, 16) moves the pane up 16 in the window. The position comes out
    // unchanged if the enclosure's origin has already grown by the same amount. Nothing is
    // invalidated here.
    if (dh != 0 || dv != 0)
        Offset(-dh, -dv, false);
}

namespace {

// Moves and sizes a pane so that its frame covers a rectangle (frame coordinates) in the
// chosen directions.
void fitPane(CPane& pane, const Rect& target, bool horizontally, bool vertically)
{
    Rect frame;
    pane.GetFrame(frame);
    Point move;
    Rect grow;
    // The target must be in the pane's own frame coordinates. For a frame from 0 to 100 and a
    // target from -5 to 115, the pane moves by -5 and its right edge then grows by 20. A direction
    // that is not chosen keeps zeros and so stays as it is.
    if (horizontally) {
        move.h = target.left - frame.left;
        grow.right = target.width() - frame.width();
    }
    if (vertically) {
        move.v = target.top - frame.top;
        grow.bottom = target.height() - frame.height();
    }
    pane.Offset(move.h, move.v, false);
    pane.ChangeSize(grow, false);
}

} // namespace

void CPane::FitToEnclosureInterior(bool horizontally, bool vertically)
{
    if (GetEnclosure() == nullptr)
        return;
    Rect interior;
    GetEnclosure()->GetInterior(interior);
    // The enclosure answers in its own local coordinates, while fitPane compares with this pane's
    // frame.
    EnclosureToFrameRect(interior);
    fitPane(*this, interior, horizontally, vertically);
}

void CPane::FitToEnclosureFrame(bool horizontally, bool vertically)
{
    if (GetEnclosure() == nullptr)
        return;
    Rect frame;
    GetEnclosure()->GetFrame(frame);
    EnclosureToFrameRect(frame);
    fitPane(*this, frame, horizontally, vertically);
}

void CPane::CenterInEnclosure(bool horizontally, bool vertically)
{
    if (GetEnclosure() == nullptr)
        return;
    Rect interior;
    GetEnclosure()->GetInterior(interior);
    EnclosureToFrameRect(interior);
    Point move;
    // The second term is the distance to the interior's left edge, the first the margin inside it.
    // An interior at 10 with width 200 and a pane at 0 with width 50 give 75 + 10 = 85. A pane
    // wider than the interior gets a negative margin and sticks out on both sides.
    if (horizontally)
        move.h = (interior.width() - m_width) / 2 + (interior.left - m_frame.left);
    if (vertically)
        move.v = (interior.height() - m_height) / 2 + (interior.top - m_frame.top);
    Offset(move.h, move.v, false);
}

void CPane::Draw(const Rect&)
{
}

void CPane::DrawAll(const Rect& area)
{
    const DrawingState& s = drawingState();
    if (!onMainThread() && (s.printContext == nullptr || s.context != s.printContext))
        return;
    Rect local = area;
    Prepare();
    WindowToFrameRect(local);
    if (!m_printing) {
        Rect visible;
        intersectRects(local, m_aperture, visible);
        local = visible;
        // Narrows the clip that Prepare has set to the aperture. While this pane remains the
        // prepared one, further Prepare calls inside Draw return early and leave the narrower clip
        // in place.
        setClipRect(local);
    }
    if (m_environs)
        m_environs->BeginDrawChain(*this, local);
    Draw(local);
    if (m_environs)
        m_environs->EndDrawChain(*this, local);
    if (CountSubviews() == 0)
        return;
    // On screen the subviews get the area cut to this pane's aperture. In printing they get all of
    // it, since they may reach beyond this pane.
    Rect subArea = area;
    if (!m_printing) {
        Rect aperture = m_aperture;
        FrameToWindowRect(aperture);
        intersectRects(aperture, area, subArea);
    }
    drawSubviews(*this, subArea, m_printing);
}

void drawSubviews(CView& enclosure, const Rect& area, bool printing)
{
    for (std::int32_t i = 1; i <= enclosure.CountSubviews(); ++i) {
        auto* pane = dynamic_cast<CPane*>(enclosure.SubviewAt(i));
        if (pane == nullptr || !pane->IsShownOnScreen())
            continue;
        ViewWindow* window = pane->GetWindowHandle();
        const QRegion* painting = window != nullptr ? window->paintRegion() : nullptr;
        // Without a paint region every rectangle counts as meeting it, so only the area limits the
        // drawing.
        const auto meetsPainting = [painting](const Rect& r) {
            return painting == nullptr || painting->intersects(r.toQRect());
        };
        Rect meet;
        if (CPaneBorder* border = pane->GetBorder()) {
            Rect frame;
            pane->GetFrame(frame);
            pane->FrameToWindowRect(frame);
            Rect outer = frame;
            border->GetOuterRect(outer);
            // The test uses the outer rectangle because the border can need drawing where the
            // pane's own visible part does not.
            if (intersectRects(outer, area, meet) && meetsPainting(outer)) {
                // The border is drawn in window coordinates, so the window's preparation takes the
                // place of any pane's. The reset also makes the subpane's own Prepare run in full
                // later and put back its origin and clip.
                resetPreparedView();
                if (window != nullptr && window->windowView() != nullptr)
                    window->windowView()->Prepare();
                if (DrawingContext* context = drawingState().context) {
                    context->setWindowOrigin({0, 0});
                    if (printing)
                        clipPrintContext(outer, {0, 0});
                    else
                        setClipRect(outer);
                    // The fill covers the inside of the frame too, so it must come before the
                    // border and the pane's content.
                    if (window != nullptr && window->isTopLevel() && border->GetSides() == 0xF) {
                        setForeColor(makeRGB(255, 255, 255));
                        paintRect(outer);
                    }
                    border->Draw(frame);
                }
            }
        }
        if (printing) {
            // A pane whose frame lies wholly off the page draws nothing on it; only its
            // subpanes (which may reach beyond it) are looked at. So a page of a long document
            // costs its own content only.
            Rect frame;
            pane->GetFrame(frame);
            pane->FrameToWindowRect(frame);
            // A pane with an empty frame is not treated as lying off the page; it goes on to
            // DrawAll like one that meets it.
            if (!frame.isEmpty() && !intersectRects(frame, area, meet)) {
                if (pane->CountSubviews() > 0)
                    drawSubviews(*pane, area, true);
                continue;
            }
            pane->DrawAll(area);
            continue;
        }
        Rect aperture;
        pane->GetVisibleArea(aperture);
        pane->FrameToWindowRect(aperture);
        // The pane gets only the part that meets the area, so the area can only shrink from level
        // to level on screen.
        if (intersectRects(aperture, area, meet) && meetsPainting(meet))
            pane->DrawAll(meet);
    }
}

void CPane::Refresh()
{
    InvalidateFrameRect(m_frame);
}

void CPane::RefreshRect(const Rect& rect)
{
    InvalidateFrameRect(Rect(rect));
}

void CPane::InvalidateFrameRect(const Rect& rect)
{
    if (m_printing || !onMainThread() || !IsShownOnScreen())
        return;
    Rect visible;
    // The test prepares this pane as a side effect, and `visible` comes back in frame coordinates,
    // not window ones.
    if (FrameRectToWindowClipped(rect, visible))
        invalidateRect(visible, 0, 0, nullptr);
}

void CPane::RefreshBorder()
{
    // The border lies outside the aperture, so its rectangle goes straight to the window's canvas
    // instead of through InvalidateFrameRect, which would cut it away.
    if (m_border && !m_printing && onMainThread())
        invalidateWindowRect(outerBorderRect());
}

void CPane::StartPrinting(std::int32_t firstPage, std::int32_t lastPage)
{
    m_printing = true;
    // A pane prepared for the screen must be prepared again, or Prepare would return before it
    // reaches PrepareForPrint.
    resetPreparedView();
    forEachSubpane([firstPage, lastPage](CPane& pane) { pane.StartPrinting(firstPage, lastPage); });
}

void CPane::BeforePrinting(CPrinter& printer, std::int32_t, std::int32_t)
{
    printer.ComputePages(1, 1);
}

void CPane::PrintPage(std::int16_t page, std::int32_t pageWidth, std::int32_t pageHeight, CPrinter& printer)
{
    Rect pageRect;
    printer.PageRect(page, pageRect);
    FrameToWindowRect(pageRect);
    g_printedPage = pageRect;
    // The pane may still be prepared from the page before, with a clip made from that page's
    // rectangle.
    resetPreparedView();
    Rect area{m_frame.left, m_frame.top, m_frame.left + pageWidth, m_frame.top + pageHeight};
    FrameToWindowRect(area);
    DrawAll(area);
    g_printedPage = {};
}

void CPane::FinishPrinting()
{
    m_printing = false;
    // The next Prepare must set the screen origin and clip again in place of the scaled print
    // ones.
    resetPreparedView();
    forEachSubpane([](CPane& pane) { pane.FinishPrinting(); });
}

void CPane::ApplyEnvirons()
{
    if (m_environs)
        m_environs->ApplyChain();
}

void CPane::RestoreEnvirons()
{
    if (m_environs)
        m_environs->RestoreChain();
}

void CPane::AddEnvirons(std::unique_ptr<CEnvirons> environment)
{
    if (m_environs)
        m_environs->Append(std::move(environment));
    else
        m_environs = std::move(environment);
}

void CPane::PushEnvirons(std::unique_ptr<CEnvirons> environment)
{
    // The old chain goes behind the new environment before m_environs is assigned; assigning first
    // would delete it. With a chain present, the new environment must not be null.
    if (m_environs)
        environment->Append(std::move(m_environs));
    m_environs = std::move(environment);
}

void CPane::FrameToSize()
{
    m_frame = {0, 0, m_width, m_height};
    std::int32_t localH = m_position.h;
    std::int32_t localV = m_position.v;
    if (CView* enclosure = GetEnclosure())
        enclosure->ToLocal(m_position.h, m_position.v, localH, localV);
    // The origin is what must be added to a window point to get a frame point. A left edge at
    // window coordinate 30 gives origin -30, so window 30 maps to frame 0.
    m_origin = {m_frame.left - localH, m_frame.top - localV};
    resetPreparedView();
}

void CPane::ResizeFrame(const Rect& delta)
{
    m_width += delta.right - delta.left;
    m_height += delta.bottom - delta.top;
    // The frame starts again at (0, 0), so a moved left edge has to show in the origin instead:
    // with delta.left 10, an origin of -30 becomes -40 and the edge lies at window 40. m_position
    // is not updated here; ChangeSize has moved the pane through Place by then and passes left and
    // top as zero.
    m_frame = {0, 0, m_width, m_height};
    m_origin.h -= delta.left;
    m_origin.v -= delta.top;
    resetPreparedView();
}

void CPane::shiftFrame(std::int32_t dh, std::int32_t dv)
{
    // The place in the window is frame minus origin, so equal shifts cancel out: top 0 with origin
    // -30 and top 20 with origin -10 both lie at window 30. The aperture moves along for the same
    // reason and needs no new calculation. Subpanes are not moved here.
    m_frame = translated(m_frame, {dh, dv});
    m_aperture = translated(m_aperture, {dh, dv});
    m_origin.h += dh;
    m_origin.v += dv;
    resetPreparedView();
}

void CPane::moveFrameEdges(const Rect& delta)
{
    m_width += delta.right - delta.left;
    m_height += delta.bottom - delta.top;
    // The origin stays, so each edge moves in the window by just its own delta. The aperture is
    // not recomputed here.
    m_frame.left += delta.left;
    m_frame.top += delta.top;
    m_frame.right += delta.right;
    m_frame.bottom += delta.bottom;
    resetPreparedView();
}

void CPane::CalcAperture()
{
    Rect visible;
    // Without an enclosure `visible` keeps its default value, so the pane's own frame does not
    // serve as the visible area.
    if (CView* enclosure = GetEnclosure()) {
        enclosure->GetVisibleArea(visible);
        EnclosureToFrameRect(visible);
    }
    Rect aperture;
    intersectRects(m_frame, visible, aperture);
    const bool changed = aperture != m_aperture;
    m_aperture = aperture;
    resetPreparedView();
    // The comparison is in frame coordinates, so a pane that moves together with its visible part
    // ends the recursion here. Offset covers that case by recalculating each subpane itself.
    if (changed)
        forEachSubpane([](CPane& pane) { pane.CalcAperture(); });
}

void CPane::limitApertureHeight(std::int32_t height)
{
    if (m_aperture.height() <= height)
        return;
    // With top 5 and a limit of 32 the bottom becomes 37; a negative limit counts as 0 and leaves
    // nothing visible. CalcAperture knows nothing of the limit, so it must be applied again after
    // each recalculation.
    m_aperture.bottom = m_aperture.top + std::max(height, 0);
    resetPreparedView();
}

void CPane::TrackMouse(CMouseTask& task, const Point& start, const Rect& pin)
{
    Prepare();
    task.BeginTracking(start);
    Point previous = start;
    Point current = start;
    while (stillDownStep()) {
        // The task may have prepared another view in the last step, and the mouse point is read in
        // the drawing coordinates of the prepared one.
        Prepare();
        getMouse(current);
        DrawingToFramePoint(current);
        current = pinPointInRect(pin, current);
        task.KeepTracking(current, previous, start);
        previous = current;
    }
    Prepare();
    // If the button is already up before the first step, `current` is still the unpinned start, so
    // it is pinned here too. After at least one step, `previous` equals the last point tracked.
    current = pinPointInRect(pin, current);
    task.EndTracking(current, previous, start);
}

void CPane::WindowToFramePoint(Point& p) const
{
    // With origin (-30, -10) the window point (35, 15) becomes the frame point (5, 5).
    p.h += m_origin.h;
    p.v += m_origin.v;
}

void CPane::WindowToFrameRect(Rect& r) const
{
    r = translated(r, m_origin);
}

void CPane::FrameToWindowPoint(Point& p) const
{
    p.h -= m_origin.h;
    p.v -= m_origin.v;
}

void CPane::FrameToWindowRect(Rect& r) const
{
    r = translated(r, negated(m_origin));
}

namespace {

Point enclosureShift(const CPane& pane)
{
    const Point enclosure = pane.GetEnclosure() != nullptr ? pane.GetEnclosure()->GetPosition() : Point{};
    const Point origin = pane.GetPosition();
    // Both systems differ from window coordinates by their origins, so the step between them is
    // the difference of the two. With enclosure origin (0, 100) and pane origin (-30, 70) the
    // shift is (-30, -30), and the enclosure's point (30, 30) becomes the frame's (0, 0).
    return {origin.h - enclosure.h, origin.v - enclosure.v};
}

} // namespace

void CPane::EnclosureToFramePoint(Point& p) const
{
    const Point shift = enclosureShift(*this);
    p.h += shift.h;
    p.v += shift.v;
}

void CPane::EnclosureToFrameRect(Rect& r) const
{
    r = translated(r, enclosureShift(*this));
}

void CPane::FrameToEnclosurePoint(Point& p) const
{
    const Point shift = enclosureShift(*this);
    p.h -= shift.h;
    p.v -= shift.v;
}

void CPane::FrameToEnclosureRect(Rect& r) const
{
    r = translated(r, negated(enclosureShift(*this)));
}

void CPane::DrawingToFramePoint(Point&)
{
    Prepare();
}

void CPane::DrawingToFrameRect(Rect&)
{
    Prepare();
}

void CPane::FrameToDrawingPoint(Point&)
{
    Prepare();
}

void CPane::FrameToDrawingRect(Rect&)
{
    Prepare();
}

bool CPane::FrameRectToWindowClipped(const Rect& rect, Rect& out)
{
    Prepare();
    // The result stays in frame coordinates: a rectangle from 0 to 50 across and an aperture from
    // 20 to 100 give 20 to 50.
    if (!intersectRects(rect, m_aperture, out)) {
        out = {};
        return false;
    }
    return !out.isEmpty();
}

void CPane::NotifySubtree()
{
    // Does nothing for the pane itself; an override that still wants the panes below it reached
    // must call this version.
    forEachSubpane([](CPane& pane) { pane.NotifySubtree(); });
}

} // namespace pelrano
