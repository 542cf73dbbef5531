// HTTP server benchmark: 1,000 sequential and 100 concurrent keep-alive GETs of a 1 MiB body from
// the program's HTTP server, next to nginx serving the same file in the same run (when the nginx
// command is there). Prints requests per second of each and the ratio. Run by hand:
//   build/default/bench/http_bench [sequential] [concurrent]
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_bench.h"
#include "core/bytes/data_buffer.h"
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

class FileTalker : public HTTPServerTalker {
public:
    FileTalker(EventLoop& loop, HTTPServerState* state, DataBuffer& file)
        : HTTPServerTalker(loop, nullptr, kRequests, state, "GET"), m_file(file)
    {
    }
    bool processRequest(UString&, UString&, DataSource&) override
    {
        auto reply = std::make_unique<HTTPResponse>();
        reply->statusCode = "200";
        reply->reasonText = "OK";
        reply->body.appendSource(m_file);
        sendHTTPResponse(std::move(reply), false, nullptr);
        return true;
    }

private:
    DataBuffer& m_file;
};

class FileServer : public HTTPServer {
public:
    FileServer(EventLoop& loop, DataBuffer& file)
        : HTTPServer(loop, nullptr, 256, nullptr, nullptr), m_file(file)
    {
        setListenAddress(INADDR_LOOPBACK);
    }
    std::unique_ptr<HTTPServerTalker> createTalker() override
    {
        return std::make_unique<FileTalker>(loop(), getServerState(), m_file);
    }

private:
    DataBuffer& m_file;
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

struct Figures {
    double sequential = 0;
    double concurrent = 0;
};

// Runs the two loads against the port from client threads; `step` runs the server meanwhile.
Figures measure(int port, const char* path, int sequential, int concurrent, const std::function<void()>& step)
{
    Figures figures;
    std::atomic<int> finished{0};
    std::atomic<int> whole{0};
    auto run = [&](int clients, int each) {
        finished = 0;
        whole = 0;
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                whole += getMany(port, path, each);
                ++finished;
            });
        while (finished < clients)
            step();
        for (std::thread& t : threads)
            t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return whole / seconds;
    };
    figures.sequential = run(1, sequential);
    figures.concurrent = run(concurrent, 10);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int sequential = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int concurrent = argc > 2 ? std::atoi(argv[2]) : 100;

    DataBuffer file;
    const std::string bytes = body();
    file.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EventLoop loop;
    FileServer server(loop, file);
    server.startListening(0);
    const Figures own = measure(server.listeningPort(), "/file", sequential, concurrent,
                                [&] { loop.processStep(std::chrono::milliseconds(5)); });
    std::printf("pelrano: %.1f requests/s sequential, %.1f requests/s with %d connections\n", own.sequential,
                own.concurrent, concurrent);

    char folder[] = "/tmp/pelrano-http-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr || ::system("command -v nginx >/dev/null 2>&1") != 0) {
        std::printf("nginx: not installed, no comparison\n");
        return 0;
    }
    const std::string dir = folder;
    const int port = bench::freePort();
    std::ofstream(dir + "/file", std::ios::binary) << bytes;
    std::ofstream(dir + "/nginx.conf")
        << "daemon off; master_process off; worker_processes 1; pid " << dir << "/nginx.pid;\n"
        << "error_log " << dir << "/error.log warn; events { worker_connections 256; }\n"
        << "http { access_log off; client_body_temp_path " << dir << "/body; proxy_temp_path " << dir
        << "/proxy;\n"
        << "fastcgi_temp_path " << dir << "/fcgi; uwsgi_temp_path " << dir << "/uwsgi; scgi_temp_path " << dir
        << "/scgi;\n"
        << "keepalive_requests 100000; server { listen 127.0.0.1:" << port << "; root " << dir << "; } }\n";
    const std::string conf = dir + "/nginx.conf";
    const std::string errors = dir + "/error.log";
    std::vector<char*> args{const_cast<char*>("nginx"),        const_cast<char*>("-p"),
                            const_cast<char*>(dir.c_str()),    const_cast<char*>("-e"),
                            const_cast<char*>(errors.c_str()), const_cast<char*>("-c"),
                            const_cast<char*>(conf.c_str()),   nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "nginx", nullptr, nullptr, args.data(), environ) != 0) {
        std::printf("nginx: could not start\n");
        return 0;
    }
    for (int i = 0; i < 200; ++i) {
        const int fd = bench::connectLoopbackPort(port);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Figures nginx = measure(port, "/file", sequential, concurrent,
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::printf("nginx:   %.1f requests/s sequential, %.1f requests/s with %d connections\n",
                nginx.sequential, nginx.concurrent, concurrent);
    std::printf("ratio pelrano/nginx: %.2f sequential, %.2f concurrent\n", own.sequential / nginx.sequential,
                own.concurrent / nginx.concurrent);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
