#include "platform/socket_ops.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "core/bytes/unique_fd.h"

namespace pelrano {

void ignoreBrokenPipeSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

namespace {

// The program writes whole messages (a reply, a request, a command) and marks a head that a
// file's bytes follow with MSG_MORE itself: a message's last small piece goes out at once
// instead of waiting for the peer's delayed acknowledgement of the piece before it.
int sendingAtOnce(int fd)
{
    if (fd < 0)
        return fd;
    const int on = 1;
    // A socket that is no TCP socket (AF_UNIX) has no such option; it is not an error here.
    static_cast<void>(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
    return fd;
}

} // namespace

int openStreamSocket(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return family == AF_INET || family == AF_INET6 ? sendingAtOnce(fd) : fd;
}

int openListeningSocket(const sockaddr* address, socklen_t length, int backlog)
{
    UniqueFd fd(openStreamSocket(address->sa_family));
    if (!fd.valid())
        return -1;
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(fd.get(), address, length) == 0 && ::listen(fd.get(), backlog) == 0)
        return fd.release();
    return -1; // errno from the failed call: the close keeps it
}

int acceptConnection(int listeningFd, sockaddr_storage* peer)
{
    socklen_t length = sizeof(sockaddr_storage);
    const int fd = ::accept4(listeningFd, reinterpret_cast<sockaddr*>(peer),
                             peer != nullptr ? &length : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return sendingAtOnce(fd);
}

ssize_t sendWithoutSignal(int fd, const void* data, std::size_t length)
{
    return ::send(fd, data, length, MSG_NOSIGNAL);
}

ssize_t sendPiecesWithoutSignal(int fd, const iovec* pieces, int count, bool more)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<std::size_t>(count);
    return ::sendmsg(fd, &message, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
}

ssize_t sendFileRange(int fd, int fileFd, std::int64_t fileOffset, std::size_t length)
{
    off_t offset = static_cast<off_t>(fileOffset);
    return ::sendfile(fd, fileFd, &offset, length);
}

int takeSocketError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    errno = EAFNOSUPPORT;
    return -1;
}

} // namespace pelrano
