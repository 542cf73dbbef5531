#include "app/window_settings.h"

#include "framework/views/c_view.h"
#include "settings/preferences.h"

namespace pelrano {

void showViewIf(CView* view, bool visible)
{
    if (view != nullptr)
        view->SetVisible(visible);
}

void applySettingsToPanes(const SettingsPanes& panes, std::uint32_t flags)
{
    const bool relayOn = (flags & (PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud)) != 0;
    const bool serviceNoticeShown = panes.serviceNotice != nullptr && panes.serviceNotice->IsVisible();
    showViewIf(panes.remotePrintPanel, relayOn);
    showViewIf(panes.checkNowButton, !serviceNoticeShown);
    showViewIf(panes.newsPanel, (flags & PreferencesFlag::showTwitterNews) == 0);
    showViewIf(panes.relayDisabledNotice, !relayOn);
    showViewIf(panes.receivingDisabledNotice, (flags & PreferencesFlag::allowClipReceive) == 0);
}

} // namespace pelrano
