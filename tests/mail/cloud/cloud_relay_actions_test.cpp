#include "mail/cloud/cloud_relay_actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "core/text/app_language.h"
#include "mail/support/recording_cloud_actions.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::RecordingCloudActions;

const std::string kUpgradeAlert =
    "alert  You need to update this application to use this feature.\r\nPelrano Cloud";

TEST(CloudRelayActions, ItemsActFromLeftToRightAndDisableEndsTheWalk)
{
    AppLanguage::shared().setLanguage("en-us");
    const struct {
        const char* items;
        bool disabled;
        std::vector<std::string> events;
    } rows[] = {
        {"warning:hello", false, {"alert hello"}},
        {"warning:a:b c", false, {"alert a:b c"}},
        {"warning", false, {"alert warning"}},
        {"Warning:x| warning:x|warn:x|:x||", false, {}},
        {"warning:|warning:shown", false, {"alert shown"}},
        {"warning:first|warning:second", false, {"alert first"}},
        {"disableAccount|warning:never", true, {"disable"}},
        {"warning:before|disableAccount|warning:after", true, {"alert before", "disable"}},
        {"disableAccount:anything", true, {"disable"}},
        {"forceUpgrade|forceUpgrade", false, {kUpgradeAlert, "check", kUpgradeAlert}},
        {"|||", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.items);
        RecordingCloudActions actions;
        EXPECT_EQ(applyCloudActionItems(row.items, actions), row.disabled);
        EXPECT_EQ(actions.events, row.events);
    }
}

TEST(CloudRelayActions, CheckPeriodTakesOneToADayLessOneMinuteHeldToSixteenBits)
{
    const struct {
        const char* value;
        std::int32_t minutes;
    } rows[] = {
        {"30", 30},       {"1", 1},    {"0", 15},           {"-5", 15},       {"86400", 15},
        {"abc", 15},      {"", 15},    {"12ab", 12},        {"32767", 32767}, {"32768", 32767},
        {"86399", 32767}, {" 45", 45}, {"99999999999", 15}, {"30:extra", 30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        RecordingCloudActions actions;
        EXPECT_FALSE(
            applyCloudActionItems(UString((std::string("changeCheckPeriod:") + row.value).c_str()), actions));
        EXPECT_EQ(actions.minutes, row.minutes);
    }

    RecordingCloudActions actions;
    EXPECT_TRUE(applyCloudActionItems("changeCheckPeriod:20|disableAccount", actions));
    EXPECT_EQ(actions.minutes, 20);
    EXPECT_EQ(actions.events, std::vector<std::string>{"disable"});
}

TEST(CloudRelayActions, WarningsAndUpdateChecksKeepTheirSpacingAcrossReplies)
{
    RecordingCloudActions actions;
    applyCloudActionItems("warning:one", actions);
    actions.clock += 60;
    applyCloudActionItems("warning:dropped", actions);
    actions.clock += 0.5;
    applyCloudActionItems("warning:two", actions);
    EXPECT_EQ(actions.events, (std::vector<std::string>{"alert one", "alert two"}));

    // An update check asked for ten minutes ago (the tray menu) holds the request back; the alert
    // comes every time. An hour after it, the next one asks again.
    actions.events.clear();
    actions.lastCheck = actions.clock - 600;
    applyCloudActionItems("forceUpgrade", actions);
    actions.clock += 3000;
    applyCloudActionItems("forceUpgrade", actions);
    actions.clock += 1;
    applyCloudActionItems("forceUpgrade", actions);
    EXPECT_EQ(actions.events,
              (std::vector<std::string>{kUpgradeAlert, kUpgradeAlert, kUpgradeAlert, "check"}));
}

// The program's actions over the settings: switching off clears both relays, writes the settings
// file before the relay manager stops, and the period and update hooks reach their owners.
TEST(SettingsCloudRelayActions, SwitchingOffSavesBothRelaysOffBeforeTheManagerStops)
{
    test::TempFolder home;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("XDG_CONFIG_HOME", home.dir().c_str(), 1);
    const std::string file = home.file("pelrano/Preferences");
    {
        Preferences settings;
        settings.setFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 1);
        std::vector<std::string> events;
        SettingsCloudRelayActions::Hooks hooks;
        hooks.stopRelayManager = [&] {
            Preferences stored;
            stored.load();
            events.push_back(std::string("stop, stored relays ") +
                             (stored.testFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud) != 0
                                  ? "on"
                                  : "off"));
        };
        hooks.showAlert = [&](const UString& text) { events.push_back("alert " + utf8Of(text)); };
        hooks.lastUpdateCheckRequestTime = [] { return 0.0; };
        hooks.requestUpdateCheck = [&] { events.push_back("check"); };
        SettingsCloudRelayActions actions(settings, std::move(hooks));

        EXPECT_FALSE(applyCloudActionItems("changeCheckPeriod:30|warning:w", actions));
        EXPECT_EQ(settings.proxyCheckMins, 30);
        EXPECT_EQ(actions.checkMinutes(), 30);
        EXPECT_TRUE(applyCloudActionItems("disableAccount", actions));
        EXPECT_EQ(settings.testFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud), 0);
        EXPECT_EQ(events, (std::vector<std::string>{"alert w", "stop, stored relays off"}));
        EXPECT_TRUE(test::fileExists(file));
    }
    if (previous != nullptr)
        ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace pelrano
