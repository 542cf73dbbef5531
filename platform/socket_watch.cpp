#include "platform/socket_watch.h"

#include <cerrno>

#include "core/errors/c_exception.h"
#include "core/errors/contract.h"
#include "platform/endpoint.h"
#include "platform/loop_core.h"
#include "platform/socket_ops.h"

namespace pelrano {

namespace {

// Re-arming touches epoll; the caller must still see the errno of its transfer.
class KeepErrno {
public:
    KeepErrno() : m_saved(errno) {}
    ~KeepErrno() { errno = m_saved; }
    KeepErrno(const KeepErrno&) = delete;
    KeepErrno& operator=(const KeepErrno&) = delete;

private:
    int m_saved;
};

} // namespace

SocketWatch::SocketWatch(Endpoint& endpoint, int fd, SocketEventMask events, SocketEventHandler handler)
    : m_loop(endpoint.loop()), m_fd(fd),
      m_key(endpoint.loop().core().addWatch(endpoint.id(), fd, events, std::move(handler)))
{
    PELRANO_ASSERT(m_loop.isLoopThread());
}

SocketWatch::~SocketWatch()
{
    stop();
}

bool SocketWatch::isActive() const
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    return m_key != 0 && m_loop.core().isWatchActive(m_key);
}

void SocketWatch::stop()
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    if (m_key == 0)
        return;
    m_loop.core().removeWatch(m_key);
    m_key = 0;
}

int SocketWatch::connect(const sockaddr* address, socklen_t length)
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    if (::connect(m_fd, address, length) != 0 && errno != EINPROGRESS)
        return -1;
    if (m_key != 0) {
        try {
            m_loop.core().watchConnecting(m_key);
        } catch (const CException& failure) {
            errno = failure.code;
            return -1;
        }
    }
    return 0;
}

ssize_t SocketWatch::send(const void* data, std::size_t length)
{
    return armWriteAfter(sendWithoutSignal(m_fd, data, length), length);
}

ssize_t SocketWatch::sendPieces(const iovec* pieces, int count, bool more)
{
    std::size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += pieces[i].iov_len;
    return armWriteAfter(sendPiecesWithoutSignal(m_fd, pieces, count, more), length);
}

ssize_t SocketWatch::sendFile(int fileFd, std::int64_t fileOffset, std::size_t length)
{
    return armWriteAfter(sendFileRange(m_fd, fileFd, fileOffset, length), length);
}

ssize_t SocketWatch::armWriteAfter(ssize_t sent, std::size_t length)
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    const bool blocked =
        sent < 0 ? (errno == EAGAIN || errno == EWOULDBLOCK) : static_cast<std::size_t>(sent) < length;
    if (blocked && m_key != 0) {
        KeepErrno keep;
        m_loop.core().armWatch(m_key, SocketEvent::Write);
    }
    return sent;
}

ssize_t SocketWatch::receive(void* buffer, std::size_t size)
{
    const ssize_t received = ::recv(m_fd, buffer, size, 0);
    KeepErrno keep;
    armRead();
    return received;
}

int SocketWatch::accept(sockaddr_storage* peer)
{
    const int fd = acceptConnection(m_fd, peer);
    KeepErrno keep;
    armAccept();
    return fd;
}

void SocketWatch::armRead()
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    if (m_key != 0)
        m_loop.core().armWatch(m_key, SocketEvent::Read);
}

void SocketWatch::armWrite()
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    if (m_key != 0)
        m_loop.core().armWatch(m_key, SocketEvent::Write);
}

void SocketWatch::armAccept()
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    if (m_key != 0)
        m_loop.core().armWatch(m_key, SocketEvent::Accept);
}

} // namespace pelrano
