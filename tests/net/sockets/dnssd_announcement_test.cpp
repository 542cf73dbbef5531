#include <gtest/gtest.h>

#include <netinet/in.h>

#include <memory>
#include <string>

#include "core/lists/key_value_list.h"
#include "net/sockets/tcpip_server.h"
#include "net/support/avahi_announce.h"
#include "net/support/net_helpers.h"

namespace pelrano {
namespace {

// The listener the script runs inside its namespace: announced as "PelranoLab" with two TXT
// entries; it writes its port, closes when asked, and lingers until told to exit. Switched off in
// ordinary runs; the script's run switches it on.
TEST(DnssdAnnouncement, DISABLED_HelperListensAnnounced)
{
    const std::string control = test::announcementControlFolder();
    if (control.empty())
        GTEST_SKIP() << "run by avahi_announce.sh only";
    EventLoop loop;
    test::RecordingLogger logger;
    auto server = std::make_unique<test::EchoServer>(loop, &logger);
    server->setListenAddress(INADDR_ANY); // inside the script's private namespace
    server->setServiceType("_mervolantix._tcp");
    server->setServiceName("PelranoLab");
    KeyValueList txt;
    txt.put("plid", "7");
    txt.put("model", "lab");
    server->setTXTRecord(txt);
    server->startListening(0);
    test::serveAnnouncedUntilAsked(
        loop, control, server->listeningPort(), [&] { server.reset(); }, logger);
}

TEST(DnssdAnnouncement, RealDaemonSeesTheListenerAndForgetsItAfterClose)
{
    const int status = test::runAnnouncementScript({PELRANO_NET_TESTS_PROGRAM});
    if (status == 77)
        GTEST_SKIP() << "no root or no avahi-daemon here";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelrano
