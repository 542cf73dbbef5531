#pragma once

#include <cstdint>

#include "framework/windows/c_pane.h"

namespace pelrano {

class CScrollPane;

// A pane showing part of a larger content, its bounds, measured in scroll units of a number
// of pixels each way (at least 1). The position is the unit shown at the frame's top-left;
// scrolling slides the content under the frame: frame, aperture and origin move by the
// distance in pixels and the subviews move with the content. A scroll pane, when linked,
// holds the bars that show and change the position (not owned; each unlinks the other when
// destroyed).
//
// Made like a pane; print clip mode 2 (the printed page), units 1, bounds = the frame,
// position = the bounds' top-left. Main thread.
class CPanorama : public CPane {
public:
    CPanorama(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
              std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);
    // Unlinks the scroll pane.
    ~CPanorama() override;

    CPanorama* IsA(ClassId id) override;

    virtual void GetBoundsSize(std::int32_t& h, std::int32_t& v) const;
    // Position minus the bounds' top-left.
    virtual void GetPositionInBounds(std::int32_t& h, std::int32_t& v) const;
    // Frame size divided by the units (integer division).
    virtual void GetFrameSizeInUnits(std::int32_t& h, std::int32_t& v) const;
    // Stores the bounds; then the scroll pane's AdjustScrollMax.
    virtual void SetBounds(const Rect& bounds);
    virtual void GetBounds(Rect& bounds) const { bounds = m_bounds; }
    // Stores the position without scrolling; then the scroll pane's Calibrate.
    virtual void SetScrollPosition(const Point& position);
    virtual void GetScrollPosition(Point& position) const { position = m_position; }
    // Values of 1 or less become 1; then the scroll pane's AdjustScrollMax.
    virtual void SetUnitSize(std::int32_t h, std::int32_t v);
    virtual void GetUnitSize(std::int16_t& h, std::int16_t& v) const;
    virtual void SetScrollPane(CScrollPane* pane) { m_scrollPane = pane; }
    CScrollPane* GetScrollPane() const { return m_scrollPane; }
    // The scroll pane's line steps; 1 and 1 without one.
    virtual void GetSteps(std::int16_t& h, std::int16_t& v) const;
    virtual void GetBoundsOrigin(Point& origin) const { origin = {m_bounds.left, m_bounds.top}; }
    // Scrolls by units. With redraw, a distance smaller than the pane moves the pixels on
    // screen and repaints only the uncovered part (at once); a larger one repaints the pane.
    virtual void Scroll(std::int32_t h, std::int32_t v, bool redraw);
    // Scroll to a position, then the scroll pane's AdjustScrollMax and Calibrate.
    virtual void ScrollTo(const Point& position, bool redraw);
    // Empty here: panes with a selection bring it into view.
    virtual void ScrollToSelection() {}
    // While the mouse is dragged outside the frame (point in frame coordinates): scrolls one
    // step towards it within the bounds; true when it scrolled.
    virtual bool AutoScroll(const Point& point);

    // Page Up and Page Down scroll a page (through the scroll pane), End and Home to the end
    // and start; those four never go further, even without a scroll pane. Other keys go up
    // the chain.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // One line step per call through the scroll pane's bar of the direction, whatever the
    // lines (up for 1 or more); without a scroll pane the enclosure's.
    void WheelScroll(std::int32_t unused, std::int32_t lines, bool vertical) override;
    // Moves the subviews at or below v down by dv; the bounds' bottom becomes the lowest
    // subview's bottom in units (rounded up); the frame from v down is refreshed.
    void InsertSpace(std::int32_t v, std::int32_t dv) override;
    // Bounds times units.
    void GetExtent(std::int32_t& width, std::int32_t& height) const override;
    void BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight) override;
    void StartPrinting(std::int32_t firstPage, std::int32_t lastPage) override;
    // Scrolls (without redraw) to the page's tile and draws it.
    void PrintPage(std::int16_t page, std::int32_t pageWidth, std::int32_t pageHeight,
                   CPrinter& printer) override;
    // Back to the position saved when printing started.
    void FinishPrinting() override;
    // The frame's edges move by the delta's edges and the position by the left and top
    // change in units.
    void ResizeFrame(const Rect& delta) override;

    static ClassId classId();

private:
    Rect m_bounds;
    std::int16_t m_hUnit = 1;
    std::int16_t m_vUnit = 1;
    Point m_position;
    Point m_savedPosition;
    CScrollPane* m_scrollPane = nullptr;
};

} // namespace pelrano
