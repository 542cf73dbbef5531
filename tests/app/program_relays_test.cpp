#include "app/program_relays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/logger.h"
#include "mail/relay/relay_print_server_manager.h"
#include "platform/event_loop.h"
#include "settings/email_account_info.h"
#include "settings/preferences.h"

namespace pelrano {
namespace {

class ProgramRelaysLog : public Logger {
public:
    using Logger::log;
    void log(const UString& text) override { lines.push_back(utf8Of(text)); }
    std::vector<std::string> lines;
};

// The status line and the service panel reach the main window only in the desktop instance.
TEST(ProgramRelays, TheWindowHearsOfTheRelaysOnlyOnTheDesktop)
{
    for (const bool serviceMode : {false, true}) {
        SCOPED_TRACE(serviceMode);
        EventLoop loop;
        Preferences settings;
        ProgramRelaysLog log;
        std::vector<std::string> shown;
        int refreshes = 0;
        ProgramRelays::Environment environment;
        environment.loop = &loop;
        environment.settings = &settings;
        environment.logger = &log;
        environment.serviceMode = serviceMode;
        environment.servicePanelShown = [] { return true; };
        environment.showStatus = [&shown](const UString& text) { shown.push_back(utf8Of(text)); };
        environment.refreshPane = [&refreshes] { ++refreshes; };
        ProgramRelays relays(environment);

        EXPECT_EQ(relays.isServicePanelShown(), !serviceMode);
        settings.setFlag(PreferencesFlag::proxyEmail, 1);
        relays.manager().idle();
        relays.manager().idle(); // the same text is not shown again
        relays.manager().stop();
        if (serviceMode) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(refreshes, 0);
            // The service works the relays: with no account set, its check does nothing.
            EXPECT_TRUE(relays.statusText().isEmpty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{"Running as service"});
            EXPECT_EQ(utf8Of(relays.statusText()), "Running as service");
            EXPECT_EQ(refreshes, 1);
        }
        // The payload codec of the protocol constants is usable.
        EXPECT_NE(relays.manager().payloadCodec(), nullptr);
    }
}

// An IMAP relay account that asks for IDLE gets the program's watcher on the first automatic
// pass; without a user name its start is refused without a word.
TEST(ProgramRelays, AnIdleRelayAccountGetsTheWatcher)
{
    EventLoop loop;
    Preferences settings;
    ProgramRelaysLog log;
    ProgramRelays::Environment environment;
    environment.loop = &loop;
    environment.settings = &settings;
    environment.logger = &log;
    environment.servicePanelShown = [] { return false; };
    ProgramRelays relays(environment);
    settings.setFlag(PreferencesFlag::proxyEmail, 1);
    settings.proxyCheckMins = 5;
    EmailAccountInfo& account = settings.relayMailAccount;
    account.setProtocol(EmailAccountInfo::kProtocolIMAP);
    account.setServer("localhost");
    account.setOptions(account.getOptions() | EmailAccountInfo::kOptionIdle);
    relays.manager().setLastCheckTime(relays.manager().now());
    relays.manager().idle();
    relays.manager().idle();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Starting idler", "Proxy Idler starting. errorCount=0"}));
    ASSERT_NE(relays.manager().idler(), nullptr);
    relays.manager().stop();
    EXPECT_EQ(relays.manager().idler(), nullptr);
    EXPECT_EQ(log.lines.back(), "Proxy idler stopping");
}

} // namespace
} // namespace pelrano
