// Shared-folder benchmark against the real program: the service (pelrano -s) with file sharing
// on; one 1 GiB file fetched from the shared folder and one sent into it over loopback. Each is
// compared with one peer, run as its users run it, in the same rounds: the send (an app storing
// the file) with `cp --reflink=never` copying the same file and syncing the copy (fsync), as the
// service syncs the file it stores; the fetch with `socat -b 1048576` reading the file and
// sending it over loopback into the same receiving loop as the fetch's. A bare sendfile of the
// file (in calls of 16 MiB, as the service sends it) into that loop is printed beside, as a
// figure of what the service adds to its way of sending, with no goal. The five take turns for
// several rounds (5 unless told; the first of a round moving on from round to round); each
// prints min/median/max MB/s, and the ratio lines give the spread of the program's rate over its
// peer's round by round (goals: fetch 0.85 of socat, send 0.5 of cp + fsync), with the program's
// peak resident memory (goal: under 64 MiB) and the load average.
//
// Where the work differs: the fetch is a conversation (hello, request, an answer frame whose head
// precedes the body) while socat and the bare sendfile send the bare file; the receiving loop (the
// app's side in Python) reads all three into one buffer of a MiB and keeps nothing. socat copies
// each MiB through its own memory, so on loopback the receiver copies bytes that are still in the
// processor's cache; sendfile hands the page-cache pages themselves, which the receiver then reads
// from memory: on loopback, where the one receiving process is what limits, that alone makes the
// bare sendfile slower than socat. The send's app sends the file with sendfile; the service
// receives it over loopback, writes it and syncs it, where cp reads it from the page cache.
// Needs python3 and socat. Run by hand:
//   build/rel/bench/files_bench [MiB] [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_sandbox.h"
#include "bench/ratio_line.h"
#include "bench/service_bench.h"
#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "settings/preferences.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes that do not compress and are not all zeros: a random MiB repeated.
void writeFile(const std::string& path, std::int64_t mebibytes)
{
    std::mt19937_64 random(42);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(&chunk[i], &value, 8);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < mebibytes; ++i)
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

double megabytesPerSecond(double bytes, double seconds)
{
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

int run(std::int64_t mebibytes, int rounds)
{
    bench::BenchSandbox box;
    const std::string state = box.root() + "/state/";
    const std::string shared = box.root() + "/shared";
    fs::create_directories(state);
    fs::create_directories(shared);
    box.env()["STATE_DIRECTORY"] = state;
    const std::string source = shared + "/bench.bin";
    const std::string outside = box.root() + "/send.bin";
    writeFile(source, mebibytes);
    writeFile(outside, mebibytes);
    const double bytes = static_cast<double>(mebibytes) * 1024 * 1024;
    // The port is taken once the files are written, right before the start.
    const std::uint16_t port = bench::writeSettingsOnOwnPort(state, [&shared](Preferences& settings) {
        settings.sharedFolder = shared.c_str();
        settings.setFlag(PreferencesFlag::allowFileSharing, 0);
    });
    if (port == 0) {
        std::cout << "files_bench: the settings could not be written\n";
        return 1;
    }

    e2e::Process program({PELRANO_PROGRAM, "-s"}, box.env(), box.root() + "/service");
    if (!e2e::waitFor([&] { return e2e::connectsTo(port) || !program.running(); },
                      std::chrono::seconds(60)) ||
        !program.running()) {
        std::cout << "files_bench: the program did not start: " << program.err() << "\n";
        return 1;
    }
    const pid_t pid = program.pid();
    const std::string idleResident = bench::processStatusLine(pid, "VmRSS:");

    const std::string client = "python3 '" + std::string(PELRANO_BENCH_DIR) + "/files_bench_client.py'";
    const std::string conversation =
        client + " --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(port);
    // The client's answer "<word> <bytes> <seconds>" as MB/s; 0 when it is not `word` with every byte.
    const auto rateOf = [bytes](const std::string& out, const std::string& word) {
        std::istringstream answer(out);
        std::string label;
        double moved = 0;
        double seconds = 0;
        answer >> label >> moved >> seconds;
        if (label != word || moved != bytes) {
            std::cout << out;
            return 0.0;
        }
        return megabytesPerSecond(moved, seconds);
    };
    // The file is read once before the first round: every side finds it in the page cache.
    cupslab::run("cat '" + source + "' > /dev/null");
    std::vector<double> copies;
    std::vector<double> socatFetches;
    std::vector<double> sendfileFetches;
    std::vector<double> fetches;
    std::vector<double> sends;
    const std::vector<std::function<void()>> sides = {
        // cp on the same file system, without reflink, so the bytes are really copied; then the copy
        // alone is synced (fsync), as the service syncs the file it receives.
        [&] {
            const std::string copy = box.root() + "/copy.bin";
            const auto start = Clock::now();
            cupslab::run("cp --reflink=never '" + source + "' '" + copy + "' && sync '" + copy + "'");
            copies.push_back(
                megabytesPerSecond(bytes, std::chrono::duration<double>(Clock::now() - start).count()));
            fs::remove(copy);
        },
        // socat reading the file and sending it raw into the same receiving loop as the fetch's.
        [&] {
            const int socatPort = cupslab::freePort();
            e2e::Process sender({"socat", "-u", "-b", "1048576", "OPEN:" + source,
                                 "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr"},
                                box.env(), box.root() + "/socat-sender");
            socatFetches.push_back(
                rateOf(cupslab::run(client + " --sink-port " + std::to_string(socatPort) + " 2>&1"), "sink"));
            sender.wait(std::chrono::seconds(60));
        },
        // The same file sent with sendfile, as the service sends it, into the same receiving loop.
        [&] {
            sendfileFetches.push_back(
                rateOf(cupslab::run(client + " --sendfile-sink '" + source + "' 2>&1"), "sink"));
        },
        [&] { fetches.push_back(rateOf(cupslab::run(conversation + " --fetch bench.bin 2>&1"), "fetch")); },
        [&] {
            sends.push_back(rateOf(cupslab::run(conversation + " --send '" + outside + "' 2>&1"), "send"));
            const std::string sent = shared + "/sent-send.bin";
            if (!fs::exists(sent) || static_cast<double>(fs::file_size(sent)) != bytes)
                sends.back() = 0;
            fs::remove(sent);
        },
    };
    // Every side once a round; the first of a round moves on from round to round.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k)
            sides[(k + static_cast<std::size_t>(round)) % sides.size()]();
    }
    const std::string peak = bench::processStatusLine(pid, "VmHWM:");
    std::cout << "files_bench: " << mebibytes << " MiB over loopback, " << rounds << " rounds in turn\n";
    for (const auto& [name, rates] :
         {std::pair{"cp --reflink=never, then fsync", &copies},
          std::pair{"socat -b 1M reading the file", &socatFetches},
          std::pair{"sendfile of the file", &sendfileFetches}, std::pair{"pelrano fetch", &fetches},
          std::pair{"pelrano send", &sends}}) {
        const bench::Spread spread = bench::spreadOf(*rates);
        std::cout << "  " << name << ": min " << spread.min << ", median " << spread.median << ", max "
                  << spread.max << " MB/s\n";
    }
    std::cout << "  peak resident memory (VmHWM):" << peak << " (goal under 64 MiB); idle:" << idleResident
              << "\n  load average " << bench::loadAverage() << "\n";
    std::cout.flush();
    const bench::Spread overSendfile = bench::spreadOf(bench::roundRatios(fetches, sendfileFetches).ratios);
    std::cout << "  pelrano fetch over the bare sendfile, round by round (no goal): min " << overSendfile.min
              << ", median " << overSendfile.median << ", max " << overSendfile.max << "\n";
    std::cout.flush();
    const std::string size = std::to_string(mebibytes) + " MiB";
    bench::printRatioLine(size + " shared-file fetch", ">= 0.85", "socat -b 1M reading the file",
                          bench::roundRatios(fetches, socatFetches));
    bench::printRatioLine(size + " file sent into the shared folder", ">= 0.5", "cp --reflink=never + fsync",
                          bench::roundRatios(sends, copies));
    const auto whole = [](const std::vector<double>& rates) {
        return std::all_of(rates.begin(), rates.end(), [](double rate) { return rate > 0; });
    };
    program.signal(SIGTERM);
    program.wait(std::chrono::seconds(60));
    return whole(fetches) && whole(sends) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    return run(mebibytes, rounds);
}
