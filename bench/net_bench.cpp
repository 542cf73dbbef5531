// Connection benchmark: many concurrent loopback clients through the TCP server, then one long
// stream through a single connection next to socat moving the same stream in the same run. The
// peer of every stream is socat with 1 MiB buffers ("socat -b 1M"), as its users run it for bulk
// copies. The program sends from memory and from a file (sent from the file) into socat's
// receiver; socat sends into the program's receiving side; and the program's sender streams into
// the program's receiving side (our code at both ends). The peer of the file stream is socat
// sending the same file into socat; of every other stream, socat sending /dev/zero into socat.
// A round is several turns, each turn one stream of the stream's size from each side of every
// comparison, the two sides of a comparison back to back, so that a round is long enough to give
// a steady figure (a 1 GiB stream alone lasts about 0.2 s). Each side prints min, median and max
// MB/s of its round figures (the median of a round's streams) and their spread (max over min);
// each ratio line gives the program's rate over socat's round by round (the median of the
// round's turn by turn ratios), with the load average. The program's sender and its receiving side each run
// one thread in a process of their own, as socat's do: the receiving side is this program started again
// ("--receive <port> <bytes>"). Every sender runs on the first processor the bench may use and every receiver
// on the second, whichever program they are: where the scheduler puts the two ends (one processor or two,
// near or far) moves a loopback stream's rate by more than the programs differ, and it would put them
// differently from stream to stream.
//
// Where the work differs: the program sends from memory the same 4 MiB piece again and again and
// socat reads /dev/zero, so neither touches the bytes; from a file both send one pass of the same
// file of the stream's size (the page cache holds it). The program's receiving side counts the
// bytes it is handed, socat writes them to /dev/null. Run by hand:
//   build/rel/bench/net_bench [clients] [stream MiB] [rounds] [turns a round, default 16]
#include <QCoreApplication>

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "bench/paired_turns.h"
#include "bench/processors.h"
#include "bench/ratio_line.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/unique_fd.h"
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

// Counts what it is handed; with an end set, stops the loop once that many bytes came or the
// peer closed.
class SinkChild : public TCPConnectionImpl {
public:
    SinkChild(EventLoop& loop, std::int64_t* received, std::int64_t end)
        : TCPConnectionImpl(loop), m_received(received), m_end(end)
    {
    }
    void handleBytesRead(const char*, std::int32_t length) override
    {
        *m_received += length;
        if (m_end > 0 && *m_received >= m_end)
            loop().quit();
    }
    void handleCompletion() override
    {
        if (m_end > 0)
            loop().quit();
        TCPConnectionImpl::handleCompletion();
    }

private:
    std::int64_t* m_received;
    std::int64_t m_end;
};

class BenchServer : public TCPIPServer {
public:
    BenchServer(EventLoop& loop, bool sink, std::int64_t end = 0)
        : TCPIPServer(loop, nullptr, -1), m_sink(sink), m_end(end)
    {
        setListenAddress(INADDR_LOOPBACK);
    }
    std::unique_ptr<TCPConnectionImpl> createConnection() override
    {
        if (m_sink)
            return std::make_unique<SinkChild>(loop(), &received, m_end);
        return std::make_unique<EchoChild>(loop());
    }
    std::int64_t received = 0;

private:
    bool m_sink;
    std::int64_t m_end; // a sink's end (SinkChild)
};

// Queues a piece at a time, the next once the last is written (posted, so it goes out at once
// rather than at the next tick), so memory holds one piece, not the whole transfer.
class PacingClient : public ClientConnection {
public:
    using ClientConnection::ClientConnection;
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
    // Closes the connection once the last piece is written.
    void setCloseAtEnd(bool on) { m_closeAtEnd = on; }

protected:
    // Queues the next piece; false when none is left.
    virtual bool queuePiece() = 0;

private:
    void queueNext()
    {
        if (!queuePiece() && m_closeAtEnd && isConnected())
            close();
    }

    bool m_closeAtEnd = false;
};

// Sends `total` bytes from memory in pieces of `piece` bytes.
class PacedClient : public PacingClient {
public:
    PacedClient(EventLoop& loop, const char* data, std::int64_t total, std::int64_t piece, bool repeat)
        : PacingClient(loop), m_data(data), m_total(total), m_piece(piece), m_repeat(repeat)
    {
    }

private:
    bool queuePiece() override
    {
        if (m_sent >= m_total)
            return false;
        const std::int64_t count = std::min(m_piece, m_total - m_sent);
        sendBytes(m_repeat ? m_data : m_data + m_sent, count);
        m_sent += count;
        return true;
    }

    const char* m_data;
    std::int64_t m_total;
    std::int64_t m_piece;
    bool m_repeat; // every piece sends the same bytes
    std::int64_t m_sent = 0;
};

// Sends a file once, as a view of the open file (sent from the file).
class FileClient : public PacingClient {
public:
    FileClient(EventLoop& loop, const std::string& path) : PacingClient(loop), m_path(path) {}

private:
    bool queuePiece() override
    {
        if (m_sent)
            return false;
        m_sent = true;
        UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
        const off_t size = ::lseek(fd.get(), 0, SEEK_END);
        DataFdSource file(std::move(fd), size);
        sendData(file);
        return true;
    }

    std::string m_path;
    bool m_sent = false;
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

// The two processors of the streams, from those the bench may use: the senders' and the
// receivers'. -1 each where it has fewer than two (the ends then go where the scheduler puts them).
struct StreamProcessors {
    int sender = -1;
    int receiver = -1;
};

StreamProcessors streamProcessors()
{
    const std::vector<int> cpus = bench::allowedProcessors();
    return cpus.size() >= 2 ? StreamProcessors{cpus[0], cpus[1]} : StreamProcessors{};
}

// Spawns the program on `cpu` (-1: wherever the caller may run): the child inherits the calling
// thread's mask, which is set for the spawn and put back after it.
pid_t spawn(std::vector<std::string> args, int cpu = -1)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const cpu_set_t before = bench::runOn(cpu);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    ::sched_setaffinity(0, sizeof before, &before);
    return failed != 0 ? -1 : pid;
}

int freeLoopbackPort()
{
    const int probe = openStreamSocket(AF_INET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int port = boundPort(probe);
    ::close(probe);
    return port;
}

// Whether something listens on 127.0.0.1:port (read from /proc/net/tcp: a probe connection would
// use up a receiver that takes one connection).
bool listening(int port)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

// socat taking one connection on a free loopback port into /dev/null, `buffer` bytes a read.
struct Receiver {
    pid_t pid = -1;
    int port = 0;
};

Receiver socatReceiver(const std::string& buffer, int cpu)
{
    Receiver receiver;
    receiver.port = freeLoopbackPort();
    receiver.pid =
        spawn({"socat", "-u", "-b", buffer,
               "TCP-LISTEN:" + std::to_string(receiver.port) + ",bind=127.0.0.1,reuseaddr", "OPEN:/dev/null"},
              cpu);
    const auto start = Clock::now();
    while (receiver.pid > 0 && !listening(receiver.port) && seconds(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return receiver;
}

bool exited(pid_t pid)
{
    int status = 0;
    return pid <= 0 || waitpid(pid, &status, WNOHANG) != 0;
}

// The program's receiving side in a process of its own, taking one connection on a free loopback
// port and ending once it has been handed `bytes` bytes or the sender closed.
Receiver ownReceiver(std::int64_t bytes, int cpu)
{
    Receiver receiver;
    receiver.port = freeLoopbackPort();
    receiver.pid =
        spawn({"/proc/self/exe", "--receive", std::to_string(receiver.port), std::to_string(bytes)}, cpu);
    const auto start = Clock::now();
    while (receiver.pid > 0 && !listening(receiver.port) && !exited(receiver.pid) && seconds(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return receiver;
}

// The receiving side's process (see ownReceiver); its exit status tells whether every byte came.
int receive(int port, std::int64_t bytes)
{
    EventLoop loop;
    BenchServer server(loop, true, bytes);
    server.startListening(port);
    // Runs as the server's loop runs, waiting for whatever comes; the sink ends it.
    loop.run();
    return server.received == bytes ? 0 : 1;
}

// Seconds of `bytes` sent into `receiver` by `send` (started once the receiver listens, given
// its port); `step` runs meanwhile until the receiver has taken the whole stream and ended. -1
// when the receiver failed or did not end within 300 s (it is then stopped).
double into(const Receiver& receiver, const std::function<pid_t(int port)>& send,
            const std::function<void()>& step)
{
    if (receiver.pid <= 0)
        return -1;
    const auto start = Clock::now();
    const pid_t sender = send(receiver.port);
    int status = 0;
    bool ended = false;
    while (!(ended = waitpid(receiver.pid, &status, WNOHANG) != 0) && seconds(start) < 300)
        step();
    const double elapsed = seconds(start);
    if (!ended) {
        // Given up on: the receiver goes, and so does a sender still waiting for it.
        ::kill(receiver.pid, SIGTERM);
        waitpid(receiver.pid, nullptr, 0);
        if (sender > 0)
            ::kill(sender, SIGTERM);
    }
    if (sender > 0)
        waitpid(sender, nullptr, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return elapsed;
}

// MB/s of one stream of `bytes` into a receiver that `receiver` starts (not timed); 0 when it
// failed.
double streamRate(std::int64_t bytes, const std::function<Receiver()>& receiver,
                  const std::function<pid_t(int port)>& send, const std::function<void()>& step)
{
    const double elapsed = into(receiver(), send, step);
    return elapsed > 0 ? static_cast<double>(bytes) / elapsed / 1e6 : 0;
}

void streams(EventLoop& loop, std::int64_t bytes, int rounds, int perRound)
{
    if (::system("command -v socat >/dev/null 2>&1") != 0) {
        std::printf("socat: not installed, no stream comparison\n");
        return;
    }
    // The file: the stream's bytes, sent once by either side.
    char folder[] = "/tmp/pelrano-net-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return;
    const std::string path = std::string(folder) + "/stream.bin";
    const std::int64_t fileBytes = bytes;
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1024 * 1024, 'f');
        for (std::int64_t done = 0; done < fileBytes; done += static_cast<std::int64_t>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::string chunk(kStreamChunk, 'x');
    // The program's sender is this thread: on the senders' processor from here on.
    const StreamProcessors cpus = streamProcessors();
    const cpu_set_t before = bench::runOn(cpus.sender);
    // The end of a stream is seen within a millisecond (the receiver's exit).
    const auto ownStep = [&loop] { loop.processStep(std::chrono::milliseconds(1)); };
    const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    const auto socatSend = [&cpus](const std::string& buffer, const std::string& from) {
        return [buffer, from, &cpus](int port) {
            return spawn({"socat", "-u", "-b", buffer, from, "TCP:127.0.0.1:" + std::to_string(port)},
                         cpus.sender);
        };
    };
    const auto socat = [&cpus] { return socatReceiver("1048576", cpus.receiver); };
    const auto own = [&cpus, bytes] { return ownReceiver(bytes, cpus.receiver); };
    const std::string zeros = "OPEN:/dev/zero,readbytes=" + std::to_string(bytes);
    const std::string fileSource = "OPEN:" + path;

    // The program's sender: made by `make` once the receiver listens, kept until reset.
    std::unique_ptr<PacingClient> client;
    const auto ownSend = [&client](std::function<std::unique_ptr<PacingClient>()> make) {
        return [&client, make](int port) {
            client = make();
            client->setCloseAtEnd(true);
            client->connectToHost("127.0.0.1", static_cast<std::uint16_t>(port), false);
            return pid_t{-1};
        };
    };
    const auto fromMemory = [&] {
        return std::make_unique<PacedClient>(loop, chunk.data(), bytes, kStreamChunk, true);
    };
    const auto fromFile = [&] { return std::make_unique<FileClient>(loop, path); };
    // Each comparison: our sender and its peer, each with its series and one stream of it. The
    // peer of the file stream is socat sending the same file; of the others socat sending
    // /dev/zero into socat, run again beside each of them.
    const std::string zerosName = "socat -b 1M (/dev/zero) into socat";
    const auto socatZeros = [&] { return streamRate(bytes, socat, socatSend("1048576", zeros), wait); };
    std::vector<bench::PairedComparison> comparisons;
    comparisons.push_back({"one TCP stream sent from memory",
                           ">= 0.9",
                           {"pelrano send (memory)", {}},
                           {zerosName, {}},
                           [&] { return streamRate(bytes, socat, ownSend(fromMemory), ownStep); },
                           socatZeros});
    comparisons.push_back(
        {"one TCP stream sent from a file",
         ">= 0.9",
         {"pelrano send (file, one pass)", {}},
         {"socat -b 1M (file, one pass)", {}},
         [&] { return streamRate(fileBytes, socat, ownSend(fromFile), ownStep); },
         [&] { return streamRate(fileBytes, socat, socatSend("1048576", fileSource), wait); }});
    comparisons.push_back({"one TCP stream received",
                           "none (reference)",
                           {"socat -b 1M into pelrano", {}},
                           {zerosName, {}},
                           [&] { return streamRate(bytes, own, socatSend("1048576", zeros), wait); },
                           socatZeros});
    comparisons.push_back({"one TCP stream, our code at both ends",
                           ">= 0.9",
                           {"pelrano send into pelrano", {}},
                           {zerosName, {}},
                           [&] { return streamRate(bytes, own, ownSend(fromMemory), ownStep); },
                           socatZeros});
    // A round is `perRound` turns; a turn runs every comparison's two streams back to back, so the
    // two streams of a ratio lie a fraction of a second apart.
    bench::runPairedTurns(comparisons, rounds, perRound);
    client.reset();
    ::sched_setaffinity(0, sizeof before, &before);
    std::printf(
        "streams of %lld MiB (a file of as many), %d rounds of %d turns (each comparison's two streams "
        "a turn), senders on processor %d, receivers on %d:\n",
        static_cast<long long>(bytes >> 20), rounds, perRound, cpus.sender, cpus.receiver);
    for (const bench::PairedComparison& comparison : comparisons) {
        comparison.ours.print("MB/s");
        comparison.peer.print("MB/s");
    }
    std::printf("load average %s\n", bench::loadAverage().c_str());
    for (const bench::PairedComparison& comparison : comparisons)
        bench::printPairedRatio(comparison);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--receive")
        return receive(std::atoi(argv[2]), std::atoll(argv[3]));
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::int64_t streamBytes = (argc > 2 ? std::atoll(argv[2]) : 1024) * 1024 * 1024;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const int perRound = std::max(1, argc > 4 ? std::atoi(argv[4]) : 16);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    EventLoop loop;
    exchanges(loop, clients);
    streams(loop, streamBytes, rounds, perRound);
    std::printf("peak resident memory: %.1f MiB\n", peakResidentKiB() / 1024.0);
    return 0;
}
