#include "app/window_settings.h"

#include "framework/views/c_view.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

void showIf(CView* pane, bool visible)
{
    if (pane != nullptr)
        pane->SetVisible(visible);
}

} // namespace

void applySettingsToPanes(const SettingsPanes& panes, std::uint32_t flags)
{
    const bool relayOn = (flags & (PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud)) != 0;
    const bool serviceNoticeShown = panes.serviceNotice != nullptr && panes.serviceNotice->IsVisible();
    showIf(panes.remotePrintPanel, relayOn);
    showIf(panes.checkNowButton, !serviceNoticeShown);
    showIf(panes.newsPanel, (flags & PreferencesFlag::showTwitterNews) == 0);
    showIf(panes.relayDisabledNotice, !relayOn);
    showIf(panes.receivingDisabledNotice, (flags & PreferencesFlag::allowClipReceive) == 0);
}

} // namespace pelrano
