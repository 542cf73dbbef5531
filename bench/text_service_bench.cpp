// The service while it prints a very long plain text: an app sends a text of 256 MiB (short lines,
// far more pages than a job holds) to a stopped queue, and the service's resident memory is read
// every 10 ms from the request until the print has ended (refused at the page limit); meanwhile
// another app asks for the printer list, timed from its start to the answer, next to the same
// request while the service is idle. Goals: a peak under 256 MiB above the idle size, and the list
// answered within a second during the print. Needs root (the private CUPS that lists the stopped
// printer) and python3. Run by hand:
//   build/rel/bench/text_service_bench [MiB]        (256 unless told)
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "bench/service_bench.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;

constexpr double kGoalMiB = 256;
constexpr double kGoalListSeconds = 1;

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
    if (!bench::cupsBenchCanRun("text_service_bench", {"python3"}))
        return 0;
    bench::StoppedQueue queue("benchtext");
    const std::string document = std::filesystem::temp_directory_path().string() + "/pelrano-text-bench.txt";
    {
        std::ofstream out(document, std::ios::binary);
        const std::string line = "A line of a very long text, one of many millions of them.\n";
        for (std::int64_t written = 0; written < (mib << 20);
             written += static_cast<std::int64_t>(line.size()))
            out << line;
    }
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string log = service.state() + "logService.txt";
    bool idleAnswered = false;
    // The first list waits for the printers to be read; the second is the idle figure.
    bench::printerListSeconds(service.port(), idleAnswered);
    const double idleList = bench::printerListSeconds(service.port(), idleAnswered);
    const double idle = bench::residentMiB(service.pid());
    bench::ResidentPeak sampled(service.pid());
    const auto sent = std::chrono::steady_clock::now();
    const std::string out =
        cupslab::run(bench::clientCommand(service.port(), queue.name(), document, 1, 1, "long.txt") +
                     " --stream --format TEXT");
    // The list is asked once the text's print has begun.
    e2e::waitFor([&] { return bench::fileText(log).find("Printing  batch=") != std::string::npos; },
                 std::chrono::minutes(10));
    bool busyAnswered = false;
    const double busyList = bench::printerListSeconds(service.port(), busyAnswered);
    const bool ended = e2e::waitFor(
        [&] {
            const std::string text = bench::fileText(log);
            return text.find("docProcessedWithError") != std::string::npos ||
                   text.find("Finished print job") != std::string::npos;
        },
        std::chrono::minutes(30));
    const double printSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    const double peak = sampled.stop();
    const std::string text = bench::fileText(log);
    const bool refused = text.find("more than 999 pages") != std::string::npos;
    const bool met = ended && busyAnswered && peak - idle < kGoalMiB && busyList < kGoalListSeconds;
    std::cout << "text " << mib << " MiB: resident " << idle << " MiB idle, peak " << peak << " MiB (+"
              << peak - idle << ", goal < " << kGoalMiB << "); "
              << (refused ? "refused at the page limit" : "") << (ended ? "" : "not ended") << " after "
              << printSeconds << " s" << (out.rfind("ok 1", 0) == 0 ? "" : ", request answered: " + out)
              << "\n"
              << "printer list: " << idleList << " s idle, " << busyList << " s during the print (goal < "
              << kGoalListSeconds << " s)" << (busyAnswered ? "" : ", not answered") << std::endl;
    std::filesystem::remove(document);
    queue.clear();
    std::cout << "load average " << cupslab::run("cut -d' ' -f1-3 /proc/loadavg");
    return met ? 0 : 1;
}
