#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace pelrano {

// Plain socket calls with the options every socket of the program gets. Each answers like the
// system call it wraps: -1 with errno set on failure. Any thread.

// Sets SIGPIPE to be ignored for the whole process, so writing to a socket the peer has closed
// fails with EPIPE instead of ending the program. Idempotent.
void ignoreBrokenPipeSignal();

// A new stream socket of `family` (AF_INET, AF_INET6, AF_UNIX), non-blocking and close-on-exec;
// a TCP one sends each write at once (TCP_NODELAY): a message's last piece never waits for the
// peer's delayed acknowledgement.
[[nodiscard]] int openStreamSocket(int family);

// A new non-blocking, close-on-exec stream socket with SO_REUSEADDR (a restarted server binds
// its port at once, despite connections of the previous run in TIME_WAIT), bound to `address`
// and listening with `backlog`. On failure nothing stays open.
[[nodiscard]] int openListeningSocket(const sockaddr* address, socklen_t length, int backlog);

// accept4 giving a non-blocking, close-on-exec socket that sends each write at once (as
// openStreamSocket); the peer's address into `peer` when given.
[[nodiscard]] int acceptConnection(int listeningFd, sockaddr_storage* peer);

// send with MSG_NOSIGNAL.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t length);

// The pieces in order as one send (sendmsg with MSG_NOSIGNAL): nothing is copied into one block
// first. With `more`, MSG_MORE too: a TCP socket holds a last partial segment back until the
// next send fills it (the caller sends again at once). Answers like send(2).
ssize_t sendPiecesWithoutSignal(int fd, const iovec* pieces, int count, bool more = false);

// Up to `length` bytes of the open file fileFd from fileOffset straight to the socket, inside the
// kernel (sendfile); the file position does not move. Answers like sendfile(2): 0 for a range
// that starts at or past the file's end. SIGPIPE must be ignored (ignoreBrokenPipeSignal): a
// closed peer then fails with EPIPE.
ssize_t sendFileRange(int fd, int fileFd, std::int64_t fileOffset, std::size_t length);

// The socket's pending error (SO_ERROR), which reading clears; 0 for none. When the option
// cannot be read, the errno of that failure.
int takeSocketError(int fd);

// The port a bound socket got (host order), or -1 with errno set.
int boundPort(int fd);

} // namespace pelrano
