// A thousand idle apps: the service (pelrano -s) holds 1,000 conversations that read their hello
// and stay idle, while more apps, one after another, connect, read their hello and get the
// printer list; the spread of their times from connect to answer is printed next to the goal
// (50 ms), with the service's peak resident memory and the load average. Needs root (the private
// CUPS that lists the printer) and python3. Run by hand:
//   build/rel/bench/idle_apps_bench [idle] [default | raised]
//
// "default" (unless told otherwise) runs the service as it is installed: no server-limits.txt, and
// the descriptor limit a service gets from its start (a soft limit of 1024); the idle apps come
// from many loopback addresses, four from each, as phones each have their own. "raised" is an
// administrator's set-up instead: "connections", "connections-per-peer" and "connections-per-network" raised
// in server-limits.txt and the bench's own descriptor limit passed on, all idle apps from one address.
#include <sys/resource.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/service_run.h"
#include "settings/admin/server_limits.h"

namespace {

using namespace pelrano;

constexpr double kGoalSeconds = 0.050;
// The descriptor soft limit a service is started with where nobody raised it.
constexpr rlim_t kStockDescriptors = 1024;

// The seconds of each probe, from the client's "1.2,3.4,..." list.
std::vector<double> secondsOf(const std::string& list)
{
    std::vector<double> values;
    std::istringstream in(list);
    for (std::string one; std::getline(in, one, ',');)
        values.push_back(std::atof(one.c_str()));
    return values;
}

int run(int idle, bool raised)
{
    if (!bench::cupsBenchCanRun("idle_apps_bench", {"python3"}))
        return 0;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (raised) {
        // The service and the apps' side inherit room for every conversation's descriptor.
        const rlim_t wanted = static_cast<rlim_t>(idle) * 2 + 256;
        if (files.rlim_cur < wanted)
            files.rlim_cur = std::min(wanted, files.rlim_max);
    } else {
        files.rlim_cur = std::min(kStockDescriptors, files.rlim_max);
    }
    setrlimit(RLIMIT_NOFILE, &files);
    bench::StoppedQueue queue("benchidle");
    const std::string room = std::to_string(idle + 64);
    bench::ServiceRun service([&](Preferences&, const std::string& settingsFolder) {
        if (!raised)
            return;
        std::filesystem::create_directories(settingsFolder);
        std::ofstream(settingsFolder + "/" + ServerLimits::kFileName)
            << "# the bench's thousand apps\nconnections " << room << "\nconnections-per-peer " << room
            << "\nconnections-per-network " << room << "\n";
    });
    if (!service.started())
        return 1;
    const double idleMiB = bench::peakResidentMiB(service.pid());
    const std::string out =
        cupslab::run("python3 '" + std::string(PELRANO_BENCH_DIR) + "/idle_apps_client.py' --constants '" +
                     PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(service.port()) + " --idle " +
                     std::to_string(idle) + " --per-address " + (raised ? std::to_string(idle) : "4"));
    std::istringstream answer(out);
    std::string word;
    int held = -1;
    std::string seconds;
    std::string kind;
    answer >> word >> held >> word >> seconds >> word >> kind;
    const std::vector<double> probes = secondsOf(seconds);
    const bench::Spread spread = bench::spreadOf(probes);
    const double peak = bench::peakResidentMiB(service.pid());
    const bool served = held == idle && kind == "printerList";
    const bool met = served && spread.median <= kGoalSeconds;
    const std::string limits =
        raised ? "limits raised in " + std::string(ServerLimits::kFileName)
               : "default limits, descriptor soft limit " + std::to_string(files.rlim_cur);

    std::cout << "idle_apps_bench: " << held << " of " << idle << " idle conversations held (" << limits
              << ")\n"
              << "  " << probes.size() << " more, one after another: hello and " << kind << " in min "
              << spread.min * 1000 << " ms, median " << spread.median * 1000 << " ms, max "
              << spread.max * 1000 << " ms (goal: under " << kGoalSeconds * 1000 << " ms) "
              << (met ? "met" : "NOT met") << "\n"
              << "  service peak resident memory: " << peak << " MiB (" << idleMiB
              << " MiB before the apps)\n"
              << "  load average " << bench::loadAverage() << "\n";
    if (!served)
        std::cout << out;
    std::cout.flush();
    std::vector<double> milliseconds;
    for (double s : served ? probes : std::vector<double>{})
        milliseconds.push_back(s * 1000);
    bench::printRatioLine(std::to_string(idle) + " idle apps (" + std::to_string(std::max(held, 0)) +
                              " held), the next app's printer list in ms",
                          "all held, < 50 ms", "none (" + limits + ")", milliseconds);
    return served ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int idle = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bool raised = argc > 2 && std::strcmp(argv[2], "raised") == 0;
    return run(idle, raised);
}
