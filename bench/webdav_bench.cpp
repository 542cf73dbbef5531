// The WebDAV client: a 200 MB GET and a 200 MB PUT against the private nginx of the end-to-end
// tests, next to `curl -o` and `curl -T` moving the same file in the same run. Prints MB/s of each,
// their ratio (goal at least 0.8) and this process's peak resident size after each transfer (goal
// under 128 MiB: the bodies stay in files). Run by hand (needs nginx with dav-ext and curl):
//   build/default/bench/webdav_bench [megabytes]
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/dav_server_bench.h"
#include "bench/service_bench.h"
#include "core/bytes/data_file_source.h"
#include "net/files/webdav_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

class SizedGetJob : public GetFileJob {
public:
    SizedGetJob(const UString& path, std::int64_t& size) : GetFileJob(path, nullptr), m_size(size) {}
    void gotFile(DataSource& data) override { m_size = data.length(); }

private:
    std::int64_t& m_size;
};

class StoredSendJob : public SendFileJob {
public:
    StoredSendJob(const UString& path, DataSource& data, UString& stored)
        : SendFileJob(path, data), m_stored(stored)
    {
    }
    void sent(const FileDetails& details) override { m_stored = details.name; }

private:
    UString& m_stored;
};

class ChainEndListener : public ProtocolJobManagerListener {
public:
    void allJobsDone(ProtocolJobManager&) override { done = true; }
    void showMessage(const UString& text, const AppException*) override
    {
        std::printf("client: %s\n", text.text8());
    }
    bool done = false;
};

// Runs login, the job and logout on a fresh client; the seconds it took.
double runDavChain(EventLoop& loop, const std::string& url, std::unique_ptr<ProtocolJob> job)
{
    WebDAVProtocol client(loop, nullptr, UString(url.c_str()), false);
    ChainEndListener listener;
    client.setListener(&listener);
    auto chain = std::make_unique<FileSystemLoginJob>("labuser", "labpass1");
    job->setNext(std::make_unique<LogoutJob>());
    chain->setNext(std::move(job));
    const auto start = Clock::now();
    client.setCurrentJob(std::move(chain));
    while (!listener.done)
        loop.processStep(std::chrono::milliseconds(50));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakResidentMiB()
{
    return std::atof(bench::processStatusLine(::getpid(), "VmHWM:").c_str()) / 1024.0;
}

void printRatio(const char* what, double own, double curl)
{
    if (curl > 0)
        std::printf("  curl %s: %.1f MB/s, ratio pelrano/curl %.2f\n", what, curl, own / curl);
    else
        std::printf("  curl %s: failed\n", what);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 200;
    bench::BenchNginx nginx;
    if (nginx.folder().empty() || !nginx.serving()) {
        std::printf("nginx with dav-ext not installed or not started, nothing measured\n");
        return 1;
    }
    const std::string dav = nginx.url("/dav/");
    const std::string source = nginx.folder() + "/source.bin";
    bench::writePatternFile(source, megabytes);
    bench::writePatternFile(nginx.folder() + "/w/dav/big.bin", megabytes);
    const double megabytesMoved = megabytes * 1024.0 * 1024.0 / 1e6;
    EventLoop loop;
    bool same = true;

    std::int64_t got = 0;
    const double getOwn =
        megabytesMoved / runDavChain(loop, dav, std::make_unique<SizedGetJob>(UString("big.bin"), got));
    same = same && got == megabytes * 1024LL * 1024LL;
    std::printf("GET %d MiB: pelrano %.1f MB/s (%lld bytes), peak resident %.1f MiB\n", megabytes, getOwn,
                static_cast<long long>(got), peakResidentMiB());
    printRatio("-o /dev/null", getOwn,
               bench::curlSpeed("-o /dev/null '" + dav + "big.bin'", "speed_download"));
    printRatio(
        "-o file", getOwn,
        bench::curlSpeed("-o '" + nginx.folder() + "/curl.bin' '" + dav + "big.bin'", "speed_download"));

    UString stored;
    DataFileSource file;
    file.setDirectOpen(true);
    file.loadFromFile(UString(source.c_str()));
    const double putOwn =
        megabytesMoved /
        runDavChain(loop, dav, std::make_unique<StoredSendJob>(UString("ours.bin"), file, stored));
    same = same && stored == "ours.bin" &&
           std::system(("cmp -s '" + source + "' '" + nginx.folder() + "/w/dav/ours.bin'").c_str()) == 0;
    std::printf("PUT %d MiB: pelrano %.1f MB/s, peak resident %.1f MiB\n", megabytes, putOwn,
                peakResidentMiB());
    printRatio("-T", putOwn,
               bench::curlSpeed("-T '" + source + "' -o /dev/null '" + dav + "curl.bin'", "speed_upload"));

    std::printf("goal: at least 0.8 of curl, resident under 128 MiB%s\n",
                same ? "" : "\nFAILED: a transfer did not move the whole file");
    return same ? 0 : 1;
}
