// Cold start: the service (pelrano -s) started again and again in a private home, timed from the
// spawn to what an app that finds it at once waits for: the first bytes of its hello on a
// connection to its port, and the printer list the app asks for right after the hello (which needs
// CUPS's answers); next to it cupsd -f of the run's private CUPS configuration timed from its
// spawn to its port answering. The two take turns round by round, the first of a round moving on
// from round to round. Prints the minimum, median and maximum of each with the load average. Needs
// root (the private CUPS) and python3. Run by hand:
//   build/rel/bench/start_bench [rounds, default 15]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/best_seconds.h"
#include "bench/service_run.h"
#include "core/bytes/unique_fd.h"
#include "server/support/app_at_start.h"

namespace {

using namespace pelrano;
using BenchClock = pelrano::testing::AppAtStart::Clock;

constexpr double kGoalSeconds = 0.050;
constexpr double kListGoalSeconds = 0.100;

// Seconds from `start` until the port takes a connection; -1 when the process ended or a minute
// passed first.
double untilServing(BenchClock::time_point start, std::uint16_t port, e2e::Process& process)
{
    const UniqueFd connection(
        pelrano::testing::connectOnceListening(start, port, [&process] { return process.running(); }));
    if (!connection.valid())
        return -1;
    return std::chrono::duration<double>(BenchClock::now() - start).count();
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
    bench::BenchSandbox box;
    const std::string state = box.root() + "/state/";
    if (const char* server = std::getenv("CUPS_SERVER"))
        box.env()["CUPS_SERVER"] = server;
    box.env()["STATE_DIRECTORY"] = state;
    std::vector<double> ours;
    std::vector<double> lists;
    std::vector<double> peer;
    bool failed = false;
    const auto startService = [&] {
        if (failed)
            return;
        // Each start is given a port held for it until then (the last start's may be free by now).
        const std::uint16_t port = bench::writeSettingsOnOwnPort(state);
        if (port == 0) {
            std::cout << "start_bench: the settings could not be written\n";
            failed = true;
            return;
        }
        const auto start = BenchClock::now();
        e2e::Process service({PELRANO_PROGRAM, "-s"}, box.env(), box.root() + "/service");
        const pelrano::testing::AppAtStart wait =
            pelrano::testing::appAtStart(start, port, [&service] { return service.running(); });
        if (wait.printerList < 0) {
            std::cout << "start_bench: the service did not answer "
                      << (wait.hello < 0 ? "" : "the printer list") << ": " << service.err() << "\n";
            failed = true;
            return;
        }
        ours.push_back(wait.hello);
        lists.push_back(wait.printerList);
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
        // A start that failed keeps its round's place (roundRatios counts it as a failed round).
        peer.push_back(untilServing(start, peerPort, cupsd));
        stopProcess(cupsd);
    };
    // Both see the same spells of load, and neither always starts first.
    takeTurns({startService, startCupsd}, rounds);
    if (failed)
        return 1;
    const bench::Spread service = bench::spreadOf(ours);
    const bench::Spread list = bench::spreadOf(lists);
    std::vector<double> started;
    std::copy_if(peer.begin(), peer.end(), std::back_inserter(started), [](double s) { return s >= 0; });
    const bench::Spread cupsd = bench::spreadOf(started);
    std::printf("start_bench: %d rounds, load average %s\n", rounds, bench::loadAverage().c_str());
    // The hello's goal holds for every round, so the slowest decides.
    std::printf(
        "  pelrano -s to hello: min %.1f ms, median %.1f ms, max %.1f ms (goal: under %.0f ms in every "
        "round) %s\n",
        service.min * 1e3, service.median * 1e3, service.max * 1e3, kGoalSeconds * 1e3,
        service.max <= kGoalSeconds ? "met" : "NOT met");
    std::printf("  first printer list after start: min %.1f ms, median %.1f ms, max %.1f ms (goal: under "
                "%.0f ms) %s\n",
                list.min * 1e3, list.median * 1e3, list.max * 1e3, kListGoalSeconds * 1e3,
                list.median <= kListGoalSeconds ? "met" : "NOT met");
    if (started.empty())
        std::printf("  cupsd -f to its port: did not start (%s)\n", "see its error_log");
    else
        std::printf("  cupsd -f to its port: min %.1f ms, median %.1f ms, max %.1f ms\n", cupsd.min * 1e3,
                    cupsd.median * 1e3, cupsd.max * 1e3);
    bench::printRatioLine("cold start: ours to its hello over cupsd's to its port", "none given",
                          "cupsd -f, private configuration", bench::roundRatios(ours, peer));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 15);
}
