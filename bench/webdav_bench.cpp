// WebDAV client benchmark: a 200 MB GET and a 200 MB PUT through the WebDAV client against a
// private nginx WebDAV server (tests/e2e/dav_server.sh), next to `curl -o /dev/null` and `curl -T`
// against the same server in the same run. Prints MB/s of each, the ratios (goal at least 0.8)
// and this process's peak resident memory (goal under 128 MiB: bodies stay in files). Run by
// hand (needs nginx with the dav-ext module and curl):
//   build/default/bench/webdav_bench [MB]
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_file_source.h"
#include "net/files/webdav_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"

extern char** environ;

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kUser = "labuser";
constexpr const char* kPassword = "labpass1";

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

bool runToEnd(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Written in 1 MiB pieces so that making it does not count towards the peak.
void writePattern(const fs::path& path, std::int64_t size)
{
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t left = size; left > 0; left -= static_cast<std::int64_t>(piece.size())) {
        std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size()));
        out.write(piece.data(), n);
    }
}

bool sameFiles(const fs::path& a, const fs::path& b)
{
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    for (;;) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(left.gcount())) != 0)
            return false;
        if (left.gcount() == 0)
            return true;
    }
}

class Listener : public ProtocolJobManagerListener {
public:
    void allJobsDone(ProtocolJobManager&) override { done = true; }
    void showMessage(const UString& text, const AppException*) override
    {
        std::fprintf(stderr, "message: %s\n", text.text8());
    }
    bool done = false;
};

class TimedGet : public GetFileJob {
public:
    TimedGet(const UString& path, DataSource* target) : GetFileJob(path, target) {}
    void start(ProtocolJobManager& manager) override
    {
        *begin = Clock::now();
        GetFileJob::start(manager);
    }
    void gotFile(DataSource& data) override
    {
        *end = Clock::now();
        *bytes = data.length();
    }
    Clock::time_point* begin = nullptr;
    Clock::time_point* end = nullptr;
    std::int64_t* bytes = nullptr;
};

class TimedSend : public SendFileJob {
public:
    TimedSend(const UString& path, DataSource& data) : SendFileJob(path, data) {}
    void start(ProtocolJobManager& manager) override
    {
        *begin = Clock::now();
        SendFileJob::start(manager);
    }
    void sent(const FileDetails&) override { *end = Clock::now(); }
    Clock::time_point* begin = nullptr;
    Clock::time_point* end = nullptr;
};

bool runChain(EventLoop& loop, const std::string& url, std::unique_ptr<ProtocolJob> job)
{
    Listener listener;
    WebDAVProtocol dav(loop, nullptr, UString(url.c_str()), false);
    dav.setListener(&listener);
    auto chain = std::make_unique<FileSystemLoginJob>(kUser, kPassword);
    job->setNext(std::make_unique<LogoutJob>());
    chain->setNext(std::move(job));
    dav.setCurrentJob(std::move(chain));
    const Clock::time_point limit = Clock::now() + std::chrono::minutes(5);
    while (!listener.done && Clock::now() < limit)
        loop.processStep(std::chrono::milliseconds(100));
    return listener.done;
}

double seconds(Clock::time_point begin, Clock::time_point end)
{
    return std::chrono::duration<double>(end - begin).count();
}

double timed(const std::function<bool()>& run)
{
    const Clock::time_point begin = Clock::now();
    return run() ? seconds(begin, Clock::now()) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const std::int64_t size = megabytes * 1000 * 1000;
    const fs::path work = fs::temp_directory_path() / ("webdav_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path root = work / "w";
    const int port = freeLoopbackPort();
    const pid_t server = spawn({PELRANO_DAV_SERVER, "nginx", root.string(), std::to_string(port)});
    for (int i = 0; i < 100 && !accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int rc = 1;
    if (server <= 0 || !accepts(port)) {
        std::fprintf(stderr, "nginx did not start (needs nginx with dav-ext)\n");
    } else {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/dav/";
        const fs::path source = work / "source.bin";
        writePattern(source, size);
        fs::copy_file(source, root / "dav" / "big.bin");
        const std::string login = std::string(kUser) + ":" + kPassword;

        const double curlGet = timed([&] {
            return runToEnd({"curl", "-sf", "-u", login, "-o", "/dev/null", url + "big.bin"});
        });
        const double curlPut = timed([&] {
            return runToEnd({"curl", "-sf", "-u", login, "-T", source.string(), url + "curl.bin"});
        });

        EventLoop loop;
        Clock::time_point getBegin;
        Clock::time_point getEnd;
        std::int64_t got = 0;
        DataFileSource target;
        target.open(UString((work / "got.bin").string().c_str()), 1, false, true);
        auto get = std::make_unique<TimedGet>(UString("big.bin"), &target);
        get->begin = &getBegin;
        get->end = &getEnd;
        get->bytes = &got;
        const bool getDone = runChain(loop, url, std::move(get));
        target.flush();

        Clock::time_point putBegin;
        Clock::time_point putEnd;
        DataFileSource file;
        file.setDirectOpen(true);
        file.loadFromFile(UString(source.string().c_str()));
        auto put = std::make_unique<TimedSend>(UString("ours.bin"), file);
        put->begin = &putBegin;
        put->end = &putEnd;
        const bool putDone = runChain(loop, url, std::move(put));

        const bool getSame = getDone && got == size && sameFiles(source, work / "got.bin");
        const bool putSame = putDone && sameFiles(source, root / "dav" / "ours.bin");
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double mb = static_cast<double>(size) / 1e6;
        const double ourGet = seconds(getBegin, getEnd);
        const double ourPut = seconds(putBegin, putEnd);
        std::printf("%lld MB over loopback to nginx\n", static_cast<long long>(megabytes));
        std::printf("GET  curl %8.1f MB/s  ours %8.1f MB/s  ratio %.2f%s\n", mb / curlGet, mb / ourGet,
                    curlGet / ourGet, getSame ? "" : "  (FAILED: bytes differ or job failed)");
        std::printf("PUT  curl %8.1f MB/s  ours %8.1f MB/s  ratio %.2f%s\n", mb / curlPut, mb / ourPut,
                    curlPut / ourPut, putSame ? "" : "  (FAILED: bytes differ or job failed)");
        std::printf("peak resident memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
        rc = getSame && putSame && curlGet > 0 && curlPut > 0 ? 0 : 1;
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    fs::remove_all(work);
    return rc;
}
