/*
 * Checks how the DNS-SD binding and a listening server behave when the dns_sd library is missing,
 * incomplete, present without a daemon, or replaced by a fake that counts its references. Cases
 * pick the library by name through a LibraryScope, which has to exist before the first binding
 * call. Browse cases hand a BrowseReplies to the library as callback context and step an event
 * loop until a triggered reply lands in it. Listener cases read the log, the registration
 * reference and the timer state. The library name and the watch and reference counts belong to the
 * whole process, so a case has to release what it opens.
 */
#include "net/sockets/dnssd_binding.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/lists/key_value_list.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::RecordingLogger;

// Points the binding at a library for one case and forgets it afterwards.
class LibraryScope {
public:
    // The name is shared by the whole process. Setting it also lets a new load be tried after a
    // failed one: the probe case goes from a missing library to a working one in the same process.
    explicit LibraryScope(const char* name) { setDnssdLibraryName(name); }
    // Goes back to the system library's name, not to whatever was set before, so a scope nested in
    // another would take the outer one's library away when it ends.
    ~LibraryScope() { setDnssdLibraryName("libdns_sd.so.1"); }
};

// A server that has a service type from construction on, so that listening leads to an
// announcement. A plain EchoServer has none and stays unannounced.
class AnnouncedServer : public test::EchoServer {
public:
    AnnouncedServer(EventLoop& loop, Logger* logger) : EchoServer(loop, logger)
    {
        setServiceType("_mervolantix._tcp");
    }
};

TEST(DnssdBinding, WithoutTheLibraryEveryCallAnswersMinusOne)
{
    LibraryScope scope("libdns_sd-not-here.so.1");
    EXPECT_FALSE(loadDnssd());
    // The second call checks that the answer stays the same after a failed attempt.
    EXPECT_FALSE(loadDnssd());
    // Has to stay null through the register, browse and resolve calls: a failed call must not
    // leave a reference behind. The last three calls then get that null reference and still answer
    // -1.
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(dnssdRegister(&ref, 0, 0, "n", "_t._tcp", "", nullptr, 0, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(dnssdBrowse(&ref, 0x80, 0, "_t._tcp", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(dnssdResolve(&ref, 0, 0, "n", "_t._tcp", "local", nullptr, nullptr), -1);
    EXPECT_EQ(dnssdRefSockFD(ref), -1);
    EXPECT_EQ(dnssdProcessResult(ref), -1);
    EXPECT_EQ(dnssdRefDeallocate(ref), -1);
    EXPECT_EQ(ref, nullptr);
}

// A missing library must cost only the announcement. The log shows where the attempt ends: the
// check begins, the library is not found, and the registration is not started.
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
    // With nothing announced there is no registration to service, so the timer has no work.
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
    // The path lies in the test's own temporary folder, where no socket is created, so connecting
    // to the bus fails even on a machine that runs a daemon.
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
    // The failed registration must leave no reference behind, or later servicing and closing would
    // work on one that was never established.
    EXPECT_EQ(server.bonjourRef(), nullptr);
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    EXPECT_TRUE(client.valid());
}

TEST(DnssdBinding, WatchOfAReferenceWithoutSocketIsRefused)
{
    LibraryScope scope("libdns_sd-not-here.so.1");
    EventLoop loop;
    // The count covers the whole process, so the case compares it with its value at the start.
    const int before = bonjourWatchCount();
    // With the library missing, the socket lookup answers -1, so there is no descriptor to watch;
    // 0 means refused, where an accepted watch answers 1.
    EXPECT_EQ(watchBonjourService(loop, nullptr), 0);
    EXPECT_EQ(bonjourWatchCount(), before);
    EXPECT_EQ(processBonjourSocket(12345), 0) << "no wrapper holds that socket";
}

// The stand-in library's test hooks, found in the same loaded copy the binding uses.
struct FakeLibrary {
    FakeLibrary()
    {
        // The handle is kept open on purpose of use: the pointers below stay valid only while the
        // library is loaded. Opening the same path again yields the copy already in memory, so the
        // counters read here are those the binding's calls change.
        void* library = dlopen(PELRANO_FAKE_DNS_SD, RTLD_NOW | RTLD_LOCAL);
        trigger = reinterpret_cast<void (*)(DNSServiceRef)>(dlsym(library, "fake_dns_sd_trigger"));
        live = reinterpret_cast<int (*)()>(dlsym(library, "fake_dns_sd_live"));
        processed = reinterpret_cast<int (*)()>(dlsym(library, "fake_dns_sd_processed"));
        lastName = reinterpret_cast<const char* (*)()>(dlsym(library, "fake_dns_sd_last_name"));
        lastTxt = reinterpret_cast<const char* (*)(int*)>(dlsym(library, "fake_dns_sd_last_txt"));
        lastPort = reinterpret_cast<unsigned (*)()>(dlsym(library, "fake_dns_sd_last_port"));
    }
    void (*trigger)(DNSServiceRef);
    // Number of references opened and not yet deallocated; 0 at the end of a case means nothing
    // leaked.
    int (*live)();
    int (*processed)();
    const char* (*lastName)();
    const char* (*lastTxt)(int*);
    // The port as it was handed to the library, in network byte order; callers convert it with
    // ntohs before comparing.
    unsigned (*lastPort)();
};

// Member order matters: the scope names the fake library before the loop exists, and on teardown
// the loop goes first, while the binding still points at the fake.
class FakeDnssdTest : public testing::Test {
protected:
    LibraryScope scope{PELRANO_FAKE_DNS_SD};
    FakeLibrary fake;
    EventLoop loop;
};

// Loading is all or nothing. One absent function makes the whole library count as missing, so even
// a browse answers -1 and no caller meets a half-filled set of functions.
TEST(DnssdBinding, LibraryLackingOnlyEnumerateDomainsCountsAsMissing)
{
    LibraryScope scope(PELRANO_FAKE_DNS_SD_INCOMPLETE);
    EXPECT_FALSE(loadDnssd());
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(dnssdBrowse(&ref, 0, 0, "_t._tcp", nullptr, nullptr, nullptr), -1);
}

// The daemon probe: the real library behind a bus where nothing listens finds no daemon, a
// missing library none either; the stand-in's daemon answers, and the probe leaves no browse.
TEST(DnssdBinding, TheDaemonProbeAnswersOnlyWhenABrowseOpens)
{
    test::TempFolder folder;
    const std::string bus = "unix:path=" + folder.file("no-bus");
    test::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str());
    for (const auto& [library, answers] : {std::pair<const char*, bool>{"libdns_sd.so.1", false},
                                           {"libdns_sd-not-here.so.1", false},
                                           {PELRANO_FAKE_DNS_SD, true}}) {
        SCOPED_TRACE(library);
        LibraryScope scope(library);
        EXPECT_EQ(dnssdDaemonAnswers(), answers);
        EXPECT_EQ(dnssdUsable(), answers);
    }
    // The loop's last scope has already put the system library's name back, so the fake has to be
    // chosen again.
    LibraryScope scope(PELRANO_FAKE_DNS_SD);
    ASSERT_TRUE(dnssdDaemonAnswers());
    EXPECT_EQ(FakeLibrary().live(), 0) << "the probe's browse is deallocated";
}

struct BrowseReplies {
    std::vector<DNSServiceRef> seen;
    // Makes the callback release the reference it is being called for, the hardest moment for the
    // binding to lose it.
    bool deallocateInside = false;
};

// The signature and calling convention have to match the library's browse callback type. The
// context must outlive the reference, so cases declare their BrowseReplies before they browse.
void DNSSD_API recordBrowseReply(DNSServiceRef ref, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                 const char*, const char*, const char*, void* context)
{
    auto* replies = static_cast<BrowseReplies*>(context);
    // Recorded before any deallocation, so the pointer is noted while it still names a live
    // reference; afterwards it serves only for comparison.
    replies->seen.push_back(ref);
    if (replies->deallocateInside)
        dnssdRefDeallocate(ref);
}

// The flag is passed in, yet the browse has to succeed: the caller gets 0 and a usable reference,
// not the library's refusal.
TEST_F(FakeDnssdTest, BrowseFlagTheLibraryRefusesIsCleared)
{
    ASSERT_TRUE(loadDnssd());
    BrowseReplies replies;
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(dnssdBrowse(&ref, 0x80, 0, "_dorvathune._tcp", nullptr, recordBrowseReply, &replies), 0);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(dnssdRefDeallocate(ref), 0);
    EXPECT_EQ(fake.live(), 0);
}

// Two watches share one loop, and only the second reference is triggered. A binding that processed
// references without matching the ready socket would record the first one too.
TEST_F(FakeDnssdTest, ReadySocketProcessesOnlyItsOwnReference)
{
    BrowseReplies replies;
    DNSServiceRef first = nullptr;
    DNSServiceRef second = nullptr;
    ASSERT_EQ(dnssdBrowse(&first, 0, 0, "_t._tcp", nullptr, recordBrowseReply, &replies), 0);
    ASSERT_EQ(dnssdBrowse(&second, 0, 0, "_t._tcp", nullptr, recordBrowseReply, &replies), 0);
    ASSERT_EQ(watchBonjourService(loop, first), 1);
    ASSERT_EQ(watchBonjourService(loop, second), 1);
    EXPECT_EQ(bonjourWatchCount(), 2);

    fake.trigger(second);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !replies.seen.empty(); }));
    // Lets the loop run dry before counting, so a stray second reply would show up in the size
    // check.
    ASSERT_TRUE(test::stepUntilIdle(loop));
    ASSERT_EQ(replies.seen.size(), 1u);
    EXPECT_EQ(replies.seen[0], second);

    // One reply proves only the first arming. A second trigger on the same reference gets through
    // only if the watch was armed again after processing.
    fake.trigger(second);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return replies.seen.size() == 2; }))
        << "the watch is armed again";

    // Nothing unwatches explicitly: deallocating a reference must also remove its watch, which the
    // count of 0 confirms.
    dnssdRefDeallocate(first);
    dnssdRefDeallocate(second);
    EXPECT_EQ(bonjourWatchCount(), 0);
    EXPECT_EQ(fake.live(), 0);
}

// The reference and its watch disappear while the binding is still processing that reference's
// socket. After the callback returns, it must neither touch the reference nor arm the watch again.
TEST_F(FakeDnssdTest, ReplyCallbackMayDeallocateItsOwnReference)
{
    BrowseReplies replies;
    replies.deallocateInside = true;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(dnssdBrowse(&ref, 0, 0, "_t._tcp", nullptr, recordBrowseReply, &replies), 0);
    ASSERT_EQ(watchBonjourService(loop, ref), 1);
    fake.trigger(ref);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !replies.seen.empty(); }));
    EXPECT_EQ(bonjourWatchCount(), 0);
    EXPECT_EQ(fake.live(), 0);
    // Gives a wrongly re-armed watch the chance to fire; the reply count must still be 1.
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(replies.seen.size(), 1u);
}

// Follows one registration from listening through replacement to close, using the fake's record of
// what it was given and how many references are live.
TEST_F(FakeDnssdTest, ListenerAnnouncesReplacesAndWithdrawsItsRegistration)
{
    RecordingLogger logger;
    AnnouncedServer server(loop, &logger);
    server.setServerNameSource([] { return UString("Front Desk"); });
    KeyValueList txt;
    txt.put("plid", "7");
    txt.put("model", "lab");
    server.setTXTRecord(txt);
    server.startListening(0);

    EXPECT_TRUE(logger.has("Has Bonjour"));
    EXPECT_TRUE(logger.has("Bonjour status = 0"));
    ASSERT_NE(server.bonjourRef(), nullptr);
    EXPECT_TRUE(server.isTimerRunning()) << "the tick services the registration";
    EXPECT_STREQ(fake.lastName(), "Front Desk") << "an empty service name takes the server name";
    EXPECT_EQ(ntohs(static_cast<std::uint16_t>(fake.lastPort())), server.listeningPort());
    int length = 0;
    const char* record = fake.lastTxt(&length);
    // Each TXT entry is preceded by a length byte: "plid=7" has 6 characters and "model=lab" has
    // 9, which makes 17 bytes in all. The record has no terminator to rely on, so the string is
    // built from the reported length.
    EXPECT_EQ(std::string(record, static_cast<std::size_t>(length)), std::string("\x06plid=7\x09model=lab"));
    EXPECT_EQ(bonjourWatchCount(), 0) << "a registration is polled, never watched";

    // Taken as a baseline, since only a rise after the trigger shows that the timer tick processed
    // the registration; no watch exists that could do it.
    const int processedBefore = fake.processed();
    fake.trigger(server.bonjourRef());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return fake.processed() > processedBefore; }));

    // Registering again while one is live must replace it. A live count of 2 would mean the old
    // name was still announced.
    server.registerBonjour(UString("Second"), server.getTXTRecord(), server.getServiceType());
    EXPECT_EQ(fake.live(), 1) << "the earlier registration was deallocated first";
    server.close();
    EXPECT_EQ(fake.live(), 0);
    EXPECT_FALSE(server.isListening());
}

// The loop is not stepped between listening and the first wait, so the checks in between see the
// state before any tick: port open, library untouched, timer running.
TEST_F(FakeDnssdTest, AListenerThatAnnouncesAtItsFirstTickListensBeforeIt)
{
    RecordingLogger logger;
    AnnouncedServer server(loop, &logger);
    server.announceAtFirstTick();
    server.startListening(0);
    EXPECT_TRUE(server.isListening());
    EXPECT_FALSE(logger.has("Checking Bonjour")) << "the library waits for the tick";
    EXPECT_EQ(fake.live(), 0);
    EXPECT_TRUE(server.isTimerRunning());
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    EXPECT_TRUE(client.valid());

    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.bonjourRef() != nullptr; }));
    EXPECT_TRUE(logger.has("Bonjour status = 0"));
    EXPECT_EQ(fake.live(), 1);
    EXPECT_EQ(ntohs(static_cast<std::uint16_t>(fake.lastPort())), server.listeningPort());
    EXPECT_TRUE(server.isTimerRunning()) << "the tick goes on servicing the registration";

    // Listening again without a close takes the old port's announcement away at once, and
    // announces the new port at the next tick.
    const std::uint16_t oldPort = server.listeningPort();
    // The port argument 0 asks the system for a free port, so the new announcement has to carry
    // the newly chosen number, not the remembered one.
    server.startListening(0);
    EXPECT_EQ(fake.live(), 0) << "no app is sent to the old port until the tick";
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.bonjourRef() != nullptr; }));
    EXPECT_EQ(fake.live(), 1);
    EXPECT_EQ(ntohs(static_cast<std::uint16_t>(fake.lastPort())), server.listeningPort());
    EXPECT_NE(server.listeningPort(), oldPort);
    server.close();
    EXPECT_EQ(fake.live(), 0);

    // Closed before its tick, a listener announces nothing.
    RecordingLogger quiet;
    // Has its own logger, because the shared one already holds the lines of the earlier server and
    // could not show silence.
    AnnouncedServer closed(loop, &quiet);
    closed.announceAtFirstTick();
    closed.startListening(0);
    closed.close();
    // A listener that stays silent gives the loop nothing to wait for. The witness, started later
    // on the same loop, supplies an event that ends the wait.
    AnnouncedServer witness(loop, &logger);
    witness.announceAtFirstTick();
    witness.startListening(0);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return witness.bonjourRef() != nullptr; }));
    EXPECT_FALSE(quiet.has("Checking Bonjour"));
    EXPECT_EQ(fake.live(), 1) << "only the witness registered";
}

// The deferred path has to end like the immediate one: the listener stays open without a
// reference. The timer stops too, as there is no registration left to service.
TEST(DnssdBinding, WithoutTheLibraryTheFirstTickOnlyLogsAndEndsTheTimer)
{
    LibraryScope scope("libdns_sd-not-here.so.1");
    EventLoop loop;
    RecordingLogger logger;
    AnnouncedServer server(loop, &logger);
    server.announceAtFirstTick();
    server.startListening(0);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return logger.has("Can't find Bonjour"); }));
    EXPECT_TRUE(server.isListening());
    EXPECT_FALSE(server.isTimerRunning());
    EXPECT_EQ(server.bonjourRef(), nullptr);
}

// The child half of the case below, in a program started without AVAHI_COMPAT_NOWARN: the flag is
// there from the start, and loading the library while a second thread runs changes nothing in
// the environment (neither its entries nor the block a program started meanwhile is given).
TEST(DnssdBinding, DISABLED_ChildFindsTheQuietFlagSetBeforeItsThreadsRun)
{
    const char* quiet = std::getenv("AVAHI_COMPAT_NOWARN");
    ASSERT_NE(quiet, nullptr) << "the flag was not set as the program started";
    EXPECT_STREQ(quiet, "1");
    auto entries = [] {
        std::vector<std::string> all;
        for (char** entry = environ; *entry != nullptr; ++entry)
            all.emplace_back(*entry);
        return all;
    };
    // Copies the strings, so an entry altered in place would differ from the copy.
    const std::vector<std::string> before = entries();
    // The block's address is kept as well, because adding a variable can move the whole array,
    // which a comparison of the entries alone would not tell apart.
    char** const block = environ;
    std::thread second([] { std::this_thread::yield(); });
    LibraryScope scope{PELRANO_FAKE_DNS_SD};
    EXPECT_TRUE(loadDnssd());
    EXPECT_EQ(environ, block);
    EXPECT_EQ(entries(), before);
    second.join();
}

// Runs the other half in a new process, because the flag has to be seen as set during program
// start. The variable is removed from the child's environment first, so a value inherited from
// this process cannot make the check pass. The filter has to spell the child case's full name, and
// that case runs only with disabled tests enabled.
TEST(DnssdBinding, LoadingTheLibraryLeavesTheEnvironmentAsTheProgramStartedWithIt)
{
    // The child leaves the premature-exit file and report of this program's run alone.
    const std::string command =
        "env -u AVAHI_COMPAT_NOWARN -u TEST_PREMATURE_EXIT_FILE -u GTEST_OUTPUT '" PELRANO_NET_TESTS_PROGRAM
        "' --gtest_also_run_disabled_tests"
        " --gtest_filter=DnssdBinding.DISABLED_ChildFindsTheQuietFlagSetBeforeItsThreadsRun"
        " >/dev/null 2>&1";
    // The result is a wait status, not an exit code: a child that exits with 1 shows up as 256 on
    // Linux. Hence the check that it exited normally comes before its code is read.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child half failed: " << status;
}

} // namespace
} // namespace pelrano
