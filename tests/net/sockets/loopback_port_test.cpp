// The loopback ports that the tests and benchmarks give the programs and peers they start: held
// from every outgoing connection of the machine and from every other reservation until the
// process that took them ends, however long its program takes to bind them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.h"
#include "support/test_files.h"

namespace pelrano::test {
namespace {

// The local ports of every TCP socket of this network namespace, listeners, connections and
// TIME_WAITs alike (/proc/net/tcp and tcp6: "sl local_address:port remote state ...", in hex).
std::set<int> portsInUse()
{
    std::set<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            fields >> slot >> local;
            const std::size_t colon = local.rfind(':');
            if (colon != std::string::npos)
                ports.insert(std::stoi(local.substr(colon + 1), nullptr, 16));
        }
    }
    return ports;
}

bool anyInUse(const std::vector<int>& ports)
{
    const std::set<int> used = portsInUse();
    return std::any_of(ports.begin(), ports.end(), [&](int port) { return used.count(port) != 0; });
}

// Outgoing connections from loopback to a listener of their own, each holding the local port
// the kernel chose for it until the end (its server side is closed at once, so each costs one
// descriptor): `wanted` of them, fewer when the descriptors or the ports run out first.
class OutgoingConnections {
public:
    explicit OutgoingConnections(std::size_t wanted)
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        m_limit = limit;
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        wanted = std::min<std::size_t>(wanted, limit.rlim_cur > 1000 ? limit.rlim_cur - 1000 : 0);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        while (m_clients.size() < wanted) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client < 0)
                break;
            if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                break;
            }
            m_clients.push_back(client);
            const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
                ::close(accepted);
        }
    }
    ~OutgoingConnections()
    {
        for (int client : m_clients)
            ::close(client);
        if (m_listener >= 0)
            ::close(m_listener);
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    OutgoingConnections(const OutgoingConnections&) = delete;
    OutgoingConnections& operator=(const OutgoingConnections&) = delete;

    std::size_t count() const { return m_clients.size(); }

private:
    rlimit m_limit{};
    int m_listener = -1;
    std::vector<int> m_clients;
};

// Ports reserved one by one and as a range, then, once whatever the reservations left in the
// kernel has gone (as it has when a program takes over a minute to start on a busy machine), a
// two thirds of the kernel's ports taken by outgoing connections: every reserved port still
// binds.
TEST(LoopbackPortTest, OutgoingConnectionsTakeNoReservedPort)
{
    std::vector<int> ports;
    for (int i = 0; i < 16; ++i)
        ports.push_back(reserveLoopbackPort());
    const int first = reserveLoopbackPortRange(4);
    for (int i = 0; i < 4; ++i)
        ports.push_back(first + i);
    ASSERT_EQ(std::set<int>(ports.begin(), ports.end()).size(), ports.size()) << "each port given once";

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (anyInUse(ports) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(anyInUse(ports)) << "a socket of the reservations stays after 90 s";

    const loopback_port_detail::PortRange kernel = loopback_port_detail::kernelPorts();
    const auto kernelPorts = static_cast<std::size_t>(kernel.last - kernel.first + 1);
    const OutgoingConnections connections(kernelPorts * 2 / 3);
    ASSERT_GE(connections.count(), std::min<std::size_t>(kernelPorts / 3, 5000)) << "too few descriptors";
    for (const int port : ports)
        EXPECT_TRUE(portBindable(port)) << "port " << port << " was given to an outgoing connection";
}

// A port that another process reserved is not given while that process lives, though nothing
// uses it; once it has ended, the port can be reserved again.
TEST(LoopbackPortTest, AReservationLastsAsLongAsItsProcess)
{
    const TempFolder folder;
    const std::string file = folder.file("port");
    const int child = forkUntilReady([&](int ready) {
        writeWholeFile(file, std::to_string(reserveLoopbackPort()));
        if (::write(ready, "r", 1) == 1)
            ::pause();
    });
    ASSERT_GT(child, 0);
    const int port = std::stoi(readWholeFile(file));
    EXPECT_EQ(portsInUse().count(port), 0u) << "the reservation holds no socket";
    EXPECT_EQ(loopback_port_detail::reserveLoopbackPortNumber(port), 0) << "held by the other process";
    killChild(child);
    EXPECT_EQ(loopback_port_detail::reserveLoopbackPortNumber(port), port) << "free once it ended";
    EXPECT_EQ(loopback_port_detail::reserveLoopbackPortNumber(port), 0) << "given once to this process";
}

} // namespace
} // namespace pelrano::test
