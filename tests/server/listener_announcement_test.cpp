// The listener's DNS-SD announcement: its TXT record, and a real avahi-daemon in a private
// network namespace that sees it while it listens and not after it is gone.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/awaiting_authorisation.h"
#include "server/listener.h"
#include "server/support/fake_print_queue.h"
#include "server/support/server_test_support.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

struct AnnouncementFixture {
    AnnouncementFixture() { settings.serverName = "PelranoLab"; }

    EventLoop loop;
    test::RecordingLogger logger;
    TestTempFiles temp;
    test::TempFolder queueFolder;
    Preferences settings;
    FakePrintQueue queue{queueFolder.dir(), temp.opener()};
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    RequestServices services{settings, queue, awaiting, nullptr, temp.opener(), {}, {}};
};

TEST(ListenerAnnouncement, TxtRecordHoldsTheServiceIdThenTheModel)
{
    AnnouncementFixture fixture;
    Listener listener(fixture.loop, &fixture.logger, fixture.services, Listener::kServiceType);
    const std::string expected = std::string("\x25plid=") + Listener::serviceIdOfThisMachine(fixture.settings.installTime).toMultiByte(kCodePageUTF8) + "\x09model=pel";
    EXPECT_EQ(bytesOf(listener.getTXTRecord()), expected);
    EXPECT_EQ(listener.getServiceName(), UString("PelranoLab"));

    Listener other(fixture.loop, &fixture.logger, fixture.services, "_other._tcp");
    EXPECT_EQ(other.getTXTRecord().length(), 0) << "another type announces no entries";
    Listener none(fixture.loop, &fixture.logger, fixture.services, nullptr);
    EXPECT_TRUE(none.getServiceType().isEmpty());
}

// The listener the announcement script runs inside its namespace: it writes its port, closes
// when asked, and lingers until told to exit.
TEST(ListenerAnnouncement, HelperListensAnnounced)
{
    const char* dir = std::getenv("PELRANO_AVAHI_HELPER_DIR");
    if (dir == nullptr)
        GTEST_SKIP() << "run by avahi_announce.sh only";
    const std::string control = dir;
    AnnouncementFixture fixture;
    auto listener = std::make_unique<Listener>(fixture.loop, &fixture.logger, fixture.services, Listener::kServiceType);
    listener->setListenAddress(INADDR_ANY); // inside the script's private namespace
    listener->startListen(0);
    test::writeWholeFile(control + "/port", std::to_string(listener->listeningPort()));
    EXPECT_TRUE(test::stepUntil(fixture.loop, [&] { return test::fileExists(control + "/stop"); }, std::chrono::seconds(30)));
    listener.reset();
    test::writeWholeFile(control + "/closed", "");
    test::stepUntil(fixture.loop, [&] { return test::fileExists(control + "/exit"); }, std::chrono::seconds(30));
    for (const std::string& line : fixture.logger.lines)
        std::cout << line << "\n";
}

TEST(ListenerAnnouncement, RealDaemonSeesTheServerWhileItListens)
{
    std::vector<std::string> args = {"bash", PELRANO_ANNOUNCE_SCRIPT, PELRANO_SERVER_TESTS_PROGRAM,
                                     "ListenerAnnouncement.HelperListensAnnounced", "PelranoLab",
                                     "plid=[0-9a-f]{32}", "model=pel"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no root or no avahi-daemon here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace pelrano::testing
