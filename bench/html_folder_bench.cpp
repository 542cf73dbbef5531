// The HTML folder client: a 200 MB get-file from nginx next to curl fetching the same file in the
// same run (MB/s of each, their ratio, and the process's peak resident size), then the reading of
// pages of 1,000 and 10,000 links (time per link at both sizes: it should not grow). Run by hand:
//   build/default/bench/html_folder_bench [megabytes]
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/dav_server_bench.h"
#include "bench/service_bench.h"
#include "net/files/html_doc_dir_list.h"
#include "net/files/http_client_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

class CountingGetJob : public GetFileJob {
public:
    CountingGetJob(const UString& path, std::int64_t& size) : GetFileJob(path, nullptr), m_size(size) {}
    void gotFile(DataSource& data) override { m_size = data.length(); }

private:
    std::int64_t& m_size;
};

class EndListener : public ProtocolJobManagerListener {
public:
    void allJobsDone(ProtocolJobManager&) override { done = true; }
    bool done = false;
};

void fetchComparison(int megabytes)
{
    bench::BenchNginx nginx;
    if (nginx.folder().empty()) {
        std::printf("get-file: nginx not installed, nothing measured\n");
        return;
    }
    if (!nginx.serving()) {
        std::printf("get-file: nginx did not start\n");
        return;
    }
    bench::writePatternFile(nginx.folder() + "/w/site/big.bin", megabytes);
    const double bytes = megabytes * 1024.0 * 1024.0;
    EventLoop loop;
    HTTPClientProtocol client(loop, nullptr, UString(nginx.url("/").c_str()));
    EndListener listener;
    client.setListener(&listener);
    std::int64_t got = 0;
    auto chain = std::make_unique<FileSystemLoginJob>("labuser", "labpass1");
    chain->setNext(std::make_unique<CountingGetJob>("/site/big.bin", got));
    chain->getNext()->setNext(std::make_unique<LogoutJob>());
    const auto start = Clock::now();
    client.setCurrentJob(std::move(chain));
    while (!listener.done)
        loop.processStep(std::chrono::milliseconds(50));
    const double own = bytes / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("pelrano: %.1f MB/s (%lld bytes with the head), peak resident %.1f MiB\n", own,
                static_cast<long long>(got),
                std::atof(bench::processStatusLine(::getpid(), "VmHWM:").c_str()) / 1024.0);

    // curl to /dev/null is the goal's yardstick; to a file it also pays for the write that the
    // client's spool file costs.
    for (const std::string& target : {std::string("/dev/null"), nginx.folder() + "/curl.bin"}) {
        const double curl =
            bench::curlSpeed("-o '" + target + "' '" + nginx.url("/site/big.bin") + "'", "speed_download");
        if (curl > 0)
            std::printf("curl -o %s: %.1f MB/s, ratio pelrano/curl %.2f\n", target.c_str(), curl, own / curl);
        else
            std::printf("curl: not run\n");
    }
    std::printf("goal: at least 0.8 of curl to /dev/null, resident under 128 MiB\n");
}

void linkReading()
{
    for (const int links : {1000, 10000}) {
        std::string page = "<html><body>";
        for (int i = 0; i < links; ++i) {
            const std::string n = std::to_string(i);
            page += i % 2 == 0 ? "<img src=\"pics/" + n + ".jpg\" alt=\"p\">"
                               : "<a href=\"../page" + n + ".html\">x</a>";
        }
        page += "</body></html>";
        const UString text(page.c_str());
        const int rounds = links == 1000 ? 200 : 20;
        const auto start = Clock::now();
        std::int32_t found = 0;
        for (int round = 0; round < rounds; ++round) {
            HTMLDocDirList list("http://host/dir/index.html");
            list.parseText(text);
            found = list.imageLinks().count() + list.pageLinks().count();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("page of %d links: %.3f us per link (%d found)\n", links, seconds * 1e6 / rounds / links,
                    found);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    linkReading();
    fetchComparison(argc > 1 ? std::atoi(argv[1]) : 200);
    return 0;
}
