#pragma once

#include <cstdint>

#include "framework/windows/c_pane.h"

namespace pelrano {

class CPanorama;
class CScrollBar;

// A pane holding the scroll bars of a panorama and translating between bar values and
// panorama positions. The bars (owned as subviews) lie along the bottom and the right; their
// ranges stay within 32765 steps by scaling: one bar step is (bounds / 32766 + 1) units.
// The panorama is not owned; each unlinks the other when destroyed. Main thread.
class CScrollPane : public CPane {
public:
    // The pane arguments, then which bars to make (the third flag is not used). Accepts
    // clicks; steps, overlap and units per bar step 1.
    CScrollPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing, bool horizontalBar,
                bool verticalBar, bool unused = false);
    // Tells the panorama it has no scroll pane.
    ~CScrollPane() override;

    CScrollPane* IsA(ClassId id) override;

    virtual void SetPanorama(CPanorama* panorama);
    CPanorama* GetPanorama() const { return m_panorama; }
    // Line steps in units, each raised to the units per bar step by AdjustScrollMax.
    virtual void SetSteps(std::int16_t h, std::int16_t v);
    virtual void GetSteps(std::int16_t& h, std::int16_t& v) const;
    // Units of a page kept in view when paging.
    virtual void SetOverlap(std::int16_t h, std::int16_t v);
    // Bar ranges from the panorama's bounds, page and position.
    virtual void AdjustScrollMax();
    // Bar values from the panorama's position.
    virtual void Calibrate();
    virtual void ScrollHorizontalPart(std::int16_t part);
    virtual void ScrollVerticalPart(std::int16_t part);
    // The released thumb moved the bar values by these steps.
    virtual void ThumbMoved(std::int32_t horizontalDelta, std::int32_t verticalDelta);
    // The panorama's Scroll with redraw.
    virtual void HandleScroll(std::int32_t h, std::int32_t v);

    // The frame less 1 all round and less the bars.
    void GetInterior(Rect& interior) const override;
    void ChangeSize(const Rect& delta, bool redraw) override;

    CScrollBar* GetHorizontalBar() const { return m_hBar; }
    CScrollBar* GetVerticalBar() const { return m_vBar; }
    // Units per bar step each way.
    Point GetUnitsPerBarStep() const { return {m_hBarUnits, m_vBarUnits}; }

    static ClassId classId();

private:
    void MakeScrollBars(bool horizontal, bool vertical);
    void scrollPart(bool vertical, std::int16_t part);

    CPanorama* m_panorama = nullptr;
    CScrollBar* m_hBar = nullptr;
    CScrollBar* m_vBar = nullptr;
    Point m_boundsSize;
    std::int32_t m_hBarUnits = 1;
    std::int32_t m_vBarUnits = 1;
    Point m_pageSize;
    std::int16_t m_hStep = 1;
    std::int16_t m_vStep = 1;
    std::int16_t m_hOverlap = 1;
    std::int16_t m_vOverlap = 1;
};

} // namespace pelrano
