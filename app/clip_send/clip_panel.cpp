#include "app/clip_send/clip_panel.h"

#include "framework/windows/c_window.h"

namespace pelrano {

void ClipPanel::Show()
{
    CPane::Show();
    if (auto* window = dynamic_cast<CWindow*>(GetWindow()))
        window->Paint();
}

} // namespace pelrano
