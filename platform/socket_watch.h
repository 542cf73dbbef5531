#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelrano {

class Endpoint;
class EventLoop;

// Socket events. Each is one bit, so that a mask (SocketEventMask) names a set of them.
enum class SocketEvent : unsigned {
    Read = 1,
    Write = 2,
    Accept = 8,
    Connect = 16,
    Close = 32,
};

using SocketEventMask = unsigned;
inline constexpr SocketEventMask kAllSocketEvents = 59; // Read | Write | Accept | Connect | Close

constexpr SocketEventMask operator|(SocketEvent a, SocketEvent b)
{
    return static_cast<SocketEventMask>(a) | static_cast<SocketEventMask>(b);
}
constexpr SocketEventMask operator|(SocketEventMask a, SocketEvent b)
{
    return a | static_cast<SocketEventMask>(b);
}

// `error` is 0, or the socket's error number (SO_ERROR) for Connect and Close.
using SocketEventHandler = std::function<void(SocketEvent event, int error)>;

// Delivers one socket's events to an endpoint by the rules below: each readiness is told once,
// and told again only after the owner has read, written or accepted, so a connection never
// hears of the same bytes twice. Only the events in the mask are ever delivered.
//   Read     when data is waiting; then not again until the owner reads (receive, or armRead
//            after reading by other means), even if more data comes.
//   Write    once when the socket is connected (at once for a socket connected before the
//            watch, after Connect for one connected through the watch); then only after a send
//            would block or sent part of its data (send, or armWrite after writing by other
//            means), once the socket can take data again.
//   Accept   when a listening socket has a peer waiting; then not again until the owner accepts
//            (accept, or armAccept).
//   Connect  once when a connect started with connect() ends, with its SO_ERROR (0: connected,
//            and Write follows; else the connect failed, e.g. ECONNREFUSED, and nothing follows).
//   Close    once when the peer ends the stream or resets it, with its SO_ERROR (0 for an
//            orderly end, ECONNRESET for a reset). It may come while unread data is waiting; the
//            owner drains it by reading until the read answers 0. Nothing follows a Close.
// A Read due when the stream ends comes before the Close, in the same pass.
//
// The watch makes the socket non-blocking. It never closes the socket: stop the watch (or
// destroy it) before closing. A watch made for a number that another watch still names takes
// the number over, and the other watch falls silent: its socket was closed and the number reused.
//
// Thread: the loop thread only, which each call checks (EventLoop::isLoopThread): a call from
// another thread stops the program. Lifetime: may outlive its endpoint (it then stays silent and
// its calls only transfer), not its loop. Destroying it, even from inside its own handler, ends
// the deliveries.
class SocketWatch {
public:
    // Starts watching `fd` for `endpoint`. A listening socket waits for peers; a connected socket
    // announces Write at once (or gives its Close, when the peer has already ended or reset
    // it); any other socket waits for connect(). Raises CException with the
    // system error number when the socket cannot be watched.
    SocketWatch(Endpoint& endpoint, int fd, SocketEventMask events, SocketEventHandler handler);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    int fd() const { return m_fd; }
    // Whether events can still come (not stopped, the endpoint alive, no Close or failed Connect
    // delivered yet).
    bool isActive() const;
    // Ends the deliveries; the socket stays open. Idempotent.
    void stop();

    // Starts a non-blocking connect. Answers 0 when it is under way (its end comes as Connect),
    // or -1 with errno set when it failed at once.
    [[nodiscard]] int connect(const sockaddr* address, socklen_t length);
    // send(2) with MSG_NOSIGNAL; re-arms Write when the send would block or sent partly.
    // Answers like send(2), errno included.
    ssize_t send(const void* data, std::size_t length);
    // The pieces as one send (sendPiecesWithoutSignal, MSG_MORE with `more`); re-arms Write as
    // send does.
    ssize_t sendPieces(const iovec* pieces, int count, bool more = false);
    // Bytes of an open file straight to the socket (sendFileRange); re-arms Write as send does.
    ssize_t sendFile(int fileFd, std::int64_t fileOffset, std::size_t length);
    // recv(2); re-arms Read. Answers like recv(2), errno included (0: the stream has ended).
    ssize_t receive(void* buffer, std::size_t size);
    // Accepts a waiting peer as a non-blocking, close-on-exec socket (peer address into `peer`
    // when given); re-arms Accept. Answers the new socket, or -1 with errno set.
    [[nodiscard]] int accept(sockaddr_storage* peer = nullptr);

    // For transfers the owner made without the calls above (a TLS library reading or writing the
    // socket itself): re-arm the event as the matching call would.
    void armRead();
    void armWrite();
    void armAccept();

private:
    // Re-arms Write when a send of `length` bytes that answered `sent` would block or sent partly;
    // answers sent, errno kept.
    ssize_t armWriteAfter(ssize_t sent, std::size_t length);

    EventLoop& m_loop;
    int m_fd;
    std::uint64_t m_key = 0;
};

} // namespace pelrano
