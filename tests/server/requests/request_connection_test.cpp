// A conversation's connection when its peer goes away at any point: a write that fails as a reset
// peer's does, a partial write, a real reset. Whatever the order, the connection closes once,
// completes its batch once and touches nothing after it is gone (the sanitizers watch that).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/bytes/data_buffer.h"
#include "net/sockets/tcp_connection_impl.h"
#include "platform/support/loop_helpers.h"
#include "server/files/file_envelopes.h"
#include "server/files/file_manager.h"
#include "server/requests/listener.h"
#include "server/requests/request_connection.h"
#include "server/support/app_peer.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

// What the connection's next write call does.
enum class WriteStep {
    Pass,   // as the socket takes it
    Part,   // at most half of what was offered (at least one byte)
    Reset,  // fails as a write to a reset peer does (ECONNRESET)
    Broken, // fails as a write to a peer that closed does (EPIPE)
};

// The writes of every connection the scripted listener makes, in order; past the script's end
// every write passes.
struct WriteScript {
    std::deque<WriteStep> steps;
    int writes = 0;
    // Failed writes made straight from the sender's bytes (the write queue empty meanwhile).
    int directFailures = 0;

    WriteStep next()
    {
        ++writes;
        if (steps.empty())
            return WriteStep::Pass;
        const WriteStep step = steps.front();
        steps.pop_front();
        return step;
    }
};

class ScriptedConnection : public RequestConnection {
public:
    ScriptedConnection(EventLoop& loop, RequestServices& services, Logger* logger, WriteScript& script)
        : RequestConnection(loop, services, logger, true), m_script(script)
    {
    }

    std::int64_t writeBytes(const void* data, std::int64_t length, UString& error) override
    {
        std::int64_t allowed = length;
        if (!scripted(allowed, error))
            return -1;
        return RequestConnection::writeBytes(data, allowed, error);
    }

    std::int64_t writePieces(const iovec* pieces, int count, UString& error) override
    {
        std::int64_t total = 0;
        for (int i = 0; i < count; ++i)
            total += static_cast<std::int64_t>(pieces[i].iov_len);
        std::int64_t allowed = total;
        if (!scripted(allowed, error))
            return -1;
        std::vector<iovec> cut;
        for (int i = 0; i < count && allowed > 0; ++i) {
            const auto take = std::min<std::int64_t>(allowed, static_cast<std::int64_t>(pieces[i].iov_len));
            cut.push_back(iovec{pieces[i].iov_base, static_cast<std::size_t>(take)});
            allowed -= take;
        }
        return RequestConnection::writePieces(cut.data(), static_cast<int>(cut.size()), error);
    }

    std::int64_t writeFileRange(int fd, std::int64_t fileOffset, std::int64_t count, UString& error) override
    {
        std::int64_t allowed = count;
        if (!scripted(allowed, error))
            return -1;
        return RequestConnection::writeFileRange(fd, fileOffset, allowed, error);
    }

private:
    // False when the write fails (its error set); otherwise `length` is what it may write.
    bool scripted(std::int64_t& length, UString& error)
    {
        if (length <= 0 || !isConnected())
            return true;
        const bool direct = !hasPendingWrite();
        switch (m_script.next()) {
        case WriteStep::Pass:
            return true;
        case WriteStep::Part:
            length = std::max<std::int64_t>(1, length / 2);
            return true;
        case WriteStep::Reset:
            error = "writeBytes Error 104";
            break;
        case WriteStep::Broken:
            error = "writeBytes Error 32";
            break;
        }
        m_script.directFailures += direct ? 1 : 0;
        return false;
    }

    WriteScript& m_script;
};

class ScriptedListener : public Listener {
public:
    ScriptedListener(EventLoop& loop, Logger* logger, RequestServices& services, WriteScript& script,
                     ConnectionClock& clock)
        : Listener(loop, logger, services, nullptr), m_services(services), m_script(script), m_clock(clock)
    {
    }

    std::unique_ptr<TCPConnectionImpl> createConnection() override
    {
        auto connection = std::make_unique<ScriptedConnection>(loop(), m_services, getLogger(), m_script);
        connection->setClock(m_clock);
        return connection;
    }

private:
    RequestServices& m_services;
    WriteScript& m_script;
    ConnectionClock& m_clock;
};

class RequestConnectionResetTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    RequestConnectionResetTest()
    {
        queue.printers = {"Office"};
        root = sharedBase.file("shared");
        ::mkdir(root.c_str(), 0755);
        settings.setFlag(PreferencesFlag::allowFileSharing, 0); // sharing on
        services.files = &files;
        listener = std::make_unique<ScriptedListener>(loop, &logger, services, script, clock);
        listener->setListenAddress(INADDR_LOOPBACK);
        listener->startListen(0);
    }

public:
    std::string hello(AppPeer& peer)
    {
        const std::vector<Reply> replies = client.read(peer.frame(loop));
        return replies.size() == 1 && replies[0].type == "hello" ? replies[0].seq : std::string();
    }

    std::string printFrame(const std::string& seq, const std::string& body = "jpeg bytes")
    {
        PrintRequest print;
        print.setPrinterName("Office");
        print.setFormat("JPEG");
        print.setFilename("photo.jpg");
        DataBuffer data;
        data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        print.setBodyData(data);
        RequestClient::sign(print, UString(seq.c_str()));
        return writeFrame(print, false, false, PeerFlags(), temp.opener());
    }

    std::string listFrame(const std::string& seq)
    {
        PrinterListRequest list;
        RequestClient::sign(list, UString(seq.c_str()));
        return writeFrame(list, false, false, PeerFlags(), temp.opener());
    }

    std::string fileFrame(const std::string& seq, const char* name)
    {
        FileRequest file;
        file.setFileName(UString(name));
        RequestClient::sign(file, UString(seq.c_str()));
        return writeFrame(file, false, false, PeerFlags(), temp.opener());
    }

protected:
    // Steps until every conversation has ended, the peer taking in what comes meanwhile.
    bool allClosed(AppPeer& peer)
    {
        return test::stepUntil(loop, [&] {
            peer.received();
            return listener->connectionCount() == 0;
        });
    }

    EventLoop loop;
    test::RecordingLogger logger;
    test::FakeClock clock;
    RequestClient client{temp.opener()};
    WriteScript script;
    test::TempFolder sharedBase;
    std::string root;
    FileManager files{[this] { return UString(root.c_str()); }, [](const UString&) {}, [] { return 0.0; }};
    std::unique_ptr<ScriptedListener> listener;
};

// The write fails at each point of a conversation where the server sends: the hello, an answer
// that waited for the queue to be durable (sent later, from the loop), the second of two
// pipelined answers, the middle of a file streamed from the shared folder.
TEST_F(RequestConnectionResetTest, AWriteFailingAtAnyPointEndsTheConversationOnce)
{
    // Bytes that do not compress, so the answer streams from the file in many writes.
    std::string noise(4 << 20, '\0');
    std::mt19937 bytes(7);
    for (char& c : noise)
        c = static_cast<char>(bytes());
    test::writeWholeFile(root + "/big.bin", noise);
    struct Case {
        const char* point;
        bool syncLater;
        bool failsDirect;            // the failing write is made straight from the answer's bytes
        std::deque<WriteStep> steps; // after the hello, unless the hello itself fails
        std::function<std::string(RequestConnectionResetTest&, const std::string& seq)> frames;
    };
    const Case cases[] = {
        {"hello", false, true, {WriteStep::Reset}, nullptr},
        {"hello, broken pipe", false, true, {WriteStep::Broken}, nullptr},
        {"answer held for the queue",
         true,
         false,
         {WriteStep::Reset},
         [](auto& self, const std::string& seq) { return self.printFrame(seq) + self.listFrame(seq); }},
        {"answer held for the queue, broken pipe",
         true,
         false,
         {WriteStep::Broken},
         [](auto& self, const std::string& seq) { return self.printFrame(seq) + self.listFrame(seq); }},
        {"between pipelined answers",
         false,
         false,
         {WriteStep::Part, WriteStep::Reset},
         [](auto& self, const std::string& seq) { return self.listFrame(seq) + self.listFrame(seq); }},
        {"streamed file",
         false,
         false,
         {WriteStep::Pass, WriteStep::Part, WriteStep::Pass, WriteStep::Reset},
         [](auto& self, const std::string& seq) { return self.fileFrame(seq, "big.bin"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const std::size_t batchesBefore = queue.completedBatches.size();
        queue.syncsLater = c.syncLater;
        script.steps.clear();
        script.writes = 0;
        script.directFailures = 0;
        const bool helloFails = c.frames == nullptr;
        if (helloFails)
            script.steps = c.steps;
        AppPeer peer(listener->listeningPort());
        if (!helloFails) {
            const std::string seq = hello(peer);
            ASSERT_FALSE(seq.empty());
            script.steps = c.steps;
            peer.send(c.frames(*this, seq));
            if (c.syncLater) {
                ASSERT_TRUE(test::stepUntil(loop, [&] { return queue.syncWaiters() == 1; }));
                // The peer leaves while its answer waits; the answer's write then fails.
                queue.finishSync(true);
            }
        }
        if (helloFails) {
            ASSERT_TRUE(peer.closedByServer(loop));
        }
        ASSERT_TRUE(allClosed(peer));
        EXPECT_TRUE(script.steps.empty()) << "the failing write was reached";
        if (c.failsDirect) {
            EXPECT_EQ(script.directFailures, 1) << "the failing write was not made from the answer's bytes";
        }
        EXPECT_EQ(queue.completedBatches.size(), batchesBefore + 1) << "the batch completes once";
        peer.reset();
    }
    // A durable print whose answer could not be sent still prints: nothing queued is lost.
    EXPECT_EQ(queue.printed.size(), 2u);
    EXPECT_TRUE(queue.documents.empty());
}

// A file sent into the shared folder that the disk cannot take (here the process's file size
// limit, which fails the write as a full disk does) is refused part way; the rest of its body is
// dropped as it comes, never read as frames, so the request behind it is answered in step.
// The refusal is the one the upload's handler gives for a file it cannot store.
TEST_F(RequestConnectionResetTest, ARefusedUploadKeepsTheConversationInStep)
{
    AppPeer peer(listener->listeningPort());
    const std::string seq = hello(peer);
    ASSERT_FALSE(seq.empty());
    FileSendRequest send;
    send.setFileName(UString("upload.bin"));
    send.setIsFile(true);
    DataBuffer body;
    const std::string bytes(8 << 20, 'u');
    body.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    send.setBodyData(body);
    RequestClient::sign(send, UString(seq.c_str()));
    const std::string frames = writeFrame(send, false, false, PeerFlags(), temp.opener()) + listFrame(seq);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{rlim_t{1} << 21, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::thread sender([&] { peer.trySend(frames); });
    std::vector<Reply> replies;
    for (int i = 0; i < 2; ++i) {
        const std::vector<Reply> got = client.read(peer.frame(loop));
        replies.insert(replies.end(), got.begin(), got.end());
    }
    sender.join();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].type, "error");
    // Refused as the handler refuses a file it cannot store: the text, with the system's error
    // number (EFBIG here, ENOSPC on a full disk), as status and message.
    EXPECT_EQ(replies[0].status, "Couldn't save file to disk Error: " + std::to_string(EFBIG));
    EXPECT_EQ(replies[0].message, replies[0].status);
    EXPECT_EQ(replies[1].type, "printerList") << "the request after the refused body is answered";
    // Nothing more came: the body's bytes were not read as frames.
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_TRUE(client.read(peer.received()).empty());
    EXPECT_EQ(listener->connectionCount(), 1);
}

// Thousands of conversations against the scripted socket, each a random order of the events a
// phone on a bad network makes: pipelined frames cut anywhere, partial and failed writes, answers
// held for the queue and released, resets while anything is under way. Each conversation ends
// with its connection gone and its batch completed once; the sanitized build reports any use of
// a connection after it was deleted.
TEST_F(RequestConnectionResetTest, RandomEventOrdersNeverOutliveTheConnection)
{
    test::writeWholeFile(root + "/small.txt", "small");
    std::mt19937 random(20261229);
    constexpr int kConversations = 2000;
    std::size_t expectedBatches = queue.completedBatches.size();
    for (int round = 0; round < kConversations; ++round) {
        SCOPED_TRACE(round);
        script.steps.clear();
        queue.syncsLater = random() % 2 == 0;
        AppPeer peer(listener->listeningPort());
        const std::string seq = hello(peer);
        if (seq.empty()) { // the listener refuses nothing here
            ADD_FAILURE() << "no hello";
            break;
        }
        std::string frames;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            switch (random() % 3) {
            case 0:
                frames += printFrame(seq, std::string(1 + random() % 3000, 'j'));
                break;
            case 1:
                frames += listFrame(seq);
                break;
            default:
                frames += fileFrame(seq, "small.txt");
                break;
            }
        }
        std::size_t sent = 0;
        for (int event = 0; event < 12 && peer.open(); ++event) {
            switch (random() % 7) {
            case 0:
            case 1: {
                if (sent < frames.size()) {
                    const std::size_t piece = 1 + random() % (frames.size() - sent);
                    peer.trySend(frames.substr(sent, piece));
                    sent += piece;
                }
                break;
            }
            case 2:
                script.steps.push_back(random() % 2 == 0 ? WriteStep::Part : WriteStep::Pass);
                break;
            case 3:
                script.steps.push_back(random() % 2 == 0 ? WriteStep::Reset : WriteStep::Broken);
                break;
            case 4:
                if (queue.syncWaiters() > 0)
                    queue.finishSync(random() % 4 != 0);
                break;
            case 5:
                peer.reset();
                break;
            default:
                peer.received();
                break;
            }
            test::stepUntilIdle(loop, 50);
        }
        peer.reset();
        // Whatever still waits for the queue is answered now, into a connection that may be gone.
        while (queue.syncWaiters() > 0) {
            queue.finishSync(true);
            test::stepUntilIdle(loop, 50);
        }
        ASSERT_TRUE(allClosed(peer));
        ++expectedBatches;
        ASSERT_EQ(queue.completedBatches.size(), expectedBatches) << "each batch completes once";
    }
    EXPECT_TRUE(queue.documents.empty()) << "every queued document printed or was taken back";
    EXPECT_GT(script.directFailures, 0) << "no write straight from an answer's bytes failed";
}

} // namespace
} // namespace pelrano::testing
