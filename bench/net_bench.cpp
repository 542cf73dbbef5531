// Connection benchmark: many concurrent loopback clients through the TCP server, and one long
// stream through a single connection, next to the same stream moved by socat in the same run.
// Prints connections per second, MB/s and the peak resident memory. Run by hand:
//   build/default/bench/net_bench [clients] [stream MiB]
#include <QCoreApplication>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/sockets/client_connection.h"
#include "net/sockets/tcpip_server.h"
#include "platform/endpoint.h"
#include "platform/event_loop.h"
#include "platform/socket_ops.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kExchangeBytes = 64 * 1024;
constexpr std::int64_t kStreamChunk = 4 * 1024 * 1024;

class EchoChild : public TCPConnectionImpl {
public:
    using TCPConnectionImpl::TCPConnectionImpl;
    void handleBytesRead(const char* data, std::int32_t length) override { sendBytes(data, length); }
};

class SinkChild : public TCPConnectionImpl {
public:
    SinkChild(EventLoop& loop, std::int64_t* received) : TCPConnectionImpl(loop), m_received(received) {}
    void handleBytesRead(const char*, std::int32_t length) override { *m_received += length; }

private:
    std::int64_t* m_received;
};

class BenchServer : public TCPIPServer {
public:
    BenchServer(EventLoop& loop, bool sink) : TCPIPServer(loop, nullptr, -1), m_sink(sink)
    {
        setListenAddress(INADDR_LOOPBACK);
    }
    std::unique_ptr<TCPConnectionImpl> createConnection() override
    {
        if (m_sink)
            return std::make_unique<SinkChild>(loop(), &received);
        return std::make_unique<EchoChild>(loop());
    }
    std::int64_t received = 0;

private:
    bool m_sink;
};

// Queues its bytes a piece at a time, the next once the last is written (posted, so it goes out
// at once rather than at the next tick), so memory holds one piece, not the whole transfer.
class PacedClient : public ClientConnection {
public:
    PacedClient(EventLoop& loop, const char* data, std::int64_t total, std::int64_t piece, bool repeat)
        : ClientConnection(loop), m_data(data), m_total(total), m_piece(piece), m_repeat(repeat)
    {
    }
    void handleConnected() override
    {
        ClientConnection::handleConnected();
        queueNext();
    }
    void handleWriteComplete() override
    {
        ClientConnection::handleWriteComplete();
        endpoint()->post([this] { queueNext(); });
    }

private:
    void queueNext()
    {
        if (m_sent >= m_total)
            return;
        const std::int64_t count = std::min(m_piece, m_total - m_sent);
        sendBytes(m_repeat ? m_data : m_data + m_sent, count);
        m_sent += count;
    }

    const char* m_data;
    std::int64_t m_total;
    std::int64_t m_piece;
    bool m_repeat; // every piece sends the same bytes
    std::int64_t m_sent = 0;
};

// Sends its 64 KiB in 16 KiB pieces and closes once all came back.
class ExchangeClient : public PacedClient {
public:
    ExchangeClient(EventLoop& loop, int* done, const std::string& payload)
        : PacedClient(loop, payload.data(), kExchangeBytes, 16 * 1024, false), m_done(done)
    {
    }
    void handleBytesRead(const char*, std::int32_t length) override
    {
        m_received += length;
        if (m_received == kExchangeBytes) {
            ++*m_done;
            close();
        }
    }

private:
    std::int64_t m_received = 0;
    int* m_done;
};

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void exchanges(EventLoop& loop, int clients)
{
    BenchServer server(loop, false);
    server.startListening(0);
    const std::string payload(kExchangeBytes, 'e');
    std::vector<std::unique_ptr<ExchangeClient>> list;
    int done = 0;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        list.push_back(std::make_unique<ExchangeClient>(loop, &done, payload));
        list.back()->connectToHost("127.0.0.1", server.listeningPort(), false);
    }
    while (done < clients && seconds(start) < 120)
        loop.processStep(std::chrono::milliseconds(100));
    const double elapsed = seconds(start);
    std::printf("%d clients x 64 KiB echoed: %d done in %.2f s, %.0f connections/s, %.1f MB/s\n", clients,
                done, elapsed, done / elapsed, 2.0 * done * kExchangeBytes / elapsed / 1e6);
}

double stream(EventLoop& loop, std::int64_t bytes)
{
    BenchServer server(loop, true);
    server.startListening(0);
    const std::string chunk(kStreamChunk, 'x');
    PacedClient client(loop, chunk.data(), bytes, kStreamChunk, true);
    const auto start = Clock::now();
    client.connectToHost("127.0.0.1", server.listeningPort(), false);
    while (server.received < bytes && seconds(start) < 300)
        loop.processStep(std::chrono::milliseconds(100));
    const double rate = static_cast<double>(server.received) / seconds(start) / 1e6;
    std::printf("stream of %lld MiB through one connection: %.1f MB/s\n", static_cast<long long>(bytes >> 20),
                rate);
    return rate;
}

pid_t spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The same stream from /dev/zero to /dev/null through socat on loopback; 0 without socat.
double socatStream(std::int64_t bytes)
{
    const int probe = openStreamSocket(AF_INET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int port = boundPort(probe);
    ::close(probe);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const pid_t receiver =
        spawn({"socat", "-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
               "OPEN:/dev/null"});
    if (receiver < 0)
        return 0;
    ::usleep(200000);
    const auto start = Clock::now();
    const pid_t sender =
        spawn({"socat", "-u", "OPEN:/dev/zero,readbytes=" + std::to_string(bytes), "TCP:" + where});
    int status = 0;
    if (sender > 0)
        waitpid(sender, &status, 0);
    waitpid(receiver, &status, 0);
    const double rate = static_cast<double>(bytes) / seconds(start) / 1e6;
    std::printf("socat, the same stream: %.1f MB/s\n", rate);
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::int64_t streamBytes = (argc > 2 ? std::atoll(argv[2]) : 1024) * 1024 * 1024;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    EventLoop loop;
    exchanges(loop, clients);
    const double ours = stream(loop, streamBytes);
    const double theirs = socatStream(streamBytes);
    if (theirs > 0)
        std::printf("throughput ratio to socat: %.2f\n", ours / theirs);
    std::printf("peak resident memory: %.1f MiB\n", peakResidentKiB() / 1024.0);
    return 0;
}
