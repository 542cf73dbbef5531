// Conversations whose apps read their answers slowly or not at all: what the server holds for
// them while they pipeline requests, when it lets them go, what counts as their progress when a
// newcomer needs a slot, that an app that ended its sending still gets every answer, and that a
// new app is served beside a pipelining flood. Real loopback sockets; the connections' clock is
// the test's.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/admission/arriving_bytes.h"
#include "server/files/file_envelopes.h"
#include "server/files/file_manager.h"
#include "server/requests/listener.h"
#include "server/requests/request_connection.h"
#include "server/requests/serving_turns.h"
#include "server/support/app_peer.h"
#include "server/support/fake_print_queue.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

// The smallest buffers the kernel grants, so that what the app has not read waits in the server
// after a few kilobytes.
void shrinkSendBuffer(int fd)
{
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}
void shrinkReceiveBuffer(int fd)
{
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

class RequestConnectionWritesTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    RequestConnectionWritesTest()
    {
        services.frameMemory = &frameMemory;
        setPrinters(200);
        root = sharedBase.file("shared");
        ::mkdir(root.c_str(), 0755);
        settings.setFlag(PreferencesFlag::allowFileSharing, 0); // sharing on
        services.files = &files;
    }

    // Printers with long names, so that each printer list is a large answer.
    void setPrinters(int count)
    {
        queue.printers.clear();
        for (int i = 0; i < count; ++i)
            queue.printers.push_back("Printer " + std::to_string(i) + " " + std::string(100, 'p'));
    }

    std::unique_ptr<Listener> listen()
    {
        auto listener = std::make_unique<Listener>(loop, &logger, services, nullptr);
        listener->setListenAddress(INADDR_LOOPBACK);
        listener->setConnectionClock(&clock);
        listener->startListen(0);
        return listener;
    }

    // The hello's seq value; empty when no hello came.
    std::string hello(AppPeer& peer)
    {
        const std::string frame = peer.frame(loop);
        helloBytes = static_cast<std::int64_t>(frame.size());
        const std::vector<Reply> replies = client.read(frame);
        return replies.size() == 1 && replies[0].type == "hello" ? replies[0].seq : std::string();
    }

    std::string lists(const std::string& seq, int count)
    {
        PrinterListRequest list;
        RequestClient::sign(list, UString(seq.c_str()));
        const std::string one = writeFrame(list, false, false, PeerFlags(), temp.opener());
        std::string all;
        for (int i = 0; i < count; ++i)
            all += one;
        return all;
    }

    std::string fileFrame(const std::string& seq, const char* name)
    {
        FileRequest file;
        file.setFileName(UString(name));
        RequestClient::sign(file, UString(seq.c_str()));
        return writeFrame(file, false, false, PeerFlags(), temp.opener());
    }

    // The size of one printer list's answer, read by an app that reads.
    std::int64_t listAnswerBytes(Listener& listener)
    {
        AppPeer reader(listener.listeningPort());
        const std::string seq = hello(reader);
        reader.send(lists(seq, 1));
        const std::int64_t bytes = static_cast<std::int64_t>(reader.frame(loop).size());
        reader.hangUp();
        test::stepUntil(loop, [&] { return listener.connectionCount() == 0; });
        return bytes;
    }

    // Sends all of `bytes` while the loop runs.
    bool sendStepping(AppPeer& peer, const std::string& bytes)
    {
        std::size_t offset = 0;
        return test::stepUntil(loop, [&] {
            peer.sendSome(bytes, offset);
            return offset == bytes.size();
        });
    }

    static RequestConnection& conversation(Listener& listener, std::int32_t index)
    {
        return dynamic_cast<RequestConnection&>(*listener.connectionAt(index));
    }

    ArrivingBytes frameMemory{&ServerLimits::frameMemoryBytes, &ServerLimits::frameMemoryBytesPerPeer,
                              &ServerLimits::frameMemoryNetworkShare};
    test::TempFolder sharedBase;
    std::string root;
    FileManager files{[this] { return UString(root.c_str()); }, [](const UString&) {}, [] { return 0.0; }};
    EventLoop loop;
    test::RecordingLogger logger;
    test::FakeClock clock;
    RequestClient client{temp.opener()};
    std::int64_t helloBytes = 0;
};

// Apps that pipeline printer lists and read none of the answers, ending their sending or not: the
// answers made and not taken by the socket stay within each conversation's bound and, together,
// within the peer's memory share; the frames behind them wait unanswered. With no byte moving,
// every conversation ends at the inactivity time-out, and what it held is given back.
TEST_F(RequestConnectionWritesTest, AnAppThatReadsNoAnswersIsHeldToItsBoundAndTimesOut)
{
    struct Case {
        const char* shape;
        int conversations;
        bool endsSending;
        std::int64_t peerShare; // 0: the default
    };
    const Case cases[] = {
        {"one conversation", 1, false, 0},
        {"one conversation that ended its sending", 1, true, 0},
        {"four conversations of one address past its memory share", 4, false, std::int64_t{3} << 19},
        {"four that ended their sending, past the share", 4, true, std::int64_t{3} << 19},
    };
    auto listener = listen();
    const std::int64_t answer = listAnswerBytes(*listener);
    ASSERT_GT(answer, 16 * 1024);
    const std::int64_t pass = EnvelopeManager::kFramesPerPass * answer;
    const Preferences defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        settings.serverLimits.frameMemoryBytesPerPeer =
            c.peerShare > 0 ? c.peerShare : defaults.serverLimits.frameMemoryBytesPerPeer;
        const std::int64_t listsBefore = queue.printerLists;
        std::vector<std::unique_ptr<AppPeer>> peers;
        for (int i = 0; i < c.conversations; ++i) {
            peers.push_back(std::make_unique<AppPeer>(listener->listeningPort(), "127.0.0.2"));
            shrinkReceiveBuffer(peers.back()->socket());
            const std::string seq = hello(*peers.back());
            ASSERT_FALSE(seq.empty());
            shrinkSendBuffer(conversation(*listener, i).socket());
            ASSERT_TRUE(sendStepping(*peers.back(), lists(seq, 120)));
            if (c.endsSending)
                peers.back()->endSending();
        }
        ASSERT_TRUE(test::stepPastTimers(loop, std::chrono::milliseconds(500)));
        ASSERT_EQ(listener->connectionCount(), c.conversations);
        // What the server holds: every answer it made, less what the sockets took.
        std::int64_t written = 0;
        for (int i = 0; i < c.conversations; ++i)
            written += conversation(*listener, i).bytesWritten() - helloBytes;
        const std::int64_t held = (queue.printerLists - listsBefore) * answer - written;
        const std::int64_t bound =
            std::min<std::int64_t>(c.conversations * RequestConnection::kMaxQueuedAnswerBytes,
                                   settings.serverLimits.frameMemoryBytesPerPeer) +
            c.conversations * pass;
        EXPECT_LE(held, bound) << (queue.printerLists - listsBefore) << " answers made of "
                               << c.conversations * 120;
        EXPECT_GT(held, 0) << "the apps read nothing";
        EXPECT_LE(frameMemory.held("127.0.0.2"), bound) << "the tally counts what is held";
        EXPECT_LT(queue.printerLists - listsBefore, c.conversations * 120)
            << "the frames behind wait unanswered";

        // Nothing moves for the inactivity time: every conversation ends, ended sending or not.
        clock.advance(TCPConnection::kDefaultTimeout * 1000 + 1000);
        ASSERT_TRUE(
            test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
        EXPECT_EQ(listener->connectionCount(), 0) << "closed at the time-out";
        EXPECT_EQ(frameMemory.total(), 0) << "what they held is given back";
    }
}

// Many conversations of one network pipeline printer lists and read none of the answers: what the
// server holds for them all, their answers waiting and the bytes they sent unread, stays within the
// network's answer share and a small read each, past which each holds at most one answer; a new
// app of the network is still answered, and everything is given back at the time-out.
TEST_F(RequestConnectionWritesTest, ConversationsOfOneNetworkThatReadNoneHoldItsAnswerShare)
{
    constexpr int kConversations = 24;
    constexpr int kFrames = 400;
    settings.serverLimits.connectionsPerPeer = kConversations + 1;
    settings.serverLimits.answerMemoryBytesPerNetwork = std::int64_t{2} << 20;
    auto listener = listen();
    const std::int64_t answer = listAnswerBytes(*listener);
    std::vector<std::unique_ptr<AppPeer>> peers;
    std::vector<std::string> frames;
    for (int i = 0; i < kConversations; ++i) {
        peers.push_back(std::make_unique<AppPeer>(listener->listeningPort(), "127.0.0.2"));
        shrinkReceiveBuffer(peers.back()->socket());
        const std::string seq = hello(*peers.back());
        ASSERT_FALSE(seq.empty());
        shrinkSendBuffer(conversation(*listener, i).socket());
        frames.push_back(lists(seq, kFrames));
    }
    const auto frameBytes = static_cast<std::int64_t>(frames[0].size()) / kFrames;
    // The apps send until the server has taken nothing more of any of them for two rounds.
    std::vector<std::size_t> sent(kConversations, 0);
    for (int still = 0, round = 0; still < 2 && round < 500; ++round) {
        bool moved = false;
        for (int i = 0; i < kConversations; ++i)
            moved = peers[i]->sendSome(frames[i], sent[i]) || moved;
        still = moved ? 0 : still + 1;
        ASSERT_TRUE(test::stepPastTimers(loop, std::chrono::milliseconds(50)));
    }
    ASSERT_TRUE(test::stepPastTimers(loop, std::chrono::milliseconds(500)));
    ASSERT_EQ(listener->connectionCount(), kConversations);
    std::int64_t written = 0;
    std::int64_t unread = 0;
    for (int i = 0; i < kConversations; ++i) {
        written += conversation(*listener, i).bytesWritten() - helloBytes;
        unread += conversation(*listener, i).manager().bufferedBytes();
    }
    const std::int64_t answers = queue.printerLists;
    const std::int64_t held = answers * answer - written;
    EXPECT_LE(held, settings.serverLimits.answerMemoryBytesPerNetwork + kConversations * answer)
        << answers << " answers made";
    EXPECT_LE(unread, kConversations * (RequestConnection::kHeldReadBytes + frameBytes));
    EXPECT_GT(held, 0) << "the apps read nothing";

    AppPeer newcomer(listener->listeningPort(), "127.0.0.2");
    const std::string seq = hello(newcomer);
    ASSERT_FALSE(seq.empty());
    newcomer.send(lists(seq, 1));
    const std::vector<Reply> replies = client.read(newcomer.frame(loop));
    ASSERT_EQ(replies.size(), 1u) << "a new app of the network is answered";
    EXPECT_EQ(replies[0].printers.size(), queue.printers.size());
    newcomer.hangUp();

    clock.advance(TCPConnection::kDefaultTimeout * 1000 + 1000);
    ASSERT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
    EXPECT_EQ(listener->connectionCount(), 0) << "closed at the time-out";
    EXPECT_EQ(frameMemory.total(), 0) << "what they held is given back";
}

// A network's slots are full and a newcomer of it comes: of an upload under way and conversations
// that asked for large answers and read none of them, one of the latter gives its slot. Their
// answers queued are no progress; only what the socket took is, and the upload moves more.
TEST_F(RequestConnectionWritesTest, AnUploadOutlastsConversationsThatReadNoneOfTheirAnswers)
{
    settings.serverLimits.connectionsPerNetwork = 3;
    auto listener = listen();
    const int port = listener->listeningPort();
    AppPeer upload(port, "127.0.0.2");
    const std::string seq = hello(upload);
    ASSERT_FALSE(seq.empty());
    PrintRequest print;
    print.setPrinterName(UString(queue.printers[0].c_str()));
    print.setFormat("JPEG");
    print.setFilename("photo.jpg");
    DataBuffer body;
    const std::string photo(2 << 20, 'j');
    body.appendBytes(photo.data(), static_cast<std::int64_t>(photo.size()));
    print.setBodyData(body);
    RequestClient::sign(print, UString(seq.c_str()));
    const std::string printFrame = writeFrame(print, false, false, PeerFlags(), temp.opener());
    const std::size_t sentFirst = 300 * 1024;
    ASSERT_TRUE(sendStepping(upload, printFrame.substr(0, sentFirst)));

    std::vector<std::unique_ptr<AppPeer>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.push_back(std::make_unique<AppPeer>(port, "127.0.0.2"));
        shrinkReceiveBuffer(readers.back()->socket());
        const std::string readerSeq = hello(*readers.back());
        ASSERT_FALSE(readerSeq.empty());
        shrinkSendBuffer(conversation(*listener, i + 1).socket());
        ASSERT_TRUE(sendStepping(*readers.back(), lists(readerSeq, 100)));
    }
    ASSERT_TRUE(test::stepPastTimers(loop, std::chrono::milliseconds(500)));
    ASSERT_EQ(listener->connectionCount(), 3);

    AppPeer newcomer(port, "127.0.0.2");
    EXPECT_FALSE(hello(newcomer).empty()) << "the network's newcomer is served";
    EXPECT_TRUE(logger.hasContaining("for a newcomer of its own network"));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 3; }));
    ASSERT_TRUE(sendStepping(upload, printFrame.substr(sentFirst)));
    const std::vector<Reply> answer = client.read(upload.frame(loop));
    ASSERT_EQ(answer.size(), 1u) << "the upload kept its slot";
    EXPECT_EQ(answer[0].type, "success");
}

// An app ends its sending once its requests are out and then reads: it gets every answer whole,
// a large file streamed from the shared folder, a request it pipelined behind that, and an
// answer that was held (the printer list still being read) and is larger than the socket's
// buffer once it comes.
TEST_F(RequestConnectionWritesTest, AnAppThatEndedItsSendingGetsEveryAnswerWhole)
{
    std::string noise(5 << 20, '\0');
    std::mt19937 bytes(11);
    for (char& c : noise)
        c = static_cast<char>(bytes());
    test::writeWholeFile(root + "/big.bin", noise);
    struct Case {
        const char* shape;
        bool held; // the printer list is still being read when the requests come
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"a 5 MB file", false, {"file"}},
        {"a printer list pipelined behind a 5 MB file", false, {"file", "printerList"}},
        {"a held printer list larger than the socket's buffer", true, {"printerList"}},
    };
    auto listener = listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        queue.loading = c.held;
        AppPeer peer(listener->listeningPort());
        // The socket then takes a few kilobytes of the held answer at once; the file's megabytes
        // pass it in any case. (Once the app's end has come the answers go out at the timer's
        // ticks, so smaller buffers would only slow the file down.)
        if (c.held)
            shrinkReceiveBuffer(peer.socket());
        const std::string seq = hello(peer);
        ASSERT_FALSE(seq.empty());
        if (c.held)
            shrinkSendBuffer(conversation(*listener, 0).socket());
        std::string frames;
        for (const std::string& answer : c.answers)
            frames += answer == "file" ? fileFrame(seq, "big.bin") : lists(seq, 1);
        peer.send(frames);
        peer.endSending();
        ASSERT_TRUE(test::stepPastTimers(loop, std::chrono::milliseconds(300)));
        if (c.held)
            queue.finishLoading();
        ASSERT_TRUE(peer.closedByServer(loop));
        const std::vector<Reply> replies = client.read(peer.received());
        ASSERT_EQ(replies.size(), c.answers.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].type, c.answers[i]);
            if (c.answers[i] == "file")
                EXPECT_TRUE(replies[i].body == noise) << replies[i].body.size() << " bytes of the file";
            else
                EXPECT_EQ(replies[i].printers.size(), queue.printers.size());
        }
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    }
}

// A frame whose length words announce more than comes: at the inactivity time-out the app is told
// why (the time-out error) before the conversation closes.
TEST_F(RequestConnectionWritesTest, AFrameCutShortIsAnsweredWithTheTimeOut)
{
    auto listener = listen();
    AppPeer peer(listener->listeningPort());
    const std::string seq = hello(peer);
    ASSERT_FALSE(seq.empty());
    const std::string frame = lists(seq, 1);
    peer.send(frame.substr(0, frame.size() / 2));
    ASSERT_TRUE(test::stepPastTimers(loop, std::chrono::milliseconds(300)));
    clock.advance(TCPConnection::kDefaultTimeout * 1000 + 1000);
    const std::vector<Reply> replies = client.read(peer.frame(loop));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, "error");
    EXPECT_EQ(replies[0].status, std::to_string(kErrTimeout));
    EXPECT_TRUE(peer.closedByServer(loop));
}

// The administrator's idle time ends a conversation in which nothing moves, and a frame cut short
// is answered with the time-out then.
TEST_F(RequestConnectionWritesTest, TheAdministratorsIdleTimeEndsAConversation)
{
    settings.serverLimits.conversationIdleSeconds = 5;
    auto listener = listen();
    AppPeer idle(listener->listeningPort());
    ASSERT_FALSE(hello(idle).empty());
    AppPeer cut(listener->listeningPort());
    const std::string seq = hello(cut);
    ASSERT_FALSE(seq.empty());
    cut.send(lists(seq, 1).substr(0, 20));
    ASSERT_TRUE(
        test::stepUntil(loop, [&] { return conversation(*listener, 1).manager().bufferedBytes() == 20; }));
    clock.advance(4000);
    ASSERT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(2 * TCPConnectionImpl::kTimerPeriodMillis)));
    EXPECT_EQ(listener->connectionCount(), 2) << "not idle long enough";
    clock.advance(2000);
    EXPECT_TRUE(idle.closedByServer(loop));
    const std::vector<Reply> replies = client.read(cut.frame(loop));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, std::to_string(kErrTimeout));
    EXPECT_TRUE(cut.closedByServer(loop));
}

// Conversations pipeline printer lists, reading their answers, reading none, or having ended their
// sending; midway a new app comes. The loop serves its accept, its greeting and its first
// request between the flood's passes: only a few rounds of the flood's turns are answered first.
TEST_F(RequestConnectionWritesTest, ANewAppIsServedBetweenAPipelinedFloodsPasses)
{
    setPrinters(2);
    struct Case {
        const char* shape;
        int conversations;
        int frames;
        bool reads;
        bool endsSending;
    };
    const Case cases[] = {
        {"64 conversations reading their answers", 64, 40, true, false},
        {"64 conversations reading none", 64, 40, false, false},
        {"64 conversations that ended their sending", 64, 40, true, true},
        {"16 conversations of one address, many frames each", 16, 200, true, false},
    };
    const std::int64_t round = std::int64_t{ServingTurns::kPassesPerRound} * EnvelopeManager::kFramesPerPass;
    auto listener = listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        std::vector<std::unique_ptr<AppPeer>> flood;
        std::vector<std::string> seqs;
        for (int i = 0; i < c.conversations; ++i) {
            const std::string source =
                c.conversations > 16 ? "127.0.1." + std::to_string(i + 1) : "127.0.0.3";
            flood.push_back(std::make_unique<AppPeer>(listener->listeningPort(), source.c_str()));
            seqs.push_back(hello(*flood.back()));
            ASSERT_FALSE(seqs.back().empty());
        }
        // Every conversation's requests are there before the loop serves any of them.
        for (int i = 0; i < c.conversations; ++i) {
            flood[i]->send(lists(seqs[i], c.frames));
            if (c.endsSending)
                flood[i]->endSending();
        }
        const auto drainFlood = [&] {
            if (c.reads) {
                for (auto& peer : flood)
                    static_cast<void>(peer->received());
            }
        };
        const std::int64_t start = queue.printerLists;
        const std::int64_t total = std::int64_t{c.conversations} * c.frames;
        ASSERT_TRUE(test::stepUntil(loop, [&] {
            drainFlood();
            return queue.printerLists - start >=
                   std::int64_t{c.conversations} * EnvelopeManager::kFramesPerPass + round;
        }));
        const std::int64_t arrived = queue.printerLists;
        AppPeer newcomer(listener->listeningPort(), "127.0.2.1");
        const std::vector<Reply> greeting = client.read(newcomer.frame(loop, drainFlood));
        const std::int64_t beforeGreeting = queue.printerLists - arrived;
        ASSERT_EQ(greeting.size(), 1u);
        ASSERT_EQ(greeting[0].type, "hello");
        PrinterListRequest list;
        RequestClient::sign(list, UString(greeting[0].seq.c_str()));
        newcomer.send(writeFrame(list, false, false, PeerFlags(), temp.opener()));
        const std::int64_t asked = queue.printerLists;
        ASSERT_EQ(client.read(newcomer.frame(loop, drainFlood)).size(), 1u);
        const std::int64_t beforeAnswer = queue.printerLists - asked - 1;
        EXPECT_LT(queue.printerLists - start, total) << "the flood still had frames waiting";
        EXPECT_LE(beforeGreeting, 2 * round) << "flood answers made before the greeting";
        EXPECT_LE(beforeAnswer, 2 * round) << "flood answers made before the newcomer's answer";
        for (auto& peer : flood)
            peer->reset();
        newcomer.hangUp();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    }
}

} // namespace
} // namespace pelrano::testing
