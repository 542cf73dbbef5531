// HTTP server benchmark: 1,000 sequential, 100 concurrent and 1,000 concurrent keep-alive GETs
// (ten on each connection when concurrent) of a 1 MiB body from
// the program's HTTP server, next to nginx serving the same file in the same run (when the nginx
// command is there). The program serves the file as the shared folder does (opened for each
// request, its bytes sent from the file) and, on a line of its own, from memory; nginx runs as
// Debian ships it and its users run it (sendfile on, tcp_nopush on), with as many workers as the
// program has threads (one). Both servers run on the first processor the bench may use and the
// clients on the others, so that the scheduler places the two servers alike in every turn
// (rather than one beside clients, or moved between turns). That one nginx configuration is the peer of every
// ratio line. Each load from a file and from memory is a comparison of its own; a round is one turn or more,
// and a turn runs every comparison's two sides back to back (our server, then nginx with the same load, or
// the other way round), the first comparison moving on from turn to turn and the side going first
// alternating, so that the two figures of a ratio lie seconds apart and meet the same spells of load. Each
// side prints min/median/max requests per second over the rounds (a round's figure the median of its turns)
// and their spread, and each ratio line gives the spread of the program's figure over nginx's round by round
// (a round's ratio the median of its turns'), with the load average; a run in which a reply did not come back
// whole fails its round.
//
// Where the work differs: nginx finds the file by its URL under its root and sends its own head
// fields (date, type, last modification); the program's handler opens the one file it serves
// without looking at the path. The program's replies from memory are built as a handler builds
// any reply, its 1 MiB copied into each reply's body, while nginx hands page-cache pages to the
// socket. Two last lines, with no goal, show what that difference costs alone, with no server: the
// processor time of one thread writing 1 GiB in 1 MiB write()s from memory into one loopback
// connection, over that of sendfile() sending the file as often, on the servers' processor (the
// higher, the less time); then the same with each 1 MiB first copied into a fresh buffer, as a
// reply is built: with nothing else to do, what a one-thread server that builds each reply in
// memory reaches at most. Goals: from a file at 100 connections 0.8, from memory 0.5 at every load. The
// client is the same for every server, counting reply bodies without keeping them. The program's server takes
// as many connections as the limit given (by default 256, or the crowd when larger); nginx as many as the
// crowd needs. Run by hand:
//   build/rel/bench/http_bench [sequential] [concurrent] [rounds] [crowd] [connection limit]
//                              [turns a round, default 1]
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/loopback_bench.h"
#include "bench/paired_turns.h"
#include "bench/processors.h"
#include "bench/ratio_line.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/unique_fd.h"
#include "net/http/http_response.h"
#include "net/http/http_server.h"
#include "platform/event_loop.h"

extern char** environ;

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodySize = 1024 * 1024;
constexpr ResponseTableEntry kRequests[] = {{"GET", 0, 0, nullptr}, kResponseTableEnd};

std::string body()
{
    std::string bytes(kBodySize, '\0');
    for (std::size_t i = 0; i < kBodySize; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// Answers every GET with the file: opened for each request and sent from the file, as the shared
// folder's fetches are; or, without a path, the bytes in memory.
class FileTalker : public HTTPServerTalker {
public:
    FileTalker(EventLoop& loop, HTTPServerState* state, DataBuffer& memory, const std::string& path)
        : HTTPServerTalker(loop, nullptr, kRequests, state, "GET"), m_memory(memory), m_path(path)
    {
    }
    bool processRequest(UString&, UString&, DataSource&) override
    {
        auto reply = std::make_unique<HTTPResponse>();
        reply->statusCode = "200";
        reply->reasonText = "OK";
        if (m_path.empty()) {
            reply->body.appendSource(m_memory);
        } else {
            UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
            DataFdSource file(std::move(fd), static_cast<std::int64_t>(kBodySize));
            reply->body.appendSource(file);
        }
        sendHTTPResponse(std::move(reply), false, nullptr);
        return true;
    }

private:
    DataBuffer& m_memory;
    const std::string& m_path;
};

class FileServer : public HTTPServer {
public:
    FileServer(EventLoop& loop, int limit, DataBuffer& memory, const std::string& path)
        : HTTPServer(loop, nullptr, limit, nullptr, nullptr), m_memory(memory), m_path(path)
    {
        setListenAddress(INADDR_LOOPBACK);
    }
    std::unique_ptr<HTTPServerTalker> createTalker() override
    {
        return std::make_unique<FileTalker>(loop(), getServerState(), m_memory, m_path);
    }

private:
    DataBuffer& m_memory;
    std::string m_path;
};

// `count` keep-alive GETs on one connection; the number that came back whole. Only a reply's
// head is kept: its body is counted as it arrives, so the client's own work stays small and
// the same for every server.
int getMany(int port, const char* path, int count)
{
    const int fd = bench::connectLoopbackPort(port);
    if (fd < 0)
        return 0;
    const std::string request =
        std::string("GET ") + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";
    std::vector<char> block(256 * 1024);
    std::string head;        // the bytes of the current reply's head read so far
    std::size_t carried = 0; // bytes of the next reply read with the last one, at block's start
    int done = 0;
    for (; done < count; ++done) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            break;
        head.clear();
        std::size_t bodyLeft = std::string::npos;
        std::size_t available = carried;
        carried = 0;
        while (true) {
            if (available == 0) {
                const ssize_t n = ::recv(fd, block.data(), block.size(), 0);
                if (n <= 0) {
                    ::close(fd);
                    return done;
                }
                available = static_cast<std::size_t>(n);
            }
            std::size_t used = 0;
            if (bodyLeft == std::string::npos) {
                const std::size_t had = head.size();
                head.append(block.data(), available);
                const std::size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) {
                    available = 0;
                    continue;
                }
                const std::size_t length = head.find("Content-Length: ");
                if (length == std::string::npos || length > end) {
                    ::close(fd);
                    return done;
                }
                bodyLeft = std::stoul(head.substr(length + 16));
                used = end + 4 - had;
            }
            const std::size_t take = std::min(bodyLeft, available - used);
            bodyLeft -= take;
            used += take;
            if (bodyLeft == 0) {
                carried = available - used;
                std::memmove(block.data(), block.data() + used, carried);
                break;
            }
            available = 0;
        }
    }
    ::close(fd);
    return done;
}

// One load: `clients` connections at once, each `each` keep-alive GETs.
struct Load {
    std::string label;
    int clients;
    int each;
};

// Requests per second of one load against the port from client threads on `clientCpus`; `step`
// runs the server meanwhile. 0 when a reply did not come back whole: the run failed.
double measure(int port, const char* path, const Load& load, const std::vector<int>& clientCpus,
               const std::function<void()>& step)
{
    std::atomic<int> finished{0};
    std::atomic<int> whole{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < load.clients; ++i)
        threads.emplace_back([&] {
            bench::runOn(clientCpus);
            whole += getMany(port, path, load.each);
            ++finished;
        });
    while (finished < load.clients)
        step();
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return whole == load.clients * load.each ? whole / seconds : 0;
}

// How a reference send takes its 1 MiB: written from the one body in memory, copied into a fresh
// buffer first and written from that (as a handler builds a reply from memory), or sent from
// the file by sendfile().
enum class Send { FromMemory, BuiltEach, FromFile };

// The kernel's part alone: `count` sends of the 1 MiB body into one loopback connection read
// by a thread on `readerCpu`, as `how` says; MiB per second of the sending thread's processor
// time. 0 when a send failed.
double sendRate(DataBuffer& memory, const std::string& path, Send how, int count, int readerCpu)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener);
        return 0;
    }
    // A reader that could not connect leaves the accept waiting: it gives up after 10 s.
    const timeval patience{10, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const std::int64_t total = static_cast<std::int64_t>(count) * memory.length();
    std::thread reader([&] {
        bench::runOn(readerCpu);
        const int fd = bench::connectLoopbackPort(ntohs(address.sin_port));
        std::vector<char> block(256 * 1024);
        for (std::int64_t got = 0; fd >= 0 && got < total;) {
            const ssize_t n = ::recv(fd, block.data(), block.size(), 0);
            if (n <= 0)
                break;
            got += n;
        }
        if (fd >= 0)
            ::close(fd);
    });
    const int out = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    timespec start{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    bool whole = out >= 0 && file.get() >= 0;
    for (int i = 0; whole && i < count; ++i) {
        off_t offset = 0;
        DataBuffer built;
        if (how == Send::BuiltEach)
            built.appendSource(memory);
        const std::uint8_t* bytes = how == Send::BuiltEach ? built.data() : memory.data();
        for (std::int64_t left = memory.length(); whole && left > 0;) {
            const ssize_t n = how == Send::FromFile
                                  ? ::sendfile(out, file.get(), &offset, static_cast<std::size_t>(left))
                                  : ::send(out, bytes + (memory.length() - left),
                                           static_cast<std::size_t>(left), MSG_NOSIGNAL);
            whole = n > 0;
            left -= n;
        }
    }
    timespec end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    if (out >= 0)
        ::shutdown(out, SHUT_RDWR);
    reader.join();
    if (out >= 0)
        ::close(out);
    const double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
    return whole && seconds > 0 ? static_cast<double>(total) / (1 << 20) / seconds : 0;
}

// A private nginx serving folder/file on its own port, from a configuration of Debian's stock
// http block (sendfile on, tcp_nopush on); stopped when the object goes.
class Nginx {
public:
    Nginx(const std::string& dir, int connections) : m_port(bench::freePort())
    {
        const std::string conf = dir + "/nginx.conf";
        std::ofstream(conf)
            << "daemon off; master_process off; worker_processes 1; pid " << dir << "/nginx" << m_port
            << ".pid;\n"
            << "error_log " << dir << "/error.log warn; events { worker_connections " << connections
            << "; }\n"
            << "http { sendfile on; tcp_nopush on; types_hash_max_size 2048; keepalive_timeout 65;\n"
            << "access_log off; client_body_temp_path " << dir << "/body; proxy_temp_path " << dir
            << "/proxy;\n"
            << "fastcgi_temp_path " << dir << "/fcgi; uwsgi_temp_path " << dir << "/uwsgi; scgi_temp_path "
            << dir << "/scgi;\n"
            << "keepalive_requests 100000; server { listen 127.0.0.1:" << m_port << "; root " << dir
            << "; } }\n";
        const std::string errors = dir + "/error.log";
        std::vector<char*> args{const_cast<char*>("nginx"),        const_cast<char*>("-p"),
                                const_cast<char*>(dir.c_str()),    const_cast<char*>("-e"),
                                const_cast<char*>(errors.c_str()), const_cast<char*>("-c"),
                                const_cast<char*>(conf.c_str()),   nullptr};
        if (posix_spawnp(&m_pid, "nginx", nullptr, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
            return;
        }
        for (int i = 0; i < 500; ++i) {
            const int fd = bench::connectLoopbackPort(m_port);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Nginx()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;
    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }

private:
    int m_port;
    pid_t m_pid = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int sequential = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int concurrent = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const int crowd = argc > 4 ? std::atoi(argv[4]) : 1000;
    const int limit = argc > 5 ? std::atoi(argv[5]) : std::max(256, crowd);
    const int perRound = std::max(1, argc > 6 ? std::atoi(argv[6]) : 1);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    char folder[] = "/tmp/pelrano-http-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::printf("no temporary folder\n");
        return 1;
    }
    const std::string dir = folder;
    const std::string bytes = body();
    std::ofstream(dir + "/file", std::ios::binary) << bytes;
    DataBuffer memory;
    memory.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));

    // This thread serves and spawns nginx: both on the first processor, the clients on the rest.
    const std::vector<int> cpus = bench::allowedProcessors();
    const int serverCpu = cpus.size() >= 2 ? cpus.front() : -1;
    const std::vector<int> clientCpus =
        serverCpu >= 0 ? std::vector<int>(cpus.begin() + 1, cpus.end()) : cpus;
    bench::runOn(serverCpu);

    EventLoop loop;
    FileServer fromFile(loop, limit, memory, dir + "/file");
    fromFile.startListening(0);
    FileServer fromMemory(loop, limit, memory, "");
    fromMemory.startListening(0);
    const bool haveNginx = ::system("command -v nginx >/dev/null 2>&1") == 0;
    if (!haveNginx)
        std::printf("nginx: not installed, no comparison\n");
    std::unique_ptr<Nginx> nginx;
    if (haveNginx)
        nginx = std::make_unique<Nginx>(dir, std::max(768, crowd + 64));
    const auto serveOwn = [&] { loop.processStep(std::chrono::milliseconds(5)); };
    const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };

    // Each load from a file and from memory, each beside a run of nginx of its own, so that the
    // two runs of a ratio lie back to back. Goals: from a file at 100 connections, from memory at
    // every load; the other file lines have none.
    std::vector<bench::PairedComparison> comparisons;
    for (const auto& [load, fileGoal, memoryGoal] :
         {std::tuple{Load{"sequential", 1, sequential}, "none given", ">= 0.5"},
          std::tuple{Load{std::to_string(concurrent) + " connections", concurrent, 10}, ">= 0.8", ">= 0.5"},
          std::tuple{Load{std::to_string(crowd) + " connections", crowd, 10}, "none given", ">= 0.5"}}) {
        for (const auto& [server, source, name, goal] :
             {std::tuple{&fromFile, "a file", "pelrano (file)", fileGoal},
              std::tuple{&fromMemory, "memory", "pelrano (memory)", memoryGoal}}) {
            const int port = server->listeningPort();
            comparisons.push_back(
                {"HTTP 1 MiB replies from " + std::string(source) + ", " + load.label,
                 goal,
                 {name, {}},
                 {"nginx (sendfile on, tcp_nopush on)", {}},
                 [&, port, load = load] { return measure(port, "/file", load, clientCpus, serveOwn); },
                 [&, load = load] { return measure(nginx->port(), "/file", load, clientCpus, wait); }});
        }
    }
    const int readerCpu = clientCpus.empty() ? -1 : clientCpus.front();
    comparisons.push_back(
        {"1 MiB write()s from memory over sendfile() of the file, no server, sending processor time",
         "none (reference)",
         {"write() from memory", {}},
         {"sendfile() of the file", {}},
         [&] { return sendRate(memory, dir + "/file", Send::FromMemory, 1024, readerCpu); },
         [&] { return sendRate(memory, dir + "/file", Send::FromFile, 1024, readerCpu); }});
    comparisons.push_back(
        {"1 MiB built by a copy into a fresh buffer, then write(), over sendfile() of the file, no server, "
         "sending processor time",
         "none (reference)",
         {"copy, then write()", {}},
         {"sendfile() of the file", {}},
         [&] { return sendRate(memory, dir + "/file", Send::BuiltEach, 1024, readerCpu); },
         [&] { return sendRate(memory, dir + "/file", Send::FromFile, 1024, readerCpu); }});
    if (nginx && nginx->running())
        bench::runPairedTurns(comparisons, rounds, perRound);
    else if (nginx)
        std::printf("nginx: did not start, no comparison\n");
    std::printf(
        "%d rounds of %d turns (each comparison's two runs back to back a turn), servers on processor "
        "%d, requests/s:\n",
        rounds, perRound, serverCpu);
    for (const bench::PairedComparison& comparison : comparisons) {
        std::printf("%s:\n", comparison.what.c_str());
        const std::string unit =
            comparison.what.find("no server") != std::string::npos ? "MiB/processor s" : "requests/s";
        comparison.ours.print(unit, "  ");
        comparison.peer.print(unit, "  ");
    }
    std::printf("load average %s\n", bench::loadAverage().c_str());
    for (const bench::PairedComparison& comparison : comparisons)
        bench::printPairedRatio(comparison);
    nginx.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
