// Large XML parts: compressed ones that inflate to the largest size allowed, sent side by side
// from many conversations of several addresses, keep no more memory than the bound, and any
// large part is read off the loop, while an app of another address is answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "server/admission/off_loop_workers.h"
#include "server/support/request_manager_fixture.h"
#include "support/posted_tasks.h"

namespace pelrano::testing {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// A printer list request whose XML part carries `padding` bytes in an element the server
// ignores: the XML part a hostile app makes as large as the server takes.
class PaddedListRequest : public PrinterListRequest {
public:
    explicit PaddedListRequest(std::int64_t padding) : m_padding(static_cast<std::size_t>(padding), 'p') {}
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        PrinterListRequest::writeElements(out, peer);
        writeString(out, "pad", UString(m_padding.c_str()), peer);
    }

private:
    std::string m_padding;
};

TEST_F(RequestManagerTest, InflatingXmlPartsKeepTheMemoryBoundAndAnotherAppIsAnswered)
{
    settings.serverLimits.frameMemoryBytes = 160 * kMiB;
    settings.serverLimits.frameMemoryBytesPerPeer = 90 * kMiB;
    const std::int64_t xmlBytes = settings.serverLimits.frameXmlBytes;
    PaddedListRequest hostile(xmlBytes - 4096);
    PeerFlags writer;
    writer.peerAcceptsCompressed = true;
    const std::string frame = writeFrame(hostile, true, false, writer, temp.opener());
    ASSERT_LT(frame.size(), static_cast<std::size_t>(xmlBytes / 100)) << "a small frame on the wire";

    const char* addresses[] = {"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4", "10.0.1.5"};
    std::vector<Conversation> conversations;
    for (const char* address : addresses) {
        for (int i = 0; i < 4; ++i)
            conversations.push_back(open(address));
    }
    std::vector<std::string> answers(conversations.size());
    auto step = [&](std::size_t index, const std::string& bytes) {
        bool finished = false;
        for (auto& out : conversations[index].manager->receiveData(
                 bytes.data(), static_cast<std::int64_t>(bytes.size()), finished))
            answers[index] += bytesOf(*out);
    };
    for (std::size_t i = 0; i < conversations.size(); ++i)
        step(i, frame);

    // While the frames inflate, an app of another address is answered.
    Conversation innocent = open("10.0.9.9");
    PrinterListRequest list;
    EXPECT_EQ(request(innocent, list).type, "printerList");

    // The frames inflating at once are those whose memory fits the bound.
    std::size_t mostAtOnce = 0;
    for (;;) {
        std::size_t waiting = 0;
        for (std::size_t i = 0; i < conversations.size(); ++i) {
            if (!conversations[i].manager->framesWaiting())
                continue;
            ++waiting;
            step(i, std::string());
        }
        mostAtOnce = std::max(mostAtOnce, waiting);
        if (waiting == 0)
            break;
    }
    EXPECT_LE(static_cast<std::int64_t>(mostAtOnce) * xmlBytes, settings.serverLimits.frameMemoryBytes);
    EXPECT_GE(mostAtOnce, 1u);
    EXPECT_LE(frameMemory.peak(), settings.serverLimits.frameMemoryBytes);
    EXPECT_EQ(frameMemory.total(), 0) << "every frame gave its memory back";

    const std::string busy = AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8);
    std::size_t refused = 0;
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        const std::vector<Reply> replies = client.read(answers[i]);
        ASSERT_EQ(replies.size(), 1u);
        if (replies[0].message == busy)
            ++refused;
        EXPECT_EQ(conversations[i].manager->bufferedBytes(), 0) << "nothing of a refused frame is kept";
    }
    EXPECT_GE(refused, conversations.size() - 3);
    EXPECT_LT(refused, conversations.size());
}

// The reading of a large XML part is held (as a worker that has not finished yet would hold
// it): another app is answered meanwhile, the conversation's next request waits behind it, and a
// conversation that ended meanwhile gets nothing when its reading ends.
TEST_F(RequestManagerTest, LargeXmlPartsAreReadOffTheLoopWhileAnotherAppIsAnswered)
{
    using Job = std::pair<std::function<void()>, std::function<void()>>;
    std::vector<Job> held;
    services.offLoop = [&held](OffLoopJob job) {
        held.emplace_back(std::move(job.work), std::move(job.done));
    };
    const std::int64_t xmlBytes = settings.serverLimits.frameXmlBytes;
    struct Case {
        const char* name;
        bool compressed;
        // A body this long goes to a file of its own as it arrives.
        std::int64_t bodyBytes;
    };
    const Case cases[] = {
        {"plain", false, 0},
        {"compressed", true, 0},
        {"plain, its body in a file", false, EnvelopeManager::kReceiveCacheBytes + 1000},
    };
    for (const auto& [name, compressed, bodyBytes] : cases) {
        SCOPED_TRACE(name);
        held.clear();
        Conversation big = open("10.0.2.1");
        PaddedListRequest large(xmlBytes - 4096);
        if (bodyBytes > 0) {
            DataBuffer body;
            body.appendCString(std::string(static_cast<std::size_t>(bodyBytes), 'b').c_str());
            large.setBodyData(body);
        }
        RequestClient::sign(large, big.seq);
        PeerFlags writer;
        writer.peerAcceptsCompressed = compressed;
        // The frame's last bytes come apart, as a large body's would.
        const std::string bytes = writeFrame(large, compressed, false, writer, temp.opener());
        EXPECT_TRUE(send(big, bytes.substr(0, bytes.size() - 10)).empty());
        EXPECT_TRUE(send(big, bytes.substr(bytes.size() - 10)).empty());
        ASSERT_EQ(held.size(), 1u) << "the part waits for its reading";
        PrinterListRequest behind;
        RequestClient::sign(behind, big.seq);
        EXPECT_TRUE(send(big, frames(behind)).empty()) << "the next request waits its turn";

        Conversation other = open("10.0.2.2");
        PrinterListRequest list;
        EXPECT_EQ(request(other, list).type, "printerList") << "another app is answered meanwhile";

        Conversation ended = open("10.0.2.3");
        RequestClient::sign(large, ended.seq);
        EXPECT_TRUE(send(ended, frames(large)).empty());
        ASSERT_EQ(held.size(), 2u);
        ended.manager->reset();

        for (Job& job : held) {
            job.first();
            job.second();
        }
        std::string later;
        for (const std::string& frame : big.later)
            later += frame;
        const std::vector<Reply> replies = client.read(later);
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].type, "printerList");
        EXPECT_EQ(replies[1].type, "printerList");
        EXPECT_TRUE(ended.later.empty()) << "an ended conversation is not answered";
        EXPECT_EQ(frameMemory.total(), 0);
    }
}

// A print request whose XML part is mostly empty option elements, each of which would make an
// object many times its size: refused for good before it passes what was reserved for it,
// nothing of it kept, and the conversation goes on. Read on the loop or off it alike.
TEST_F(RequestManagerTest, XmlPartsOfEmptyOptionsAreRefusedBeforeTheirObjectsOutgrowThem)
{
    class ManyOptions : public PrintRequest {
    public:
        explicit ManyOptions(std::int64_t count) : m_count(count) {}
        void writeElements(DataSource& out, const PeerFlags& peer) override
        {
            PrintRequest::writeElements(out, peer);
            for (std::int64_t i = 0; i < m_count; ++i)
                out.appendCString("<formatAttr>");
        }

    private:
        std::int64_t m_count;
    };
    using Job = std::pair<std::function<void()>, std::function<void()>>;
    std::vector<Job> held;
    services.offLoop = [&held](OffLoopJob job) {
        held.emplace_back(std::move(job.work), std::move(job.done));
    };
    const std::string tooLarge = english("ERR_FRAME_TOO_LARGE");
    for (const std::int64_t count : {std::int64_t{40000}, std::int64_t{400000}}) {
        SCOPED_TRACE(count);
        held.clear();
        Conversation conversation = open("10.0.3.1");
        ManyOptions hostile(count);
        RequestClient::sign(hostile, conversation.seq);
        std::string answer;
        for (const Reply& reply : send(conversation, frames(hostile)))
            answer += reply.message;
        for (Job& job : held) {
            job.first();
            job.second();
        }
        for (const std::string& frame : conversation.later) {
            for (const Reply& reply : client.read(frame))
                answer += reply.message;
        }
        EXPECT_EQ(answer, tooLarge);
        EXPECT_EQ(frameMemory.total(), 0);
        EXPECT_EQ(conversation.manager->bufferedBytes(), 0);
        PrinterListRequest list;
        EXPECT_EQ(request(conversation, list).type, "printerList") << "the conversation goes on";
    }
}

// Compressed prints whose bodies inflate on the workers, a round at a time (the jobs run in
// order, each round posting the next), plain and enciphered: a body kept in memory, one that
// moves to a file, one past the body bound (refused for good), one past the address's share of
// the bytes arriving (each round's bytes are counted before it starts) and one that inflates past
// the inflated bound (the inflater is let one byte past it, so the rounds end with its error
// rather than stopping at the bound and starting again) reach the queue whole or not at all,
// each answered within a bounded number of rounds, and every tally goes back to 0.
TEST_F(RequestManagerTest, CompressedBodiesInflateOnTheWorkersWhole)
{
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
    services.offLoop = [&jobs](OffLoopJob job) {
        jobs.emplace_back(std::move(job.work), std::move(job.done));
    };
    settings.serverLimits.bodyBytes = 5 * kMiB;
    const ServerLimits base = settings.serverLimits;
    struct Case {
        const char* name;
        std::int64_t bodyBytes;
        bool encipher;
        // What the limits change; the answer's message when the print is refused (none: it fits).
        std::function<void(ServerLimits&)> limits;
        std::string refusal;
    };
    const std::string busy = english("SERVER_BUSY");
    const Case cases[] = {
        {"in memory", 200000, false, {}, ""},
        {"in a file", 3 * kMiB, false, {}, ""},
        {"in a file, enciphered", 3 * kMiB, true, {}, ""},
        {"past the body bound", 6 * kMiB, false, {}, english("ERR_FRAME_TOO_LARGE")},
        {"past the address's share of the bytes arriving", 3 * kMiB, false,
         [](ServerLimits& limits) { limits.arrivingBytesPerPeer = 2 * kMiB; }, busy},
        {"past the inflated bound", 3 * kMiB, false,
         [](ServerLimits& limits) { limits.inflatedBytes = 2 * kMiB; }, "145"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        settings.serverLimits = base;
        if (row.limits)
            row.limits(settings.serverLimits);
        std::string body(static_cast<std::size_t>(row.bodyBytes), 'a');
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
        Conversation conversation = open("10.0.6.1");
        auto print = printRequest("Office");
        DataBuffer data;
        data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        print->setBodyData(data);
        RequestClient::sign(*print, conversation.seq);
        PeerFlags writer;
        writer.peerAcceptsCompressed = true;
        const std::string frame = writeFrame(*print, true, row.encipher, writer, temp.opener());
        ASSERT_LT(frame.size(), body.size()) << "compressed";
        const std::size_t queued = queue.documents.size();
        EXPECT_TRUE(send(conversation, frame).empty());
        // Rounds from a slice to 4 MiB each, growing: a few dozen at most for these bodies.
        constexpr std::size_t kMostRounds = 1000;
        std::size_t rounds = 0;
        while (!jobs.empty() && rounds < kMostRounds) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job.first();
            job.second();
            ++rounds;
        }
        ASSERT_EQ(conversation.later.size(), 1u) << "no answer after " << rounds << " rounds";
        const std::vector<Reply> replies = client.read(conversation.later[0]);
        ASSERT_EQ(replies.size(), 1u);
        const bool fits = row.refusal.empty();
        if (fits) {
            EXPECT_EQ(replies[0].type, "success");
            EXPECT_GE(rounds, 2u) << "the body's room is counted as it grows";
        } else {
            EXPECT_EQ(replies[0].type, "error");
            EXPECT_TRUE(replies[0].message == row.refusal || replies[0].status == row.refusal)
                << replies[0].status << " " << replies[0].message;
            EXPECT_EQ(queue.documents.size(), queued) << "nothing of the refused print is queued";
        }
        const std::size_t printed = queue.printed.size();
        conversation.manager->reset();
        if (fits) {
            ASSERT_EQ(queue.printed.size(), printed + 1);
            EXPECT_TRUE(queue.printed.back().body == body) << "the body arrives whole";
        } else {
            EXPECT_EQ(queue.printed.size(), printed);
        }
        EXPECT_EQ(frameMemory.total(), 0);
        EXPECT_EQ(arriving.total(), 0);
    }
}

// The administrator's frame memory total alone, below the share sized for the machine: an app
// whose first conversation holds memory with an upload under way is answered on its second.
TEST_F(RequestManagerTest, AFrameMemoryTotalAloneLetsAnAppsSecondConversationIn)
{
    settings.serverLimits.setFrameMemoryFor(std::int64_t{24} << 30);
    settings.serverLimits.apply("frame-memory-bytes 104857600", [](const UString&) {});
    Conversation first = open("10.0.5.1");
    auto upload = printRequest("Office", std::string(300000, 'P').c_str());
    RequestClient::sign(*upload, first.seq);
    const std::string frame = frames(*upload);
    EXPECT_TRUE(send(first, frame.substr(0, frame.size() / 2)).empty());
    ASSERT_GT(frameMemory.held("10.0.5.1"), 0) << "the upload holds memory";
    Conversation second = open("10.0.5.1");
    PrinterListRequest list;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(request(second, list).type, "printerList") << i;
    EXPECT_TRUE(send(first, frame.substr(frame.size() / 2)).size() == 1u);
}

// A print whose body went to a file as it arrived, refused at its end because reading its
// head needs more frame memory than the bound leaves: the body and its file go with the
// refusal (run under AddressSanitizer, whose leak check sees a body kept), nothing of the frame
// stays held, and the conversation goes on.
TEST_F(RequestManagerTest, ALargePrintRefusedForFrameMemoryKeepsNothingOfItsBody)
{
    // Room for the receive cache the frame's start reserves, not for reading its head besides.
    settings.serverLimits.frameMemoryBytes = EnvelopeManager::kReceiveCacheBytes + 10000;
    settings.serverLimits.frameMemoryBytesPerPeer = settings.serverLimits.frameMemoryBytes;
    Conversation app = open("10.0.6.1");
    auto large =
        printRequest("Office", std::string(EnvelopeManager::kReceiveCacheBytes + 100000, 'P').c_str());
    RequestClient::sign(*large, app.seq);
    const std::string frame = frames(*large);
    std::vector<Reply> replies;
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; at < frame.size(); at += kPiece) {
        for (Reply& reply : send(app, frame.substr(at, kPiece)))
            replies.push_back(std::move(reply));
        if (at == 2 * kPiece) {
            EXPECT_GT(temp.fileCount(), 0u) << "the body goes to a file as it arrives";
        }
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].message, AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
    EXPECT_EQ(temp.fileCount(), 0u) << "the body's file went with the refusal";
    EXPECT_EQ(app.manager->bufferedBytes(), 0);
    EXPECT_EQ(frameMemory.total(), 0);
    EXPECT_EQ(arriving.total(), 0);
    EXPECT_TRUE(queue.documents.empty()) << "nothing of the refused print is queued";

    PrinterListRequest list;
    EXPECT_EQ(request(app, list).type, "printerList");
}

// 20 addresses x 4 conversations each send a small compressed frame whose XML part inflates
// to megabytes, on the server's two workers: the loop owes none of them a further pass once
// the frame is in (the whole inflating is the workers'), a new app is greeted and answered
// meanwhile, and half of the flood resets and goes while its frames are queued or inflating:
// their work stops and frees what it held (run under AddressSanitizer), and only the
// conversations still open are answered.
TEST_F(RequestManagerTest, CompressedPartsInflateOnTheWorkersWhileNewAppsAreGreeted)
{
    settings.serverLimits.frameMemoryBytes = 2048 * kMiB;
    settings.serverLimits.frameMemoryBytesPerPeer = 512 * kMiB;
    test::PostedTasks loop;
    OffLoopWorkers workers(loop.poster(), 2);
    services.offLoop = [&workers](OffLoopJob job) { workers.run(std::move(job)); };
    PeerFlags writer;
    writer.peerAcceptsCompressed = true;
    const std::int64_t xmlBytes = kMiB + 4096;

    // Each conversation stays where its reply sink writes.
    std::vector<std::unique_ptr<Conversation>> flood;
    for (int address = 1; address <= 20; ++address) {
        const std::string peer = "10.0.4." + std::to_string(address);
        for (int i = 0; i < 4; ++i)
            flood.push_back(std::unique_ptr<Conversation>(new Conversation(open(peer.c_str()))));
    }
    // The conversations that stay sign their requests; those that go send one frame alike.
    PaddedListRequest unsignedList(xmlBytes);
    const std::string unsignedFrame = writeFrame(unsignedList, true, false, writer, temp.opener());
    ASSERT_LT(unsignedFrame.size(), static_cast<std::size_t>(xmlBytes / 100)) << "a small frame on the wire";
    for (std::size_t i = 0; i < flood.size(); ++i) {
        Conversation& conversation = *flood[i];
        std::string frame = unsignedFrame;
        if (i % 2 == 0) {
            PaddedListRequest hostile(xmlBytes);
            RequestClient::sign(hostile, conversation.seq);
            frame = writeFrame(hostile, true, false, writer, temp.opener());
        }
        bool finished = false;
        EXPECT_TRUE(
            conversation.manager->receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished)
                .empty());
        EXPECT_FALSE(conversation.manager->framesWaiting()) << "the loop owes the frame no pass";
        EXPECT_TRUE(conversation.manager->answerHeld()) << "its answer comes from a worker";
    }

    Conversation newcomer = open("10.0.9.9");
    EXPECT_FALSE(newcomer.seq.isEmpty()) << "greeted";
    PrinterListRequest list;
    EXPECT_EQ(request(newcomer, list).type, "printerList");

    // Every other conversation resets and ends (its connection goes), the first ones while
    // their frames inflate, the others while theirs wait for a worker.
    std::vector<bool> stillOpen(flood.size(), true);
    for (std::size_t i = 1; i < flood.size(); i += 2) {
        flood[i]->manager->reset();
        flood[i]->manager.reset();
        stillOpen[i] = false;
    }
    const std::string busy = english("SERVER_BUSY");
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < flood.size(); ++i) {
        if (!stillOpen[i])
            continue;
        while (flood[i]->later.empty() && std::chrono::steady_clock::now() < deadline) {
            for (auto& task : loop.wait())
                task();
        }
        ASSERT_EQ(flood[i]->later.size(), 1u) << "conversation " << i;
        const std::vector<Reply> replies = client.read(flood[i]->later[0]);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0].type == "printerList" || replies[0].message == busy) << replies[0].type;
        listed += replies[0].type == "printerList" ? 1 : 0;
        EXPECT_FALSE(flood[i]->manager->answerHeld());
    }
    EXPECT_GE(listed, 1u);
    EXPECT_EQ(frameMemory.total(), 0) << "every frame gave its memory back";
    EXPECT_EQ(arriving.total(), 0);
    for (std::size_t i = 1; i < flood.size(); i += 2)
        EXPECT_TRUE(flood[i]->later.empty()) << "an ended conversation is not answered";
}

// One address floods the workers with compressed frames from 16 conversations, and 8 more that
// reset and go once their frame is in, while another address sends a large request: the
// workers, busy with the flood when the request comes, serve it next, before any more of the
// flood; the frames of the conversations that went are dropped unread; the rest of the flood is
// answered and every tally goes back to 0.
TEST_F(RequestManagerTest, AnAppsLargeRequestIsReadAheadOfOneAddressCompressedFlood)
{
    settings.serverLimits.frameMemoryBytes = 2048 * kMiB;
    settings.serverLimits.frameMemoryBytesPerPeer = 512 * kMiB;
    test::PostedTasks loop;
    OffLoopWorkers workers(loop.poster(), 1);
    // The jobs a worker began, of the conversations that stay and of those that go.
    std::atomic<int> began[2] = {0, 0};
    int posting = 0;
    services.offLoop = [&](OffLoopJob job) {
        job.work = [work = std::move(job.work), counter = &began[posting]] {
            ++*counter;
            work();
        };
        workers.run(std::move(job));
    };
    const char* flooder = "10.0.4.1";
    // The worker is busy with the flood's own work until every frame is in.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    workers.run({flooder,
                 [&] {
                     std::unique_lock<std::mutex> lock(mutex);
                     holding = true;
                     changed.notify_all();
                     changed.wait_for(lock, test::kPatience, [&] { return released; });
                 },
                 [] {}, nullptr});
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return holding; }));
    }
    PeerFlags writer;
    writer.peerAcceptsCompressed = true;
    const std::int64_t xmlBytes = kMiB + 4096;
    std::vector<std::unique_ptr<Conversation>> flood;
    for (int i = 0; i < 16; ++i) {
        flood.push_back(std::unique_ptr<Conversation>(new Conversation(open(flooder))));
        Conversation& conversation = *flood.back();
        PaddedListRequest hostile(xmlBytes);
        RequestClient::sign(hostile, conversation.seq);
        const std::string frame = writeFrame(hostile, true, false, writer, temp.opener());
        bool finished = false;
        EXPECT_TRUE(
            conversation.manager->receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished)
                .empty());
        EXPECT_TRUE(conversation.manager->answerHeld()) << "its answer comes from a worker";
    }
    posting = 1;
    for (int i = 0; i < 8; ++i) {
        Conversation going = open(flooder);
        PaddedListRequest hostile(xmlBytes);
        RequestClient::sign(hostile, going.seq);
        const std::string frame = writeFrame(hostile, true, false, writer, temp.opener());
        bool finished = false;
        EXPECT_TRUE(
            going.manager->receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished)
                .empty());
        going.manager->reset();
    }
    posting = 0;
    Conversation innocent = open("10.0.7.7");
    PaddedListRequest large(xmlBytes);
    RequestClient::sign(large, innocent.seq);
    const std::string frame = frames(large);
    bool finished = false;
    EXPECT_TRUE(innocent.manager->receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished)
                    .empty());
    ASSERT_TRUE(innocent.manager->answerHeld()) << "the large part is read on a worker";
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();

    const auto answered = [&] {
        std::size_t count = 0;
        for (const auto& conversation : flood)
            count += conversation->later.size();
        return count;
    };
    std::optional<std::size_t> floodAnsweredFirst;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while ((answered() < flood.size() || innocent.later.empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        for (auto& task : loop.wait()) {
            task();
            if (!floodAnsweredFirst && !innocent.later.empty())
                floodAnsweredFirst = answered();
        }
    }
    ASSERT_TRUE(floodAnsweredFirst.has_value()) << "the large request was answered";
    EXPECT_EQ(*floodAnsweredFirst, 0u) << "flood frames answered before it";
    ASSERT_EQ(innocent.later.size(), 1u);
    EXPECT_EQ(client.read(innocent.later[0]).at(0).type, "printerList");
    ASSERT_EQ(answered(), flood.size());
    for (const auto& conversation : flood)
        EXPECT_EQ(client.read(conversation->later.at(0)).at(0).type, "printerList");
    EXPECT_EQ(began[1].load(), 0) << "the frames of conversations that went were read";
    EXPECT_EQ(frameMemory.total(), 0) << "every frame gave its memory back";
    EXPECT_EQ(arriving.total(), 0);
}

} // namespace
} // namespace pelrano::testing
