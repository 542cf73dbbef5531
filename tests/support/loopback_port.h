#pragma once

// A loopback TCP port for a program or peer a test starts, kept from everyone else until that
// program binds it. Header only and without GoogleTest: the benchmarks start the same services.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pelrano::test {

namespace loopback_port_detail {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that the order of closes is the caller's.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

[[noreturn]] inline void fail(const char* step)
{
    throw std::runtime_error(std::string("reserving a loopback port: ") + step + " failed, errno " +
                             std::to_string(errno));
}

// Leaves the loopback port `port` (0: one the kernel picks) with a connection in TIME_WAIT, as
// reserveLoopbackPort says; 0 when something already uses the port asked for, be it a listener, a
// connection or another reservation's TIME_WAIT.
inline int reserveLoopbackPortNumber(int port)
{
    // Bound on every address: a port that any socket uses on any address (a client's TIME_WAIT
    // on 127.0.0.2 included) is never chosen, as the program's own bind on every address would
    // be refused it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (port != 0) {
        // A bind without SO_REUSEADDR fails on every other use of the port, another
        // reservation's TIME_WAIT included; a bind to port 0 never picks such a port.
        Descriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.get() < 0)
            fail("socket");
        if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EADDRINUSE)
                return 0;
            fail("bind");
        }
    }
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        fail("socket");
    const int on = 1;
    // Set before the bind, so that the kernel marks the port as one every SO_REUSEADDR socket
    // may share once only the TIME_WAIT is left: the program's own bind then always gets it.
    // The connection's side that closes first keeps the TIME_WAIT, and it inherits this flag.
    if (::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        fail("SO_REUSEADDR");
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (port != 0 && errno == EADDRINUSE)
            return 0;
        fail("bind");
    }
    if (::listen(listener.get(), 1) != 0)
        fail("listen");
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("getsockname");
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0)
        fail("socket");
    if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    Descriptor accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.get() < 0)
        fail("accept");
    // The server side closes first: the TIME_WAIT is on the reserved port's side.
    accepted.close();
    client.close();
    return ntohs(address.sin_port);
}

} // namespace loopback_port_detail

// A loopback port that nobody listens on, held for the caller by the kernel: the port is left
// with a connection in TIME_WAIT (about a minute), so that no other bind to port 0 on that
// address and no outgoing connection is given it (a client that binds another address first,
// as the tests' many-address clients do, sets IP_BIND_ADDRESS_NO_PORT so that its port is
// chosen as an outgoing connection's), while a server that binds it by number with SO_REUSEADDR (as
// cupsd, Dovecot, slapd, nginx, Apache, Python's servers and the program itself do) gets it.
// A port chosen by a plain bind to port 0 and released, as tests used to do, may be handed to
// any other process before the program binds it.
inline int reserveLoopbackPort()
{
    return loopback_port_detail::reserveLoopbackPortNumber(0);
}

// The first of `count` consecutive loopback ports, each held as reserveLoopbackPort holds its
// one, for a program that listens on a range of ports.
inline int reserveLoopbackPortRange(int count)
{
    using loopback_port_detail::reserveLoopbackPortNumber;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int first = reserveLoopbackPortNumber(0);
        int next = first + 1;
        while (next < first + count && next <= 65535 && reserveLoopbackPortNumber(next) != 0)
            ++next;
        if (next == first + count)
            return first;
    }
    errno = EADDRINUSE;
    loopback_port_detail::fail("finding consecutive free ports");
}

} // namespace pelrano::test
