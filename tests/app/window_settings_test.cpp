// The panes that follow the settings: a table of flag words and the visibility each gives.
#include <gtest/gtest.h>

#include "app/window_settings.h"
#include "framework/support/desktop_fixture.h"
#include "settings/preferences.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::RecordingPane;
using test::WindowDirector;

class WindowSettingsTest : public DesktopTest {};

TEST_F(WindowSettingsTest, PanesFollowTheSettingsFlags)
{
    // The panes below are created against this director's window, so it has to exist before them.
    auto* director = new WindowDirector(app.get(), {0, 0, 300, 200});
    CWindow& window = *director->GetWindow();
    SettingsPanes panes;
    panes.remotePrintPanel = new RecordingPane(&window, {0, 0, 10, 10});
    panes.checkNowButton = new RecordingPane(&window, {10, 0, 20, 10});
    panes.newsPanel = new RecordingPane(&window, {20, 0, 30, 10});
    panes.relayDisabledNotice = new RecordingPane(&window, {30, 0, 40, 10});
    panes.receivingDisabledNotice = new RecordingPane(&window, {40, 0, 50, 10});
    panes.serviceNotice = new RecordingPane(&window, {50, 0, 60, 10});
    // When set, this bit hides the news panel: the third and fifth rows carry it and expect news
    // false, the other three expect true.
    constexpr std::uint32_t kNewsOff = PreferencesFlag::showTwitterNews;
    const struct {
        std::uint32_t flags;
        bool serviceNotice;
        // remote panel, check now, news, relay disabled, receiving disabled
        bool shown[5];
    } cases[] = {
        {0, false, {false, true, true, true, true}},
        {PreferencesFlag::proxyEmail, false, {true, true, true, false, true}},
        {PreferencesFlag::proxyCloud | kNewsOff, false, {true, true, false, false, true}},
        {PreferencesFlag::proxyEmail | PreferencesFlag::allowClipReceive,
         true,
         {true, false, true, false, false}},
        {kNewsOff | PreferencesFlag::allowClipReceive, false, {false, true, false, true, false}},
    };
    // One set of panes serves every row, so a call has to hide as well as show: the remote panel
    // goes hidden, shown, shown, shown, hidden down the table.
    for (const auto& c : cases) {
        // Set before the call because it is an input: in the fourth row the visible notice keeps
        // the check-now button hidden, while the rows without it show the button.
        panes.serviceNotice->SetVisible(c.serviceNotice);
        applySettingsToPanes(panes, c.flags);
        // Same order as the columns of `shown`, since the two are compared by index.
        const CView* order[] = {panes.remotePrintPanel, panes.checkNowButton, panes.newsPanel,
                                panes.relayDisabledNotice, panes.receivingDisabledNotice};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(order[i]->IsVisible(), c.shown[i]) << std::hex << c.flags << " pane " << i;
        EXPECT_EQ(panes.serviceNotice->IsVisible(), c.serviceNotice) << "read, never changed";
    }
    applySettingsToPanes(SettingsPanes{}, PreferencesFlag::proxyEmail); // panes not built yet: nothing
}

} // namespace
} // namespace pelrano
