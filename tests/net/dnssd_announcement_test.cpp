#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/key_value_list.h"
#include "net/support/net_helpers.h"
#include "net/tcpip_server.h"
#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The listener the script runs inside its namespace: announced as "PelranoLab" with two TXT
// entries; it writes its port, closes when asked, and lingers until told to exit.
TEST(DnssdAnnouncement, HelperListensAnnounced)
{
    const char* dir = std::getenv("PELRANO_AVAHI_HELPER_DIR");
    if (dir == nullptr)
        GTEST_SKIP() << "run by avahi_announce.sh only";
    const std::string control = dir;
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
    test::writeWholeFile(control + "/port", std::to_string(server->listeningPort()));
    EXPECT_TRUE(test::stepUntil(loop, [&] { return test::fileExists(control + "/stop"); }, std::chrono::seconds(30)));
    server.reset();
    test::writeWholeFile(control + "/closed", "");
    test::stepUntil(loop, [&] { return test::fileExists(control + "/exit"); }, std::chrono::seconds(30));
    for (const std::string& line : logger.lines)
        std::cout << line << "\n";
}

TEST(DnssdAnnouncement, RealDaemonSeesTheListenerAndForgetsItAfterClose)
{
    std::string script = PELRANO_TEST_DATA_DIR;
    script += "/avahi_announce.sh";
    std::vector<std::string> args = {"bash", script, PELRANO_NET_TESTS_PROGRAM};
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
} // namespace pelrano
