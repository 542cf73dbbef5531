#pragma once

#include "framework/windows/c_pane.h"

namespace pelrano {

// The main window's transfer page: a pane that, once shown, has its window paint the pending
// update region at once, so the page is on the screen before the work that follows its
// showing (the transfer command refreshes the page and restarts the receiver search).
// Main thread.
class ClipPanel : public CPane {
public:
    using CPane::CPane;

    void Show() override;
};

} // namespace pelrano
