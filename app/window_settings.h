#pragma once

#include <cstdint>

namespace pelrano {

class CView;

// The panes of the main window whose visibility follows the settings. Each may be null (its
// page's builder has not made it); a null pane is passed over.
struct SettingsPanes {
    CView* remotePrintPanel = nullptr;
    CView* checkNowButton = nullptr;
    CView* newsPanel = nullptr;
    CView* relayDisabledNotice = nullptr;
    CView* receivingDisabledNotice = nullptr;
    // Read only: while it shows, the relay's check-now button stays hidden.
    CView* serviceNotice = nullptr;
};

// Sets the visibility of the panes from the settings' flag word, in this order:
//   remotePrintPanel         a relay is on (proxyEmail or proxyCloud)
//   checkNowButton           the service notice is not visible
//   newsPanel                the news are on (flag 0x10000 clear)
//   relayDisabledNotice      neither relay is on
//   receivingDisabledNotice  receiving clips is off (allowClipReceive clear)
// Main thread.
void applySettingsToPanes(const SettingsPanes& panes, std::uint32_t flags);

// Shows or hides the view (CView::SetVisible); a null view is passed over.
void showViewIf(CView* view, bool visible);

} // namespace pelrano
