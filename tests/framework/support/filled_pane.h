/*
 * Paints its whole frame in one colour and, when a caption is set, writes it on top. The colour is
 * fixed at construction, while the caption can be changed at any time.
 */
#pragma once

#include <string>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/windows/c_pane.h"

namespace pelrano::test {

// A pane filled with one colour, optionally with a caption in black.
class FilledPane : public CPane {
public:
    FilledPane(CView* enclosure, Rect place, ColourValue fill, SizingMode h = SizingMode::fixed,
               SizingMode v = SizingMode::fixed)
        : CPane(enclosure, enclosure, place.width(), place.height(), place.left, place.top, h, v),
          m_fill(fill)
    {
    }
    void Draw(const Rect&) override
    {
        Rect frame;
        GetFrame(frame);
        setForeColor(m_fill);
        paintRect(frame);
        // Drawn after the fill, which would otherwise cover it. An empty caption leaves the font
        // settings alone.
        if (!caption.empty()) {
            setForeColor(0);
            setTextFont(3);
            setTextSize(20);
            moveTo(8, 28);
            drawString(caption);
        }
    }
    // A plain string: assigning it does not ask for a redraw, so the new text shows at the next
    // Draw.
    std::string caption;

private:
    ColourValue m_fill;
};

} // namespace pelrano::test
