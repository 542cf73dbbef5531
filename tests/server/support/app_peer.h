#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/bytes/unique_fd.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"

namespace pelrano::testing {

// An app's end of a loopback connection to the server, as a plain socket: what it sends, what it
// has received, and the ways it can leave (hang up, end its sending, reset).
class AppPeer {
public:
    explicit AppPeer(int port) : m_socket(test::connectLoopback(port)) {}
    AppPeer(int port, const char* source) : m_socket(test::connectLoopbackFrom(port, source)) {}
    // An app on a socket connected elsewhere (from an address of a private network).
    explicit AppPeer(UniqueFd socket) : m_socket(std::move(socket)) {}

    // Steps the loop until a whole frame is there, running `meanwhile` (when given) at each step;
    // the frame, or empty when none came.
    std::string frame(EventLoop& loop, const std::function<void()>& meanwhile = {})
    {
        std::string frame;
        test::stepUntil(loop, [&] {
            if (meanwhile)
                meanwhile();
            drain();
            if (m_received.size() < 4)
                return m_closed;
            const std::uint32_t length = (std::uint32_t{static_cast<unsigned char>(m_received[0])} << 24) |
                                         (std::uint32_t{static_cast<unsigned char>(m_received[1])} << 16) |
                                         (std::uint32_t{static_cast<unsigned char>(m_received[2])} << 8) |
                                         std::uint32_t{static_cast<unsigned char>(m_received[3])};
            if (m_received.size() < length)
                return m_closed;
            frame = m_received.substr(0, length);
            m_received.erase(0, length);
            return true;
        });
        return frame;
    }

    bool closedByServer(EventLoop& loop)
    {
        return test::stepUntil(loop, [&] {
            drain();
            return m_closed;
        });
    }

    void hangUp() { m_socket.reset(); }
    void endSending() { ::shutdown(m_socket.get(), SHUT_WR); }
    // Leaves as a phone leaving the network does, seen from the server: the connection is reset
    // (RST, not FIN), so the server's next read or write fails with ECONNRESET or EPIPE.
    void reset()
    {
        if (!m_socket.valid())
            return;
        const linger abort{1, 0};
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        m_socket.reset();
    }
    bool open() const { return m_socket.valid(); }
    // The app's socket (to shrink its buffers, say).
    int socket() const { return m_socket.get(); }

    void send(const std::string& bytes)
    {
        ASSERT_EQ(::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Sends what the socket takes, as a phone does that may find the connection gone; false when
    // the server has closed or reset it.
    bool trySend(const std::string& bytes)
    {
        return m_socket.valid() && ::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                       static_cast<ssize_t>(bytes.size());
    }
    // Sends from `offset` on what the socket takes without waiting, moving `offset` past it;
    // false when it took nothing.
    bool sendSome(const std::string& bytes, std::size_t& offset)
    {
        if (!m_socket.valid() || offset >= bytes.size())
            return false;
        const ssize_t n =
            ::send(m_socket.get(), bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return false;
        offset += static_cast<std::size_t>(n);
        return true;
    }
    // Takes in what has arrived, without waiting; the bytes received so far.
    const std::string& received()
    {
        drain();
        return m_received;
    }

private:
    void drain()
    {
        if (!m_socket.valid())
            return;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                m_received.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return;
        }
    }

    UniqueFd m_socket;
    std::string m_received;
    bool m_closed = false;
};

} // namespace pelrano::testing
