#pragma once

#include <optional>

#include <QRegion>

#include "framework/drawing/drawing_state.h"
#include "framework/views/c_environs.h"

namespace pelrano {

// The drawing environment of a pane inside a depth border: before the pane draws, it fills
// the inside of the border with its background colour (white while printing), leaving out
// the subviews that paint themselves (every pane but title panes), so they do not flicker.
// The region of those subviews is rebuilt when the inside of the border changed. Main thread.
class CDip : public CEnvirons {
public:
    // Background: the 3D face colour.
    CDip();

    CDip* IsA(ClassId id) override;
    std::unique_ptr<CEnvirons> Copy() const override;

    // The context's background colour becomes the dip's.
    void Save() override;
    // White again.
    void Restore() override;
    void BeginDraw(CPane& pane, const Rect& area) override;

    // The inside of the pane's border in drawing coordinates: the frame less the border's pen
    // (grown by depth - 2 for depth borders, and 1 more when outlined) on its sides, plus
    // the margin.
    static void GetInnerRect(CPane& pane, Rect& out);

    void SetBackground(ColourValue colour) { m_background = colour; }
    ColourValue GetBackground() const { return m_background; }

    static ClassId classId();

private:
    void rebuildRegion(CPane& pane);

    ColourValue m_background;
    bool m_regionValid = false;
    std::optional<QRegion> m_region;
    Rect m_innerRect;
};

} // namespace pelrano
