#include "net/dnssd_binding.h"

#include <gtest/gtest.h>

#include <string>

#include "core/key_value_list.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "net/unique_socket.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::RecordingLogger;

// Points the binding at a library for one case and forgets it afterwards.
class LibraryScope {
public:
    explicit LibraryScope(const char* name) { setDnssdLibraryName(name); }
    ~LibraryScope() { setDnssdLibraryName("libdns_sd.so.1"); }
};

class AnnouncedServer : public test::EchoServer {
public:
    AnnouncedServer(EventLoop& loop, Logger* logger) : EchoServer(loop, logger) { setServiceType("_mervolantix._tcp"); }
};

TEST(DnssdBinding, WithoutTheLibraryEveryCallAnswersMinusOne)
{
    LibraryScope scope("libdns_sd-not-here.so.1");
    EXPECT_FALSE(loadDnssd());
    EXPECT_FALSE(loadDnssd());
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(dnssdRegister(&ref, 0, 0, "n", "_t._tcp", "", nullptr, 0, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(dnssdBrowse(&ref, 0x80, 0, "_t._tcp", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(dnssdResolve(&ref, 0, 0, "n", "_t._tcp", "local", nullptr, nullptr), -1);
    EXPECT_EQ(dnssdRefSockFD(ref), -1);
    EXPECT_EQ(dnssdProcessResult(ref), -1);
    EXPECT_EQ(dnssdRefDeallocate(ref), -1);
    EXPECT_EQ(ref, nullptr);
}

TEST(DnssdBinding, ListenerWithoutTheLibraryListensUnannounced)
{
    LibraryScope scope("libdns_sd-not-here.so.1");
    EventLoop loop;
    RecordingLogger logger;
    AnnouncedServer server(loop, &logger);
    server.startListening(0);
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(logger.has("Checking Bonjour"));
    EXPECT_TRUE(logger.has("Can't find Bonjour"));
    EXPECT_FALSE(logger.has("Starting bonjour"));
    EXPECT_EQ(server.bonjourRef(), nullptr);
}

TEST(DnssdBinding, EmptyServiceTypeIsNotAnnouncedAndRunsNoTimer)
{
    EventLoop loop;
    RecordingLogger logger;
    test::EchoServer server(loop, &logger);
    server.startListening(0);
    EXPECT_FALSE(logger.has("Checking Bonjour"));
    EXPECT_FALSE(server.isTimerRunning());
}

// The real library with no daemon to talk to (a private bus address where nothing listens):
// the registration fails with the library's code, the listener keeps listening.
TEST(DnssdBinding, RegistrationWithoutADaemonOnlyLogsItsStatus)
{
    LibraryScope scope("libdns_sd.so.1");
    if (!loadDnssd())
        GTEST_SKIP() << "libdns_sd.so.1 is not installed";
    test::TempFolder folder;
    const std::string bus = "unix:path=" + folder.file("no-bus");
    test::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str());
    EventLoop loop;
    RecordingLogger logger;
    AnnouncedServer server(loop, &logger);
    KeyValueList txt;
    txt.put("plid", "1");
    server.setTXTRecord(txt);
    server.startListening(0);
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(logger.has("Has Bonjour"));
    EXPECT_TRUE(logger.has("Starting bonjour"));
    EXPECT_TRUE(logger.hasContaining("Bonjour status = -655")) << "a dns_sd error code";
    EXPECT_EQ(server.bonjourRef(), nullptr);
    UniqueSocket client(test::connectLoopback(server.listeningPort()));
    EXPECT_TRUE(client.valid());
}

TEST(DnssdBinding, WatchOfAReferenceWithoutSocketIsRefused)
{
    LibraryScope scope("libdns_sd-not-here.so.1");
    EventLoop loop;
    const int before = bonjourWatchCount();
    EXPECT_EQ(watchBonjourService(loop, nullptr), 0);
    EXPECT_EQ(bonjourWatchCount(), before);
    EXPECT_EQ(processBonjourSocket(12345), 0) << "no wrapper holds that socket";
}

} // namespace
} // namespace pelrano
