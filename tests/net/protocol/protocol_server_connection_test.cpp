/*
 * Runs a ProtocolServerConnection over a loopback socket, and in the last test without any peer.
 * PongServer builds one PongTalker for each accepted connection and keeps it after the connection
 * is gone, so a test can still ask the talker what became of it. The client end is a bare
 * descriptor that readAll polls between steps of the shared event loop, since the server side
 * advances only while that loop is stepped.
 */
#include "net/protocol/protocol_server_connection.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/protocol/protocol_talker.h"
#include "net/sockets/tcpip_server.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::RecordingLogger;

constexpr ResponseTableEntry kAnyRequest[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};

// The server side of a tiny line protocol: "PING" gets "PONG", "BYE" closes the connection.
class PongTalker : public ProtocolTalker {
public:
    explicit PongTalker(Logger* logger) : ProtocolTalker(logger, nullptr) {}
    const char* protocolName() override { return "PONG"; }
    void handleConnected() override
    {
        ProtocolTalker::handleConnected();
        expectResponse(1, kAnyRequest, nullptr);
    }
    void processResponse(std::int32_t, const UString& status, DataSource&, bool) override
    {
        ++requests;
        if (status.text8() == std::string("BYE")) {
            closeConnection();
            return;
        }
        // Every later request is step 3. The BYE path returns before this, so nothing is armed on
        // a connection that is closing.
        expectResponse(3, kAnyRequest, nullptr);
        sendBytes("PONG\r\n");
        // Sampled while the read handler is still on the stack: true means the reply was queued,
        // not yet written.
        queuedInsideRead = getConnection()->hasPendingWrite();
    }

    int requests = 0;
    bool queuedInsideRead = false;
};

class PongServer : public TCPIPServer {
public:
    PongServer(EventLoop& loop, Logger* logger) : TCPIPServer(loop, logger, 3)
    {
        setListenAddress(INADDR_LOOPBACK);
    }
    std::unique_ptr<TCPConnectionImpl> createConnection() override
    {
        talkers.push_back(std::make_unique<PongTalker>(getLogger()));
        auto connection =
            std::make_unique<ProtocolServerConnection>(loop(), talkers.back().get(), getLogger());
        // The talker is attached without ownership, because the unique_ptr goes back to the
        // server; the last test uses setConnection, which takes the connection over.
        talkers.back()->attachConnection(connection.get());
        return connection;
    }

    std::vector<std::unique_ptr<PongTalker>> talkers;
};

// Ends when the text holds `until` or the peer has closed (recv gives 0); -1 only means another
// loop step. What came in is returned even if the wait failed, so callers compare the text itself.
std::string readAll(int fd, EventLoop& loop, const std::string& until)
{
    std::string got;
    test::stepUntil(loop, [&] {
        char block[256];
        const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
        if (n > 0)
            got.append(block, static_cast<std::size_t>(n));
        return got.find(until) != std::string::npos || n == 0;
    });
    return got;
}

class ProtocolServerConnectionTest : public testing::Test {
protected:
    EventLoop loop;
    RecordingLogger logger;
    // Declared last, hence destroyed first: it refers to both loop and logger.
    PongServer server{loop, &logger};
};

TEST_F(ProtocolServerConnectionTest, RepliesQueuedWhileReadingGoOutOnceTheReadIsDoneWithoutATick)
{
    server.startListening(0);
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 1; }));
    // With the timer stopped, only the write posted after the read can send the replies.
    auto* child = dynamic_cast<ProtocolServerConnection*>(server.connectionAt(0));
    ASSERT_NE(child, nullptr);
    child->stopTimer();
    PongTalker& talker = *server.talkers.at(0);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(::send(client.get(), "PING\r\n", 6, MSG_NOSIGNAL), 6);
        EXPECT_EQ(readAll(client.get(), loop, "PONG\r\n"), "PONG\r\n");
        EXPECT_EQ(talker.requests, round);
        EXPECT_TRUE(talker.queuedInsideRead) << "the reply was not written from inside the read handler";
    }
    EXPECT_FALSE(child->isTimerRunning());
    // The connection began with kInitialTimeout; by now the talker's default has replaced it.
    EXPECT_EQ(talker.getConnection()->getTimeout(), ProtocolTalker::kDefaultTimeout);

    client.reset();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 0; }));
    EXPECT_EQ(talker.getConnection(), nullptr) << "the server deleted the child and the talker forgot it";
}

TEST_F(ProtocolServerConnectionTest, TalkerClosingFromItsProcessingIsSafe)
{
    server.startListening(0);
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 1; }));
    ASSERT_EQ(::send(client.get(), "BYE\r\n", 5, MSG_NOSIGNAL), 5);
    // The peer sends no such word, so this wait can end well only through the close.
    EXPECT_EQ(readAll(client.get(), loop, "never"), "") << "closed without a byte";
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(server.talkers.at(0)->getConnection(), nullptr);
}

TEST_F(ProtocolServerConnectionTest, ErrorOnAConnectionThatNeverConnectedSaysConnecting)
{
    PongTalker talker(&logger);
    auto connection = std::make_unique<ProtocolServerConnection>(loop, &talker, &logger);
    // Read before the move below, which leaves `connection` null.
    EXPECT_EQ(connection->getTimeout(), ProtocolServerConnection::kInitialTimeout);
    talker.setConnection(std::move(connection));
    talker.getConnection()->handleError(AppException(111, UString("timed out"), ""));
    EXPECT_TRUE(logger.hasContaining(AppLanguage::lookup("ERROR_CONNECTING").text8()));
    EXPECT_FALSE(talker.isAborted()) << "a connection error is a status, not an error status";
}

} // namespace
} // namespace pelrano
