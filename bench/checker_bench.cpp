// Completion checker benchmark: a multi-line reply fed in 10 KB pieces, the checker asked after
// every piece with the whole reply so far (as the protocol talker does). Prints the time per MB
// for a 2 MB and a 20 MB reply; a ratio near 1 shows the cost grows linearly with the reply.
// Run by hand:
//   build/default/bench/checker_bench
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "net/protocol/completion_checkers.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPiece = 10 * 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;

// Milliseconds per MB to feed `size` bytes of 78-byte lines, ended by a line holding ".".
double millisPerMegabyte(std::int64_t size,
                         const std::function<std::unique_ptr<DataCompletionChecker>()>& make)
{
    std::string reply;
    const std::string line(76, 'x');
    while (static_cast<std::int64_t>(reply.size()) < size - 3)
        reply += line + "\r\n";
    reply.resize(static_cast<std::size_t>(size - 3));
    reply += ".\r\n";

    // The best of three runs, with the buffer's memory reserved up front: only the checker's own
    // cost is measured.
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        auto checker = make();
        DataBuffer data;
        data.ensureCapacity(size);
        const auto start = Clock::now();
        for (std::int64_t at = 0; at < size; at += kPiece) {
            data.appendBytes(reply.data() + at, std::min(kPiece, size - at));
            static_cast<void>(checker->isComplete(data));
        }
        const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = run == 0 ? millis : std::min(best, millis);
    }
    return best / (static_cast<double>(size) / kMegabyte);
}

void run(const char* name, const std::function<std::unique_ptr<DataCompletionChecker>()>& make)
{
    const double small = millisPerMegabyte(2 * kMegabyte, make);
    const double large = millisPerMegabyte(20 * kMegabyte, make);
    std::printf("%-34s 2 MB: %8.3f ms/MB   20 MB: %8.3f ms/MB   ratio %.2f\n", name, small, large,
                large / small);
}

} // namespace

int main()
{
    run("MultiLineCompletionChecker", [] { return std::make_unique<MultiLineCompletionChecker>(1 << 30); });
    run("FindLastLineCompletionChecker", [] { return std::make_unique<FindLastLineCompletionChecker>("."); });
    run("LineStartsWithCompletionChecker",
        [] { return std::make_unique<LineStartsWithCompletionChecker>("+ "); });
    return 0;
}
