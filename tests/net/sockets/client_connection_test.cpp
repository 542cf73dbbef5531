/*
 * Runs outgoing TCP connections against real loopback peers: an echo server, a scripted peer whose
 * end the test holds, or a port where nothing listens. Client and server work on one event loop
 * that the test thread steps, so a test starts an action and then steps the loop until a recorded
 * effect appears. What a client was told is gathered in a record, which the assertions compare
 * with what was sent. The cases cover whole transfers and orderly ends, failures and time-outs,
 * sends from odd places, and clients destroyed while a callback or a look-up is under way.
 */
#include "net/sockets/client_connection.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "net/support/net_helpers.h"
#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::RecordingClient;
using test::RecordingLogger;
using test::ScriptedPeer;

// The loop and logger are fixture members, so they outlive the servers and clients declared inside
// a test body, which hold on to them.
class ClientConnectionTest : public testing::Test {
protected:
    // Connects the client to the peer and waits until both ends are up.
    bool connectTo(ScriptedPeer& peer, RecordingClient& client)
    {
        // This only starts the connect. The peer's accept and the client's own notice of the
        // connection are separate events, so both are waited for; a test that acted after the
        // first alone could find the client still opening.
        client.connectToHost("127.0.0.1", static_cast<std::uint16_t>(peer.port()), false);
        return peer.accept(loop) && test::stepUntil(loop, [&] { return client.isConnected(); });
    }

    EventLoop loop;
    RecordingLogger logger;
};

TEST_F(ClientConnectionTest, ExchangesOneMebibyteWithTheServer)
{
    test::EchoServer server(loop, &logger);
    // Port 0 lets the system pick a free port, which is why the real one is read back before
    // connecting.
    server.startListening(0);
    ASSERT_NE(server.listeningPort(), 0);

    RecordingClient client(loop);
    client.connectToHost("127.0.0.1", server.listeningPort(), false);
    const std::string sent = test::patternBytes(1024 * 1024);
    client.sendBytes(sent.data(), static_cast<std::int64_t>(sent.size())); // queued before connected
    // The wait ends at "at least" the size, so surplus bytes do not hang it; the exact comparison
    // that follows catches them.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.received.size() >= sent.size(); }));
    EXPECT_TRUE(client.record.received == sent);
    EXPECT_TRUE(client.record.errors.empty());
    EXPECT_EQ(client.bytesWritten(), static_cast<std::int64_t>(sent.size()));
    EXPECT_EQ(server.connectionCount(), 1);

    client.close();
    EXPECT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 0; }))
        << "the child leaves the list when the peer ends";
}

TEST_F(ClientConnectionTest, EndOfStreamHandsOverUnreadDataBeforeCompletion)
{
    ScriptedPeer peer;
    RecordingClient client(loop);
    ASSERT_TRUE(connectTo(peer, client));

    const std::string reply = test::patternBytes(300000);
    std::size_t sent = 0;
    // The client reads on this same thread. Once the socket takes no more of the 300000 bytes, the
    // loop has to step so that the client drains it, or the sender would wait for room that never
    // comes.
    while (sent < reply.size()) {
        const ssize_t n = sendWithoutSignal(peer.peer(), reply.data() + sent, reply.size() - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else
            loop.processStep(std::chrono::milliseconds(5));
    }
    peer.closePeer();
    // Waiting for the completion rather than for the byte count is what tests the order: a
    // completion that overtook unread data would leave the received text short here.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.completions > 0; }));
    EXPECT_TRUE(client.record.received == reply);
    EXPECT_EQ(client.record.completions, 1);
    EXPECT_TRUE(client.record.errors.empty());
    EXPECT_FALSE(client.isConnected());
}

TEST_F(ClientConnectionTest, OneReadPassHandsOnAtMostItsCap)
{
    ScriptedPeer peer;
    RecordingClient client(loop);
    ASSERT_TRUE(connectTo(peer, client));
    // Sent from a thread while the loop is busy elsewhere, so much is waiting at each read.
    const std::string flood = test::patternBytes(static_cast<std::size_t>(3 * TCPConnection::kReadPassLimit));
    // The thread uses the peer and the flood by reference, so it must be joined before either goes
    // out of scope.
    std::thread sender([&] {
        std::size_t sent = 0;
        while (sent < flood.size()) {
            // MSG_NOSIGNAL turns a write to a broken connection into an error return; a SIGPIPE
            // would end the whole test process.
            const ssize_t n = ::send(peer.peer(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            pollfd writable{peer.peer(), POLLOUT, 0}; // the accepted socket does not block
            // errno means something only after a negative result. A full socket buffer (EAGAIN)
            // leads to a wait of up to ten seconds for room; another error, or no room in that
            // time, ends the sender.
            if ((n < 0 && errno != EAGAIN) || ::poll(&writable, 1, 10000) != 1)
                break;
        }
    });
    const bool all = test::stepUntil(loop, [&] { return client.record.received.size() >= flood.size(); });
    // If the client stalled, the sender may be waiting for room. Shutting the socket down wakes it
    // and makes its next send fail, so the join below returns soon.
    if (!all)
        ::shutdown(peer.peer(), SHUT_RDWR);
    // The join precedes the fatal assertion, because that one returns from the test and destroying
    // a thread still joinable terminates the process.
    sender.join();
    ASSERT_TRUE(all) << client.record.received.size() << " of " << flood.size() << ", errors "
                     << client.record.errors.size() << ", completions " << client.record.completions;
    EXPECT_TRUE(client.record.received == flood);
    EXPECT_LE(client.record.largestPiece, static_cast<std::size_t>(TCPConnection::kReadPassLimit));
}

TEST_F(ClientConnectionTest, ResetPeerIsReportedAsTheReadErrorOfAReset)
{
    ScriptedPeer peer;
    RecordingClient client(loop);
    client.setLogger(&logger);
    ASSERT_TRUE(connectTo(peer, client));
    peer.resetPeer();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !client.record.errors.empty(); }));
    const AppException& error = client.record.errors[0];
    EXPECT_EQ(error.codeText, "-1");
    const std::string message = error.message.text8();
    // The text carries 10054, the Winsock number for a reset connection, although the sockets here
    // are POSIX ones, whose errno for it differs.
    EXPECT_NE(message.find("readBytes() error=10054"), std::string::npos) << message;
    EXPECT_NE(message.find("\nerror=-1"), std::string::npos) << message;
    EXPECT_TRUE(logger.has("Connection closed"));
    EXPECT_FALSE(client.isConnected());
}

TEST_F(ClientConnectionTest, RefusedConnectEndsAtOnceWithTheRefusal)
{
    RecordingClient client(loop);
    client.connectToHost("127.0.0.1", static_cast<std::uint16_t>(test::closedLoopbackPort()), false);
    // Far less than the 60-second time-out: the refusal itself ends the connect.
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return !client.record.errors.empty(); }, std::chrono::seconds(5)));
    const AppException& error = client.record.errors[0];
    EXPECT_EQ(error.codeText, "128");
    const std::string message = error.message.text8();
    // The last six characters are a space and five digits, so this checks that the message ends
    // with the Winsock number for a refused connection.
    EXPECT_EQ(message.substr(message.size() - 6), " 10061") << message;
    EXPECT_FALSE(client.isOpening());
    EXPECT_EQ(client.record.connects, 0);
}

TEST_F(ClientConnectionTest, SilentServerMeetsTheInactivityTimeOut)
{
    ScriptedPeer peer;
    // Declared before the client, the clock is destroyed after it and stays valid for as long as
    // the client may ask it.
    test::FakeClock clock;
    RecordingClient client(loop);
    client.setClock(clock);
    client.setTimeout(1);
    ASSERT_TRUE(connectTo(peer, client));
    // The time-out of 1 is one second. At exactly 1000 ms it has not passed yet; the extra
    // millisecond further down, 1001 in total, is what makes the next tick report it.
    clock.advance(1000);
    // The next tick comes within a period; it finds the time-out not passed.
    ASSERT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(2 * TCPConnectionImpl::kTimerPeriodMillis)));
    EXPECT_TRUE(client.record.errors.empty());
    clock.advance(1);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !client.record.errors.empty(); }));
    EXPECT_EQ(client.record.errors[0].codeText, "111");
    EXPECT_FALSE(client.isConnected());
}

TEST_F(ClientConnectionTest, ConnectionDestroyedInsideItsOwnCallbackIsNotTouchedAgain)
{
    test::EchoServer server(loop, &logger);
    server.startListening(0);
    auto client = std::make_unique<RecordingClient>(loop);
    RecordingClient* raw = client.get();
    int calls = 0;
    raw->onData = [&](RecordingClient&) {
        // The count comes first because destroying the client also destroys the function object
        // that holds this lambda; after the reset its captures may not be read.
        ++calls;
        client.reset();
    };
    raw->connectToHost("127.0.0.1", server.listeningPort(), false);
    const std::string sent = test::patternBytes(200000);
    raw->sendBytes(sent.data(), static_cast<std::int64_t>(sent.size()));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client == nullptr; }));
    // With 200000 bytes echoed, more data can follow the first piece; a count of one shows that
    // none was handed to the destroyed client.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 0; }));
}

// A write progress report may destroy the connection too: before the first chunk (the report
// of nothing written yet) and after one.
TEST_F(ClientConnectionTest, ConnectionDestroyedByItsWriteProgressIsNotTouchedAgain)
{
    struct ReportingClient : RecordingClient {
        using RecordingClient::RecordingClient;
        void handleWriteProgress(std::int64_t written, std::int64_t total) override
        {
            // Reports can arrive before a test has set the function, and calling an empty
            // std::function throws.
            if (onProgress)
                onProgress(written, total);
        }
        std::function<void(std::int64_t, std::int64_t)> onProgress;
    };
    test::EchoServer server(loop, &logger);
    server.startListening(0);
    for (const int destroyAt : {1, 2}) {
        SCOPED_TRACE(destroyAt);
        auto client = std::make_unique<ReportingClient>(loop);
        client->connectToHost("127.0.0.1", server.listeningPort(), false);
        ASSERT_TRUE(test::stepUntil(loop, [&] { return client->isConnected(); }));
        int reports = 0;
        client->onProgress = [&](std::int64_t, std::int64_t) {
            // With 2, the first report returns normally and the second destroys the client; with
            // 1, the first already does.
            if (++reports == destroyAt)
                client.reset();
        };
        const std::string sent = test::patternBytes(200000);
        // The report may come inside this call, so the client may be gone when it returns; the
        // bytes belong to the test and outlive it.
        client->sendBytes(sent.data(), static_cast<std::int64_t>(sent.size()));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return client == nullptr; }));
        EXPECT_EQ(reports, destroyAt);
    }
    EXPECT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 0; }));
}

TEST_F(ClientConnectionTest, BytesQueuedFromAnotherThreadAreWrittenByTheOwnersLoop)
{
    test::EchoServer server(loop, &logger);
    server.startListening(0);
    RecordingClient client(loop);
    client.connectToHost("127.0.0.1", server.listeningPort(), false);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.isConnected(); }));
    std::thread other([&] { client.sendText("from another thread"); });
    // The loop is not stepped until the other thread has ended, so the text has to wait in the
    // client's queue for the owner's next steps.
    other.join();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.received == "from another thread"; }));
}

TEST_F(ClientConnectionTest, BytesQueuedInsideTheWriteLoopAreNotLeftBehind)
{
    // A protocol that sends its next request when the last one is written queues it while the
    // write loop still runs; those bytes must still go out.
    struct FollowUpClient : RecordingClient {
        using RecordingClient::RecordingClient;
        void handleWriteComplete() override
        {
            RecordingClient::handleWriteComplete();
            if (!followed) {
                // Set before sending, since writing "second" completes a write too and would
                // otherwise queue the text again without end.
                followed = true;
                sendText("second");
            }
        }
        bool followed = false;
    };
    test::EchoServer server(loop, &logger);
    server.startListening(0);
    FollowUpClient client(loop);
    client.connectToHost("127.0.0.1", server.listeningPort(), false);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.isConnected(); }));
    client.sendText("first,");
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.received == "first,second"; }))
        << client.record.received;
}

TEST_F(ClientConnectionTest, HostWithoutAnIPv4AddressFails)
{
    RecordingClient client(loop);
    // An IPv6 literal has no IPv4 form. The exact error code is left open; the test asks for a
    // failure other than "0" and no connected event.
    client.connectToHost("::1", 9, false);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !client.record.errors.empty(); }));
    EXPECT_NE(client.record.errors[0].codeText, "0");
    EXPECT_EQ(client.record.connects, 0);
}

// Tells a record that outlives the client what the client was told.
class OutlivedClient : public ClientConnection {
public:
    // The record is held by reference, so it must be declared before the client and outlive it.
    OutlivedClient(EventLoop& loop, test::ConnectionRecord& record) : ClientConnection(loop), m_record(record)
    {
    }
    void handleBytesRead(const char* data, std::int32_t length) override
    {
        m_record.received.append(data, length);
    }
    void handleError(const AppException& error) override
    {
        m_record.errors.push_back(error);
        ClientConnection::handleError(error);
    }
    void handleCompletion() override { ++m_record.completions; }
    void handleConnected() override { ++m_record.connects; }

private:
    test::ConnectionRecord& m_record;
};

TEST_F(ClientConnectionTest, DestroyingDuringTheLookUpDeliversNothing)
{
    const auto port = static_cast<std::uint16_t>(test::closedLoopbackPort());
    // Kept, a client is told how its connect to a closed port ended.
    test::ConnectionRecord keptRecord;
    // This control case shows that an undisturbed client does hear of the failure, so the silence
    // of the destroyed one below means something.
    OutlivedClient kept(loop, keptRecord);
    kept.connectToHost("localhost", port, false);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !keptRecord.errors.empty(); }));

    // Destroyed while its look-up runs, it is told nothing, also once the look-up's result came.
    test::ConnectionRecord told;
    auto client = std::make_unique<OutlivedClient>(loop, told);
    // A host name instead of a numeric address makes a look-up necessary, and that is the window
    // in which the client is destroyed.
    client->connectToHost("localhost", port, false);
    ASSERT_TRUE(client->isOpening());
    client.reset();
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return loop.lookupsRunning() == 0; }, test::kPatience, std::chrono::milliseconds(1)));
    bool after = false;
    loop.post([&] { after = true; }); // runs after the result the look-up posted
    ASSERT_TRUE(test::stepUntil(loop, [&] { return after; }));
    EXPECT_EQ(told.connects, 0);
    EXPECT_TRUE(told.errors.empty());
    EXPECT_EQ(told.completions, 0);
    EXPECT_TRUE(told.received.empty());
}

} // namespace
} // namespace pelrano
