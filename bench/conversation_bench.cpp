// What conversations cost the service (pelrano -s) over time: apps that connect, read their
// hello and close, as fast as one client can, and apps that stay connected while others come.
//   churn:  the service's resident memory after 1,000 and after 100,000 connect/close cycles
//           (goal: the same, within the allocator's noise of a few MiB);
//   accept: the service's processor time per accepted connection (accept, hello, close) while
//           1,000, 4,000 and 8,000 idle conversations are held (goal: flat), with "connections",
//           "connections-per-peer" and "connections-per-network" raised in server-limits.txt
//           for the bench.
// Needs root (the private CUPS that lists the printer). Run by hand:
//   build/rel/bench/conversation_bench [churn-cycles] [largest-idle]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/service_bench.h"
#include "bench/service_run.h"
#include "settings/admin/server_limits.h"

namespace {

using namespace pelrano;

// A blocking loopback connection to the port, its hello read whole; -1 when either failed.
int connectAndReadHello(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    unsigned char head[4];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::recv(fd, head + got, sizeof head - got, 0);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    std::size_t length = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                         (std::size_t{head[2]} << 8) | std::size_t{head[3]};
    std::vector<char> rest(length > 4 ? length - 4 : 0);
    got = 0;
    while (got < rest.size()) {
        const ssize_t n = ::recv(fd, rest.data() + got, rest.size() - got, 0);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return fd;
}

double residentMiB(pid_t pid)
{
    return static_cast<double>(std::atol(bench::processStatusLine(pid, "VmRSS:").c_str())) / 1024.0;
}

// Connect/close cycles; false when one failed.
bool cycle(std::uint16_t port, int count)
{
    for (int i = 0; i < count; ++i) {
        const int fd = connectAndReadHello(port);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int churn = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 100000;
    const int largest = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 8000;
    if (!bench::cupsBenchCanRun("conversation_bench", {}))
        return 0;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const auto wanted = static_cast<rlim_t>(largest) * 2 + 512;
    if (files.rlim_cur < wanted)
        files.rlim_cur = std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    const std::string room = std::to_string(largest + 1024);
    bench::ServiceRun service([&](Preferences&, const std::string& settingsFolder) {
        std::filesystem::create_directories(settingsFolder);
        std::ofstream(settingsFolder + "/" + ServerLimits::kFileName)
            << "# the conversation bench's idle apps\nconnections " << room << "\nconnections-per-peer "
            << room << "\nconnections-per-network " << room << "\n";
    });
    if (!service.started())
        return 1;

    if (!cycle(service.port(), 1000)) {
        std::cout << "conversation_bench: a connection failed\n";
        return 1;
    }
    const double after1k = residentMiB(service.pid());
    if (!cycle(service.port(), churn - 1000)) {
        std::cout << "conversation_bench: a connection failed\n";
        return 1;
    }
    const double afterAll = residentMiB(service.pid());
    std::cout << "churn: resident " << after1k << " MiB after 1000 cycles, " << afterAll << " MiB after "
              << churn << " (goal: the same within a few MiB)\n";

    std::vector<int> idle;
    constexpr int kProbes = 1000;
    for (const int held : {1000, 4000, largest}) {
        if (held > largest)
            continue;
        while (static_cast<int>(idle.size()) < held) {
            const int fd = connectAndReadHello(service.port());
            if (fd < 0) {
                std::cout << "conversation_bench: " << idle.size() << " idle conversations held, no more\n";
                return 1;
            }
            idle.push_back(fd);
        }
        const double before = bench::processCpuSeconds(service.pid());
        const auto start = std::chrono::steady_clock::now();
        if (!cycle(service.port(), kProbes))
            return 1;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double spent = bench::processCpuSeconds(service.pid()) - before;
        // What the held conversations cost by themselves over as long (their timers tick), so
        // that what is left is the accepts' own.
        const double idleBefore = bench::processCpuSeconds(service.pid());
        std::this_thread::sleep_for(elapsed);
        const double idleSpent = bench::processCpuSeconds(service.pid()) - idleBefore;
        std::cout << "accept: " << held << " idle held, service " << (spent - idleSpent) * 1000.0 / kProbes
                  << " ms of processor per accepted connection (goal: flat); the held ones alone "
                  << idleSpent * 1000.0 / kProbes << " ms over as long\n";
    }
    for (const int fd : idle)
        ::close(fd);
    std::cout << "load average " << cupslab::run("cut -d' ' -f1-3 /proc/loadavg");
    return 0;
}
