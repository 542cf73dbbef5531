// Request benchmark against the real program: the service (pelrano -s) with a private CUPS whose
// queue "benchpaused" is stopped, so nothing comes out of a printer; 1,000 conversations, 32 at a
// time, each sending one 1 MiB photo print request and closing after its answer. Prints the
// requests per second (goal: 250 a second or more), how long after the last answer the queue has
// emptied into CUPS (goal: within 10 s), the program's peak resident memory, and its open descriptors when
// idle before the run and once its queue has emptied after it (no more than when idle: the connection
// to CUPS kept from the start's questions may have gone by then). Needs root (the private
// CUPS) and python3. The service runs with its default limits, and the conversations come from many loopback
// addresses, four from each (bench/app_addresses.py), as phones each have their own: from one
// address, an app that closes and at once connects again can reach the service before it has
// seen the close, and the service rightly refuses a conversation past its per-peer limit.
// A third argument sets the document's size in MiB (1 unless given). From 256 MiB on, the
// requests go one at a time, each next to socat receiving the same file over loopback into a file
// with 1 MiB buffers and then syncing it (the sides take turns, ten pairs a round; a document of
// that size in the queue file against the plainest copy off a socket; the client sends the file in
// 1 MiB reads, as socat's sender does; the first argument counts the rounds). The document is on the disk
// before the first round (synced once written), and a first pair of rounds, not counted, warms both sides up,
// so that no timed round shares the disk with the document's own write-back or finds the page cache as the
// writing left it. The ratio line gives socat's time over the program's round by round (goal 0.9) with the
// load average. Run by hand:
//   build/rel/bench/request_bench [count] [parallel] [MiB]
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/paired_turns.h"
#include "bench/ratio_line.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t documentSize = 1024 * 1024;
constexpr const char* kQueue = "benchpaused";
constexpr std::size_t kOneAtATimeBytes = std::size_t{256} << 20;

// A small photo grown to exactly 1 MiB by comment segments after its start marker: a valid JPEG
// whose decoding costs little, so the figures are the server's.
std::string photo()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    std::string jpeg(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::string comments;
    std::size_t missing = documentSize - jpeg.size();
    while (missing > 0) {
        // A segment: marker, a length word that counts itself, then the text (at least 0 bytes).
        std::size_t segment = std::min<std::size_t>(missing, 65535 + 2);
        if (missing - segment > 0 && missing - segment < 4)
            segment -= 4;
        const std::size_t length = segment - 2;
        comments += '\xFF';
        comments += '\xFE';
        comments += static_cast<char>(length >> 8);
        comments += static_cast<char>(length & 0xFF);
        comments += std::string(length - 2, 'c');
        missing -= segment;
    }
    return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

bool emptyFolder(const std::string& folder)
{
    return !fs::exists(folder) || fs::is_empty(folder);
}

// Writes the file's data to the disk before it returns; false when it could not.
bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// One large document at a time, in `rounds` rounds of kLargeTurns turns, each turn the program's
// request and socat moving the same file over loopback into a file that is then synced (the file
// alone, as the program syncs its queue file: syncing the whole file system would wait for other
// writers' data too), back to back, the side going first alternating; after a pair that is not
// counted. A side's figure is MB/s, a round's the median of its turns.
constexpr int kLargeTurns = 10;

int largeDocuments(bench::ServiceRun& service, bench::StoppedQueue& queue, const std::string& document,
                   int rounds)
{
    // The client streams the file as socat's sender does, instead of building a frame of the
    // document's size in memory first: the two sides then send alike.
    const std::string client = bench::clientCommand(service.port(), kQueue, document, 1, 1) + " --stream";
    const std::string copy = service.root() + "/socat-copy";
    const double mb = static_cast<double>(documentSize) / 1e6;
    bool answered = true;
    const auto ourRound = [&] {
        std::istringstream answer(cupslab::run(client));
        std::string word;
        int successes = 0;
        double seconds = 0;
        answer >> word >> successes >> word >> seconds;
        answered = answered && successes == 1;
        e2e::waitFor([&] { return emptyFolder(service.state() + "Queue"); }, std::chrono::seconds(600));
        queue.clear();
        // A request not answered success fails its round.
        return successes == 1 && seconds > 0 ? mb / seconds : 0.0;
    };
    const auto socatRound = [&] {
        const std::string port = std::to_string(cupslab::freePort());
        const auto start = Clock::now();
        cupslab::run("socat -u -b 1048576 TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr 'OPEN:" + copy +
                     ",creat,trunc' & socat -u -b 1048576 'OPEN:" + document + "' TCP:127.0.0.1:" + port +
                     ",retry=100,interval=0.01; wait; sync '" + copy + "'");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fs::remove(copy);
        return mb / seconds;
    };
    // The document just written is still going to the disk: it gets there before any round.
    if (!syncFile(document)) {
        std::printf("request_bench: cannot sync %s\n", document.c_str());
        return 1;
    }
    // A first pair warms both sides up (the service's first large queue file, socat's first
    // copy); then it is forgotten.
    ourRound();
    socatRound();
    // Socat's time over ours is our rate over socat's: the higher the better.
    std::vector<bench::PairedComparison> comparisons{
        {std::to_string(documentSize >> 20) + " MiB print body into the queue file (socat time / ours)",
         ">= 0.9",
         {"program into the queue file", {}},
         {"socat -b 1M into a file, then sync", {}},
         ourRound,
         socatRound}};
    bench::runPairedTurns(comparisons, rounds, kLargeTurns);
    std::printf(
        "request_bench: %d rounds of %d print requests of %zu bytes, one at a time, each beside socat, "
        "after a warm-up pair not counted%s:\n",
        rounds, kLargeTurns, documentSize, answered ? "" : " (NOT ALL ANSWERED success)");
    comparisons.front().ours.print("MB/s", "  ");
    comparisons.front().peer.print("MB/s", "  ");
    bench::printPairedRatio(comparisons.front());
    return answered ? 0 : 1;
}

int run(int count, int parallel)
{
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    if (!cups.startError.empty()) {
        std::cout << "request_bench: " << cups.startError << "\n";
        return 1;
    }
    if (!cups.skipReason.empty()) {
        std::cout << "request_bench: cannot run here: " << cups.skipReason << "\n";
        return 0;
    }
    bench::StoppedQueue queue(kQueue);
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string state = service.state();
    const std::string document = service.root() + "/bench.jpg";
    std::ofstream(document, std::ios::binary) << photo();

    if (documentSize >= kOneAtATimeBytes)
        return largeDocuments(service, queue, document, count);

    const pid_t pid = service.pid();
    // Idle: started, listening, nothing connected.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t idleDescriptors = bench::openDescriptors(pid);
    const std::string idleResident = bench::processStatusLine(pid, "VmRSS:");

    const std::string client = bench::clientCommand(service.port(), kQueue, document, count, parallel);
    const std::string out = cupslab::run(client);
    std::istringstream answer(out);
    std::string word;
    int successes = -1;
    double seconds = 0;
    answer >> word >> successes >> word >> seconds;

    // The queue empties into the stopped CUPS queue; then every conversation's descriptors must
    // be gone again.
    const auto drainStart = Clock::now();
    const bool drained =
        e2e::waitFor([&] { return emptyFolder(state + "Queue"); }, std::chrono::seconds(600));
    const double drainSeconds = std::chrono::duration<double>(Clock::now() - drainStart).count();
    e2e::waitFor([&] { return bench::openDescriptors(pid) <= idleDescriptors; }, std::chrono::seconds(30));
    const std::size_t endDescriptors = bench::openDescriptors(pid);
    const std::string peak = bench::processStatusLine(pid, "VmHWM:");
    const std::string endResident = bench::processStatusLine(pid, "VmRSS:");
    const std::string held = cupslab::run(std::string("lpstat -o ") + kQueue + " | wc -l");

    std::cout << "request_bench: " << count << " print requests of " << documentSize << " bytes, " << parallel
              << " at a time, to a stopped CUPS queue\n"
              << "  answered success: " << successes << " of " << count << " in " << seconds
              << " s: " << (seconds > 0 ? successes / seconds : 0) << " requests/s (goal: 250 or more)\n"
              << "  peak resident memory (VmHWM):" << peak << "; resident when idle:" << idleResident
              << ", at the end:" << endResident << "\n"
              << "  open descriptors: idle " << idleDescriptors << ", at the end " << endDescriptors
              << (endDescriptors <= idleDescriptors ? " (back to idle)" : " (NOT back to idle)") << "\n"
              << "  queue " << (drained ? "emptied" : "NOT emptied") << " " << drainSeconds
              << " s after the last answer (goal: within 10 s); jobs held by CUPS: " << held;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::cout << "  load average " << load[0] << " " << load[1] << " " << load[2] << "\n";
    if (successes != count)
        std::cout << out;

    return successes == count && endDescriptors <= idleDescriptors ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int parallel = argc > 2 ? std::atoi(argv[2]) : 32;
    if (argc > 3)
        documentSize = static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) << 20;
    return run(count, parallel);
}
