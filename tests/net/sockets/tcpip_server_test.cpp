/*
 * Connects loopback clients to echo servers in the same process and judges a server by whether a
 * byte comes back, by its list of children and by its log. Client and server share one thread in
 * each test, so the clients read without blocking and step the event loop between tries; a
 * blocking read would stop the very server it waits for. Accepting a peer, echoing and noticing a
 * close need such steps, so the tests exchange a byte before they look at a child.
 */
#include "net/sockets/tcpip_server.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>

#include <cstring>
#include <memory>

#include "core/bytes/unique_fd.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "support/private_network.h"

namespace pelrano {
namespace {

using test::EchoServer;
using test::RecordingLogger;

class TCPIPServerTest : public testing::Test {
protected:
    // Sends a byte from a plain client and says whether it came back (false: closed unserved).
    bool served(UniqueFd& client)
    {
        const char byte = 'x';
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end
        // the whole test program.
        if (::send(client.get(), &byte, 1, MSG_NOSIGNAL) != 1)
            return false;
        char answer = 0;
        ssize_t n = -1;
        // A return of 1 is the echo, 0 is an orderly close, and -1 ends the wait only for a real
        // error such as a reset; EAGAIN means that nothing has come yet.
        test::stepUntil(loop, [&] {
            n = ::recv(client.get(), &answer, 1, MSG_DONTWAIT);
            return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        });
        // If the steps run out, n is still -1, so a server that stays silent counts as not serving
        // too.
        return n == 1 && answer == 'x';
    }

    EventLoop loop;
    RecordingLogger logger;
};

TEST_F(TCPIPServerTest, BusyPortGivesTheBindingError)
{
    EchoServer first(loop, &logger);
    // Port 0 lets the system choose a free port, which listeningPort() then tells.
    first.startListening(0);
    EchoServer second(loop, &logger);
    try {
        second.startListening(first.listeningPort());
        FAIL() << "a second listener on a busy port";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, "103");
    }
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(first.isListening()) << "the first stays healthy";
}

// A server on every address serves IPv4 and IPv6 peers on one port, each named by its own
// address (an IPv4 peer not in its mapped IPv6 form). Where the system has no IPv6 it listens on
// IPv4 alone and says so; a port that another program holds is refused either way, so the
// caller may try the next one.
TEST(TCPIPServerFamilies, EveryAddressServesBothFamiliesOrIPv4AloneWithoutIPv6)
{
    for (const bool withoutIPv6 : {false, true}) {
        SCOPED_TRACE(withoutIPv6 ? "without IPv6" : "with IPv6");
        bool ran = false;
        int error = 0;
        // A thread of Qt's own, which has the event dispatcher a loop needs.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            ran = test::enterPrivateNetwork(withoutIPv6);
            // errno belongs to the thread, so it is copied at once for the message that the test's
            // own thread prints.
            error = errno;
            if (!ran)
                return;
            EventLoop loop;
            RecordingLogger logger;
            EchoServer server(loop, &logger);
            server.setListenAddress(INADDR_ANY);
            server.startListening(0);
            ASSERT_TRUE(server.isListening());
            EXPECT_EQ(logger.hasContaining("IPv6 is not available"), withoutIPv6);
            // The name the server gives a peer that it echoed to; empty when it did not echo.
            const auto echoedName = [&](int fd) {
                UniqueFd client(fd);
                const char byte = 'x';
                if (!client.valid() || ::send(client.get(), &byte, 1, MSG_NOSIGNAL) != 1)
                    return std::string();
                char answer = 0;
                ssize_t n = -1;
                test::stepUntil(loop, [&] {
                    n = ::recv(client.get(), &answer, 1, MSG_DONTWAIT);
                    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                });
                if (n != 1 || server.connectionCount() == 0)
                    return std::string();
                // Takes the last child in the list, since an earlier client's child may still be
                // there until the loop has handled its close.
                return std::string(server.connectionAt(server.connectionCount() - 1)->getHostName().text8());
            };
            EXPECT_EQ(echoedName(test::connectLoopback(server.listeningPort())), "127.0.0.1");
            if (!withoutIPv6) {
                EXPECT_EQ(echoedName(test::connectLoopbackFrom(server.listeningPort(), "::1")), "::1");
            }
            EchoServer second(loop, &logger);
            second.setListenAddress(INADDR_ANY);
            try {
                second.startListening(server.listeningPort());
                ADD_FAILURE() << "a second server on a held port";
            } catch (const AppException& e) {
                EXPECT_EQ(e.codeText, "103");
            }
        }));
        thread->start();
        // The lambda writes ran and error by reference, so they are read only after the thread has
        // ended.
        thread->wait();
        EXPECT_TRUE(ran) << "no private network or filter: " << std::strerror(error);
    }
}

TEST_F(TCPIPServerTest, PeersBeyondTheLimitAreClosedUntilAChildLeaves)
{
    EchoServer server(loop, &logger, 1);
    server.startListening(0);
    UniqueFd first(test::connectLoopback(server.listeningPort()));
    EXPECT_TRUE(served(first));
    const std::size_t linesBefore = logger.lines.size();

    // The connect itself can succeed, as the system completes it before the server accepts; the
    // refusal shows as a close without an echo.
    UniqueFd second(test::connectLoopback(server.listeningPort()));
    EXPECT_FALSE(served(second)) << "the limit is reached";
    EXPECT_EQ(server.created, 1);
    EXPECT_EQ(server.connectionCount(), 1);
    for (std::size_t i = linesBefore; i < logger.lines.size(); ++i)
        EXPECT_EQ(logger.lines[i].find("Connected to"), std::string::npos) << "a refused peer is not logged";

    first.reset();
    // The server learns of the close only as the loop runs. A third client that came while the
    // count was still 1 would be refused as well.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 0; }));
    UniqueFd third(test::connectLoopback(server.listeningPort()));
    EXPECT_TRUE(served(third));
}

TEST_F(TCPIPServerTest, LimitZeroAndARefusingSubclassServeNobody)
{
    // Zero is a real limit, not a sign for no limit: the client is closed unserved and created
    // stays 0.
    EchoServer none(loop, &logger, 0);
    none.startListening(0);
    UniqueFd client(test::connectLoopback(none.listeningPort()));
    EXPECT_FALSE(served(client));
    EXPECT_EQ(none.created, 0);

    EchoServer refusing(loop, &logger, -1);
    refusing.refuse = true;
    refusing.startListening(0);
    UniqueFd other(test::connectLoopback(refusing.listeningPort()));
    EXPECT_FALSE(served(other));
    EXPECT_EQ(refusing.connectionCount(), 0);
}

TEST_F(TCPIPServerTest, AcceptedChildKnowsItsPeerAndLogsIt)
{
    EchoServer server(loop, &logger);
    server.startListening(0);
    EXPECT_TRUE(logger.has("Starting server on port 0")) << "the port asked for";
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    EXPECT_TRUE(served(client));
    ASSERT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.connectionAt(0)->getHostName(), "127.0.0.1");
    EXPECT_EQ(server.connectionAt(0)->getParentConnection(), &server);
}

TEST_F(TCPIPServerTest, IdleWhenEveryChildWasSilentForTwoSeconds)
{
    // Gives each child the server's clock, so that advancing the fake clock also moves the time by
    // which the child is judged idle.
    struct ClockedServer : EchoServer {
        using EchoServer::EchoServer;
        std::unique_ptr<TCPConnectionImpl> createConnection() override
        {
            auto child = EchoServer::createConnection();
            child->setClock(clock());
            return child;
        }
    };
    test::FakeClock clock;
    ClockedServer server(loop, &logger);
    server.setClock(clock);
    EXPECT_TRUE(server.allConnectionsIdle()) << "no children";
    server.startListening(0);
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    ASSERT_TRUE(served(client));
    // The echo just served is the last traffic. After 1900 ms the child still counts as active,
    // and 1900 + 100 = 2000 ms reaches the limit.
    clock.advance(1900);
    EXPECT_FALSE(server.allConnectionsIdle());
    clock.advance(100);
    EXPECT_TRUE(server.allConnectionsIdle()) << "exactly 2.0 s counts as idle";
}

TEST_F(TCPIPServerTest, DestroyingTheServerDeletesItsChildren)
{
    auto server = std::make_unique<EchoServer>(loop, &logger);
    server->startListening(0);
    UniqueFd a(test::connectLoopback(server->listeningPort()));
    UniqueFd b(test::connectLoopback(server->listeningPort()));
    ASSERT_TRUE(served(a));
    ASSERT_TRUE(served(b));
    ASSERT_EQ(server->connectionCount(), 2);
    server.reset();
    char byte;
    // recv gives 0 once the server's end is closed, and -1 while the close is still on its way.
    EXPECT_TRUE(test::stepUntil(loop, [&] { return ::recv(a.get(), &byte, 1, MSG_DONTWAIT) == 0; }));
}

TEST_F(TCPIPServerTest, ChildDestroyedByOthersLeavesTheListWithoutASecondDelete)
{
    EchoServer server(loop, &logger);
    server.startListening(0);
    UniqueFd client(test::connectLoopback(server.listeningPort()));
    ASSERT_TRUE(served(client));
    ASSERT_EQ(server.connectionCount(), 1);
    // The server deletes the children in its list when it is destroyed at the end of the test, so
    // an entry left behind here would be deleted twice.
    delete server.connectionAt(0);
    EXPECT_EQ(server.connectionCount(), 0);
}

} // namespace
} // namespace pelrano
