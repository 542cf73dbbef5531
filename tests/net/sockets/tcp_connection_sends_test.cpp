// The write queue of a real socket connection: file parts sent straight from their files and
// memory parts sent as pieces, against a peer whose small buffers make every send partial.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/unique_fd.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::ScriptedPeer;

// A client that counts how its queue went out: sends from files and writes of several pieces.
class CountingClient : public test::RecordingClient {
public:
    explicit CountingClient(EventLoop& loop) : RecordingClient(loop) {}
    std::int64_t writeFileRange(int fd, std::int64_t fileOffset, std::int64_t count, UString& error) override
    {
        ++fileSends;
        return RecordingClient::writeFileRange(fd, fileOffset, count, error);
    }
    std::int64_t writePieces(const iovec* pieces, int count, UString& error) override
    {
        ++pieceWrites;
        return RecordingClient::writePieces(pieces, count, error);
    }

    int fileSends = 0;
    int pieceWrites = 0;
};

class TCPConnectionSends : public testing::Test {
protected:
    // Connects the client to the peer with a small send buffer, so that a send of more than the
    // peer's receive buffer holds is partial and the next would block until the peer reads.
    void connect()
    {
        client.connectToHost("127.0.0.1", static_cast<std::uint16_t>(peer.port()), false);
        ASSERT_TRUE(peer.accept(loop));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return client.isConnected(); }));
        const int small = 4096;
        ::setsockopt(client.socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }

    // A file holding `bytes`.
    std::string fileOf(const std::string& bytes)
    {
        const std::string path = folder.file("body" + std::to_string(++files));
        test::writeWholeFile(path, bytes);
        return path;
    }

    // Data segments the client's socket has sent so far.
    std::uint32_t segmentsSent()
    {
        tcp_info info{};
        socklen_t length = sizeof info;
        EXPECT_EQ(::getsockopt(client.socket(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
        return info.tcpi_data_segs_out;
    }

    EventLoop loop;
    ScriptedPeer peer;
    CountingClient client{loop};
    test::TempFolder folder;
    int files = 0;
};

// A reply of a head, file bodies of both file kinds (a view of an open descriptor and a file
// source) and memory parts between and after them arrives whole and in order, the files sent
// from their files and neighbouring memory parts in one write of pieces.
TEST_F(TCPConnectionSends, FileAndMemoryPartsArriveWholeThroughPartialSends)
{
    connect();
    const std::string first = test::patternBytes(3 * 1024 * 1024 + 17);
    const std::string second = test::patternBytes(700001).substr(5);
    const std::string firstPath = fileOf(first);
    const std::string secondPath = fileOf(second);

    DataCollection reply;
    reply.appendBytes("HEAD\r\n\r\n", 8);
    const int fd = ::open(firstPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DataFdSource view(UniqueFd(fd), static_cast<std::int64_t>(first.size()));
    reply.appendSource(view);
    DataBuffer middle;
    middle.appendBytes("--middle--", 10);
    reply.appendSource(middle);
    DataCollection tail;
    tail.appendBytes("\r\nTAIL", 6);
    appendTakingParts(reply, tail); // a second memory part beside the first: pieces
    DataFileSource file;
    file.setDirectOpen(true);
    ASSERT_TRUE(file.loadFromFile(UString(secondPath.c_str())));
    reply.appendSource(file);
    reply.appendBytes("END", 3);
    const std::string expected = "HEAD\r\n\r\n" + first + "--middle--\r\nTAIL" + second + "END";
    ASSERT_EQ(reply.length(), static_cast<std::int64_t>(expected.size()));

    client.sendTakenData(reply);
    ASSERT_TRUE(peer.receiveAtLeast(loop, expected.size()))
        << peer.received().size() << " of " << expected.size();
    EXPECT_EQ(peer.received().size(), expected.size());
    EXPECT_TRUE(peer.received() == expected);
    EXPECT_TRUE(client.record.errors.empty());
    EXPECT_FALSE(client.hasPendingWrite());
    EXPECT_EQ(client.bytesWritten(), static_cast<std::int64_t>(expected.size()));
    EXPECT_GE(client.fileSends, 2) << "both file bodies go from their files";
    EXPECT_GE(client.pieceWrites, 1) << "the two memory parts go in one write";
}

// A reply head sent before a file body waits for the body's first bytes: a head and a small body
// of either file kind leave in one segment, where the head alone used to be a packet of its own,
// and the bytes arrive unchanged, the body still sent from its file.
TEST_F(TCPConnectionSends, HeadAndSmallFileBodyLeaveInOneSegment)
{
    connect();
    std::string expected;
    for (const bool descriptorView : {true, false}) {
        SCOPED_TRACE(descriptorView ? "descriptor view" : "file source");
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1999\r\n\r\n";
        const std::string body = test::patternBytes(1999);
        const std::string path = fileOf(body);
        DataCollection reply;
        reply.appendBytes(head.data(), static_cast<std::int64_t>(head.size()));
        DataFdSource view(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
                          static_cast<std::int64_t>(body.size()));
        DataFileSource file;
        file.setDirectOpen(true);
        ASSERT_TRUE(file.loadFromFile(UString(path.c_str())));
        if (descriptorView)
            reply.appendSource(view);
        else
            reply.appendSource(file);
        expected += head + body;
        const int sendsBefore = client.fileSends;
        const std::uint32_t before = segmentsSent();
        client.sendTakenData(reply);
        ASSERT_TRUE(peer.receiveAtLeast(loop, expected.size()))
            << peer.received().size() << " of " << expected.size();
        EXPECT_EQ(segmentsSent() - before, 1u) << "the head went in a segment of its own";
        EXPECT_EQ(client.fileSends - sendsBefore, 1) << "the body goes from its file";
    }
    EXPECT_TRUE(peer.received() == expected);
    EXPECT_TRUE(client.record.errors.empty());
    EXPECT_FALSE(client.hasPendingWrite());
}

// A peer that closes while a file body is half sent ends the connection with a write error; the
// loop goes on serving.
TEST_F(TCPConnectionSends, PeerClosingMidFileEndsTheConnectionWithAnError)
{
    connect();
    const std::string body = test::patternBytes(8 * 1024 * 1024);
    DataFileSource file;
    file.setDirectOpen(true);
    ASSERT_TRUE(file.loadFromFile(UString(fileOf(body).c_str())));
    client.sendData(file);
    ASSERT_TRUE(peer.receiveAtLeast(loop, 64 * 1024));
    peer.resetPeer();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !client.isConnected(); }))
        << "the connection ends once its peer is gone";
    EXPECT_FALSE(client.record.errors.empty());
    EXPECT_LT(client.bytesWritten(), static_cast<std::int64_t>(body.size()));
    EXPECT_TRUE(peer.received() == body.substr(0, peer.received().size()));
}

// A file that shrinks while it is sent cannot deliver the bytes announced for it: the connection
// ends with an error (the peer sees the stream end early) instead of waiting for bytes that will
// never come, and every byte that did arrive is the file's.
TEST_F(TCPConnectionSends, FileShrinkingWhileSentEndsTheConnectionWithAnError)
{
    connect();
    const std::string body = test::patternBytes(6 * 1024 * 1024);
    const std::string path = fileOf(body);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DataFdSource view(UniqueFd(fd), static_cast<std::int64_t>(body.size()));
    client.sendData(view);
    client.sendBytes("AFTER", 5);
    ASSERT_TRUE(peer.receiveAtLeast(loop, 32 * 1024));
    ASSERT_EQ(::truncate(path.c_str(), 1024 * 1024), 0);
    ASSERT_TRUE(peer.waitForEnd(loop)) << "the stream ends";
    EXPECT_FALSE(client.isConnected());
    ASSERT_FALSE(client.record.errors.empty());
    const std::string message = client.record.errors.front().message.text8();
    EXPECT_NE(message.find("the file ended"), std::string::npos) << message;
    EXPECT_LT(peer.received().size(), body.size());
    EXPECT_TRUE(peer.received() == body.substr(0, peer.received().size())) << "no byte of the tail was sent";
}

} // namespace
} // namespace pelrano
