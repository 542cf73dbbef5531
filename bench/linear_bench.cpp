// Work that must grow linearly, at 1x and 8x sizes, each in a child process: timers started and
// stopped among many endpoints of one event loop (5,000 and 40,000 endpoints, each restarting
// its timer 20 times), and one-byte CharString appends (1.25 and 10 million). Prints the
// seconds, the time per operation and the peak memory per unit, and the quotient of the 8x time to the 1x
// time (near 8 for linear work). Run by hand: build/default/bench/linear_bench.
#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "child_run.h"
#include "core/text/char_string.h"
#include "platform/endpoint.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

constexpr int kRestarts = 20;

// The endpoints and their timers are made in the set-up; the work restarts and stops every
// timer, as a connection does on each request.
std::function<void()> timersAmong(int endpoints)
{
    auto loop = std::make_shared<EventLoop>();
    auto made = std::make_shared<std::vector<std::unique_ptr<Endpoint>>>();
    for (int i = 0; i < endpoints; ++i) {
        made->push_back(std::make_unique<Endpoint>(*loop));
        made->back()->startTimer(1, 1h, [] {});
    }
    return [loop, made] {
        for (int round = 0; round < kRestarts; ++round) {
            for (const std::unique_ptr<Endpoint>& endpoint : *made)
                endpoint->startTimer(1, 1h, [] {});
        }
        for (const std::unique_ptr<Endpoint>& endpoint : *made)
            endpoint->stopTimer(1);
        if ((*made)[0]->isTimerRunning(1))
            std::abort();
    };
}

std::function<void()> charStringAppends(int bytes)
{
    return [bytes] {
        CharString text;
        for (int i = 0; i < bytes; ++i)
            text.appendBytes(i % 2 == 0 ? "a" : "b", 1);
        if (text.length() != bytes)
            std::abort();
    };
}

// `operations` per unit: the time is given per operation, the peak per unit.
void printRows(const char* name, const char* unit, int oneX, std::function<void()> (*setUp)(int),
               int operations)
{
    double seconds[2] = {0, 0};
    for (int scale = 0; scale < 2; ++scale) {
        const int size = oneX * (scale == 0 ? 1 : 8);
        const bench::ChildRun run = bench::bestWorkInChild([setUp, size] { return setUp(size); }, 5);
        if (!run.ok) {
            std::printf("%-18s %s: failed\n", name, scale == 0 ? "1x" : "8x");
            continue;
        }
        seconds[scale] = run.seconds;
        std::printf("%-18s %s %9d %ss: %7.3f s, %6.1f ns per operation, %6.1f peak bytes per %s\n", name,
                    scale == 0 ? "1x" : "8x", size, unit, run.seconds,
                    run.seconds / (static_cast<double>(size) * operations) * 1e9,
                    run.peakMB * (1 << 20) / static_cast<double>(size), unit);
    }
    if (seconds[0] > 0)
        std::printf("%-18s 8x/1x time: %.2f (linear: about 8)\n", name, seconds[1] / seconds[0]);
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const QCoreApplication application(argc, argv);
    // The figures are printed in the C form whatever the locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    printRows("timers", "endpoint", 5000, timersAmong, kRestarts + 1);
    printRows("CharString appends", "byte", 1310720, charStringAppends, 1);
    return 0;
}
