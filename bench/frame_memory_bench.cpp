// The memory the service keeps for frames whose XML parts are as large as it takes, and whether
// another app is answered meanwhile. For plain and compressed XML parts of 16 MiB (less 4 KiB,
// padding the service ignores; a compressed one is about 16 KB on the wire), from 1, 8 and 20
// addresses: 4 connections from each address send 2 printer list requests carrying such a part,
// one after the other, while an innocent app of another address asks for the printer list again
// and again until every hostile frame is answered. Each probe runs against a service of its own;
// it prints the service's peak memory (VmHWM) with its idle size, the hostile frames' answers,
// the innocent app's worst answer, the load average and the build. Goals: the peak stays near
// frame-memory-bytes above the idle size, and every innocent answer comes within a second. The
// peers are frame_memory_bench_client.py on loopback. Then the inflate flood: 20 addresses x 4
// connections each send one compressed frame whose XML part inflates to 16 MiB, reset the
// connection 150 ms later and start again, for 20 s, while a new app connects again and again:
// it prints the innocent app's worst greeting and worst printer list answer (goal: under a
// second). Then the workers' flood: 20 addresses x 4 connections each send 4 compressed frames
// whose XML parts inflate to 16 MiB (unsigned, so that the peers make them once: each is inflated
// and read before it is refused), all admitted by the bench's bounds and read on the workers,
// while an innocent app of another address asks again and again for a printer list padded to
// 2 MiB, read on the workers too: it prints the innocent app's worst answer (goal: under a
// second, however long the flood's line). Needs root (the private CUPS the service lists its
// printers from) and python3. Run by hand:
//   build/rel/bench/frame_memory_bench [addresses...]   (1 8 20 unless told)
//   build/rel/bench/frame_memory_bench reset [addresses]   (the inflate flood alone, 20 unless told)
//   build/rel/bench/frame_memory_bench workers [addresses]   (the workers' flood alone, 20)
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/service_bench.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// One probe against a fresh service; false when it did not start or the client printed no
// summary.
bool runProbe(bool compressed, int addresses)
{
    bench::ServiceRun service;
    if (!service.started())
        return false;
    const double idle = bench::peakResidentMiB(service.pid());
    const std::string command = "python3 '" + std::string(PELRANO_BENCH_DIR) +
                                "/frame_memory_bench_client.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                                "' --port " + std::to_string(service.port()) + " --addresses " +
                                std::to_string(addresses) + (compressed ? " --compressed" : "");
    const std::string loadBefore = trimmed(cupslab::run("cut -d' ' -f1-3 /proc/loadavg"));
    const std::string out = trimmed(cupslab::run(command));
    std::cout << "frame memory, " << (compressed ? "compressed" : "plain") << " 16 MiB XML parts from "
              << addresses << (addresses == 1 ? " address" : " addresses") << ": service peak "
              << bench::peakResidentMiB(service.pid()) << " MiB (" << idle << " MiB at the start); " << out
              << "; load " << loadBefore << " at the start, "
              << trimmed(cupslab::run("cut -d' ' -f1-3 /proc/loadavg")) << " at the end; build "
              << PELRANO_BUILD_TYPE << std::endl;
    return out.find("innocent") != std::string::npos;
}

// The inflate flood against a fresh service; false when it did not start or the client printed
// no summary.
bool runResetProbe(int addresses)
{
    bench::ServiceRun service;
    if (!service.started())
        return false;
    const std::string command = "python3 '" + std::string(PELRANO_BENCH_DIR) +
                                "/frame_memory_bench_client.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                                "' --port " + std::to_string(service.port()) + " --addresses " +
                                std::to_string(addresses) + " --compressed --reset-after 0.15 --seconds 20";
    const std::string loadBefore = trimmed(cupslab::run("cut -d' ' -f1-3 /proc/loadavg"));
    const std::string out = trimmed(cupslab::run(command));
    std::cout << "inflate flood, compressed 16 MiB XML parts reset after 150 ms from " << addresses
              << " addresses: service peak " << bench::peakResidentMiB(service.pid()) << " MiB; " << out
              << "; load " << loadBefore << " at the start, "
              << trimmed(cupslab::run("cut -d' ' -f1-3 /proc/loadavg")) << " at the end; build "
              << PELRANO_BUILD_TYPE << std::endl;
    return out.find("innocent") != std::string::npos;
}

// The workers' flood against a fresh service; false when it did not start or the client printed
// no summary.
bool runWorkersProbe(int addresses)
{
    // Bounds that admit every hostile frame, so that the flood's line is as long as its
    // connections: a frame waiting for a worker reserves its reading memory but keeps only its
    // first slice.
    bench::ServiceRun service([](Preferences&, const std::string& settingsFolder) {
        std::filesystem::create_directories(settingsFolder);
        std::ofstream(settingsFolder + "/" + ServerLimits::kFileName)
            << "frame-memory-bytes 17179869184\nframe-memory-bytes-per-peer 2147483648\n"
            << "arriving-bytes 17179869184\narriving-bytes-per-peer 2147483648\n";
    });
    if (!service.started())
        return false;
    const std::string command =
        "python3 '" + std::string(PELRANO_BENCH_DIR) + "/frame_memory_bench_client.py' --constants '" +
        PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(service.port()) + " --addresses " +
        std::to_string(addresses) + " --frames 4 --compressed --unsigned --innocent-xml-bytes 2097152";
    const std::string loadBefore = trimmed(cupslab::run("cut -d' ' -f1-3 /proc/loadavg"));
    const std::string out = trimmed(cupslab::run(command));
    std::cout << "workers' flood, compressed 16 MiB XML parts from " << addresses
              << " addresses x 4 connections beside an innocent 2 MiB request: service peak "
              << bench::peakResidentMiB(service.pid()) << " MiB; " << out << "; load " << loadBefore
              << " at the start, " << trimmed(cupslab::run("cut -d' ' -f1-3 /proc/loadavg"))
              << " at the end; build " << PELRANO_BUILD_TYPE << std::endl;
    return out.find("innocent") != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool resetsOnly = mode == "reset";
    const bool workersOnly = mode == "workers";
    std::vector<int> addresses;
    for (int i = resetsOnly || workersOnly ? 2 : 1; i < argc; ++i)
        addresses.push_back(std::atoi(argv[i]));
    if (!bench::cupsBenchCanRun("frame_memory_bench", {"python3"}))
        return 0;
    if (workersOnly)
        return runWorkersProbe(addresses.empty() ? 20 : addresses[0]) ? 0 : 1;
    bool ran = true;
    if (!resetsOnly) {
        const std::vector<int> counts = addresses.empty() ? std::vector<int>{1, 8, 20} : addresses;
        for (const bool compressed : {false, true}) {
            for (const int count : counts)
                ran = runProbe(compressed, count) && ran;
        }
    }
    ran = runResetProbe(resetsOnly && !addresses.empty() ? addresses[0] : 20) && ran;
    if (!resetsOnly)
        ran = runWorkersProbe(20) && ran;
    return ran ? 0 : 1;
}
