// The WebDAV client: a 200 MB GET and a 200 MB PUT against the private nginx of the end-to-end
// tests, next to `curl -o` and `curl -T` moving the same file in the same run. Prints MB/s of each,
// their ratio (goal at least 0.8), medians of a few rounds, and this process's peak resident size
// (goal under 128 MiB: the bodies stay in files). Run by hand (needs nginx with dav-ext and curl):
//   build/default/bench/webdav_bench [megabytes] [rounds]
#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/dav_server_bench.h"
#include "bench/service_bench.h"
#include "core/bytes/data_file_source.h"
#include "net/files/webdav_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

// When the file arrived (the spool file's removal after the job is not counted, as curl's
// timing does not count removing its file) and its size.
class SizedGetJob : public GetFileJob {
public:
    SizedGetJob(const UString& path, std::int64_t& size, Clock::time_point& arrived)
        : GetFileJob(path, nullptr), m_size(size), m_arrived(arrived)
    {
    }
    void gotFile(DataSource& data) override
    {
        m_arrived = Clock::now();
        m_size = data.length();
    }

private:
    std::int64_t& m_size;
    Clock::time_point& m_arrived;
};

// When the server confirmed the file and the name it was stored under.
class StoredSendJob : public SendFileJob {
public:
    StoredSendJob(const UString& path, DataSource& data, UString& stored, Clock::time_point& arrived)
        : SendFileJob(path, data), m_stored(stored), m_arrived(arrived)
    {
    }
    void sent(const FileDetails& details) override
    {
        m_arrived = Clock::now();
        m_stored = details.name;
    }

private:
    UString& m_stored;
    Clock::time_point& m_arrived;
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

// Runs login, the job and logout on a fresh client; the seconds from the start to `arrived` (set by
// the job). The dirty pages of what ran before are written out first, so that no transfer pays for
// another's writes.
double runDavChain(EventLoop& loop, const std::string& url, std::unique_ptr<ProtocolJob> job,
                   const Clock::time_point& arrived)
{
    ::sync();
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
    return std::chrono::duration<double>(arrived - start).count();
}

double peakResidentMiB()
{
    return std::atof(bench::processStatusLine(::getpid(), "VmHWM:").c_str()) / 1024.0;
}

// The middle value (the upper one of an even count); a failed curl run counts as its negative value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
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
    const std::string stored = nginx.folder() + "/w/dav/ours.bin";
    DataFileSource file;
    file.setDirectOpen(true);
    if (!file.loadFromFile(UString(source.c_str()))) {
        std::fprintf(stderr, "cannot read %s\n", source.c_str());
        std::exit(1);
    }

    // The rounds interleave the client and curl, so that a busy moment of the machine falls on both.
    std::vector<double> getOwn, getNull, getFile, putOwn, putCurl;
    for (int round = 0; round < rounds; ++round) {
        std::int64_t got = 0;
        Clock::time_point arrived;
        getOwn.push_back(
            megabytesMoved /
            runDavChain(loop, dav, std::make_unique<SizedGetJob>(UString("big.bin"), got, arrived), arrived));
        same = same && got == megabytes * 1024LL * 1024LL;
        getNull.push_back(bench::curlSpeed("-o /dev/null '" + dav + "big.bin'", "speed_download"));
        getFile.push_back(
            bench::curlSpeed("-o '" + nginx.folder() + "/curl.bin' '" + dav + "big.bin'", "speed_download"));

        std::remove(stored.c_str());
        UString name;
        putOwn.push_back(
            megabytesMoved /
            runDavChain(loop, dav, std::make_unique<StoredSendJob>(UString("ours.bin"), file, name, arrived),
                        arrived));
        same = same && name == "ours.bin" &&
               std::system(("cmp -s '" + source + "' '" + stored + "'").c_str()) == 0;
        putCurl.push_back(
            bench::curlSpeed("-T '" + source + "' -o /dev/null '" + dav + "curl.bin'", "speed_upload"));
    }

    std::printf("%d MiB, median of %d rounds; peak resident %.1f MiB\n", megabytes, rounds,
                peakResidentMiB());
    std::printf("GET pelrano %.1f MB/s\n", median(getOwn));
    printRatio("-o /dev/null", median(getOwn), median(getNull));
    printRatio("-o file", median(getOwn), median(getFile));
    std::printf("PUT pelrano %.1f MB/s\n", median(putOwn));
    printRatio("-T", median(putOwn), median(putCurl));

    std::printf("goal: at least 0.8 of curl, resident under 128 MiB%s\n",
                same ? "" : "\nFAILED: a transfer did not move the whole file");
    return same ? 0 : 1;
}
