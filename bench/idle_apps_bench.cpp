// A thousand idle apps: the service (pelrano -s) with the "connections" limits raised in its
// server-limits.txt holds 1,000 conversations that read their hello and stay idle, while a
// 1,001st connects, reads its hello and gets the printer list; its time from connect to answer
// is printed next to the goal (50 ms), with the service's peak resident memory. Needs root (the
// private CUPS that lists the printer) and python3. Run by hand:
//   build/default/bench/idle_apps_bench [idle]
#include <sys/resource.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/service_run.h"
#include "settings/admin/server_limits.h"

namespace {

using namespace pelrano;

constexpr double kGoalSeconds = 0.050;

int run(int idle)
{
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    if (!cups.skipReason.empty()) {
        std::cout << "idle_apps_bench: cannot run here: " << cups.skipReason << "\n";
        return 0;
    }
    // The service and the apps' side inherit room for every conversation's descriptor.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = static_cast<rlim_t>(idle) * 2 + 256;
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    bench::StoppedQueue queue("benchidle");
    const std::string room = std::to_string(idle + 64);
    bench::ServiceRun service([&](Preferences&, const std::string& settingsFolder) {
        std::filesystem::create_directories(settingsFolder);
        std::ofstream(settingsFolder + "/" + ServerLimits::kFileName)
            << "# the bench's thousand apps\nconnections " << room << "\nconnections-per-peer " << room
            << "\n";
    });
    if (!service.started())
        return 1;
    const double idleMiB = bench::peakResidentMiB(service.pid());
    const std::string out =
        cupslab::run("python3 '" + std::string(PELRANO_BENCH_DIR) + "/idle_apps_client.py' --constants '" +
                     PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(service.port()) + " --idle " +
                     std::to_string(idle));
    std::istringstream answer(out);
    std::string word;
    int held = -1;
    double seconds = -1;
    std::string kind;
    answer >> word >> held >> word >> seconds >> word >> kind;
    const double peak = bench::peakResidentMiB(service.pid());
    const bool met = held == idle && kind == "printerList" && seconds <= kGoalSeconds;

    std::cout << "idle_apps_bench: " << held << " of " << idle
              << " idle conversations held (limits \"connections\" " << room << " in "
              << ServerLimits::kFileName << ")\n"
              << "  conversation " << idle + 1 << ": hello and " << kind << " in " << seconds * 1000
              << " ms (goal: under " << kGoalSeconds * 1000 << " ms) " << (met ? "met" : "NOT met") << "\n"
              << "  service peak resident memory: " << peak << " MiB (" << idleMiB
              << " MiB before the apps)\n";
    if (held != idle || kind != "printerList")
        std::cout << out;
    return held == idle && kind == "printerList" ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return run(argc > 1 ? std::atoi(argv[1]) : 1000);
}
