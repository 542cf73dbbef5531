// Large HEIC photos into the CUPS queue: five 108-megapixel HEIC print requests sent to the service
// (pelrano -s) together, timed until the private CUPS holds the five jobs in a stopped queue.
// Prints the service's peak resident memory (goal: under 400 MiB, as the photos are decoded by
// the sandboxed HEIC decoder, not in the service), the largest peak of one decoder, how many
// decoders ran at once, and the machine's load average. ImageMagick's convert and heif-enc make
// the photo, a smooth gradient (the decoder's memory follows the pixels, not the picture). Needs
// root (the private CUPS) and python3. Run by hand:
//   build/rel/bench/heic_queue_bench [width] [height] [count]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "bench/service_run.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr const char* kHeicQueue = "benchheic";

// The decoder's process name as the kernel keeps it (15 characters).
constexpr const char* kDecoderName = "pelrano-heic-de";

pid_t parentOf(pid_t pid)
{
    return static_cast<pid_t>(std::atol(bench::processStatusLine(pid, "PPid:").c_str()));
}

bool descendsFrom(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; pid > 1 && depth < 16; ++depth) {
        pid = parentOf(pid);
        if (pid == ancestor)
            return true;
    }
    return false;
}

// The decoders of the service running now, their peaks so far taken into `peakMiB` and their ids
// into `seen`; answers how many run now.
int sampleDecoders(pid_t service, double& peakMiB, std::set<pid_t>& seen)
{
    int running = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (bench::processStatusLine(pid, "Name:").find(kDecoderName) == std::string::npos ||
            !descendsFrom(pid, service))
            continue;
        ++running;
        seen.insert(pid);
        peakMiB = std::max(peakMiB, bench::peakResidentMiB(pid));
    }
    return running;
}

int run(int width, int height, int count)
{
    if (!bench::cupsBenchCanRun("heic_queue_bench", {"convert", "heif-enc", "python3"}))
        return 0;
    bench::StoppedQueue queue(kHeicQueue);
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string jpeg = service.root() + "/photo.jpg";
    const std::string heic = service.root() + "/photo.heic";
    cupslab::run("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                 " gradient:orange-navy -quality 90 '" + jpeg + "' 2>/dev/null && heif-enc -q 60 -o '" +
                 heic + "' '" + jpeg + "' >/dev/null 2>&1");
    std::error_code error;
    const auto heicBytes = std::filesystem::file_size(heic, error);
    if (error) {
        std::cout << "heic_queue_bench: the photo could not be made\n";
        return 1;
    }

    queue.clear();
    const double serviceBefore = bench::peakResidentMiB(service.pid());
    std::string answers;
    bool sent = false;
    const auto start = Clock::now();
    std::thread sender([&] {
        answers =
            cupslab::run(bench::clientCommand(service.port(), kHeicQueue, heic, count, count, "photo.heic"));
        sent = true;
    });
    double decoderPeak = 0;
    int mostAtOnce = 0;
    std::set<pid_t> decoders;
    const bool queued = e2e::waitFor(
        [&] {
            mostAtOnce = std::max(mostAtOnce, sampleDecoders(service.pid(), decoderPeak, decoders));
            return bench::heldJobs(kHeicQueue) >= count;
        },
        std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
    queue.clear();

    const double servicePeak = bench::peakResidentMiB(service.pid());
    std::cout << "heic_queue_bench: " << count << " HEIC print requests of " << width << " x " << height
              << " pixels (" << heicBytes << " bytes) sent together\n";
    std::cout << "  " << (queued ? "all queued" : "NOT all queued") << " in " << seconds
              << " s; client: " << answers;
    std::cout << "  pelrano -s peak resident memory " << servicePeak << " MiB (before the photos "
              << serviceBefore << " MiB; goal: under 400 MiB) " << (servicePeak < 400 ? "met" : "NOT met")
              << "\n";
    std::cout << "  HEIC decoder: largest peak resident memory " << decoderPeak << " MiB, " << decoders.size()
              << " decoders seen, at most " << mostAtOnce << " at once\n";
    std::cout << "  load average " << bench::loadAverage() << "\n";
    return queued && sent ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 9000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 12000;
    const int count = argc > 3 ? std::atoi(argv[3]) : 5;
    return run(width, height, count);
}
