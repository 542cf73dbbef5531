#pragma once

// A loopback TCP port for a program or peer a test starts, kept from everyone else until that
// program binds it and for as long as the test runs. Header only and without GoogleTest: the
// benchmarks start the same services.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

private:
    int m_fd;
};

[[noreturn]] inline void fail(const char* step)
{
    throw std::runtime_error(std::string("reserving a loopback port: ") + step + " failed, errno " +
                             std::to_string(errno));
}

// The machine-wide file whose byte N stands for port N, locked by the process that holds the
// port: every checkout's tests and benchmarks take their ports through it, whoever runs them.
constexpr const char* kLockFile = "/tmp/pelrano-loopback-ports.lock";
// The server's first ports, which the cases that hold the default-ports lock bind by number.
constexpr int kProgramFirstPort = 8080;
constexpr int kProgramLastPort = 8084;

// The ports that the kernel hands out by itself, to outgoing connections and to binds to port 0
// (/proc/sys/net/ipv4/ip_local_port_range).
struct PortRange {
    int first = 32768;
    int last = 60999;
};

inline PortRange kernelPorts()
{
    PortRange range;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> range.first >> range.last;
    return range;
}

// The ports a reservation may hand out: those no outgoing connection and no bind to port 0 is
// ever given (outside the kernel's range), above the privileged ones and apart from the server's
// first ports; every port from 1024 up when the kernel's range leaves none.
inline const std::vector<int>& reservablePorts()
{
    static const std::vector<int> ports = [] {
        const PortRange kernel = kernelPorts();
        std::vector<int> result;
        for (int port = 1024; port <= 65535; ++port) {
            const bool kernels = port >= kernel.first && port <= kernel.last;
            const bool program = port >= kProgramFirstPort && port <= kProgramLastPort;
            if (!kernels && !program)
                result.push_back(port);
        }
        if (result.empty())
            for (int port = 1024; port <= 65535; ++port)
                result.push_back(port);
        return result;
    }();
    return ports;
}

// The lock file, open for this process's life: its locks (open file description locks) end with
// the process, however it ends. A child forked without exec shares its parent's description,
// and with it the parent's locks: a reservation of its own opens the file anew, so that the two
// keep their ports from each other. Called under reservationsLock().
inline int lockFile()
{
    static int fd = -1;
    static pid_t opener = 0;
    if (fd >= 0 && opener == ::getpid())
        return fd;
    if (fd >= 0)
        ::close(fd);
    // Made open to every user: runs as other users share it. In a sticky folder a file another
    // user made can only be opened without O_CREAT.
    fd = ::open(kLockFile, O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(kLockFile, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::fchmod(fd, 0666);
        else if (errno == EEXIST)
            fd = ::open(kLockFile, O_RDWR | O_CLOEXEC);
    }
    if (fd < 0)
        fail("opening /tmp/pelrano-loopback-ports.lock");
    opener = ::getpid();
    return fd;
}

// Sets the port's byte to `type` (F_WRLCK, F_UNLCK); false when another process holds it.
inline bool setPortLock(int port, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = port;
    lock.l_len = 1;
    if (::fcntl(lockFile(), F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno == EAGAIN || errno == EACCES)
        return false;
    fail("locking the port");
}

// Whether a bind without SO_REUSEADDR to `address` succeeds: it fails on every other use of the
// port on that family, a listener, a connection or its TIME_WAIT.
inline bool bindsAlone(int family, const sockaddr* address, socklen_t length)
{
    const Descriptor probe(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) {
        if (family == AF_INET6 && errno == EAFNOSUPPORT)
            return true;
        fail("socket");
    }
    if (family == AF_INET6) {
        const int off = 0;
        ::setsockopt(probe.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(probe.get(), address, length) == 0)
        return true;
    if (errno == EADDRINUSE)
        return false;
    fail("bind");
}

// Whether nothing uses the port on any address, IPv6 or IPv4.
inline bool portUnused(int port)
{
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(static_cast<std::uint16_t>(port));
    six.sin6_addr = in6addr_any;
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_port = htons(static_cast<std::uint16_t>(port));
    four.sin_addr.s_addr = htonl(INADDR_ANY);
    return bindsAlone(AF_INET6, reinterpret_cast<const sockaddr*>(&six), sizeof six) &&
           bindsAlone(AF_INET, reinterpret_cast<const sockaddr*>(&four), sizeof four);
}

// This process's reservations: its own locks do not keep a port from itself.
inline std::mutex& reservationsLock()
{
    static std::mutex lock;
    return lock;
}
inline std::vector<bool>& reserved()
{
    static std::vector<bool> ports(65536, false);
    return ports;
}

// Reserves `port` for this process: its number, or 0 when this or another process holds it or
// something uses it. The caller holds reservationsLock().
inline int reservePortNumber(int port)
{
    if (port < 1 || port > 65535 || reserved()[static_cast<std::size_t>(port)] || !setPortLock(port, F_WRLCK))
        return 0;
    if (!portUnused(port)) {
        setPortLock(port, F_UNLCK);
        return 0;
    }
    reserved()[static_cast<std::size_t>(port)] = true;
    return port;
}

// reservePortNumber for a caller that does not hold the lock: `port` if it is now this process's.
inline int reserveLoopbackPortNumber(int port)
{
    const std::lock_guard<std::mutex> guard(reservationsLock());
    return reservePortNumber(port);
}

// Where a search of the reservable ports begins: somewhere else in each process, so that runs
// side by side seldom try the same ports.
inline std::size_t searchStart()
{
    std::random_device device;
    return std::uniform_int_distribution<std::size_t>(0, reservablePorts().size() - 1)(device);
}

// The first of `count` consecutive reservable ports, each reserved; throws when there are none.
inline int reserveConsecutivePorts(int count)
{
    const std::lock_guard<std::mutex> guard(reservationsLock());
    const std::vector<int>& ports = reservablePorts();
    const std::size_t start = searchStart();
    for (std::size_t step = 0; step < ports.size(); ++step) {
        const std::size_t at = (start + step) % ports.size();
        if (at + static_cast<std::size_t>(count) > ports.size() ||
            ports[at + static_cast<std::size_t>(count) - 1] != ports[at] + count - 1)
            continue;
        int taken = 0;
        while (taken < count && reservePortNumber(ports[at] + taken) != 0)
            ++taken;
        if (taken == count)
            return ports[at];
        for (int back = 0; back < taken; ++back) {
            reserved()[static_cast<std::size_t>(ports[at] + back)] = false;
            setPortLock(ports[at] + back, F_UNLCK);
        }
    }
    errno = EADDRINUSE;
    fail("finding free ports");
}

} // namespace loopback_port_detail

// Whether a server could bind `port` on every address now, as the program binds it (with
// SO_REUSEADDR).
inline bool portBindable(int port)
{
    const loopback_port_detail::Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A loopback port that nobody listens on, held for this process until it ends: no other
// reservation on the machine (another test, benchmark or checkout) is given it meanwhile, and no
// outgoing connection or bind to port 0 ever is, as it lies outside the kernel's range for those
// (ip_local_port_range), however long the program takes to bind it. A server that binds it by
// number gets it, with or without SO_REUSEADDR. A port chosen by a bind to port 0 and released,
// as tests used to do, may be given to any other process's connection before the program binds
// it.
inline int reserveLoopbackPort()
{
    return loopback_port_detail::reserveConsecutivePorts(1);
}

// The first of `count` consecutive loopback ports, each held as reserveLoopbackPort holds its
// one, for a program that listens on a range of ports.
inline int reserveLoopbackPortRange(int count)
{
    return loopback_port_detail::reserveConsecutivePorts(count);
}

} // namespace pelrano::test
