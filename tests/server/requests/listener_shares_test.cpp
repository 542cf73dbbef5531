// The listener's conversation slots shared by networks: one device holding many IPv6 addresses
// of its /64 against the other apps, in a private network namespace where a /64 is routed to
// loopback and the apps bind any address of it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/unique_fd.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/requests/listener.h"
#include "server/requests/request_connection.h"
#include "server/support/app_peer.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/print_request.h"
#include "support/private_network.h"

namespace pelrano::testing {
namespace {

constexpr const char* kLan = "2001:db8:152::";

// A connection to the listener's ::1 port from `source`, bound with IP_FREEBIND (the address
// is one of the /64 routed to loopback, never configured on an interface).
UniqueFd connectFrom6(int port, const std::string& source)
{
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<std::uint16_t>(port));
    to.sin6_addr = in6addr_loopback;
    if (!fd.valid() || ::setsockopt(fd.get(), SOL_IP, IP_FREEBIND, &on, sizeof on) != 0 ||
        ::inet_pton(AF_INET6, source.c_str(), &from.sin6_addr) != 1 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return UniqueFd();
    return fd;
}

// The head of a frame announcing 1 GiB whose XML part is garbage: refused at once, the rest of
// it dropped as it comes.
std::string garbageFrameHead()
{
    const std::string xml(64, '#');
    std::string head;
    for (const std::uint32_t word : {std::uint32_t{1} << 30, static_cast<std::uint32_t>(xml.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>((word >> shift) & 0xff));
    }
    return head + xml + std::string(256, 'b');
}

class ListenerSharesTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    ListenerSharesTest() { queue.printers = {"Office"}; }

    // Runs `body` on a thread of its own in a private network where kLan/64 is routed to
    // loopback; skips when the namespace cannot be made here.
    template <typename Body> void inPrivateLan(Body body)
    {
        std::string failure;
        // Set last on the thread: what it wrote is read here after an acquire the thread
        // sanitizer sees (it cannot see the one inside Qt's wait).
        std::atomic<bool> ended{false};
        std::unique_ptr<QThread> thread(QThread::create([&] {
            struct End {
                std::atomic<bool>& ended;
                ~End() { ended.store(true, std::memory_order_release); }
            } end{ended};
            if (!test::enterPrivateNetwork(false)) {
                failure = std::string("no network namespace: ") + std::strerror(errno);
                return;
            }
            // The child of this thread starts in its network namespace.
            const std::string route = std::string("ip -6 route add local ") + kLan + "/64 dev lo 2>/dev/null";
            if (std::system(route.c_str()) != 0) {
                failure = "cannot route a /64 to loopback (ip)";
                return;
            }
            body();
        }));
        thread->start();
        thread->wait();
        ASSERT_TRUE(ended.load(std::memory_order_acquire));
        if (!failure.empty())
            GTEST_SKIP() << failure;
    }

    std::string printFrame(const std::string& seq, const char* name, std::size_t bodyBytes = 0)
    {
        PrintRequest print;
        print.setPrinterName("Office");
        print.setFormat("JPEG");
        print.setFilename(name);
        DataBuffer data;
        data.appendCString(bodyBytes == 0 ? std::string("jpeg bytes").c_str()
                                          : std::string(bodyBytes, 'j').c_str());
        print.setBodyData(data);
        RequestClient::sign(print, UString(seq.c_str()));
        return writeFrame(print, false, false, PeerFlags(), temp.opener());
    }

    // The listener of the test's network, on every address of both families (the network is
    // the test's alone) and a fake clock.
    struct LanServer {
        explicit LanServer(RequestServices& services) : listener(loop, &logger, services, nullptr)
        {
            listener.setListenAddress(INADDR_ANY);
            listener.setConnectionClock(&clock);
            listener.startListen(0);
            port = listener.listeningPort();
        }
        EventLoop loop;
        test::RecordingLogger logger;
        test::FakeClock clock;
        Listener listener;
        int port = 0;
    };

    // The seq of the peer's greeting; empty when the next frame is none.
    std::string greetingOf(EventLoop& loop, AppPeer& peer)
    {
        const std::vector<Reply> replies = client.read(peer.frame(loop));
        return replies.size() == 1 && replies[0].type == "hello" ? replies[0].seq : std::string();
    }
    bool printsOn(EventLoop& loop, AppPeer& peer, const std::string& seq, const char* name)
    {
        peer.send(printFrame(seq, name));
        const std::vector<Reply> replies = client.read(peer.frame(loop));
        return replies.size() == 1 && replies[0].type == "success";
    }

    RequestClient client{temp.opener()};
};

// 256 addresses of one /64, 16 conversations each, fill every slot, each inside a frame whose
// rest it trickles (dropped) above the pace floor. An app of IPv4, a new address of that /64
// and an app already idle in a conversation each get their greeting and their print: the slots
// come from the /64, the address holding most, never from a lighter holder.
TEST_F(ListenerSharesTest, OneDeviceOfManyAddressesCannotTakeEveryConversation)
{
    constexpr int kAddresses = 256;
    constexpr int kPerAddress = 16;
    settings.serverLimits.connections = kAddresses * kPerAddress + 1;
    settings.serverLimits.connectionsPerPeer = kPerAddress;
    // The /64 may hold every slot but one: its yielding to the other networks is what counts.
    settings.serverLimits.connectionsPerNetwork = settings.serverLimits.connections;
    settings.serverLimits.slowBodySeconds = 2;
    inPrivateLan([&] {
        LanServer lan(services);
        EventLoop& loop = lan.loop;
        Listener& listener = lan.listener;
        const int port = lan.port;
        const auto greeting = [&](AppPeer& peer) { return greetingOf(loop, peer); };
        const auto prints = [&](AppPeer& peer, const std::string& seq, const char* name) {
            return printsOn(loop, peer, seq, name);
        };

        // The app that came first and then sat idle.
        AppPeer idle(port, "127.0.0.2");
        const std::string idleSeq = greeting(idle);
        ASSERT_FALSE(idleSeq.empty());

        std::vector<std::unique_ptr<AppPeer>> flood;
        const std::string head = garbageFrameHead();
        for (int a = 1; a <= kAddresses; ++a) {
            const std::string source = kLan + std::to_string(a);
            for (int c = 0; c < kPerAddress; ++c) {
                auto peer = std::make_unique<AppPeer>(connectFrom6(port, source));
                ASSERT_TRUE(peer->open()) << source;
                ASSERT_FALSE(greeting(*peer).empty()) << source << " #" << c;
                peer->send(head);
                flood.push_back(std::move(peer));
            }
        }
        // Every slot taken, each flooding conversation with the rest of a refused frame to drop.
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            for (std::int32_t i = 0; i < listener.connectionCount(); ++i) {
                auto& conversation = dynamic_cast<RequestConnection&>(*listener.connectionAt(i));
                if (conversation.peerGroup() != "127.0.0.2" && conversation.manager().droppingBytes() == 0)
                    return false;
            }
            return listener.connectionCount() == kAddresses * kPerAddress + 1;
        }));
        // A pace floor window passes with each flooding conversation above the floor.
        const std::string trickle(static_cast<std::size_t>(settings.serverLimits.slowBodySeconds) *
                                      (settings.serverLimits.slowBodyBytesPerSecond + 76),
                                  'b');
        for (auto& peer : flood)
            ASSERT_TRUE(peer->trySend(trickle));
        ASSERT_TRUE(test::stepUntilIdle(loop));
        lan.clock.advance(settings.serverLimits.slowBodySeconds * 1000 + 1);
        ASSERT_TRUE(test::stepUntilIdle(loop));
        ASSERT_EQ(listener.connectionCount(), kAddresses * kPerAddress + 1) << "none was cut by the floor";

        AppPeer ipv4(port, "127.0.0.3");
        const std::string ipv4Seq = greeting(ipv4);
        ASSERT_FALSE(ipv4Seq.empty()) << "an IPv4 app is greeted";
        EXPECT_TRUE(prints(ipv4, ipv4Seq, "v4.jpg"));

        AppPeer fresh(connectFrom6(port, std::string(kLan) + "beef"));
        const std::string freshSeq = greeting(fresh);
        ASSERT_FALSE(freshSeq.empty()) << "a new address of the /64 is greeted";
        EXPECT_TRUE(prints(fresh, freshSeq, "v6.jpg"));

        EXPECT_TRUE(prints(idle, idleSeq, "idle.jpg")) << "the idle app kept its conversation";

        // The flood's own newcomers take their slots from the flood, never from the lighter
        // holders.
        std::vector<std::unique_ptr<AppPeer>> more;
        for (int a = 0; a < 8; ++a) {
            more.push_back(
                std::make_unique<AppPeer>(connectFrom6(port, kLan + std::string("c:") + std::to_string(a))));
            ASSERT_FALSE(client.read(more.back()->frame(loop)).empty());
        }
        EXPECT_TRUE(prints(ipv4, ipv4Seq, "v4-2.jpg"));
        EXPECT_TRUE(prints(fresh, freshSeq, "v6-2.jpg"));

        for (AppPeer* peer : {&idle, &ipv4, &fresh})
            peer->hangUp();
        flood.clear();
        more.clear();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener.connectionCount() == 0; }));
    });
    if (IsSkipped())
        return;
    EXPECT_EQ(queue.printed.size(), 5u);
}

// 4096 addresses of one /64, one conversation each inside a refused frame whose rest it sends
// (dropped), against a table of 4096: the /64 holds at most half of it, its own newcomers take
// the places of its conversations that moved least, so a new device of the /64, an app of
// another network and one already idle each get their greeting and their print.
TEST_F(ListenerSharesTest, ANetworkHoldsAtMostItsShareOfTheConversations)
{
    constexpr int kAddresses = 4096;
    settings.serverLimits.connections = kAddresses;
    inPrivateLan([&] {
        LanServer lan(services);
        EventLoop& loop = lan.loop;
        Listener& listener = lan.listener;
        const int port = lan.port;
        const auto greeting = [&](AppPeer& peer) { return greetingOf(loop, peer); };
        const auto prints = [&](AppPeer& peer, const std::string& seq, const char* name) {
            return printsOn(loop, peer, seq, name);
        };

        AppPeer idle(port, "127.0.0.2");
        const std::string idleSeq = greeting(idle);
        ASSERT_FALSE(idleSeq.empty());

        std::vector<std::unique_ptr<AppPeer>> flood;
        const std::string head = garbageFrameHead();
        for (int a = 1; a <= kAddresses; ++a) {
            auto peer = std::make_unique<AppPeer>(connectFrom6(port, kLan + std::to_string(a)));
            ASSERT_TRUE(peer->open()) << a;
            if (greeting(*peer).empty())
                continue;
            peer->send(head);
            flood.push_back(std::move(peer));
            lan.clock.advance(1);
        }
        ASSERT_TRUE(test::stepUntilIdle(loop));
        EXPECT_EQ(listener.connectionCount(), settings.serverLimits.connectionsNetworkShare() + 1)
            << "the /64 holds its share, no more";

        AppPeer fresh(connectFrom6(port, std::string(kLan) + "beef"));
        const std::string freshSeq = greeting(fresh);
        ASSERT_FALSE(freshSeq.empty()) << "a new device of the /64 is greeted";
        EXPECT_TRUE(prints(fresh, freshSeq, "v6.jpg"));

        AppPeer ipv4(port, "127.0.0.3");
        const std::string ipv4Seq = greeting(ipv4);
        ASSERT_FALSE(ipv4Seq.empty()) << "an IPv4 app is greeted";
        EXPECT_TRUE(prints(ipv4, ipv4Seq, "v4.jpg"));
        EXPECT_TRUE(prints(idle, idleSeq, "idle.jpg")) << "the idle app kept its conversation";

        for (AppPeer* peer : {&idle, &ipv4, &fresh})
            peer->hangUp();
        flood.clear();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener.connectionCount() == 0; }));
    });
    if (IsSkipped())
        return;
    EXPECT_EQ(queue.printed.size(), 3u);
}

// A photo uploading at speed from the highest address of a /64 whose lower addresses hold the
// rest of its share with trickles, while newcomers of IPv4 keep coming to a full table: each
// newcomer takes a trickle's slot, or an idle one's, never the upload's, which ends "success".
TEST_F(ListenerSharesTest, AMovingUploadOutlastsTheTricklesOfItsNetwork)
{
    constexpr int kSlots = 32;
    constexpr std::size_t kPhoto = std::size_t{3} << 20;
    constexpr std::size_t kPerSecond = 300 * 1024;
    settings.serverLimits.connections = kSlots;
    inPrivateLan([&] {
        LanServer lan(services);
        EventLoop& loop = lan.loop;
        Listener& listener = lan.listener;
        const int port = lan.port;
        const auto greeting = [&](AppPeer& peer) { return greetingOf(loop, peer); };

        AppPeer upload(connectFrom6(port, std::string(kLan) + "ffff"));
        const std::string seq = greeting(upload);
        ASSERT_FALSE(seq.empty());
        const std::string photo = printFrame(seq, "photo.jpg", kPhoto);
        std::vector<std::unique_ptr<AppPeer>> trickles;
        const std::string head = garbageFrameHead();
        for (int a = 1; a < settings.serverLimits.connectionsNetworkShare(); ++a) {
            trickles.push_back(std::make_unique<AppPeer>(connectFrom6(port, kLan + std::to_string(a))));
            ASSERT_FALSE(greeting(*trickles.back()).empty()) << a;
            trickles.back()->send(head);
        }

        std::vector<std::unique_ptr<AppPeer>> newcomers;
        int v4 = 0;
        for (std::size_t sent = 0; sent < photo.size();) {
            const std::size_t piece = std::min(kPerSecond, photo.size() - sent);
            std::size_t offset = 0;
            const std::string bytes = photo.substr(sent, piece);
            ASSERT_TRUE(test::stepUntil(loop, [&] {
                upload.sendSome(bytes, offset);
                return offset == bytes.size();
            })) << "the upload is read";
            sent += piece;
            for (auto& trickle : trickles)
                static_cast<void>(trickle->trySend(std::string(1100, 'b')));
            // A few newcomers each second, each from an IPv4 address of its own.
            for (int n = 0; n < 8; ++n) {
                const std::string source = "127.0.1." + std::to_string(++v4);
                newcomers.push_back(std::make_unique<AppPeer>(port, source.c_str()));
                EXPECT_FALSE(greeting(*newcomers.back()).empty()) << source;
            }
            lan.clock.advance(1000);
        }
        const std::vector<Reply> replies = client.read(upload.frame(loop));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].type, "success") << "the upload was not cut";
        EXPECT_FALSE(lan.logger.hasContaining("2001:db8:152::ffff for a newcomer"));

        upload.hangUp();
        trickles.clear();
        newcomers.clear();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener.connectionCount() == 0; }));
    });
    if (IsSkipped())
        return;
    EXPECT_EQ(queue.printed.size(), 1u);
}

// Two devices of one /64 in a full table, every conversation inside a frame: a newcomer of the
// device holding less, which would then hold as much as the other, takes no slot of the other
// (equal holders never push each other out in turn); it is answered busy, and every
// conversation it found completes its print.
TEST_F(ListenerSharesTest, DevicesOfOneNetworkThatWouldHoldAlikeKeepTheirSlots)
{
    settings.serverLimits.connections = 4;
    settings.serverLimits.connectionsPerPeer = 4;
    // The /64 may hold the whole table: the devices within it are what is compared.
    settings.serverLimits.connectionsPerNetwork = settings.serverLimits.connections;
    inPrivateLan([&] {
        LanServer lan(services);
        EventLoop& loop = lan.loop;
        struct Holder {
            std::unique_ptr<AppPeer> peer;
            std::string print;
        };
        std::vector<Holder> holders;
        const auto hold = [&](AppPeer* peer, const char* name) {
            const std::string seq = greetingOf(loop, *peer);
            ASSERT_FALSE(seq.empty()) << name;
            holders.push_back({std::unique_ptr<AppPeer>(peer), printFrame(seq, name)});
            holders.back().peer->send(holders.back().print.substr(0, 8));
        };
        const std::string deviceA = std::string(kLan) + "a";
        const std::string deviceB = std::string(kLan) + "b";
        ASSERT_NO_FATAL_FAILURE(hold(new AppPeer(lan.port, "127.0.0.3"), "v4.jpg"));
        ASSERT_NO_FATAL_FAILURE(hold(new AppPeer(connectFrom6(lan.port, deviceA)), "a1.jpg"));
        ASSERT_NO_FATAL_FAILURE(hold(new AppPeer(connectFrom6(lan.port, deviceA)), "a2.jpg"));
        ASSERT_NO_FATAL_FAILURE(hold(new AppPeer(connectFrom6(lan.port, deviceB)), "b1.jpg"));
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            std::int32_t inside = 0;
            for (std::int32_t i = 0; i < lan.listener.connectionCount(); ++i) {
                auto& conversation = dynamic_cast<RequestConnection&>(*lan.listener.connectionAt(i));
                inside += conversation.manager().bufferedBytes() > 0 ? 1 : 0;
            }
            return inside == 4;
        }));

        AppPeer newcomer(connectFrom6(lan.port, deviceB));
        const std::vector<Reply> refused = client.read(newcomer.frame(loop));
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].type, "error") << "a full table, nobody holding more than the newcomer would";
        EXPECT_FALSE(lan.logger.hasContaining("for a newcomer of its own network"));

        for (Holder& holder : holders) {
            holder.peer->send(holder.print.substr(8));
            const std::vector<Reply> replies = client.read(holder.peer->frame(loop));
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].type, "success");
            holder.peer->hangUp();
        }
        ASSERT_TRUE(test::stepUntil(loop, [&] { return lan.listener.connectionCount() == 0; }));
    });
    if (IsSkipped())
        return;
    EXPECT_EQ(queue.printed.size(), 4u);
}

// Of the address that yields, the conversation that moved least goes, whatever its age: here
// the newest, which only sends the dropped rest of a refused frame, while an older one inside a
// frame that arrives at speed and one that trickles keep theirs.
TEST_F(ListenerSharesTest, TheConversationThatMovesLeastYieldsWhateverItsAge)
{
    settings.serverLimits.connections = 3;
    settings.serverLimits.connectionsPerPeer = 3;
    EventLoop loop;
    test::RecordingLogger logger;
    test::FakeClock clock;
    Listener listener(loop, &logger, services, nullptr);
    listener.setListenAddress(INADDR_LOOPBACK);
    listener.setConnectionClock(&clock);
    listener.startListen(0);
    const int port = listener.listeningPort();
    const auto greeted = [&](AppPeer& peer) { return greetingOf(loop, peer); };

    AppPeer fast(port, "127.0.0.2");
    const std::string seq = greeted(fast);
    ASSERT_FALSE(seq.empty());
    clock.advance(1000);
    AppPeer trickling(port, "127.0.0.2");
    ASSERT_FALSE(greeted(trickling).empty());
    clock.advance(1000);
    AppPeer dropping(port, "127.0.0.2");
    ASSERT_FALSE(greeted(dropping).empty());

    const std::string print = printFrame(seq, "photo.jpg");
    ASSERT_GT(print.size(), 200u);
    fast.send(print.substr(0, 8));
    trickling.send(print.substr(0, 8));
    dropping.send(garbageFrameHead());
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        std::int32_t inside = 0;
        for (std::int32_t i = 0; i < listener.connectionCount(); ++i) {
            auto& conversation = dynamic_cast<RequestConnection&>(*listener.connectionAt(i));
            inside += conversation.manager().bufferedBytes() > 0 ? 1 : 0;
        }
        return inside == 3;
    }));
    // The answer to the refused frame counts as the dropping one's progress; a window later only
    // what each sent since counts.
    clock.advance(static_cast<std::int64_t>(2 * RequestConnection::kProgressWindowSeconds * 1000));
    dropping.send(std::string(4096, 'b'));
    trickling.send(print.substr(8, 16));
    fast.send(print.substr(8, print.size() - 9));
    ASSERT_TRUE(test::stepUntilIdle(loop));

    AppPeer newcomer(port, "127.0.0.3");
    EXPECT_FALSE(greeted(newcomer).empty()) << "the address holding most yields";
    EXPECT_TRUE(dropping.closedByServer(loop));
    EXPECT_TRUE(fast.open() && trickling.open());
    EXPECT_EQ(listener.connectionCount(), 3);
}

} // namespace
} // namespace pelrano::testing
