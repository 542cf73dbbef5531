#include "net/support/net_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"
#include "support/loopback_port.h"

namespace pelrano::test {

UniqueFd listenOnLoopback(int backlog)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return UniqueFd(
        openListeningSocket(reinterpret_cast<const sockaddr*>(&address), sizeof address, backlog));
}

bool acceptInto(EventLoop& loop, int listener, UniqueFd& peer)
{
    return stepUntil(loop, [&] {
        const int fd = acceptConnection(listener, nullptr);
        if (fd >= 0)
            peer.reset(fd);
        return peer.valid();
    });
}

ScriptedPeer::ScriptedPeer() : m_listen(listenOnLoopback(4))
{
}

int ScriptedPeer::port() const
{
    return boundPort(m_listen.get());
}

bool ScriptedPeer::accept(EventLoop& loop)
{
    return acceptInto(loop, m_listen.get(), m_peer);
}

void ScriptedPeer::resetPeer()
{
    linger hard{1, 0};
    ::setsockopt(m_peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    m_peer.reset();
}

void sendAllStepping(EventLoop& loop, int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = sendWithoutSignal(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return; // the other end closed: the rest has no reader
        else
            loop.processStep(std::chrono::milliseconds(5));
    }
}

void ScriptedPeer::send(EventLoop& loop, const std::string& bytes)
{
    sendAllStepping(loop, m_peer.get(), bytes);
}

bool ScriptedPeer::drain()
{
    char block[4096];
    for (;;) {
        const ssize_t n = ::recv(m_peer.get(), block, sizeof block, MSG_DONTWAIT);
        if (n > 0) {
            m_received.append(block, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0;
    }
}

std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

bool ScriptedPeer::receiveUntil(EventLoop& loop, const std::string& text)
{
    return stepUntil(loop, [&] {
        drain();
        return m_received.find(text) != std::string::npos;
    });
}

bool ScriptedPeer::receiveAtLeast(EventLoop& loop, std::size_t size)
{
    stepUntil(loop, [&] { return !drain() || m_received.size() >= size; });
    return m_received.size() >= size;
}

bool ScriptedPeer::waitForEnd(EventLoop& loop)
{
    return stepUntil(loop, [&] { return !drain(); });
}

bool RecordingLogger::has(const std::string& line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool RecordingLogger::hasContaining(const std::string& part) const
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

void RecordingClient::handleBytesRead(const char* data, std::int32_t length)
{
    record.received.append(data, static_cast<std::size_t>(length));
    record.largestPiece = std::max(record.largestPiece, static_cast<std::size_t>(length));
    if (onData)
        onData(*this);
}

void RecordingClient::handleError(const AppException& error)
{
    record.errors.push_back(error);
    ClientConnection::handleError(error);
}

void RecordingClient::handleCompletion()
{
    ++record.completions;
    ClientConnection::handleCompletion();
}

void RecordingClient::handleConnected()
{
    ++record.connects;
    ClientConnection::handleConnected();
}

EchoServer::EchoServer(EventLoop& loop, Logger* logger, std::int32_t limit) : TCPIPServer(loop, logger, limit)
{
    setListenAddress(INADDR_LOOPBACK);
}

std::unique_ptr<TCPConnectionImpl> EchoServer::createConnection()
{
    if (refuse)
        return nullptr;
    ++created;
    return std::make_unique<EchoConnection>(loop());
}

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectLoopbackFrom(int port, const char* source)
{
    if (std::strcmp(source, "::1") == 0) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    const sockaddr_in address = loopback(port);
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int closedLoopbackPort()
{
    return reserveLoopbackPort();
}

} // namespace pelrano::test
