#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "net/sockets/client_connection.h"
#include "net/sockets/connection_clock.h"
#include "net/sockets/tcpip_server.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// A clock the test steps by hand.
class FakeClock : public ConnectionClock {
public:
    std::int64_t nowMillis() const override { return m_now; }
    void advance(std::int64_t millis) { m_now += millis; }

private:
    std::int64_t m_now = 1000000;
};

// Keeps every line, verbose ones included.
class RecordingLogger : public Logger {
public:
    RecordingLogger() { setDebug(true); }
    void log(const UString& text) override { lines.push_back(text.text8()); }
    bool has(const std::string& line) const;
    bool hasContaining(const std::string& part) const;

    std::vector<std::string> lines;
};

// What a connection was told.
struct ConnectionRecord {
    std::string received;
    std::size_t largestPiece = 0;
    std::vector<AppException> errors;
    int completions = 0;
    int connects = 0;
};

// An outgoing connection that records its data, errors and end.
class RecordingClient : public ClientConnection {
public:
    explicit RecordingClient(EventLoop& loop) : ClientConnection(loop) {}
    void handleBytesRead(const char* data, std::int32_t length) override;
    void handleError(const AppException& error) override;
    void handleCompletion() override;
    void handleConnected() override;

    ConnectionRecord record;
    // Called with each received piece; may destroy the connection.
    std::function<void(RecordingClient&)> onData;
};

// A per-peer connection that sends back whatever it receives.
class EchoConnection : public TCPConnectionImpl {
public:
    explicit EchoConnection(EventLoop& loop) : TCPConnectionImpl(loop) {}
    void handleBytesRead(const char* data, std::int32_t length) override { sendBytes(data, length); }
};

// A server on 127.0.0.1 whose children echo (or are made by `make` when set).
class EchoServer : public TCPIPServer {
public:
    EchoServer(EventLoop& loop, Logger* logger, std::int32_t limit = kDefaultConnectionLimit);
    std::unique_ptr<TCPConnectionImpl> createConnection() override;

    int created = 0;
    bool refuse = false;
};

// A listening socket on 127.0.0.1 that the test drives by hand (a scripted peer).
class ScriptedPeer {
public:
    ScriptedPeer();
    int port() const;
    // The accepted peer, once the client's connect arrived.
    bool accept(EventLoop& loop);
    int peer() const { return m_peer.get(); }
    // Closes with a reset (RST) instead of an orderly end.
    void resetPeer();
    void closePeer() { m_peer.reset(); }
    // Sends all bytes, stepping the loop while the socket is full.
    void send(EventLoop& loop, const std::string& bytes);
    // Steps the loop until the received bytes hold `text` (they stay in received()).
    bool receiveUntil(EventLoop& loop, const std::string& text);
    // Steps the loop until `size` bytes came in all; false when the stream ended before.
    bool receiveAtLeast(EventLoop& loop, std::size_t size);
    // Steps the loop until the client's end of the stream arrives.
    bool waitForEnd(EventLoop& loop);
    const std::string& received() const { return m_received; }

private:
    // Takes what is there without waiting; false at the end of the stream.
    bool drain();

    UniqueFd m_listen;
    UniqueFd m_peer;
    std::string m_received;
};

// `size` bytes of a pattern that repeats only every few kilobytes, so a byte lost, doubled or out
// of order shows.
std::string patternBytes(std::size_t size);

// A listening socket on 127.0.0.1 port 0.
UniqueFd listenOnLoopback(int backlog);
// Steps the loop until a connection of the listener is accepted into `peer`.
bool acceptInto(EventLoop& loop, int listener, UniqueFd& peer);
// Sends all of bytes on the socket, stepping the loop while the socket is full.
void sendAllStepping(EventLoop& loop, int fd, const std::string& bytes);

// A blocking client socket connected to 127.0.0.1:port; -1 when the connect failed.
int connectLoopback(int port);
// The same from the loopback address `source` (any of 127.0.0.0/8); "::1": from ::1 to ::1.
// -1 when it fails.
int connectLoopbackFrom(int port, const char* source);
// A loopback port nothing listens on, kept from other reservations (reserveLoopbackPort):
// a connection to it is refused, and a server the test starts may bind it.
int closedLoopbackPort();

} // namespace pelrano::test
