// The listener and its request connections over loopback sockets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "core/bytes/data_buffer.h"
#include "core/bytes/unique_fd.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/admission/conversation_keeper.h"
#include "server/requests/listener.h"
#include "server/requests/request_connection.h"
#include "server/support/app_peer.h"
#include "server/support/fake_print_queue.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/invitation.h"
#include "server/wire/print_request.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

using Peer = AppPeer;

class ListenerTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    ListenerTest() { queue.printers = {"Office"}; }

    std::unique_ptr<Listener> listen(std::int32_t limit = Listener::kDefaultConnectionLimit,
                                     bool ipv6 = false)
    {
        settings.serverLimits.connections = limit;
        auto listener = std::make_unique<Listener>(loop, &logger, services, nullptr);
        listener->setListenAddress(INADDR_LOOPBACK);
        if (ipv6)
            listener->setListenAddress6(in6addr_loopback);
        listener->setConnectionClock(&clock);
        listener->startListen(0);
        return listener;
    }

    Reply only(const std::string& frame)
    {
        std::vector<Reply> replies = client.read(frame);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Reply() : replies[0];
    }

    // A printer list request and a photo's print for "Office", signed for the hello's `seq`.
    std::string listFrame(const std::string& seq)
    {
        PrinterListRequest list;
        RequestClient::sign(list, UString(seq.c_str()));
        return writeFrame(list, false, false, PeerFlags(), temp.opener());
    }
    std::string photoFrame(const std::string& seq)
    {
        PrintRequest print;
        print.setPrinterName("Office");
        print.setFormat("JPEG");
        print.setFilename("photo.jpg");
        DataBuffer data;
        data.appendCString("jpeg bytes");
        print.setBodyData(data);
        RequestClient::sign(print, UString(seq.c_str()));
        return writeFrame(print, false, false, PeerFlags(), temp.opener());
    }

    EventLoop loop;
    test::RecordingLogger logger;
    test::FakeClock clock;
    RequestClient client{temp.opener()};
};

TEST_F(ListenerTest, EachConnectionGetsItsOwnHelloAndIsAnsweredFrameByFrame)
{
    auto listener = listen();
    Peer first(listener->listeningPort());
    Peer second(listener->listeningPort());
    const Reply firstHello = only(first.frame(loop));
    const Reply secondHello = only(second.frame(loop));
    ASSERT_EQ(firstHello.type, "hello");
    EXPECT_EQ(firstHello.seq.size(), 32u);
    EXPECT_EQ(firstHello.seq.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(firstHello.seq, secondHello.seq);

    // A frame split over two sends is answered once it is complete.
    PrinterListRequest list;
    RequestClient::sign(list, UString(firstHello.seq.c_str()));
    const std::string frame = writeFrame(list, false, false, PeerFlags(), temp.opener());
    first.send(frame.substr(0, 10));
    ASSERT_TRUE(test::stepUntilIdle(loop)); // the first part is read on its own
    first.send(frame.substr(10));
    EXPECT_EQ(only(first.frame(loop)).type, "printerList");

    // A refused request is answered and the connection goes on.
    PrinterListRequest wrongKey;
    RequestClient::sign(wrongKey, UString(secondHello.seq.c_str()));
    wrongKey.setSeq("0");
    second.send(writeFrame(wrongKey, false, false, PeerFlags(), temp.opener()));
    EXPECT_EQ(only(second.frame(loop)).status, "119");
    PrinterListRequest good;
    RequestClient::sign(good, UString(secondHello.seq.c_str()));
    second.send(writeFrame(good, false, false, PeerFlags(), temp.opener()));
    EXPECT_EQ(only(second.frame(loop)).type, "printerList");
}

TEST_F(ListenerTest, PeersBeyondTheLimitAreToldTheServerIsBusy)
{
    auto listener = listen(1);
    Peer served(listener->listeningPort());
    EXPECT_EQ(only(served.frame(loop)).type, "hello");
    // Inside a frame: it keeps its slot.
    PrinterListRequest list;
    served.send(writeFrame(list, false, false, PeerFlags(), temp.opener()).substr(0, 10));
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return dynamic_cast<RequestConnection&>(*listener->connectionAt(0)).manager().bufferedBytes() == 10;
    }));
    Peer busy(listener->listeningPort());
    const Reply refusal = only(busy.frame(loop));
    EXPECT_EQ(refusal.type, "error");
    EXPECT_EQ(refusal.message, AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
    EXPECT_TRUE(busy.closedByServer(loop));
    EXPECT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 1; }));
}

TEST_F(ListenerTest, AnIdleConnectionTimesOutAndItsCloseCompletesTheBatch)
{
    auto listener = listen();
    Peer idle(listener->listeningPort());
    EXPECT_EQ(only(idle.frame(loop)).type, "hello");
    clock.advance(59000);
    // The next tick comes within a period; it finds the connection not idle long enough.
    ASSERT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(2 * TCPConnectionImpl::kTimerPeriodMillis)));
    EXPECT_EQ(listener->connectionCount(), 1) << "not idle long enough";
    clock.advance(2000);
    EXPECT_TRUE(idle.closedByServer(loop));
    EXPECT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(queue.completedBatches.size(), 1u);
}

// One address gets the settings' number of conversations; the next is told the server is busy.
TEST_F(ListenerTest, APeerAddressHasItsNumberOfConversations)
{
    settings.serverLimits.connectionsPerPeer = 2;
    auto listener = listen();
    Peer first(listener->listeningPort());
    Peer second(listener->listeningPort());
    EXPECT_EQ(only(first.frame(loop)).type, "hello");
    EXPECT_EQ(only(second.frame(loop)).type, "hello");
    Peer third(listener->listeningPort());
    const std::string busy(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
    EXPECT_EQ(only(third.frame(loop)).message, busy);
    EXPECT_TRUE(third.closedByServer(loop));
    first.hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 1; }));
    Peer fourth(listener->listeningPort());
    EXPECT_EQ(only(fourth.frame(loop)).type, "hello") << "a slot is free again";
}

// Idle conversations from many addresses, each within its share, fill every slot: a new app is
// answered at once, the conversation idle the longest with no request under way making room,
// even one idle only a moment. A conversation with a frame arriving keeps its slot; an address
// already at its share makes no room, and nor does a server whose every conversation is inside
// a frame.
TEST_F(ListenerTest, AFullServerClosesTheLongestIdleConversationForANewApp)
{
    settings.serverLimits.connectionsPerPeer = 1;
    auto listener = listen(3);
    const int port = listener->listeningPort();
    Peer first(port, "127.0.0.2");
    EXPECT_EQ(only(first.frame(loop)).type, "hello");
    clock.advance(1000);
    Peer busyOne(port, "127.0.0.3");
    const Reply hello = only(busyOne.frame(loop));
    clock.advance(1000);
    Peer third(port, "127.0.0.4");
    EXPECT_EQ(only(third.frame(loop)).type, "hello");
    PrinterListRequest list;
    RequestClient::sign(list, UString(hello.seq.c_str()));
    busyOne.send(writeFrame(list, false, false, PeerFlags(), temp.opener()).substr(0, 10));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    clock.advance(5000);

    Peer newApp(port, "127.0.0.5");
    EXPECT_EQ(only(newApp.frame(loop)).type, "hello");
    EXPECT_TRUE(first.closedByServer(loop)) << "the longest idle makes room";
    Peer sameAddress(port, "127.0.0.4");
    const std::string busy(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
    EXPECT_EQ(only(sameAddress.frame(loop)).message, busy) << "its address has its share";
    clock.advance(500);
    Peer another(port, "127.0.0.6");
    EXPECT_EQ(only(another.frame(loop)).type, "hello");
    EXPECT_TRUE(third.closedByServer(loop)) << "the frame arriving keeps its slot";
    Peer late(port, "127.0.0.7");
    EXPECT_EQ(only(late.frame(loop)).type, "hello") << "a moment idle is idle";
    EXPECT_TRUE(newApp.closedByServer(loop)) << "the longest idle, half a second";
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 3; }));
    EXPECT_EQ(dynamic_cast<RequestConnection&>(*listener->connectionAt(0)).manager().bufferedBytes(), 10);

    // Every conversation inside a frame: none makes room.
    const std::string head = writeFrame(list, false, false, PeerFlags(), temp.opener()).substr(0, 10);
    another.send(head);
    late.send(head);
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return dynamic_cast<RequestConnection&>(*listener->connectionAt(2)).manager().bufferedBytes() == 10 &&
               dynamic_cast<RequestConnection&>(*listener->connectionAt(1)).manager().bufferedBytes() == 10;
    }));
    clock.advance(5000);
    Peer shutOut(port, "127.0.0.8");
    EXPECT_EQ(only(shutOut.frame(loop)).message, busy) << "every conversation is inside a frame";
    EXPECT_TRUE(shutOut.closedByServer(loop));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 3; }));
}

// An app that comes back while its old conversation idles in a full table gets in in its place,
// however many slots its address holds: the share is the same after as before. Another
// address's idle conversation, lighter than the app would be, keeps its slot.
TEST_F(ListenerTest, AnAppThatComesBackTakesTheSlotOfItsOwnIdleConversation)
{
    settings.serverLimits.connectionsPerPeer = 4;
    auto listener = listen(2);
    const int port = listener->listeningPort();
    Peer old(port, "127.0.0.2");
    EXPECT_EQ(only(old.frame(loop)).type, "hello");
    clock.advance(1000);
    Peer other(port, "127.0.0.3");
    EXPECT_EQ(only(other.frame(loop)).type, "hello");
    clock.advance(1000);
    Peer back(port, "127.0.0.2");
    EXPECT_EQ(only(back.frame(loop)).type, "hello");
    EXPECT_TRUE(old.closedByServer(loop)) << "its own idle conversation makes room";
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 2; }));
    clock.advance(1000);
    Peer again(port, "127.0.0.2");
    EXPECT_EQ(only(again.frame(loop)).type, "hello");
    EXPECT_TRUE(back.closedByServer(loop)) << "and again, not the other address's older one";
}

// An app that ends its conversations (a close, a reset) and comes back before the loop has read
// their ends gets its slots back: the newcomer is accepted before the loop turns again, as a
// busy server may do, and is greeted, not told it is busy.
TEST_F(ListenerTest, AnAppThatLeftAndCameBackAtOnceHasItsSlotsBack)
{
    settings.serverLimits.connectionsPerPeer = 2;
    auto listener = listen();
    const int port = listener->listeningPort();
    Peer closing(port, "127.0.0.2");
    Peer resetting(port, "127.0.0.2");
    for (Peer* peer : {&closing, &resetting})
        ASSERT_EQ(only(peer->frame(loop)).type, "hello");
    closing.hangUp();
    resetting.reset();

    // A connection from the same address, accepted here rather than by the loop.
    UniqueFd side(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(side.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(side.get(), 4), 0);
    ASSERT_EQ(::getsockname(side.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    Peer newcomer(UniqueFd(test::connectLoopbackFrom(ntohs(address.sin_port), "127.0.0.2")));
    const int accepted = ::accept4(side.get(), nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    listener->handleNewServerConnection(accepted);
    EXPECT_EQ(only(newcomer.frame(loop)).type, "hello");
}

// While the printer list is still being read (a stopped printing system), a conversation that
// sent nothing is idle all the same: a new app takes its place when every slot is taken. One
// whose request waits for the list keeps its slot and is answered once the list is there.
TEST_F(ListenerTest, AConversationIdleWhileThePrinterListIsReadMakesRoom)
{
    queue.loading = true;
    auto listener = listen(2);
    const int port = listener->listeningPort();
    Peer waiting(port, "127.0.0.2");
    const Reply hello = only(waiting.frame(loop));
    PrinterListRequest list;
    RequestClient::sign(list, UString(hello.seq.c_str()));
    waiting.send(writeFrame(list, false, false, PeerFlags(), temp.opener()));
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return dynamic_cast<RequestConnection&>(*listener->connectionAt(0)).manager().bufferedBytes() > 0;
    }));
    Peer idle(port, "127.0.0.3");
    EXPECT_EQ(only(idle.frame(loop)).type, "hello");
    clock.advance(1000);
    Peer newcomer(port, "127.0.0.4");
    EXPECT_EQ(only(newcomer.frame(loop)).type, "hello");
    EXPECT_TRUE(idle.closedByServer(loop));
    queue.finishLoading();
    EXPECT_EQ(only(waiting.frame(loop)).type, "printerList");
}

// The counts that admit a conversation follow the conversations as they come and go, refused
// ones and those a peer resets included: after any number of rounds the peer's share and the
// server's slots are whole again.
TEST_F(ListenerTest, ConversationCountsStayExactAsConversationsComeAndGo)
{
    settings.serverLimits.connectionsPerPeer = 1;
    auto listener = listen(4);
    const int port = listener->listeningPort();
    const std::string busy(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
    PrinterListRequest list;
    const std::string frameHead = writeFrame(list, false, false, PeerFlags(), temp.opener()).substr(0, 10);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<Peer>> peers;
        // Each inside a frame and no address holding more than a newcomer would, so none makes
        // room for one.
        for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
            peers.push_back(std::make_unique<Peer>(port, source));
            ASSERT_EQ(only(peers.back()->frame(loop)).type, "hello");
            peers.back()->send(frameHead);
        }
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            for (std::int32_t i = 0; i < listener->connectionCount(); ++i) {
                if (dynamic_cast<RequestConnection&>(*listener->connectionAt(i)).manager().bufferedBytes() !=
                    10)
                    return false;
            }
            return true;
        }));
        Peer third(port, "127.0.0.2");
        EXPECT_EQ(only(third.frame(loop)).message, busy) << "the address has its share";
        Peer full(port, "127.0.0.9");
        EXPECT_EQ(only(full.frame(loop)).message, busy) << "every slot is taken";
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (i % 2 == 0)
                peers[i]->reset();
            else
                peers[i]->hangUp();
        }
        third.hangUp();
        full.hangUp();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    }
}

// Apps over ::1: greeted, listed and given invitations as over IPv4; their conversations count
// by their address, and so do their invitations.
TEST_F(ListenerTest, AppsOverIPv6LoopbackCountByTheirAddress)
{
    settings.serverLimits.connectionsPerPeer = 2;
    auto listener = listen(Listener::kDefaultConnectionLimit, true);
    Peer first(listener->listeningPort(), "::1");
    Peer second(listener->listeningPort(), "::1");
    const Reply hello = only(first.frame(loop));
    ASSERT_EQ(hello.type, "hello");
    EXPECT_EQ(only(second.frame(loop)).type, "hello");
    EXPECT_TRUE(logger.has("Connected to ::1"));

    PrinterListRequest list;
    RequestClient::sign(list, UString(hello.seq.c_str()));
    first.send(writeFrame(list, false, false, PeerFlags(), temp.opener()));
    EXPECT_EQ(only(first.frame(loop)).type, "printerList");
    CreatePrintInviteRequest announce;
    announce.setPrinterName("Office");
    announce.setFormat("JPEG");
    announce.dataLength = 10;
    RequestClient::sign(announce, UString(hello.seq.c_str()));
    first.send(writeFrame(announce, false, false, PeerFlags(), temp.opener()));
    EXPECT_EQ(only(first.frame(loop)).type, "iairp");
    EXPECT_EQ(queue.lastInviteGroup, "::1");

    Peer third(listener->listeningPort(), "::1");
    const std::string busy(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
    EXPECT_EQ(only(third.frame(loop)).message, busy);
    EXPECT_TRUE(third.closedByServer(loop));
}

// Each address counts by itself, whatever network it is in: the devices of one home network
// share its IPv6 /64 and its IPv4 /24. One address written otherwise, or mapped into IPv6, is
// the same peer.
TEST(ListenerPeerGroup, EachAddressCountsByItself)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"192.0.2.8", "192.0.2.8"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::FFFF:c000:0207", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:aaaa:bbbb:cccc:dddd"},
        {"2001:db8:1:2::1", "2001:db8:1:2::1"},
        {"2001:db8:1:2::2", "2001:db8:1:2::2"},
        {"2001:DB8:1:2:0:0:0:1", "2001:db8:1:2::1"},
        {"fe80::1", "fe80::1"},
        {"fe80::2", "fe80::2"},
        {"::1", "::1"},
        {"192.0.2", "192.0.2"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, group] : cases)
        EXPECT_EQ(peerAddressGroup(address), group) << address;
}

// A frame has its time from its first byte: bytes that trickle in keep the connection active but
// do not extend that time. A quiet connection without a frame under way is left alone.
TEST_F(ListenerTest, AFrameMustArriveWithinItsTime)
{
    settings.serverLimits.frameSeconds = 10;
    auto listener = listen();
    Peer quiet(listener->listeningPort());
    Peer trickling(listener->listeningPort());
    EXPECT_EQ(only(quiet.frame(loop)).type, "hello");
    const Reply hello = only(trickling.frame(loop));
    PrinterListRequest list;
    RequestClient::sign(list, UString(hello.seq.c_str()));
    const std::string frame = writeFrame(list, false, false, PeerFlags(), temp.opener());
    const TCPConnection* quietConversation = listener->connectionAt(0);
    auto& conversation = dynamic_cast<RequestConnection&>(*listener->connectionAt(1));
    for (std::size_t i = 0; i < 5; ++i) {
        trickling.send(frame.substr(i, 1));
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            return conversation.manager().bufferedBytes() == static_cast<std::int64_t>(i + 1);
        }));
        clock.advance(2500);
    }
    EXPECT_TRUE(trickling.closedByServer(loop));
    EXPECT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 1; }));
    EXPECT_EQ(listener->connectionAt(0), quietConversation);
}

// Frames sent in one write are all answered, in order, over several passes of the loop.
TEST_F(ListenerTest, PipelinedFramesAreAllAnswered)
{
    auto listener = listen();
    Peer peer(listener->listeningPort());
    const Reply hello = only(peer.frame(loop));
    std::string frames;
    for (int i = 0; i < 50; ++i) {
        PrinterListRequest list;
        RequestClient::sign(list, UString(hello.seq.c_str()));
        frames += writeFrame(list, false, false, PeerFlags(), temp.opener());
    }
    peer.send(frames);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(only(peer.frame(loop)).type, "printerList") << i;
}

// A peer that sends its documents in one write and ends its sending has them all printed, though
// the server serves them a few at a time.
TEST_F(ListenerTest, DocumentsSentBeforeThePeerEndsAreAllPrinted)
{
    auto listener = listen();
    Peer peer(listener->listeningPort());
    const Reply hello = only(peer.frame(loop));
    std::string frames;
    for (int i = 0; i < 30; ++i) {
        auto print = std::make_unique<PrintRequest>();
        print->setPrinterName("Office");
        print->setFormat("JPEG");
        print->setFilename(("photo" + std::to_string(i) + ".jpg").c_str());
        DataBuffer data;
        data.appendCString("jpeg bytes");
        print->setBodyData(data);
        RequestClient::sign(*print, UString(hello.seq.c_str()));
        frames += writeFrame(*print, false, false, PeerFlags(), temp.opener());
    }
    peer.send(frames);
    peer.endSending();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(queue.printed.size(), 30u);
}

// While the printer list is still being read (a slow or stopped printing system) the hello goes
// out at once; the requests wait, whatever time passes meanwhile, and are answered in their
// order from the list once it is there: the printer listed, the print queued, nothing refused.
TEST_F(ListenerTest, RequestsWaitForThePrinterListButTheHelloDoesNot)
{
    queue.printers.clear();
    queue.loading = true;
    settings.serverLimits.frameSeconds = 10;
    auto listener = listen();
    Peer peer(listener->listeningPort());
    const Reply hello = only(peer.frame(loop));
    ASSERT_EQ(hello.type, "hello");

    const std::string frames = listFrame(hello.seq) + photoFrame(hello.seq);
    peer.send(frames);
    auto& conversation = dynamic_cast<RequestConnection&>(*listener->connectionAt(0));
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return conversation.manager().bufferedBytes() == static_cast<std::int64_t>(frames.size());
    }));
    EXPECT_TRUE(conversation.manager().awaitingPrinters());
    // Past the frames' time, within the connection's idle time.
    clock.advance(30000);
    ASSERT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(2 * TCPConnectionImpl::kTimerPeriodMillis)));
    ASSERT_EQ(listener->connectionCount(), 1) << "a frame waiting for the list has not timed out";
    EXPECT_TRUE(queue.documents.empty());

    queue.printers = {"Office"};
    queue.finishLoading();
    const Reply listed = only(peer.frame(loop));
    EXPECT_EQ(listed.type, "printerList");
    ASSERT_EQ(listed.printers.size(), 1u);
    EXPECT_EQ(listed.printers[0].name, UString("Office"));
    EXPECT_EQ(only(peer.frame(loop)).type, "success");
    ASSERT_EQ(queue.documents.size(), 1u);
    EXPECT_FALSE(conversation.manager().awaitingPrinters());
}

// An app that ends its sending (shutdown of its writing side) while its first request waits for
// the printer list, a second one still unread behind it, keeps its conversation until both are
// answered; the conversation then ends and its print prints.
TEST_F(ListenerTest, AnAppThatEndsItsSendingIsAnsweredBeforeItsConversationEnds)
{
    queue.printers.clear();
    queue.loading = true;
    auto listener = listen();
    Peer peer(listener->listeningPort());
    const Reply hello = only(peer.frame(loop));
    ASSERT_EQ(hello.type, "hello");
    peer.send(listFrame(hello.seq));
    auto& conversation = dynamic_cast<RequestConnection&>(*listener->connectionAt(0));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return conversation.manager().awaitingPrinters(); }));
    peer.send(photoFrame(hello.seq));
    peer.endSending();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    ASSERT_EQ(listener->connectionCount(), 1) << "the conversation waits for its answers";

    queue.printers = {"Office"};
    queue.finishLoading();
    EXPECT_EQ(only(peer.frame(loop)).type, "printerList");
    EXPECT_EQ(only(peer.frame(loop)).type, "success");
    EXPECT_TRUE(peer.closedByServer(loop)) << "the conversation ends once it is answered";
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(queue.printed.size(), 1u);
}

// An app that ends its sending in the middle of a frame, or with nothing under way, owes the
// server nothing more that could be answered: its conversation ends at once.
TEST_F(ListenerTest, AnAppThatEndsItsSendingWithNothingToAnswerEndsAtOnce)
{
    auto listener = listen();
    for (const bool insideAFrame : {false, true}) {
        SCOPED_TRACE(insideAFrame ? "inside a frame" : "between frames");
        Peer peer(listener->listeningPort());
        const Reply hello = only(peer.frame(loop));
        const std::string frame = listFrame(hello.seq);
        peer.send(insideAFrame ? frame.substr(0, frame.size() / 2) : frame);
        if (!insideAFrame) {
            EXPECT_EQ(only(peer.frame(loop)).type, "printerList");
        }
        peer.endSending();
        EXPECT_TRUE(peer.closedByServer(loop));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    }
}

// A port change or a restart deletes the listener: a frame half sent by then is still answered,
// and the conversation's close completes its batch.
TEST_F(ListenerTest, ConversationsFinishAfterTheirListenerIsGone)
{
    ConversationKeeper keeper(loop, &logger);
    services.conversations = &keeper;
    auto listener = listen();
    Peer peer(listener->listeningPort());
    const Reply hello = only(peer.frame(loop));
    PrinterListRequest list;
    RequestClient::sign(list, UString(hello.seq.c_str()));
    const std::string frame = writeFrame(list, false, false, PeerFlags(), temp.opener());
    peer.send(frame.substr(0, 10));
    auto& conversation = dynamic_cast<RequestConnection&>(*listener->connectionAt(0));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return conversation.manager().bufferedBytes() == 10; }));
    listener.reset();
    ASSERT_EQ(keeper.connectionCount(), 1);
    peer.send(frame.substr(10));
    EXPECT_EQ(only(peer.frame(loop)).type, "printerList");
    peer.hangUp();
    EXPECT_TRUE(test::stepUntil(loop, [&] { return keeper.connectionCount() == 0; }));
    EXPECT_EQ(queue.completedBatches.size(), 1u);
}

TEST(ListenerServiceId, DerivesFromTheMachineOrTheInstallTime)
{
    UString fromMachine = Listener::serviceId("0123456789abcdef0123456789abcdef", 5.0);
    EXPECT_EQ(fromMachine.length(), 32);
    EXPECT_EQ(fromMachine, Listener::serviceId("0123456789abcdef0123456789abcdef", 9.0));
    UString expected;
    UString("812345678.3mobsdulaz").md5Hex(expected);
    EXPECT_EQ(Listener::serviceId("", 812345678.34), expected) << "the install time with one decimal";
}

} // namespace
} // namespace pelrano::testing
