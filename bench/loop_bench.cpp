// The event loop under many connections: 1,000 loopback TCP connections, each bouncing a
// 1 KiB message between a client end and an echoing server end, both watched by the same
// EventLoop through SocketWatch. Reports messages per second (one message = one echoed
// round trip) and the loop thread's CPU time per message.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/endpoint.h"
#include "platform/event_loop.h"
#include "platform/socket_watch.h"

namespace {

using namespace pelrano;

constexpr int kConnections = 1000;
constexpr std::size_t kMessageSize = 1024;
constexpr std::chrono::seconds kDuration{3};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// One side of a connection: reads what comes; the server end sends it back, the client end
// counts a message once its whole echo arrived and sends the next one.
class Side {
public:
    Side(EventLoop& loop, int fd, bool echo, std::uint64_t& messages)
        : m_endpoint(loop), m_fd(fd), m_echo(echo), m_messages(messages),
          m_watch(m_endpoint, fd, SocketEvent::Read | SocketEvent::Write | SocketEvent::Close,
                  [this](SocketEvent event, int) { handle(event); })
    {
    }
    ~Side()
    {
        m_watch.stop();
        ::close(m_fd);
    }

    void sendMessage()
    {
        m_output.insert(m_output.end(), kMessageSize, std::byte{'m'});
        flush();
    }

private:
    void handle(SocketEvent event)
    {
        if (event == SocketEvent::Write)
            flush();
        else if (event == SocketEvent::Read)
            read();
    }

    void read()
    {
        std::byte buffer[16384];
        for (;;) {
            const ssize_t n = m_watch.receive(buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (m_echo) {
                m_output.insert(m_output.end(), buffer, buffer + n);
            } else {
                m_received += static_cast<std::size_t>(n);
                while (m_received >= kMessageSize) {
                    m_received -= kMessageSize;
                    ++m_messages;
                    m_output.insert(m_output.end(), kMessageSize, std::byte{'m'});
                }
            }
        }
        flush();
    }

    void flush()
    {
        while (!m_output.empty()) {
            const ssize_t n = m_watch.send(m_output.data(), m_output.size());
            if (n <= 0)
                return; // Write comes when the socket takes data again
            m_output.erase(m_output.begin(), m_output.begin() + n);
        }
    }

    Endpoint m_endpoint;
    int m_fd;
    bool m_echo;
    std::uint64_t& m_messages;
    std::vector<std::byte> m_output;
    std::size_t m_received = 0;
    SocketWatch m_watch;
};

void BM_LoopbackEcho(benchmark::State& state)
{
    raiseFileLimit();
    EventLoop loop;
    std::uint64_t messages = 0;

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("listener");

    std::vector<std::unique_ptr<Side>> sides;
    for (int i = 0; i < kConnections; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            fail("connect");
        const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (server < 0)
            fail("accept");
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sides.push_back(std::make_unique<Side>(loop, server, true, messages));
        sides.push_back(std::make_unique<Side>(loop, client, false, messages));
    }
    ::close(listener);

    for (auto _ : state) {
        for (std::size_t i = 1; i < sides.size(); i += 2)
            sides[i]->sendMessage();
        const std::uint64_t startMessages = messages;
        const double startCpu = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + kDuration;
        while (std::chrono::steady_clock::now() < end)
            loop.processStep(std::chrono::milliseconds(10));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = threadCpuSeconds() - startCpu;
        const auto done = static_cast<double>(messages - startMessages);
        state.counters["messages_per_s"] = done / seconds;
        state.counters["loop_cpu_us_per_message"] = done > 0 ? cpu * 1e6 / done : 0;
        std::printf("%d connections, %zu-byte messages: %.0f messages/s, loop CPU %.2f us/message "
                    "(%.0f messages in %.2f s, %.2f s CPU)\n",
                    kConnections, kMessageSize, done / seconds, done > 0 ? cpu * 1e6 / done : 0.0, done,
                    seconds, cpu);
    }
    sides.clear();
}

BENCHMARK(BM_LoopbackEcho)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
