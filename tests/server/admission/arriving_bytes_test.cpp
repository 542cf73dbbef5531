// What bodies still arriving, or held behind an answer still to come, may make the server hold:
// the tally's shares, and conversations over loopback from several addresses (127.0.0.x) that
// announce large bodies and stop, sign a body wrongly, pipeline prints behind a held answer or
// trickle their bytes.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/sockets/tcp_connection_impl.h"
#include "platform/support/loop_helpers.h"
#include "server/admission/arriving_bytes.h"
#include "server/requests/listener.h"
#include "server/requests/request_connection.h"
#include "server/support/app_peer.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope.h"
#include "server/wire/frame_format.h"
#include "server/wire/print_request.h"
#include "settings/admin/server_limits.h"
#include "settings/printer_settings.h"

namespace pelrano::testing {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

TEST(ArrivingBytesTest, APeerHoldsItsShareAndTheLastShareIsKeptForPeersHoldingNothing)
{
    ServerLimits limits;
    limits.arrivingBytesPerPeer = 100;
    limits.arrivingBytes = 250;
    ArrivingBytes tally;
    using Room = ArrivingBytes::Room;
    std::vector<ArrivingBytes::Hold> holds;
    struct Step {
        const char* group;
        std::int64_t bytes;
        Room expected;
    };
    const Step steps[] = {
        {"a", 60, Room::admitted},  {"a", 40, Room::admitted}, {"a", 1, Room::peerFull}, // its share is taken
        {"b", 101, Room::peerFull}, // one frame past a share
        {"b", 100, Room::admitted}, // 200 held
        {"c", 50, Room::admitted},  // a group holding nothing may use the kept share: 250
        {"c", 1, Room::serverFull}, // ... not past the whole
        {"d", 1, Room::serverFull}, // the whole is taken
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.group) + " " + std::to_string(step.bytes));
        const Room room = tally.admits(step.group, step.bytes, limits);
        EXPECT_EQ(room, step.expected);
        if (room == Room::admitted)
            holds.push_back(tally.take(step.group, step.bytes));
    }
    EXPECT_EQ(tally.total(), 250);
    // A group that holds something stays within the whole less the kept share.
    holds.pop_back(); // c's 50 go back: 200 held
    EXPECT_EQ(tally.admits("b", 1, limits), Room::peerFull);
    holds.erase(holds.begin());                                 // a's 60 go back: 140 held
    EXPECT_EQ(tally.admits("a", 10, limits), Room::admitted);   // 150 <= 250 - 100
    EXPECT_EQ(tally.admits("a", 11, limits), Room::serverFull); // 151 > 250 - 100
    EXPECT_EQ(tally.admits("e", 100, limits), Room::admitted);  // 240: the kept share
    holds.clear();
    EXPECT_EQ(tally.total(), 0);
    EXPECT_EQ(tally.held("a"), 0);
    EXPECT_EQ(tally.peak(), 250);
}

// One device holding many addresses of its IPv6 /64 holds its network's share of the frames
// under way and no more: 32 addresses each growing frames up to their own share stop at half the
// pool (and one address's share more, taken by the first address of the network to begin
// afresh); an IPv4 app and a fresh address of another network still have their frames admitted.
// The tally of the frames' memory is shared alike, by its own bounds.
TEST(ArrivingBytesTest, OneNetworkOfManyAddressesLeavesRoomToOthers)
{
    using Room = ArrivingBytes::Room;
    const struct {
        const char* name;
        ArrivingBytes::Bound whole;
        ArrivingBytes::Bound perPeer;
        ArrivingBytes::NetworkBound perNetwork;
    } tallies[] = {
        {"arriving bytes", &ServerLimits::arrivingBytes, &ServerLimits::arrivingBytesPerPeer,
         &ServerLimits::arrivingNetworkShare},
        {"frame memory", &ServerLimits::frameMemoryBytes, &ServerLimits::frameMemoryBytesPerPeer,
         &ServerLimits::frameMemoryNetworkShare},
    };
    for (const auto& row : tallies) {
        SCOPED_TRACE(row.name);
        ServerLimits limits;
        limits.*row.perPeer = 100;
        limits.*row.whole = 3200;
        ArrivingBytes tally(row.whole, row.perPeer, row.perNetwork);
        std::vector<ArrivingBytes::Hold> holds;
        // A frame grows by 25 bytes at a time while the tally admits it, as its bytes arrive.
        const auto growFrame = [&](const std::string& address) {
            const bool heldBefore = tally.held(address) > 0;
            ArrivingBytes::Hold hold = tally.take(address, 0);
            while (tally.admits(address, 25, limits, heldBefore) == Room::admitted)
                tally.enlarge(hold, 25);
            const std::int64_t grown = hold.bytes();
            holds.push_back(std::move(hold));
            return grown;
        };
        std::int64_t lan = 0;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 32; ++i)
                lan += growFrame("2001:db8:1:2::" + std::to_string(100 + i));
        }
        EXPECT_EQ(lan, 1600 + 100) << "the network's share, and one fresh address's past it";
        EXPECT_EQ(tally.heldByNetwork("2001:db8:1:2::1"), lan);
        EXPECT_EQ(growFrame("2001:db8:1:2::ffff"), 0) << "the network has taken its share";
        const struct {
            const char* address;
            std::int64_t grown;
        } newcomers[] = {
            {"192.0.2.9", 100},
            {"2001:db8:1:3::1", 100},
        };
        for (const auto& newcomer : newcomers) {
            SCOPED_TRACE(newcomer.address);
            EXPECT_EQ(growFrame(newcomer.address), newcomer.grown);
        }
        holds.clear();
        EXPECT_EQ(tally.total(), 0);
        EXPECT_EQ(tally.heldByNetwork("2001:db8:1:2::1"), 0);
    }
}

class ArrivingFramesTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    ArrivingFramesTest()
    {
        queue.printers = {"Office", "Secure"};
        settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        settings.serverLimits.connectionsPerPeer = 64;
        listener = std::make_unique<Listener>(loop, &logger, services, nullptr);
        listener->setListenAddress(INADDR_LOOPBACK);
        listener->setConnectionClock(&clock);
        listener->startListen(0);
    }

    struct Conversation {
        std::unique_ptr<AppPeer> peer;
        std::string seq;
    };

    Conversation open(const char* source)
    {
        Conversation conversation{std::make_unique<AppPeer>(listener->listeningPort(), source), {}};
        const std::vector<Reply> hello = client.read(conversation.peer->frame(loop));
        if (hello.size() == 1 && hello[0].type == "hello")
            conversation.seq = hello[0].seq;
        return conversation;
    }

    std::string printFrame(const std::string& seq, const char* printer, std::int64_t bodyBytes,
                           bool wrongKey = false)
    {
        PrintRequest print;
        print.setPrinterName(printer);
        print.setFormat("JPEG");
        print.setFilename("photo.jpg");
        print.setCredentials(UString("user"), UString("wrong"));
        DataBuffer data;
        data.appendBytes(std::string(static_cast<std::size_t>(bodyBytes), 'j').data(), bodyBytes);
        print.setBodyData(data);
        RequestClient::sign(print, UString(seq.c_str()));
        if (wrongKey)
            print.setSeq("0123456789abcdef0123456789abcdef");
        return writeFrame(print, false, false, PeerFlags(), temp.opener());
    }

    Reply only(AppPeer& peer)
    {
        std::vector<Reply> replies = client.read(peer.frame(loop));
        return replies.size() == 1 ? replies[0] : Reply();
    }

    static std::string busyText() { return AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8); }

    static std::string tooLargeText()
    {
        return AppLanguage::lookup("ERR_FRAME_TOO_LARGE").toMultiByte(kCodePageUTF8);
    }

    static void expectRefused(const Reply& reply, const std::string& text)
    {
        EXPECT_EQ(reply.type, "error");
        // A refusal: the text as status and as message.
        EXPECT_EQ(reply.status, text);
        EXPECT_EQ(reply.message, text);
    }

    static void expectBusy(const Reply& reply) { expectRefused(reply, busyText()); }

    // The head of a print frame whose length words announce a body of `bodyLength` bytes,
    // signed for that body, with the body's first bytes: what a peer sends before it trickles
    // the rest.
    std::string announcingHead(const std::string& seq, std::int64_t bodyLength)
    {
        PrintRequest print;
        print.setPrinterName("Office");
        print.setFormat("JPEG");
        print.setFilename("photo.jpg");
        DataBuffer first;
        first.appendBytes(std::string(Envelope::kDigestBodyBytes, 'j').data(), Envelope::kDigestBodyBytes);
        print.setBodyData(first);
        UString model;
        Envelope::getModel2Text(model);
        print.setModel(model.toMultiByte(kCodePageUTF8));
        Envelope reference("");
        reference.setId(print.getId());
        PeerFlags flags;
        reference.checkPeerApp(print.getModel(), UString(seq.c_str()), bodyLength, first, flags);
        print.setSeq(reference.getSeq());
        const std::string small = writeFrame(print, false, false, PeerFlags(), temp.opener());
        DataBuffer words;
        static_cast<void>(appendFrameLengthWords(words, static_cast<std::int64_t>(small.size()) -
                                                            Envelope::kDigestBodyBytes + bodyLength));
        return bytesOf(words) + small.substr(4);
    }

    RequestConnection& conversationAt(std::int32_t index)
    {
        return dynamic_cast<RequestConnection&>(*listener->connectionAt(index));
    }

    EventLoop loop;
    test::RecordingLogger logger;
    test::FakeClock clock;
    RequestClient client{temp.opener()};
    std::unique_ptr<Listener> listener;
};

// Bodies that stay incomplete: one address with many connections holds no more than its share;
// many addresses together no more than the whole; and an app of another address still prints.
TEST_F(ArrivingFramesTest, IncompleteBodiesHoldNoMoreThanTheSharesAndAnotherAddressStillPrints)
{
    settings.serverLimits.arrivingBytesPerPeer = 5 * kMiB;
    settings.serverLimits.arrivingBytes = 15 * kMiB;
    struct Source {
        const char* address;
        int connections;
        int admitted; // the rest are told the server is busy
    };
    // Frames of 2 MiB and a little: two fit a share, a third is refused once its bytes pass it.
    // 127.0.0.4 holds something when its second comes, with 10 MiB held, so it stays below the
    // whole less the kept share; the next two addresses, holding nothing, take the kept share;
    // the one after finds the whole taken.
    const Source sources[] = {
        {"127.0.0.2", 6, 2}, {"127.0.0.3", 2, 2}, {"127.0.0.4", 2, 1},
        {"127.0.0.5", 1, 1}, {"127.0.0.6", 1, 1}, {"127.0.0.7", 1, 0},
    };
    std::vector<Conversation> conversations;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.address);
        for (int i = 0; i < source.connections; ++i) {
            Conversation conversation = open(source.address);
            ASSERT_FALSE(conversation.seq.empty());
            const std::string frame = printFrame(conversation.seq, "Office", 2 * kMiB);
            // All of the frame but its last byte, then nothing more.
            std::thread sender([&] { conversation.peer->send(frame.substr(0, frame.size() - 1)); });
            if (i >= source.admitted) {
                expectBusy(only(*conversation.peer));
            } else {
                ASSERT_TRUE(test::stepUntil(loop, [&] {
                    return arriving.held(source.address) >= (i + 1) * 2 * kMiB;
                })) << "the admitted frame is held";
            }
            sender.join();
            EXPECT_LE(arriving.held(source.address), settings.serverLimits.arrivingBytesPerPeer);
            EXPECT_LE(arriving.total(), settings.serverLimits.arrivingBytes);
            conversations.push_back(std::move(conversation));
        }
    }
    EXPECT_GT(arriving.total(), 12 * kMiB);

    // An ordinary print of another address is queued and prints.
    Conversation innocent = open("127.0.0.8");
    innocent.peer->send(printFrame(innocent.seq, "Office", 1000));
    EXPECT_EQ(only(*innocent.peer).type, "success");
    innocent.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 1; }));
    conversations.clear();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(arriving.total(), 0) << "every frame gave its bytes back";
}

// The queue's files and the frames on their way to it share the queue's disk bound: a frame that
// fits every share of the frames under way is refused once the queue's files leave no room for
// it, and a small one of another address that still fits is queued.
TEST_F(ArrivingFramesTest, FramesUnderWayCountAgainstTheQueuesDiskBound)
{
    settings.serverLimits.queueBytes = 10 * kMiB;
    queue.filesBytes = 6 * kMiB;
    Conversation first = open("127.0.0.2");
    const std::string frame = printFrame(first.seq, "Office", 3 * kMiB);
    std::thread firstSender([&] { first.peer->send(frame.substr(0, frame.size() - 1)); });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return arriving.total() >= 3 * kMiB; }));
    firstSender.join();
    // 6 MiB of files and 3 MiB on the way: another 3 MiB would pass the 10 MiB.
    Conversation second = open("127.0.0.3");
    const std::string refused = printFrame(second.seq, "Office", 3 * kMiB);
    std::thread sender([&] { second.peer->send(refused); });
    expectBusy(only(*second.peer));
    sender.join();
    EXPECT_LE(queue.filesBytes + arriving.total(), settings.serverLimits.queueBytes);
    // An address that holds a frame already leaves the last share for others: with less than
    // 1 MiB of room left and a share of 4 MiB, its second frame of 0.6 MiB is refused (within its
    // own share), a newcomer's is not.
    settings.serverLimits.arrivingBytesPerPeer = 4 * kMiB;
    Conversation again = open("127.0.0.2");
    const std::string secondOfFirst = printFrame(again.seq, "Office", kMiB * 6 / 10);
    std::thread secondSender([&] { again.peer->send(secondOfFirst); });
    expectBusy(only(*again.peer));
    secondSender.join();
    Conversation newcomer = open("127.0.0.5");
    const std::string newcomerFrame = printFrame(newcomer.seq, "Office", kMiB * 6 / 10);
    newcomer.peer->send(newcomerFrame.substr(0, newcomerFrame.size() / 2));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return arriving.held("127.0.0.5") > 0; }));
    Conversation third = open("127.0.0.4");
    third.peer->send(printFrame(third.seq, "Office", 1000));
    EXPECT_EQ(only(*third.peer).type, "success");
    third.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 1; }));
}

// A conversation that queues photos and stays open holds its address's share of the queue (a
// quarter of it by default): its next photo is refused "Server busy" as it arrives, and a fresh
// address's 5 MB photo is "success" and prints, while the holder's conversation goes on; the
// holder's own photos print when it closes.
TEST_F(ArrivingFramesTest, AnOpenConversationsPhotosLeaveTheQueueToOthers)
{
    settings.serverLimits.queueBytes = 8 * kMiB;
    queue.boundBytes = settings.serverLimits.queueBytes;
    Conversation holder = open("127.0.0.2");
    const std::vector<std::string> expected = {"success", "success", "busy", "busy"};
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string frame = printFrame(holder.seq, "Office", kMiB * 9 / 10);
        std::thread sender([&] { holder.peer->send(frame); });
        const Reply reply = only(*holder.peer);
        answers.push_back(reply.type == "success"       ? "success"
                          : reply.message == busyText() ? "busy"
                                                        : reply.message);
        sender.join();
    }
    EXPECT_EQ(answers, expected);
    Conversation fresh = open("127.0.0.3");
    const std::string photo = printFrame(fresh.seq, "Office", 5'000'000);
    std::thread sender([&] { fresh.peer->send(photo); });
    const Reply freshReply = only(*fresh.peer);
    sender.join();
    ASSERT_EQ(freshReply.type, "success");
    fresh.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 1; }));
    EXPECT_EQ(queue.printed[0].body.size(), 5'000'000u);
    holder.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 3; }));
    EXPECT_EQ(queueShares.total(), 0) << "the holder's share went back at its close";
}

// A print answered "success" stays queued when the same conversation's next frame is refused as
// larger than the peer's share, and prints when the conversation ends; the refused one is
// dropped in step.
TEST_F(ArrivingFramesTest, APrintAcknowledgedBeforeARefusalStillPrints)
{
    settings.serverLimits.arrivingBytesPerPeer = 3 * kMiB;
    Conversation conversation = open("127.0.0.2");
    conversation.peer->send(printFrame(conversation.seq, "Office", 1000));
    EXPECT_EQ(only(*conversation.peer).type, "success");
    // Sent whole: refused by its length words, its bytes dropped, the next frame answered.
    const std::string frames =
        printFrame(conversation.seq, "Office", 4 * kMiB) + printFrame(conversation.seq, "Office", 2000);
    std::thread sender([&] { conversation.peer->send(frames); });
    expectRefused(only(*conversation.peer), tooLargeText());
    EXPECT_EQ(only(*conversation.peer).type, "success");
    sender.join();
    conversation.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 2; }));
    EXPECT_EQ(queue.printed[0].body.size(), 1000u);
    EXPECT_EQ(queue.printed[1].body.size(), 2000u);
}

// A frame counts the bytes that have arrived, not those it announces: four addresses that each
// announce a body of nearly 4 GiB and then send a little hold only that little, and an app of
// another address still prints a 3 MB photo, as does an app that was printing already.
TEST_F(ArrivingFramesTest, AnnouncedBodiesHoldOnlyWhatHasArrived)
{
    settings.serverLimits.queueBytes = std::int64_t{64} << 30;
    Conversation printing = open("127.0.0.9");
    printing.peer->send(printFrame(printing.seq, "Office", 3'000'000));
    ASSERT_EQ(only(*printing.peer).type, "success");
    std::vector<Conversation> holders;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        Conversation holder = open(address);
        ASSERT_FALSE(holder.seq.empty());
        holder.peer->send(announcingHead(holder.seq, (std::int64_t{4} << 30) - 4096) +
                          std::string(64 * 1024, 'j'));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return arriving.held(address) >= 64 * 1024; }));
        EXPECT_LT(arriving.held(address), kMiB) << "only what arrived is held";
        holders.push_back(std::move(holder));
    }
    Conversation fresh = open("127.0.0.6");
    const std::string photo = printFrame(fresh.seq, "Office", 3'000'000);
    std::thread sender([&] { fresh.peer->send(photo); });
    EXPECT_EQ(only(*fresh.peer).type, "success");
    sender.join();
    const std::string next = printFrame(printing.seq, "Office", 3'000'000);
    std::thread nextSender([&] { printing.peer->send(next); });
    EXPECT_EQ(only(*printing.peer).type, "success");
    nextSender.join();
    for (std::int32_t i = 0; i < listener->connectionCount(); ++i)
        EXPECT_TRUE(conversationAt(i).isConnected()) << "the holders go on";
    holders.clear();
    fresh.peer->hangUp();
    printing.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(arriving.total(), 0);
}

// A body as large as the body bound fits an idle server, though the frame's head comes on top;
// a frame that could never fit the peer's share or the whole is refused for good by its length
// words, not told the server is busy; a body one byte past the body bound can never fit either
// and is told so alike.
TEST_F(ArrivingFramesTest, OnlyTheAbsoluteBoundsJudgeAnAnnouncedSize)
{
    struct Case {
        const char* name;
        std::int64_t bodyBytes;
        std::int64_t perPeer;
        std::int64_t whole;
        std::int64_t body;
        const char* expected; // "success", or the refusal's text key
    };
    const Case cases[] = {
        {"a body of the bound, share as large", kMiB, kMiB, 16 * kMiB, kMiB, "success"},
        {"a body past the share", 4 * kMiB, kMiB, 16 * kMiB, kMiB + 1, "ERR_FRAME_TOO_LARGE"},
        {"a body past the whole", 4 * kMiB, 4 * kMiB, 2 * kMiB, 3 * kMiB, "ERR_FRAME_TOO_LARGE"},
        {"a body past the body bound", kMiB, 4 * kMiB, 16 * kMiB, kMiB + 1, "ERR_FRAME_TOO_LARGE"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        settings.serverLimits.bodyBytes = row.bodyBytes;
        settings.serverLimits.arrivingBytesPerPeer = row.perPeer;
        settings.serverLimits.arrivingBytes = row.whole;
        Conversation conversation = open("127.0.0.2");
        const std::string frame = printFrame(conversation.seq, "Office", row.body);
        std::thread sender([&] { conversation.peer->trySend(frame); });
        const Reply reply = only(*conversation.peer);
        sender.join();
        if (std::string(row.expected) == "success")
            EXPECT_EQ(reply.type, "success");
        else
            expectRefused(reply, AppLanguage::lookup(row.expected).toMultiByte(kCodePageUTF8));
        conversation.peer->hangUp();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
        EXPECT_EQ(arriving.total(), 0);
    }
}

// When the room runs out while a body arrives, the frame is refused then and the rest of it is
// dropped as it comes; the conversation's next frame is answered, and the frame that held the
// room completes and prints.
TEST_F(ArrivingFramesTest, AFrameIsRefusedWhenTheRoomRunsOutMidBody)
{
    settings.serverLimits.arrivingBytesPerPeer = 3 * kMiB;
    Conversation first = open("127.0.0.2");
    const std::string holding = printFrame(first.seq, "Office", 2 * kMiB);
    first.peer->send(holding.substr(0, holding.size() / 2 + kMiB / 2));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return arriving.held("127.0.0.2") >= kMiB + kMiB / 2; }));
    Conversation second = open("127.0.0.2");
    const std::string refused = printFrame(second.seq, "Office", 2 * kMiB);
    second.peer->send(refused.substr(0, kMiB));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return arriving.held("127.0.0.2") >= 2 * kMiB; }))
        << "admitted by its length words";
    const std::string rest = refused.substr(kMiB) + printFrame(second.seq, "Office", 2000);
    std::thread sender([&] { second.peer->send(rest); });
    expectBusy(only(*second.peer));
    EXPECT_EQ(only(*second.peer).type, "success") << "the next frame is read in step";
    sender.join();
    EXPECT_LE(arriving.held("127.0.0.2"), settings.serverLimits.arrivingBytesPerPeer);
    first.peer->send(holding.substr(holding.size() / 2 + kMiB / 2));
    EXPECT_EQ(only(*first.peer).type, "success");
    first.peer->hangUp();
    second.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 2; }));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(arriving.total(), 0);
}

// A large body whose request digest is wrong is refused once its head is there: the answer comes
// while the body is still being sent, and nothing of it is kept.
TEST_F(ArrivingFramesTest, AWrongDigestIsRefusedBeforeTheBodyIsKept)
{
    int bodiesOpened = 0;
    queue.openBody = [&](DataFileSource&, std::int64_t) {
        ++bodiesOpened;
        return false;
    };
    Conversation conversation = open("127.0.0.2");
    const std::string frame = printFrame(conversation.seq, "Office", 4 * kMiB, true);
    conversation.peer->send(frame.substr(0, 64 * 1024));
    const Reply refused = only(*conversation.peer);
    EXPECT_EQ(refused.type, "error");
    EXPECT_EQ(refused.status, "119");
    EXPECT_EQ(bodiesOpened, 0);
    EXPECT_EQ(conversationAt(0).manager().bufferedBytes(),
              static_cast<std::int64_t>(frame.size()) - 64 * 1024)
        << "only the bytes still to come are counted, to be dropped";
    // The rest is dropped as it comes; the conversation goes on.
    const std::string rest = frame.substr(64 * 1024) + printFrame(conversation.seq, "Office", 1000);
    std::thread sender([&] { conversation.peer->send(rest); });
    EXPECT_EQ(only(*conversation.peer).type, "success");
    sender.join();
    EXPECT_EQ(arriving.total(), 0);
}

// Prints pipelined behind a held answer (a printer authorisation) wait in TCP, not on the disk:
// the conversation holds its one frame; an app of another address prints meanwhile. The peer
// then leaves mid-body, by a reset or a close, while the answer is still held; the answer is
// written to the peer that has gone, or arrives after the conversation has ended (the sanitizers
// watch both).
TEST_F(ArrivingFramesTest, PipelinedPrintsWaitBehindAHeldAnswer)
{
    std::vector<std::function<void(bool)>> checks;
    services.authorise = [&](const UString&, const UString&, std::function<void(bool)> done) {
        checks.push_back(std::move(done));
    };
    for (const int leaving : {0, 1, 2, 3}) {
        const bool reset = leaving % 2 == 0;
        const bool idleFirst = leaving >= 2;
        SCOPED_TRACE(std::string(reset ? "reset" : "close") + (idleFirst ? ", idle time-out first" : ""));
        checks.clear();
        Conversation conversation = open("127.0.0.2");
        std::string frames;
        for (int i = 0; i < 8; ++i)
            frames += printFrame(conversation.seq, "Secure", kMiB);
        std::size_t offset = 0;
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            conversation.peer->sendSome(frames, offset);
            return checks.size() == 1;
        }));
        // What the sockets take while the server reads nothing more: the rest waits in TCP.
        for (int pass = 0; pass < 1000; ++pass) {
            ASSERT_TRUE(test::stepUntilIdle(loop));
            if (!conversation.peer->sendSome(frames, offset))
                break;
        }
        EXPECT_LT(offset, frames.size()) << "the sockets took every frame";
        RequestConnection& held = conversationAt(0);
        EXPECT_LT(held.manager().bufferedBytes(), 2 * kMiB) << "frames behind the held answer were read";
        EXPECT_LT(arriving.held("127.0.0.2"), 2 * kMiB);
        EXPECT_EQ(checks.size(), 1u);

        Conversation other = open("127.0.0.3");
        other.peer->send(printFrame(other.seq, "Office", 1000));
        EXPECT_EQ(only(*other.peer).type, "success");

        if (reset)
            conversation.peer->reset();
        else
            conversation.peer->hangUp();
        if (idleFirst) {
            // The server, reading nothing, learns of it only by the idle time-out, which ends the
            // conversation before its answer comes. Activity recorded after the clock moved (the
            // leaving peer's events, taken late on a busy machine) puts the time-out off: the
            // clock moves on until the conversation has ended (the other one may end too).
            ASSERT_TRUE(test::stepUntil(loop, [&] {
                if (listener->connectionCount() <= 1)
                    return true;
                clock.advance(61000);
                return false;
            }));
            checks[0](false);
        } else {
            // The answer comes first: it is written to the peer that has gone, and reading again
            // meets the end.
            checks[0](false);
            ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 1; }));
        }
        ASSERT_TRUE(test::stepUntilIdle(loop));
        other.peer->hangUp();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
        EXPECT_EQ(arriving.total(), 0);
    }
    EXPECT_EQ(queue.printed.size(), 4u) << "the other address's prints";
}

// Frames answered one by one behind their held answers all arrive and are answered in order.
TEST_F(ArrivingFramesTest, HeldAnswersReleaseThePipelinedFramesInOrder)
{
    services.authorise = [](const UString&, const UString&, std::function<void(bool)> done) { done(true); };
    Conversation conversation = open("127.0.0.2");
    queue.syncsLater = true;
    std::string frames;
    for (int i = 0; i < 4; ++i)
        frames += printFrame(conversation.seq, "Secure", kMiB);
    std::thread sender([&] { conversation.peer->trySend(frames); });
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.syncWaiters() == 1; }));
        queue.finishSync(true);
        EXPECT_EQ(only(*conversation.peer).type, "success");
    }
    sender.join();
    conversation.peer->hangUp();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.printed.size() == 4; }));
}

// A frame whose bytes come slower than the floor, window by window, is cut, though its frame time
// would allow far more; one that keeps the pace is not. Time the server holds the frame back does
// not count.
TEST_F(ArrivingFramesTest, AFrameTrickledBelowTheFloorIsCut)
{
    settings.serverLimits.slowBodySeconds = 30;
    Conversation conversation = open("127.0.0.2");
    const std::string frame = printFrame(conversation.seq, "Office", 2 * kMiB);
    const std::int64_t window = settings.serverLimits.slowBodySeconds;
    const std::size_t paced =
        static_cast<std::size_t>(window * settings.serverLimits.slowBodyBytesPerSecond) + 1024;
    std::size_t sent = 0;
    const auto sendMore = [&](std::size_t bytes) {
        conversation.peer->send(frame.substr(sent, bytes));
        sent += bytes;
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            return conversationAt(0).manager().bufferedBytes() == static_cast<std::int64_t>(sent);
        }));
    };
    // A window in two halves, `bytes` sent in each: the connection is never idle long enough
    // for its idle time-out.
    const auto windowPasses = [&](std::size_t bytes) {
        for (int half = 0; half < 2; ++half) {
            sendMore(bytes / 2);
            clock.advance(window * 500 + 500);
            ASSERT_TRUE(test::stepPastTimers(
                loop, std::chrono::milliseconds(2 * TCPConnectionImpl::kTimerPeriodMillis)));
        }
    };
    sendMore(256 * 1024);
    // Four windows at the floor's pace last past frame-seconds (120), within the 240 that a
    // frame announcing 2 MiB has.
    for (int i = 0; i < 4; ++i)
        windowPasses(paced);
    ASSERT_EQ(listener->connectionCount(), 1)
        << "a frame at the floor's pace, within its frame time, is not cut";
    sendMore(1000);
    windowPasses(paced / 4);
    // The app is told why before the close.
    const Reply cut = only(*conversation.peer);
    EXPECT_EQ(cut.type, "error");
    EXPECT_EQ(cut.status, std::to_string(kErrTimeout));
    EXPECT_TRUE(conversation.peer->closedByServer(loop));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(arriving.total(), 0);
}

} // namespace
} // namespace pelrano::testing
