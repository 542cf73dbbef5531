// Photos into the CUPS queue: 100 JPEG print requests sent to the service (pelrano -s), 8 at a
// time, timed from the first request until the private CUPS holds all 100 jobs in a stopped
// queue; in the same run the same photo sent 100 times by ipptool's Print-Job, and turned into a
// PDF by img2pdf and sent by lp once per photo. Prints each time, the service's against each
// peer as a ratio next to its goal (3x ipptool, which does not lay the photo out on a page;
// 1.5x img2pdf + lp), the service's peak resident memory and the machine's load average.
// Needs root (the private CUPS), python3, ipptool and img2pdf. Run by hand:
//   build/default/bench/photo_queue_bench [count] [parallel]
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/service_run.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr const char* kPhotoQueue = "benchphotos";

// A 12-megapixel photo-like picture: smooth colour fields with grain, so its JPEG is of a
// camera's size.
std::string cameraPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    std::uint32_t grain = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            grain = grain * 1103515245u + 12345u;
            const int noise = static_cast<int>((grain >> 16) & 15);
            line[x] = qRgb((x / 16 + noise) & 255, (y / 12 + noise) & 255, ((x + y) / 28 + noise) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `send` (a shell command or a callable that starts the sending) and answers the seconds
// until the queue holds `count` jobs; negative when it does not within ten minutes.
template <typename Send> double timeIntoQueue(const bench::StoppedQueue& queue, int count, Send send)
{
    queue.clear();
    const auto start = Clock::now();
    send();
    if (!e2e::waitFor([&] { return bench::heldJobs(queue.name()) >= count; }, std::chrono::seconds(600)))
        return -1;
    return secondsSince(start);
}

std::string loopOf(int count, const std::string& body)
{
    return "for i in $(seq 1 " + std::to_string(count) + "); do " + body + " || exit 1; done";
}

// The ipp: address of a queue of the private CUPS, on the loopback port it listens on.
std::string queueUri(const cupslab::PrivateCups& cups, const std::string& queue)
{
    std::ifstream config(cups.work / "etc/cupsd.conf");
    const std::string listen = "Listen 127.0.0.1:";
    for (std::string line; std::getline(config, line);) {
        if (line.rfind(listen, 0) == 0)
            return "ipp://127.0.0.1:" + line.substr(listen.size()) + "/printers/" + queue;
    }
    return "ipp://127.0.0.1/printers/" + queue;
}

// The machine's load average over the last minute, as /proc/loadavg gives it: the peers and the
// service share the processors with whatever else runs.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string minute;
    file >> minute;
    return minute.empty() ? std::string("unknown") : minute;
}

void printRatio(const char* peer, double ours, double theirs, double goal)
{
    if (ours <= 0 || theirs <= 0) {
        std::cout << "  against " << peer << ": not measured\n";
        return;
    }
    const double ratio = ours / theirs;
    std::cout << "  against " << peer << ": " << ratio << "x its time (goal: at most " << goal << "x) "
              << (ratio <= goal ? "met" : "NOT met") << "\n";
}

int run(int count, int parallel)
{
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    if (!cups.skipReason.empty()) {
        std::cout << "photo_queue_bench: cannot run here: " << cups.skipReason << "\n";
        return 0;
    }
    for (const char* tool : {"ipptool", "img2pdf", "python3"}) {
        if (cupslab::run(std::string("command -v ") + tool).empty()) {
            std::cout << "photo_queue_bench: cannot run here: " << tool
                      << " is not installed (scripts/deps.sh installs it)\n";
            return 0;
        }
    }
    bench::StoppedQueue queue(kPhotoQueue);
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string photo = service.root() + "/photo.jpg";
    const std::string jpeg = cameraPhoto();
    std::ofstream(photo, std::ios::binary) << jpeg;

    std::string answers;
    const double ours = timeIntoQueue(queue, count, [&] {
        answers = cupslab::run(bench::clientCommand(service.port(), kPhotoQueue, photo, count, parallel));
    });
    const double peak = bench::peakResidentMiB(service.pid());
    std::istringstream answer(answers);
    std::string word;
    int successes = -1;
    double answered = 0;
    answer >> word >> successes >> word >> answered;

    const std::string ippTest = "/usr/share/cups/ipptool/print-job.test";
    const double ipp = timeIntoQueue(queue, count, [&] {
        cupslab::run(loopOf(count, "ipptool -q -f '" + photo + "' -d filetype=image/jpeg '" +
                                       queueUri(cups, kPhotoQueue) + "' " + ippTest));
    });
    const std::string pdf = service.root() + "/photo-$i.pdf";
    const double img2pdf = timeIntoQueue(queue, count, [&] {
        cupslab::run(loopOf(count, "img2pdf '" + photo + "' -o \"" + pdf + "\" && lp -d " +
                                       std::string(kPhotoQueue) + " \"" + pdf + "\" >/dev/null"));
    });
    queue.clear();

    std::cout << "photo_queue_bench: " << count << " JPEG print requests of " << jpeg.size() << " bytes, "
              << parallel << " at a time, into a stopped CUPS queue (load average " << loadAverage() << ")\n"
              << "  pelrano -s: " << successes << " answered success after " << answered
              << " s; all in the CUPS queue after " << ours << " s; peak resident memory " << peak
              << " MiB (goal: under 400 MiB)\n"
              << "  ipptool Print-Job, one after another: " << ipp << " s\n"
              << "  img2pdf + lp per photo, one after another: " << img2pdf << " s\n";
    printRatio("ipptool", ours, ipp, 3.0);
    printRatio("img2pdf + lp", ours, img2pdf, 1.5);
    if (successes != count)
        std::cout << answers;
    return successes == count && ours > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const int parallel = argc > 2 ? std::atoi(argv[2]) : 8;
    return run(count, parallel);
}
