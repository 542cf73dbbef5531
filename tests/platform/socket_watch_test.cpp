#include "platform/socket_watch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/endpoint.h"
#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"
#include "support/patience.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// An owned descriptor, closed when the case ends.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

using Event = std::pair<SocketEvent, int>;

// A watched socket's endpoint and the events it received, in order.
struct Recorder {
    explicit Recorder(EventLoop& loop) : endpoint(loop) {}

    SocketEventHandler handler()
    {
        return [this](SocketEvent event, int error) { events.emplace_back(event, error); };
    }
    int count(SocketEvent event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.first == event ? 1 : 0;
        return n;
    }

    Endpoint endpoint;
    std::vector<Event> events;
};

// A listener on 127.0.0.1 port 0 and helpers making connected pairs.
class SocketWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        const sockaddr_in any = loopbackAddress(0);
        listener = Fd(openListeningSocket(reinterpret_cast<const sockaddr*>(&any), sizeof any, 16));
        ASSERT_GE(listener.get(), 0) << errno;
        port = boundPort(listener.get());
        ASSERT_GT(port, 0);
    }

    // A plain blocking client connected to the listener.
    Fd connectClient()
    {
        Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = loopbackAddress(port);
        EXPECT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << errno;
        return client;
    }

    // The server side of a connection just made by connectClient.
    Fd acceptPeer()
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        int fd;
        while ((fd = acceptConnection(listener.get(), nullptr)) < 0 && errno == EAGAIN &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_GE(fd, 0) << errno;
        return Fd(fd);
    }

    EventLoop loop;
    Fd listener;
    int port = 0;
};

TEST_F(SocketWatchTest, AcceptIsReArmedOnlyByAccepting)
{
    Recorder recorder(loop);
    SocketWatch watch(recorder.endpoint, listener.get(), kAllSocketEvents, recorder.handler());
    Fd first = connectClient();
    Fd second = connectClient();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Accept) == 1; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Accept), 1) << "a second peer waits, but nobody accepted yet";

    sockaddr_storage peer{};
    Fd accepted(watch.accept(&peer));
    ASSERT_GE(accepted.get(), 0);
    EXPECT_EQ(peer.ss_family, AF_INET);
    EXPECT_NE(::fcntl(accepted.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(accepted.get(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Accept) == 2; }));
    Fd acceptedSecond(watch.accept());
    EXPECT_GE(acceptedSecond.get(), 0);
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Accept), 2);
    for (const auto& event : recorder.events)
        EXPECT_EQ(event.first, SocketEvent::Accept);
}

TEST_F(SocketWatchTest, ConnectReportsSuccessThenAnnouncesWriteOnce)
{
    Recorder recorder(loop);
    Fd client(openStreamSocket(AF_INET));
    SocketWatch watch(recorder.endpoint, client.get(), kAllSocketEvents, recorder.handler());
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_TRUE(recorder.events.empty()) << "an unconnected socket has nothing to report";

    const sockaddr_in address = loopbackAddress(port);
    ASSERT_EQ(watch.connect(reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.events.size() >= 2; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Connect, 0}, {SocketEvent::Write, 0}}));
    EXPECT_TRUE(watch.isActive());
}

// The program's TCP sockets, made or accepted, send each write at once: a message's last small
// piece does not wait for the peer's delayed acknowledgement of the piece before it.
TEST_F(SocketWatchTest, TcpSocketsSendEachWriteAtOnce)
{
    const auto noDelay = [](int fd) {
        int on = 0;
        socklen_t length = sizeof on;
        EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0) << errno;
        return on != 0;
    };
    Fd made(openStreamSocket(AF_INET));
    EXPECT_TRUE(noDelay(made.get())) << "a socket the program connects";
    Fd made6(openStreamSocket(AF_INET6));
    EXPECT_TRUE(noDelay(made6.get()));
    Fd client = connectClient();
    Fd served = acceptPeer();
    EXPECT_TRUE(noDelay(served.get())) << "a socket the program accepts";
    Fd local(openStreamSocket(AF_UNIX));
    EXPECT_GE(local.get(), 0) << "a local socket is made as before";
}

TEST_F(SocketWatchTest, RefusedConnectReportsItsSocketErrorAndNothingMore)
{
    const int closedPort = port;
    listener.reset(); // nothing listens on the port any more
    Recorder recorder(loop);
    Fd client(openStreamSocket(AF_INET));
    SocketWatch watch(recorder.endpoint, client.get(), kAllSocketEvents, recorder.handler());
    const sockaddr_in address = loopbackAddress(closedPort);
    ASSERT_EQ(watch.connect(reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !recorder.events.empty(); }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Connect, ECONNREFUSED}}));
    EXPECT_FALSE(watch.isActive());
}

// A connected pair: the client end watched, the server end plain.
class ConnectedPairTest : public SocketWatchTest {
protected:
    void SetUp() override
    {
        SocketWatchTest::SetUp();
        client = connectClient();
        server = acceptPeer();
    }

    Fd client;
    Fd server;
};

TEST_F(ConnectedPairTest, WriteIsAnnouncedOnceThenOnlyAfterASendWouldBlock)
{
    Recorder recorder(loop);
    SocketWatch watch(recorder.endpoint, client.get(), kAllSocketEvents, recorder.handler());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Write) == 1; }));
    EXPECT_EQ(watch.send("abc", 3), 3); // a complete send does not re-arm
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Write), 1);

    const std::string chunk(64 * 1024, 'x');
    std::size_t queued = 0;
    ssize_t sent;
    while ((sent = watch.send(chunk.data(), chunk.size())) > 0)
        queued += static_cast<std::size_t>(sent);
    ASSERT_EQ(sent, -1);
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Write), 1) << "the buffer is still full";

    std::vector<char> sink(256 * 1024);
    std::size_t drained = 0;
    while (drained < queued + 3) {
        const ssize_t n = ::recv(server.get(), sink.data(), sink.size(), 0);
        ASSERT_GT(n, 0);
        drained += static_cast<std::size_t>(n);
    }
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Write) == 2; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Write), 2);
    EXPECT_EQ(recorder.count(SocketEvent::Read), 0);
}

TEST_F(ConnectedPairTest, ReadIsReArmedOnlyByReading)
{
    Recorder recorder(loop);
    SocketWatch watch(recorder.endpoint, client.get(), SocketEvent::Read | SocketEvent::Close,
                      recorder.handler());
    ASSERT_EQ(::send(server.get(), "0123456789", 10, 0), 10);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Read) == 1; }));
    ASSERT_EQ(::send(server.get(), "abcdef", 6, 0), 6);
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Read), 1) << "more data came, but nobody read";

    char buffer[64];
    ASSERT_EQ(watch.receive(buffer, 4), 4); // a partial read: data is left, so Read comes again
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Read) == 2; }));
    ASSERT_EQ(watch.receive(buffer, sizeof buffer), 12);
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.count(SocketEvent::Read), 2) << "everything was read";

    ASSERT_EQ(::send(server.get(), "z", 1, 0), 1);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Read) == 3; }));
    EXPECT_EQ(recorder.count(SocketEvent::Close), 0);
    EXPECT_EQ(recorder.count(SocketEvent::Write), 0) << "not selected";
}

// A handler that leaves the bytes unread and runs a nested loop: that loop goes quiet instead of
// being told again and again of a socket whose Read is used up.
TEST_F(ConnectedPairTest, UnreadSocketLetsANestedLoopGoQuiet)
{
    Recorder recorder(loop);
    bool nestedQuiet = false;
    SocketWatch watch(recorder.endpoint, client.get(), SocketEvent::Read | SocketEvent::Close,
                      [&](SocketEvent event, int error) {
                          recorder.events.emplace_back(event, error);
                          if (recorder.events.size() == 1)
                              nestedQuiet = test::stepUntilIdle(loop, 100);
                      });
    ASSERT_EQ(::send(server.get(), "0123456789", 10, 0), 10);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Read) == 1; }));
    EXPECT_TRUE(nestedQuiet);
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Read, 0}}));
}

// The peer's end of stream is one Close, even while the owner has not read what came before
// it; the owner then drains the data by reading.
TEST_F(ConnectedPairTest, EndOfStreamIsOneCloseEvenWithUnreadData)
{
    struct Case {
        const char* name;
        bool closeBeforeFirstStep; // data and end together, or the end while Read waits for a read
    };
    for (const Case& c : {Case{"together", true}, Case{"later", false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        Recorder recorder(loop);
        SocketWatch watch(recorder.endpoint, client.get(), SocketEvent::Read | SocketEvent::Close,
                          recorder.handler());
        ASSERT_EQ(::send(server.get(), "hello", 5, 0), 5);
        if (c.closeBeforeFirstStep) {
            server.reset();
        } else {
            ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Read) == 1; }));
            server.reset();
        }
        ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Close) == 1; }));
        ASSERT_TRUE(test::stepUntilIdle(loop));
        EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Read, 0}, {SocketEvent::Close, 0}}));
        EXPECT_FALSE(watch.isActive());

        char buffer[16];
        EXPECT_EQ(watch.receive(buffer, sizeof buffer), 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");
        EXPECT_EQ(watch.receive(buffer, sizeof buffer), 0);
        ASSERT_TRUE(test::stepUntilIdle(loop));
        EXPECT_EQ(recorder.events.size(), 2u) << "nothing follows the Close";
    }
}

TEST_F(ConnectedPairTest, ResetIsOneCloseWithTheResetError)
{
    Recorder recorder(loop);
    SocketWatch watch(recorder.endpoint, client.get(), SocketEvent::Read | SocketEvent::Close,
                      recorder.handler());
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    server.reset();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !recorder.events.empty(); }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Close, ECONNRESET}}));
}

// A peer may reset the connection between the accept and the watch: the Close still comes.
TEST_F(ConnectedPairTest, ResetBeforeTheWatchStillGivesOneClose)
{
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    client.reset();
    pollfd probe{server.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&probe, 1, 10000), 1); // the reset has arrived

    Recorder recorder(loop);
    SocketWatch watch(recorder.endpoint, server.get(), kAllSocketEvents, recorder.handler());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !recorder.events.empty(); }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Close, ECONNRESET}}));
}

TEST_F(ConnectedPairTest, SendToAClosedPeerFailsWithoutRaisingSigpipe)
{
    Recorder recorder(loop);
    SocketWatch watch(recorder.endpoint, client.get(), kAllSocketEvents, recorder.handler());
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    server.reset();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return recorder.count(SocketEvent::Close) == 1; }));
    ssize_t sent = 0;
    for (int i = 0; i < 3 && sent >= 0; ++i)
        sent = watch.send("x", 1);
    EXPECT_EQ(sent, -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

// A socket number is handed out again as soon as it is closed. The new socket's events go to
// its own watch only; the old watch, never stopped, stays silent.
TEST_F(ConnectedPairTest, ReusedSocketNumberNeverReachesTheOldWatch)
{
    Recorder oldOwner(loop);
    auto oldWatch =
        std::make_unique<SocketWatch>(oldOwner.endpoint, client.get(), kAllSocketEvents, oldOwner.handler());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return oldOwner.count(SocketEvent::Write) == 1; }));
    ASSERT_EQ(::send(server.get(), "old", 3, 0), 3); // leaves the old socket readable
    const int number = client.get();
    client.reset();

    Fd reused = connectClient();
    ASSERT_EQ(reused.get(), number) << "the system did not hand the number out again";
    Fd reusedServer = acceptPeer();
    Recorder newOwner(loop);
    SocketWatch newWatch(newOwner.endpoint, reused.get(), kAllSocketEvents, newOwner.handler());
    ASSERT_EQ(::send(reusedServer.get(), "new", 3, 0), 3);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return newOwner.count(SocketEvent::Read) == 1; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(oldOwner.events, (std::vector<Event>{{SocketEvent::Write, 0}}));
    EXPECT_FALSE(oldWatch->isActive());

    oldWatch.reset(); // the old watch ending must not end the new one's registration
    reusedServer.reset();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return newOwner.count(SocketEvent::Close) == 1; }));
    EXPECT_EQ(oldOwner.events.size(), 1u);
}

// A connection deletes itself, endpoint and watch included, from inside its own Close
// handler; its timer and the task it queued just before go with it (AddressSanitizer reports
// any later use).
TEST_F(ConnectedPairTest, ConnectionDeletesItselfInsideItsCloseEvent)
{
    bool lateTaskRan = false;
    struct Connection {
        Connection(EventLoop& loop, int fd, std::unique_ptr<Connection>& self, bool& lateTaskRan)
            : endpoint(loop),
              watch(endpoint, fd, kAllSocketEvents, [this, &self, &lateTaskRan](SocketEvent event, int) {
                  ++events;
                  if (event == SocketEvent::Close) {
                      endpoint.post([this, &lateTaskRan] {
                          lateTaskRan = true;
                          ++ticks;
                      });
                      self.reset();
                  }
              })
        {
            endpoint.startTimer(1, 5ms, [this] { ++ticks; });
        }
        Endpoint endpoint;
        SocketWatch watch;
        int events = 0;
        int ticks = 0;
    };
    std::unique_ptr<Connection> connection;
    connection = std::make_unique<Connection>(loop, client.get(), connection, lateTaskRan);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return connection->events == 1; })); // the first Write
    server.reset();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return connection == nullptr; }));
    ASSERT_TRUE(test::stepPastTimers(loop, 10ms)); // the 5 ms timer would have ticked by now
    EXPECT_FALSE(lateTaskRan);
}

// Destroying the watch inside its own handler ends the deliveries there and then: the Close
// due in the same pass as the Read never comes.
TEST_F(ConnectedPairTest, WatchStoppedInsideItsHandlerDeliversNothingMore)
{
    Recorder recorder(loop);
    std::unique_ptr<SocketWatch> watch;
    watch =
        std::make_unique<SocketWatch>(recorder.endpoint, client.get(), SocketEvent::Read | SocketEvent::Close,
                                      [&](SocketEvent event, int error) {
                                          recorder.events.emplace_back(event, error);
                                          watch.reset();
                                      });
    ASSERT_EQ(::send(server.get(), "bye", 3, 0), 3);
    server.reset();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return watch == nullptr; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(recorder.events, (std::vector<Event>{{SocketEvent::Read, 0}}));
}

// A handler may run a nested loop (a modal dialog); other sockets' events, and its own once it
// has read, go on being delivered inside it, and nothing is delivered twice afterwards.
TEST_F(SocketWatchTest, EventsKeepComingInsideANestedLoop)
{
    Fd clientA = connectClient();
    Fd serverA = acceptPeer();
    Fd clientB = connectClient();
    Fd serverB = acceptPeer();
    Recorder a(loop);
    Recorder b(loop);
    std::unique_ptr<SocketWatch> watchA;
    bool nestedDone = false;
    watchA = std::make_unique<SocketWatch>(
        a.endpoint, clientA.get(), SocketEvent::Read | SocketEvent::Close, [&](SocketEvent event, int error) {
            a.events.emplace_back(event, error);
            if (a.events.size() != 1)
                return;
            char buffer[8];
            EXPECT_EQ(watchA->receive(buffer, sizeof buffer), 1);
            EXPECT_EQ(::send(serverA.get(), "2", 1, 0), 1);
            EXPECT_EQ(::send(serverB.get(), "b", 1, 0), 1);
            EXPECT_TRUE(test::stepUntil(loop, [&] { return a.events.size() == 2 && b.events.size() == 1; }));
            nestedDone = true;
        });
    SocketWatch watchB(b.endpoint, clientB.get(), SocketEvent::Read | SocketEvent::Close, b.handler());
    ASSERT_EQ(::send(serverA.get(), "1", 1, 0), 1);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return nestedDone; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(a.events, (std::vector<Event>{{SocketEvent::Read, 0}, {SocketEvent::Read, 0}}));
    EXPECT_EQ(b.events, (std::vector<Event>{{SocketEvent::Read, 0}}));
}

} // namespace
} // namespace pelrano
