#include "framework/windows/pane_redraw.h"

#include <unordered_set>

#include "framework/views/view_window.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

void redrawThroughEnclosure(CPane& pane)
{
    if (!onMainThread() || !pane.IsShownOnScreen())
        return;
    auto* enclosure = dynamic_cast<CPane*>(pane.GetEnclosure());
    if (enclosure == nullptr) {
        pane.Refresh();
        return;
    }
    resetPreparedView();
    Rect windowRect;
    pane.GetFrame(windowRect);
    Rect drawingRect = windowRect;
    pane.FrameToWindowRect(windowRect);
    pane.FrameToDrawingRect(drawingRect);
    const ViewWindow* window = pane.GetWindowHandle();
    if (window != nullptr && window->isTopLevel()) {
        const ColourValue saved = getBackColor();
        setBackColor(kDialogBackground);
        eraseRect(drawingRect);
        setBackColor(saved);
    } else {
        eraseRect(drawingRect);
    }
    enclosure->DrawAll(windowRect);
}

void movePanesBelow(CView& window, std::int32_t line, std::int32_t delta, const CPane* textPane,
                    bool sameEnclosureOnly)
{
    if (!sameEnclosureOnly && textPane != nullptr)
        line -= textPane->GetPosition().v;
    const CView* textEnclosure = textPane ? textPane->GetEnclosure() : nullptr;
    std::unordered_set<const CView*> moved;
    auto insideMoved = [&moved](const CView& view) {
        for (const CView* v = view.GetEnclosure(); v != nullptr; v = v->GetEnclosure())
            if (moved.count(v) != 0)
                return true;
        return false;
    };
    window.FindSubviewWith([&](CView& view) {
        auto* pane = dynamic_cast<CPane*>(&view);
        if (pane == nullptr || pane == textPane ||
            (sameEnclosureOnly && pane->GetEnclosure() != textEnclosure))
            return false;
        // A pane inside a moved pane has moved with it already.
        if (insideMoved(*pane))
            return false;
        Rect frame;
        pane->GetFrame(frame);
        std::int32_t top = frame.top - pane->GetPosition().v;
        if (sameEnclosureOnly) {
            pane->FrameToEnclosureRect(frame);
            top = frame.top;
        }
        if (top >= line) {
            pane->Offset(0, delta, true);
            moved.insert(pane);
        }
        return false;
    });
}

} // namespace pelrano
