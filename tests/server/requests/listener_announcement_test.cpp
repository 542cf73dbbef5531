// The listener's DNS-SD announcement: its TXT record, and a real avahi-daemon in a private
// network namespace that sees it while it listens and not after it is gone.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <memory>
#include <string>

#include "net/support/avahi_announce.h"
#include "net/support/net_helpers.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/listener.h"
#include "server/support/request_services_fixture.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

struct AnnouncementFixture : RequestServicesFixture {
    AnnouncementFixture() { settings.serverName = "PelranoLab"; }

    EventLoop loop;
    test::RecordingLogger logger;
};

TEST(ListenerAnnouncement, TxtRecordHoldsTheServiceIdThenTheModel)
{
    AnnouncementFixture fixture;
    Listener listener(fixture.loop, &fixture.logger, fixture.services, Listener::kServiceType);
    const std::string expected =
        std::string("\x25plid=") +
        Listener::serviceIdOfThisMachine(fixture.settings.installTime).toMultiByte(kCodePageUTF8) +
        "\x09model=pel";
    EXPECT_EQ(bytesOf(listener.getTXTRecord()), expected);
    EXPECT_EQ(listener.getServiceName(), UString("PelranoLab"));

    Listener other(fixture.loop, &fixture.logger, fixture.services, "_other._tcp");
    EXPECT_EQ(other.getTXTRecord().length(), 0) << "another type announces no entries";
    Listener none(fixture.loop, &fixture.logger, fixture.services, nullptr);
    EXPECT_TRUE(none.getServiceType().isEmpty());
}

// The listener the announcement script runs inside its namespace: it writes its port, closes
// when asked, and lingers until told to exit. Switched off in ordinary runs; the script's run
// switches it on.
TEST(ListenerAnnouncement, DISABLED_HelperListensAnnounced)
{
    const std::string control = test::announcementControlFolder();
    if (control.empty())
        GTEST_SKIP() << "run by avahi_announce.sh only";
    AnnouncementFixture fixture;
    auto listener =
        std::make_unique<Listener>(fixture.loop, &fixture.logger, fixture.services, Listener::kServiceType);
    listener->setListenAddress(INADDR_ANY); // inside the script's private namespace
    listener->startListen(0);
    test::serveAnnouncedUntilAsked(
        fixture.loop, control, listener->listeningPort(), [&] { listener.reset(); }, fixture.logger);
}

TEST(ListenerAnnouncement, RealDaemonSeesTheServerWhileItListens)
{
    const int status = test::runAnnouncementScript({PELRANO_SERVER_TESTS_PROGRAM,
                                                    "ListenerAnnouncement.DISABLED_HelperListensAnnounced",
                                                    "PelranoLab", "plid=[0-9a-f]{32}", "model=pel"});
    if (status == 77)
        GTEST_SKIP() << "no root or no avahi-daemon here";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelrano::testing
