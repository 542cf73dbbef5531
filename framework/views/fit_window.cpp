#include "framework/views/fit_window.h"

#include "framework/text/c_edit_text.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_window.h"
#include "framework/windows/pane_redraw.h"

namespace pelrano {

bool fitWindowToText(CWindow& window, CPane* textPane, bool growOnly, bool sameEnclosureOnly)
{
    auto* text = textPane != nullptr ? dynamic_cast<CEditText*>(textPane) : nullptr;
    if (text == nullptr)
        return false;
    Rect frame;
    text->GetFrame(frame);
    Rect interior;
    text->GetInterior(interior);
    std::int32_t delta = text->GetTextHeight() - interior.height();
    text->FrameToEnclosureRect(frame);
    if (delta == 0 || (growOnly && delta <= 0))
        return false;
    Rect desktop;
    if (CDesktop* area = CDesktop::instance())
        area->GetGlobalInterior(desktop);
    Rect windowInterior;
    window.GetInterior(windowInterior);
    std::int32_t height = windowInterior.height() + delta;
    if (desktop.height() > 20 && height > desktop.height() - 20) {
        delta -= height - (desktop.height() - 20);
        height = desktop.height() - 20;
    }
    if (window.MinHeight() > height)
        window.SetSizeLimits({window.MinWidth(), height, CWindow::kMaximumSize, CWindow::kMaximumSize});
    window.SetSize(windowInterior.width(), height);
    Rect paneFrame;
    text->GetFrame(paneFrame);
    if (paneFrame.height() + delta > 0)
        text->ChangeSize({0, 0, 0, delta}, true);
    else
        text->Hide();
    movePanesBelow(window, frame.bottom, delta, text, sameEnclosureOnly);
    window.Paint();
    return true;
}

} // namespace pelrano
