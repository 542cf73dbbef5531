// Cold start: the service (pelrano -s) started again and again in a private home, timed from the
// spawn to the first bytes of its hello on a connection to its port, which is what an app that
// finds it waits for; next to it cupsd -f of the run's private CUPS configuration timed from its
// spawn to its port answering. The two take turns round by round, the first of a round moving on
// from round to round. Prints the minimum, median and maximum of each with the load average. Needs
// root (the private CUPS) and python3. Run by hand:
//   build/default/bench/start_bench [rounds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/best_seconds.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;
using BenchClock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 0.050;

// Connects to the loopback port; -1 when nothing listens yet.
int connectTo(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return s;
    ::close(s);
    return -1;
}

// Seconds from `start` until the port takes a connection and, with `readHello`, sends its first
// bytes; -1 when the process ended or a minute passed first.
double untilServing(BenchClock::time_point start, std::uint16_t port, bool readHello, e2e::Process& process)
{
    const auto limit = start + std::chrono::minutes(1);
    while (BenchClock::now() < limit && process.running()) {
        const int s = connectTo(port);
        if (s < 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        char byte = 0;
        const bool served = !readHello || ::recv(s, &byte, 1, 0) == 1;
        const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        ::close(s);
        return served ? seconds : -1;
    }
    return -1;
}

void stopProcess(e2e::Process& process)
{
    process.signal(SIGTERM);
    process.wait(std::chrono::seconds(60));
}

int run(int rounds)
{
    if (!bench::cupsBenchCanRun("start_bench", {}))
        return 0;
    e2e::Sandbox box;
    const std::string state = box.root() + "/state/";
    if (const char* server = std::getenv("CUPS_SERVER"))
        box.env()["CUPS_SERVER"] = server;
    box.env()["STATE_DIRECTORY"] = state;
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    if (!bench::writeServiceSettings(state, port)) {
        std::cout << "start_bench: the settings could not be written\n";
        return 1;
    }
    std::vector<double> ours;
    std::vector<double> peer;
    bool failed = false;
    const auto startService = [&] {
        if (failed)
            return;
        const auto start = BenchClock::now();
        e2e::Process service({PELRANO_PROGRAM, "-s"}, box.env(), box.root() + "/service");
        const double seconds = untilServing(start, port, true, service);
        if (seconds < 0) {
            std::cout << "start_bench: the service did not answer: " << service.err() << "\n";
            failed = true;
            return;
        }
        ours.push_back(seconds);
        stopProcess(service);
    };
    const auto startCupsd = [&] {
        if (failed)
            return;
        const auto peerPort = static_cast<std::uint16_t>(cupslab::freePort());
        const std::string folder = box.root() + "/cupsd";
        std::filesystem::create_directories(folder + "/spool");
        std::ofstream(folder + "/cupsd.conf") << "Listen 127.0.0.1:" << peerPort << "\n";
        std::ofstream(folder + "/cups-files.conf")
            << "ServerRoot " << folder << "\nRequestRoot " << folder << "/spool\nTempDir " << folder
            << "/spool\nCacheDir " << folder << "\nStateDir " << folder << "\nErrorLog " << folder
            << "/error_log\nAccessLog " << folder << "/access_log\nPageLog " << folder << "/page_log\n";
        const auto start = BenchClock::now();
        e2e::Process cupsd({"cupsd", "-f", "-c", folder + "/cupsd.conf", "-s", folder + "/cups-files.conf"},
                           box.env(), folder + "/cupsd");
        const double seconds = untilServing(start, peerPort, false, cupsd);
        if (seconds >= 0)
            peer.push_back(seconds);
        stopProcess(cupsd);
    };
    // Both see the same spells of load, and neither always starts first.
    takeTurns({startService, startCupsd}, rounds);
    if (failed)
        return 1;
    const bench::Spread service = bench::spreadOf(ours);
    const bench::Spread cupsd = bench::spreadOf(peer);
    std::printf("start_bench: %d rounds, load average %s\n", rounds, bench::loadAverage().c_str());
    std::printf("  pelrano -s to hello: min %.1f ms, median %.1f ms, max %.1f ms (goal: under %.0f ms) %s\n",
                service.min * 1e3, service.median * 1e3, service.max * 1e3, kGoalSeconds * 1e3,
                service.median <= kGoalSeconds ? "met" : "NOT met");
    if (peer.empty())
        std::printf("  cupsd -f to its port: did not start (%s)\n", "see its error_log");
    else
        std::printf(
            "  cupsd -f to its port: min %.1f ms, median %.1f ms, max %.1f ms; ratio of medians %.2f\n",
            cupsd.min * 1e3, cupsd.median * 1e3, cupsd.max * 1e3, service.median / cupsd.median);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 15);
}
