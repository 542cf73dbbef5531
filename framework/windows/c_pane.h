#pragma once

#include <cstdint>
#include <memory>

#include "framework/views/c_environs.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_view.h"

namespace pelrano {

class CMouseTask;
class CPrinter;
class CTask;

// How a pane follows its enclosure's size changes, one code per direction. Horizontal
// sizing honours followLeft, followRight and stretch, vertical sizing followTop, followBottom
// and stretch; every other code is fixed.
enum class SizingMode : std::uint8_t {
    followLeft = 0,
    followRight = 1,
    followTop = 2,
    followBottom = 3,
    fixed = 4,
    stretch = 5,
};

// A view with a place in its window: a frame in its own coordinates, an origin, a position in
// its enclosure, sizing rules, the visible part (aperture), an optional border (drawn by the
// enclosure), a chain of drawing environments, drawing of itself and its subtree,
// invalidation and printing hooks.
//
// Coordinates: a point's local (frame) coordinates are its window client coordinates plus the
// origin; the frame starts as (0, 0, width, height); the position is the frame's top-left in
// the enclosure's local coordinates (frame top-left + enclosure's origin - own origin).
// GetPosition answers the origin, so the enclosure's ToLocal turns its points into local
// ones of its subviews' system. The aperture is the frame cut to the enclosure's visible
// area, in local coordinates.
//
// A pane is made inside an enclosure that already has its window; it adds itself to the
// enclosure, which owns it from then on. Main thread only, except DrawAll into the print
// context.
class CPane : public CView {
public:
    // Visible and active; print clip mode 1, draw flag and repaint-whole-on-resize set; sizes
    // and position through the display scale; added to the enclosure, its window taken, frame
    // sized and aperture computed.
    CPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, std::int32_t h,
          std::int32_t v, SizingMode hSizing, SizingMode vSizing);
    // An empty pane (fixed both ways) for classes built in two steps; Init completes it.
    CPane();
    // Forgets being prepared, deletes environments and border, and passes RememberLastTask
    // (null) up the chain of command when a task of this pane was recorded.
    ~CPane() override;

    void Init(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
              std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);

    CPane* IsA(ClassId id) override;

    // CView operations.
    Point GetPosition() const override { return m_origin; }
    void GetFrame(Rect& frame) const override { frame = m_frame; }
    void GetVisibleArea(Rect& area) const override { area = m_aperture; }
    // Whether a window point lies in the aperture.
    bool Contains(std::int32_t h, std::int32_t v) const override;
    // Nothing for a visible pane; else shows and invalidates frame and border.
    void Show() override;
    // Nothing for a hidden pane; else invalidates frame and border and hides.
    void Hide() override;
    // Nothing when already prepared; else the view's preparation, then the context's origin
    // is the pane's origin and it is clipped to the aperture (while printing:
    // PrepareForPrint), then the environments are applied.
    void Prepare() override;
    // A frame rectangle in screen coordinates.
    void ToGlobalRect(const Rect& in, Rect& out) const override;
    // Grows the frame's bottom by dv at local v, moves the subviews at or below v down by dv,
    // and carries the growth up to the enclosure.
    void InsertSpace(std::int32_t v, std::int32_t dv) override;

    virtual void SetFrameOrigin(std::int32_t h, std::int32_t v);
    virtual void GetSize(std::int32_t& width, std::int32_t& height) const;
    // The size of the content; printing panes answer more than the frame.
    virtual void GetExtent(std::int32_t& width, std::int32_t& height) const { GetSize(width, height); }
    virtual void SetPrintClipMode(std::uint8_t mode) { m_printClipMode = mode; }
    // The window object the pane draws in (the top of its tree); null without a window.
    virtual CView* GetWindow() const;
    // Invalidates the old border's area, replaces (deletes) it and invalidates the new one's.
    virtual void SetBorder(std::unique_ptr<CPaneBorder> border);
    virtual CPaneBorder* GetBorder() const { return m_border.get(); }
    // Invalidates the border's area and hands the border (null when none) to the caller.
    std::unique_ptr<CPaneBorder> TakeBorder();
    virtual void SetDrawFlag(bool draw) { m_drawFlag = draw; }
    virtual bool GetDrawFlag() const { return m_drawFlag; }

    // Moves the frame's top-left to (h, v) of the enclosure (with subviews).
    virtual void Place(std::int32_t h, std::int32_t v, bool redraw);
    // Moves the pane by (dh, dv) in its enclosure; subviews move with it.
    virtual void Offset(std::int32_t dh, std::int32_t dv, bool redraw);
    // Changes the frame's edges by delta (left, top, right, bottom); subviews follow.
    virtual void ChangeSize(const Rect& delta, bool redraw);
    // Follows the enclosure's edge changes by the sizing modes.
    virtual void FollowEnclosure(const Rect& delta);
    virtual void ComputeHorizontalSizing(const Rect& delta, Point& move, Rect& sizeDelta, bool& moves,
                                         bool& resizes);
    virtual void ComputeVerticalSizing(const Rect& delta, Point& move, Rect& sizeDelta, bool& moves,
                                       bool& resizes);
    virtual void OnEnclosureScrolled(std::int32_t dh, std::int32_t dv);
    // Makes the frame cover the enclosure's interior (or frame) in the chosen directions.
    virtual void FitToEnclosureInterior(bool horizontally, bool vertically);
    virtual void FitToEnclosureFrame(bool horizontally, bool vertically);
    virtual void CenterInEnclosure(bool horizontally, bool vertically);

    // Draws the pane's own content (local coordinates, after Prepare); empty here.
    virtual void Draw(const Rect& area);
    // Draws the pane and its subtree inside an area in window coordinates (see drawSubviews).
    virtual void DrawAll(const Rect& area);
    virtual void Refresh();
    virtual void RefreshRect(const Rect& rect);
    // Invalidates (without erasing) the visible part of a frame rectangle; nothing while
    // printing, off the main thread or when the pane is not shown on screen.
    virtual void InvalidateFrameRect(const Rect& rect);
    virtual void RefreshBorder();

    // Printing: BeforePrinting lays the content out as one page (the printer's ComputePages
    // (1, 1)); StartPrinting and FinishPrinting set and clear the printing flag over the
    // subtree; PrintPage keeps the printer's tile of the page (PageRect, in window
    // coordinates) as the printed-page rectangle while it draws the page-sized part of the
    // frame into the print context.
    virtual void BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight);
    virtual void StartPrinting(std::int32_t firstPage, std::int32_t lastPage);
    virtual void PrintPage(std::int16_t page, std::int32_t pageWidth, std::int32_t pageHeight,
                           CPrinter& printer);
    virtual void FinishPrinting();
    // Origin times the drawing scale; clip by the print clip mode: 0 the aperture, 1 the
    // frame, 2 the page being printed; any other mode clips to the frame.
    virtual void PrepareForPrint();

    virtual void ApplyEnvirons();
    virtual void RestoreEnvirons();
    // Appends an environment at the end of the chain, or puts it in front.
    virtual void AddEnvirons(std::unique_ptr<CEnvirons> environment);
    virtual void PushEnvirons(std::unique_ptr<CEnvirons> environment);
    CEnvirons* GetEnvirons() const { return m_environs.get(); }

    virtual void FrameToSize();
    virtual void ResizeFrame(const Rect& delta);
    // Aperture := frame cut to the enclosure's visible area; subviews recalculate theirs when
    // it changed.
    virtual void CalcAperture();

    // The tracking loop of a click: BeginTracking (start); then while the button stays down
    // (stillDownStep) the mouse point in frame coordinates, pinned into `pin`, goes to
    // KeepTracking (current, previous, start) and becomes the previous point; once the button
    // is up, EndTracking (last point, previous, start). Points start as `start`.
    virtual void TrackMouse(CMouseTask& task, const Point& start, const Rect& pin);

    virtual void WindowToFramePoint(Point& p) const;
    virtual void WindowToFrameRect(Rect& r) const;
    virtual void FrameToWindowPoint(Point& p) const;
    virtual void FrameToWindowRect(Rect& r) const;
    virtual void EnclosureToFramePoint(Point& p) const;
    virtual void EnclosureToFrameRect(Rect& r) const;
    virtual void FrameToEnclosurePoint(Point& p) const;
    virtual void FrameToEnclosureRect(Rect& r) const;
    // Prepare; the drawing coordinates are the frame coordinates then.
    virtual void DrawingToFramePoint(Point& p);
    virtual void DrawingToFrameRect(Rect& r);
    virtual void FrameToDrawingPoint(Point& p);
    virtual void FrameToDrawingRect(Rect& r);
    // Prepare; out := rect cut to the aperture. False (and out empty) when they do not meet,
    // else whether out is not empty.
    virtual bool FrameRectToWindowClipped(const Rect& rect, Rect& out);
    virtual void NotifySubtree();

    Point GetFramePosition() const { return m_position; }
    SizingMode GetHorizontalSizing() const { return m_hSizing; }
    SizingMode GetVerticalSizing() const { return m_vSizing; }
    void SetRepaintWholeOnResize(bool whole) { m_repaintWhole = whole; }
    bool IsPrinting() const { return m_printing; }
    void SetLastTask(CTask* task) { m_lastTask = task; }
    CTask* GetLastTask() const { return m_lastTask; }

    // DrawingView.
    bool isPane() const override { return true; }
    Point paneOrigin() const override { return m_origin; }

    static ClassId classId();

protected:
    // For panes whose frame is a window onto larger content (panoramas): frame, aperture and
    // origin move together by (dh, dv), so the content slides under the pane.
    void shiftFrame(std::int32_t dh, std::int32_t dv);
    // Width and height change by the delta's size change and each frame edge moves by its
    // delta edge; the origin stays (the frame need not start at (0, 0)).
    void moveFrameEdges(const Rect& delta);
    // Cuts the aperture to at most `height` pixels below its top (a pane showing whole lines);
    // a larger height changes nothing.
    void limitApertureHeight(std::int32_t height);

private:
    void forEachSubpane(const std::function<void(CPane&)>& action);
    void invalidateWindowRect(const Rect& windowRect) const;
    void validateWindowRect(const Rect& windowRect) const;
    Rect outerBorderRect() const;

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    Point m_position;
    SizingMode m_hSizing = SizingMode::fixed;
    SizingMode m_vSizing = SizingMode::fixed;
    bool m_repaintWhole = true;
    Rect m_frame;
    Rect m_aperture;
    Point m_origin;
    std::unique_ptr<CEnvirons> m_environs;
    std::uint8_t m_printClipMode = 1;
    bool m_printing = false;
    std::unique_ptr<CPaneBorder> m_border;
    bool m_drawFlag = true;
    CTask* m_lastTask = nullptr;
};

// Draws the subviews of a pane or window inside an area (window coordinates), in list order:
// views not shown on screen are skipped; a subview's border is drawn first (with the window
// prepared, origin (0, 0), clipped to the border's outer rectangle, filled white first in a
// top-level window when it is a closed frame) when it meets the area and the window's paint
// region; then the subview's DrawAll with its aperture cut to the area (while printing: with
// the whole area).
void drawSubviews(CView& enclosure, const Rect& area, bool printing);

// The page being printed, in window coordinates, while a pane prints a page; empty otherwise.
const Rect& printedPageRect();

} // namespace pelrano
