#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// What the relay manager reaches of the program above it: the remote-printing status line and
// controls of the main window, and whether the desktop instance leaves the relays to an
// installed service of the program. The program (app/) implements it; tests hand a fake. Main
// thread.
class RemotePrintDisplay {
public:
    virtual ~RemotePrintDisplay() = default;
    // Shows the text in the remote-printing status line (nothing in service mode).
    virtual void setRemotePrintStatus(const UString& text) = 0;
    // The busy mark of the remote-printing pane.
    virtual void setRemotePrintBusy(bool busy) = 0;
    // Refreshes the remote-printing controls from the relay switches and settings.
    virtual void refreshRemotePrintPane() = 0;
    // True in the desktop instance while the program's service is installed: the service then
    // works the relays. Never in service mode.
    virtual bool isServicePanelShown() = 0;
};

} // namespace pelrano
