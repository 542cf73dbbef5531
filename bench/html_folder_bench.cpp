// The HTML folder client: a 200 MB get-file from nginx next to curl fetching the same file in the
// same run (MB/s of each, their ratio, and the process's peak resident size), then the reading of
// pages of 1,000 and 10,000 links (time per link at both sizes: it should not grow). Run by hand:
//   build/default/bench/html_folder_bench [megabytes]
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_bench.h"
#include "bench/service_bench.h"
#include "net/files/html_doc_dir_list.h"
#include "net/files/http_client_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"

extern char** environ;

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

bool connects(int port)
{
    const int fd = bench::connectLoopbackPort(port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// The nginx of the end-to-end tests (tests/e2e/dav_server.sh): FOLDER/site under /site/ behind
// Basic labuser/labpass1. Stopped by its PID when the object goes.
class Nginx {
public:
    Nginx(const std::string& folder, int port)
    {
        const std::string portText = std::to_string(port);
        std::vector<char*> args{const_cast<char*>("/bin/bash"),      const_cast<char*>(PELRANO_DAV_SERVER),
                                const_cast<char*>("nginx"),          const_cast<char*>(folder.c_str()),
                                const_cast<char*>(portText.c_str()), nullptr};
        if (posix_spawn(&m_pid, "/bin/bash", nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        for (int i = 0; m_pid > 0 && i < 250 && !connects(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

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
    char folder[] = "/tmp/pelrano-html-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr || ::system("command -v nginx >/dev/null 2>&1") != 0) {
        std::printf("get-file: nginx not installed, nothing measured\n");
        return;
    }
    const std::string dir = folder;
    ::chmod(dir.c_str(), 0755);
    const std::string work = dir + "/w";
    std::system(("mkdir -p '" + work + "/site'").c_str());
    {
        std::ofstream file(work + "/site/big.bin", std::ios::binary);
        std::string block(1024 * 1024, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 7 + i / 4093);
        for (int i = 0; i < megabytes; ++i)
            file << block;
    }
    const int port = bench::freeLoopbackPort();
    {
        Nginx nginx(work, port);
        if (!nginx.started() || !connects(port)) {
            std::printf("get-file: nginx did not start\n");
        } else {
            const std::string base = "http://127.0.0.1:" + std::to_string(port);
            const double bytes = megabytes * 1024.0 * 1024.0;
            EventLoop loop;
            HTTPClientProtocol client(loop, nullptr, UString((base + "/").c_str()));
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

            // curl to /dev/null is the goal's yardstick; to a file it also pays for the write
            // that the client's spool file costs.
            for (const std::string& target : {std::string("/dev/null"), dir + "/curl.bin"}) {
                const std::string command = "curl -s -u labuser:labpass1 -o '" + target +
                                            "' -w '%{speed_download}' '" + base + "/site/big.bin'";
                FILE* pipe = ::popen(command.c_str(), "r");
                char speed[64] = {};
                if (pipe != nullptr && std::fgets(speed, sizeof speed, pipe) != nullptr) {
                    const double curl = std::atof(speed) / 1e6;
                    std::printf("curl -o %s: %.1f MB/s, ratio pelrano/curl %.2f\n", target.c_str(), curl,
                                curl > 0 ? own / curl : 0.0);
                } else {
                    std::printf("curl: not run\n");
                }
                if (pipe != nullptr)
                    ::pclose(pipe);
            }
            std::printf("goal: at least 0.8 of curl to /dev/null, resident under 128 MiB\n");
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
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
