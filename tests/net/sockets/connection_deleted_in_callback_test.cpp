// A connection deleted by whatever it calls out to: every handler of the TCP, HTTP and protocol
// connections may delete it, and the code that called the handler must touch nothing of it
// afterwards. Each case deletes the connection inside one handler, driven there by a real peer on
// loopback; under AddressSanitizer a touch of the freed connection fails the case.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/bytes/data_source.h"
#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"
#include "core/threads/life_token.h"
#include "net/http/http_connection.h"
#include "net/protocol/protocol_connection.h"
#include "net/protocol/protocol_server_connection.h"
#include "net/sockets/client_connection.h"
#include "net/sockets/tcpip_server.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

// The handler inside which the connection is deleted.
enum class Hook {
    Connected,
    Data,
    ReadCallback,
    WriteProgress,
    WriteComplete,
    Error,
    Completion,
    Close,
    Response,
    TalkerConnected,
    TalkerData,
    TalkerWriteProgress,
    TalkerWriteComplete,
    TalkerClosed,
    TalkerError,
    TalkerTick,
};

// What the peer (or the clock) does once the connection is up.
enum class Drive {
    Nothing,
    PeerSends,
    ClientSends,
    PeerResets,
    PeerCloses,
    Refused,
    TimesOut,
    Reply200,
    Reply302,
    // The peer resets, and the client sends before it has seen that: the send's own write fails
    // with ECONNRESET, or (the reset already taken off the socket) with EPIPE.
    SendAfterReset,
    SendAfterResetSeen,
};

// The test's side of a doomed connection: which handler deletes it and how. It lives in the test,
// so a connection that is gone is never asked about itself.
struct Fate {
    Hook hook;
    std::function<void()> kill;
    bool done = false;

    void at(Hook reached)
    {
        if (done || reached != hook)
            return;
        done = true;
        kill();
    }
};

// The connection class Base whose handlers each end with the fate's turn, once the base's own
// handling is through (and only when the connection is still there).
template <class Base> class Doomed : public Base {
public:
    template <class... Args>
    explicit Doomed(Fate& fate, Args&&... args) : Base(std::forward<Args>(args)...), m_fate(&fate)
    {
    }

    void handleConnected() override
    {
        after([&] { Base::handleConnected(); }, Hook::Connected);
    }
    void handleBytesRead(const char* data, std::int32_t length) override
    {
        after([&] { Base::handleBytesRead(data, length); }, Hook::Data);
    }
    void handleWriteProgress(std::int64_t written, std::int64_t total) override
    {
        after([&] { Base::handleWriteProgress(written, total); }, Hook::WriteProgress);
    }
    void handleWriteComplete() override
    {
        after([&] { Base::handleWriteComplete(); }, Hook::WriteComplete);
    }
    void handleError(const AppException& error) override
    {
        after([&] { Base::handleError(error); }, Hook::Error);
    }
    void handleCompletion() override
    {
        after([&] { Base::handleCompletion(); }, Hook::Completion);
    }
    void close() override
    {
        after([&] { Base::close(); }, Hook::Close);
    }

protected:
    template <class Work> void after(Work work, Hook hook)
    {
        const LifeWatch life = this->lifeWatch();
        Fate* fate = m_fate;
        work();
        if (life.alive())
            fate->at(hook);
    }

private:
    Fate* m_fate;
};

class DoomedHTTP : public Doomed<HTTPConnection> {
public:
    DoomedHTTP(Fate& fate, EventLoop& loop) : Doomed<HTTPConnection>(fate, loop), m_fate(&fate) {}
    void handleResponse(const UString&, const UString&, CMIMEHeader&, DataSource&) override
    {
        m_fate->at(Hook::Response);
    }

private:
    Fate* m_fate;
};

// A talker whose connection events end with the fate's turn (the talker itself stays).
class DoomingTalker : public test::TestTalker {
public:
    DoomingTalker(EventLoop& loop, Fate& fate) : TestTalker(loop, nullptr), m_fate(fate) {}
    void handleConnected() override
    {
        TestTalker::handleConnected();
        m_fate.at(Hook::TalkerConnected);
    }
    void handleData(const char* bytes, std::int32_t count) override
    {
        TestTalker::handleData(bytes, count);
        if (answers)
            sendBytes("ok\r\n");
        m_fate.at(Hook::TalkerData);
    }
    void handleWriteProgress(std::int64_t written, std::int64_t total) override
    {
        TestTalker::handleWriteProgress(written, total);
        m_fate.at(Hook::TalkerWriteProgress);
    }
    void handleWriteComplete() override
    {
        TestTalker::handleWriteComplete();
        m_fate.at(Hook::TalkerWriteComplete);
    }
    void handleConnectionClosed() override
    {
        TestTalker::handleConnectionClosed();
        m_fate.at(Hook::TalkerClosed);
    }
    void handleError(const AppException& error) override
    {
        TestTalker::handleError(error);
        m_fate.at(Hook::TalkerError);
    }
    void handleTimerTick() override
    {
        TestTalker::handleTimerTick();
        m_fate.at(Hook::TalkerTick);
    }

    // Answers every piece of data with a line (a server talker's reply).
    bool answers = false;

private:
    Fate& m_fate;
};

// The connection's kind: outgoing TCP, HTTP or protocol connection, or a server's child.
enum class Level { TCP, HTTP, Protocol, Server };

struct Case {
    const char* name;
    Level level;
    Hook hook;
    Drive drive;
    // A server's talker answers every piece of data (there is a write to report on).
    bool answers = false;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

const Case kCases[] = {
    {"TcpConnected", Level::TCP, Hook::Connected, Drive::Nothing},
    {"TcpData", Level::TCP, Hook::Data, Drive::PeerSends},
    {"TcpReadCallback", Level::TCP, Hook::ReadCallback, Drive::PeerSends},
    {"TcpWriteProgress", Level::TCP, Hook::WriteProgress, Drive::ClientSends},
    {"TcpWriteComplete", Level::TCP, Hook::WriteComplete, Drive::ClientSends},
    {"TcpErrorOnReset", Level::TCP, Hook::Error, Drive::PeerResets},
    {"TcpErrorOnRefusal", Level::TCP, Hook::Error, Drive::Refused},
    {"TcpErrorOnTimeOut", Level::TCP, Hook::Error, Drive::TimesOut},
    {"TcpErrorOnResetSend", Level::TCP, Hook::Error, Drive::SendAfterReset},
    {"TcpErrorOnBrokenPipeSend", Level::TCP, Hook::Error, Drive::SendAfterResetSeen},
    {"TcpCloseOnResetSend", Level::TCP, Hook::Close, Drive::SendAfterReset},
    {"TcpCompletion", Level::TCP, Hook::Completion, Drive::PeerCloses},
    {"TcpClose", Level::TCP, Hook::Close, Drive::PeerCloses},
    {"HttpConnected", Level::HTTP, Hook::Connected, Drive::Nothing},
    {"HttpWriteProgress", Level::HTTP, Hook::WriteProgress, Drive::Nothing},
    {"HttpWriteComplete", Level::HTTP, Hook::WriteComplete, Drive::Nothing},
    {"HttpData", Level::HTTP, Hook::Data, Drive::Reply200},
    {"HttpResponse", Level::HTTP, Hook::Response, Drive::Reply200},
    {"HttpCloseAfterResponse", Level::HTTP, Hook::Close, Drive::Reply200},
    {"HttpCloseStartingRedirect", Level::HTTP, Hook::Close, Drive::Reply302},
    {"HttpCompletionOnPeerEnd", Level::HTTP, Hook::Completion, Drive::PeerCloses},
    {"HttpErrorOnReset", Level::HTTP, Hook::Error, Drive::PeerResets},
    {"HttpErrorOnRefusal", Level::HTTP, Hook::Error, Drive::Refused},
    {"ProtocolConnected", Level::Protocol, Hook::TalkerConnected, Drive::Nothing},
    {"ProtocolData", Level::Protocol, Hook::TalkerData, Drive::PeerSends},
    {"ProtocolWriteProgress", Level::Protocol, Hook::TalkerWriteProgress, Drive::ClientSends},
    {"ProtocolWriteComplete", Level::Protocol, Hook::TalkerWriteComplete, Drive::ClientSends},
    {"ProtocolClosed", Level::Protocol, Hook::TalkerClosed, Drive::PeerCloses},
    {"ProtocolErrorOnReset", Level::Protocol, Hook::TalkerError, Drive::PeerResets},
    {"ProtocolErrorOnRefusal", Level::Protocol, Hook::TalkerError, Drive::Refused},
    {"ProtocolConnectionErrorOnReset", Level::Protocol, Hook::Error, Drive::PeerResets},
    {"ProtocolConnectionClose", Level::Protocol, Hook::Close, Drive::PeerCloses},
    {"ProtocolErrorOnResetSend", Level::Protocol, Hook::TalkerError, Drive::SendAfterReset},
    {"ProtocolErrorOnBrokenPipeSend", Level::Protocol, Hook::TalkerError, Drive::SendAfterResetSeen},
    {"ProtocolConnectionErrorOnResetSend", Level::Protocol, Hook::Error, Drive::SendAfterReset},
    {"ProtocolConnectionCloseOnBrokenPipeSend", Level::Protocol, Hook::Close, Drive::SendAfterResetSeen},
};

class ConnectionDeletedInCallback : public testing::TestWithParam<Case> {
protected:
    EventLoop loop;
};

TEST_P(ConnectionDeletedInCallback, IsNotTouchedAfterwards)
{
    const Case& c = GetParam();
    test::ScriptedPeer peer;
    test::FakeClock clock;
    Fate fate{c.hook, {}};
    DoomingTalker talker(loop, fate); // outlives the connection, which tells it when it goes
    std::unique_ptr<TCPConnection> owner;
    fate.kill = [&] { owner.reset(); };
    const int port = c.drive == Drive::Refused ? test::closedLoopbackPort() : peer.port();
    const std::string host = "127.0.0.1";

    switch (c.level) {
    case Level::TCP: {
        auto connection = std::make_unique<Doomed<ClientConnection>>(fate, loop);
        connection->setReadCallback(
            [](TCPConnection*, const char*, std::int32_t, void* context) {
                static_cast<Fate*>(context)->at(Hook::ReadCallback);
            },
            &fate);
        connection->setClock(clock);
        connection->setTimeout(1);
        connection->connectToHost(host.c_str(), static_cast<std::uint16_t>(port), false);
        owner = std::move(connection);
        break;
    }
    case Level::HTTP: {
        auto connection = std::make_unique<DoomedHTTP>(fate, loop);
        auto* raw = connection.get();
        owner = std::move(connection);
        raw->sendRequest(UString(("http://127.0.0.1:" + std::to_string(port) + "/page").c_str()), nullptr,
                         nullptr);
        break;
    }
    case Level::Protocol: {
        auto connection = std::make_unique<Doomed<ProtocolConnection>>(fate, loop, &talker, nullptr);
        connection->connectToHost(host.c_str(), static_cast<std::uint16_t>(port), false);
        owner = std::move(connection);
        break;
    }
    case Level::Server:
        FAIL() << "a server's child connection is made by its server";
    }

    if (c.drive != Drive::Refused) {
        ASSERT_TRUE(peer.accept(loop));
        if (c.level != Level::HTTP) {
            ASSERT_TRUE(test::stepUntil(loop, [&] { return fate.done || owner->isConnected(); }));
        } else if (c.drive != Drive::Nothing) {
            ASSERT_TRUE(peer.receiveUntil(loop, "\r\n\r\n")); // the request, whole
        }
    }
    if (!fate.done) {
        switch (c.drive) {
        case Drive::PeerSends:
            peer.send(loop, "hello");
            break;
        case Drive::ClientSends:
            owner->sendText("ping");
            break;
        case Drive::PeerResets:
            peer.resetPeer();
            break;
        case Drive::PeerCloses:
            peer.closePeer();
            break;
        case Drive::TimesOut:
            clock.advance(2000);
            break;
        case Drive::Reply200:
            peer.send(loop, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
            break;
        case Drive::Reply302:
            peer.send(loop, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
            break;
        case Drive::SendAfterReset:
        case Drive::SendAfterResetSeen: {
            peer.resetPeer();
            if (c.drive == Drive::SendAfterResetSeen) {
                int pending = 0;
                socklen_t size = sizeof pending;
                ::getsockopt(dynamic_cast<TCPConnectionImpl&>(*owner).socket(), SOL_SOCKET, SO_ERROR,
                             &pending, &size);
            }
            // Nothing queued and no write under way: the text goes straight to the socket, whose
            // failure ends (deletes) the connection inside the send.
            owner->sendText("ping");
            EXPECT_TRUE(fate.done) << "the send's own write did not fail";
            break;
        }
        case Drive::Nothing:
        case Drive::Refused:
            break;
        }
    }
    ASSERT_TRUE(test::stepUntil(loop, [&] { return fate.done; }));
    EXPECT_EQ(owner, nullptr);
    // Whatever the connection left posted or timed runs now, and must not reach it either.
    EXPECT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
}

INSTANTIATE_TEST_SUITE_P(EachHandler, ConnectionDeletedInCallback, testing::ValuesIn(kCases), caseName);

// The per-peer connection of a server, made for the one talker of the case; the talker outlives it.
class DoomedServer : public TCPIPServer {
public:
    DoomedServer(EventLoop& loop, DoomingTalker& talker) : TCPIPServer(loop, nullptr), m_talker(talker)
    {
        setListenAddress(INADDR_LOOPBACK);
    }
    std::unique_ptr<TCPConnectionImpl> createConnection() override
    {
        auto connection = std::make_unique<ProtocolServerConnection>(loop(), &m_talker, nullptr);
        m_talker.attachConnection(connection.get());
        return connection;
    }

private:
    DoomingTalker& m_talker;
};

const Case kServerCases[] = {
    {"Connected", Level::Server, Hook::TalkerConnected, Drive::Nothing},
    {"TimerTick", Level::Server, Hook::TalkerTick, Drive::Nothing},
    {"Data", Level::Server, Hook::TalkerData, Drive::PeerSends},
    {"DataAnswered", Level::Server, Hook::TalkerData, Drive::PeerSends, true},
    {"WriteProgress", Level::Server, Hook::TalkerWriteProgress, Drive::PeerSends, true},
    {"ErrorOnReset", Level::Server, Hook::TalkerError, Drive::PeerResets},
};

class ServerConnectionDeletedInCallback : public testing::TestWithParam<Case> {
protected:
    EventLoop loop;
};

// The server side: the talker's handler deletes the server's child connection (which only
// unlists it), and neither the connection nor the server touches it afterwards. (A child that
// closes is deleted by its server inside the close: every server case covers that.)
TEST_P(ServerConnectionDeletedInCallback, IsNotTouchedAfterwards)
{
    const Case& c = GetParam();
    Fate fate{c.hook, {}};
    DoomingTalker talker(loop, fate);
    talker.answers = c.answers;
    DoomedServer server(loop, talker);
    fate.kill = [&] { delete server.connectionAt(0); };
    server.startListening(0);
    ASSERT_NE(server.listeningPort(), 0);
    UniqueFd peer(test::connectLoopback(server.listeningPort()));
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return fate.done || server.connectionCount() == 1; }));
    switch (c.drive) {
    case Drive::PeerSends:
        ASSERT_EQ(::send(peer.get(), "hello\r\n", 7, MSG_NOSIGNAL), 7);
        break;
    case Drive::PeerResets: {
        linger hard{1, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        peer.reset();
        break;
    }
    default:
        break;
    }
    ASSERT_TRUE(test::stepUntil(loop, [&] { return fate.done; }));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
}

INSTANTIATE_TEST_SUITE_P(EachHandler, ServerConnectionDeletedInCallback, testing::ValuesIn(kServerCases),
                         caseName);

class DeletedConnection : public testing::Test {
protected:
    // Connects the connection to the peer and waits until both ends are up.
    bool connect(TCPConnection& connection, ClientConnection& client)
    {
        client.connectToHost("127.0.0.1", static_cast<std::uint16_t>(peer.port()), false);
        return peer.accept(loop) && test::stepUntil(loop, [&] { return connection.isConnected(); });
    }

    EventLoop loop;
    test::ScriptedPeer peer;
};

// The talker's error handling deletes the connection and builds another at the same address (the
// allocator hands freed memory out again): the connection that called the talker must not take
// the new one for itself and close it.
TEST_F(DeletedConnection, ANewConnectionAtItsAddressIsNotTakenForIt)
{
    using Connection = Doomed<ProtocolConnection>;
    alignas(Connection) unsigned char storage[sizeof(Connection)];
    Fate first{Hook::TalkerError, {}};
    Fate second{Hook::Close, [] {}};
    DoomingTalker talker(loop, first);
    auto* connection = new (storage) Connection(first, loop, &talker, nullptr);
    Connection* successor = nullptr;
    first.kill = [&] {
        connection->~Connection();
        successor = new (storage) Connection(second, loop, &talker, nullptr);
    };
    ASSERT_TRUE(this->connect(*connection, *connection));
    peer.resetPeer();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return first.done; }));
    EXPECT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
    EXPECT_FALSE(second.done) << "the new connection was closed by the old one's error handling";
    successor->~Connection();
}

// Between the deletion and the return of the handler, any number of other connections may come
// and go: the deleted one stays deleted for its caller.
TEST_F(DeletedConnection, StaysDeletedHoweverManyOthersGoMeanwhile)
{
    std::unique_ptr<TCPConnection> owner;
    Fate fate{Hook::Data, [&] {
                  owner.reset();
                  for (int i = 0; i < 150; ++i)
                      TCPConnection passing;
              }};
    auto connection = std::make_unique<Doomed<ClientConnection>>(fate, loop);
    auto* client = connection.get();
    owner = std::move(connection);
    ASSERT_TRUE(this->connect(*client, *client));
    peer.send(loop, "hello");
    ASSERT_TRUE(test::stepUntil(loop, [&] { return fate.done; }));
    EXPECT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
}

TEST(LifeToken, WatchEndsWithTheConnectionAndNeverMatchesANewOneAtTheSameAddress)
{
    alignas(TCPConnection) unsigned char storage[sizeof(TCPConnection)];
    auto* old = new (storage) TCPConnection();
    const LifeWatch oldLife = old->lifeWatch();
    EXPECT_TRUE(oldLife.alive());
    old->~TCPConnection();
    EXPECT_TRUE(oldLife.ended());

    auto* reused = new (storage) TCPConnection();
    EXPECT_TRUE(oldLife.ended()) << "a new connection at the freed address is another life";
    EXPECT_TRUE(reused->lifeWatch().alive());
    reused->~TCPConnection();
    EXPECT_TRUE(LifeWatch().ended()) << "a watch of nothing";
}

} // namespace
} // namespace pelrano
