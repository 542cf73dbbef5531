// Shared-folder benchmark against the real program: the service (pelrano -s) with file sharing
// on; one 1 GiB file fetched from the shared folder and one sent into it over loopback, each next
// to `cp` copying the same file in the same run (no reflink, so the bytes are really copied), and
// the fetch next to `socat -b 1048576` reading the same file and sending it over loopback into the
// same receiving code (the app's side in Python, which reads and copies alike for both; socat runs
// before and after the program, and the stronger run counts). Prints the MB/s of each and the
// ratios (goals: fetch 0.8 of cp and 0.9 of socat, send 0.5 of cp) and the program's peak
// resident memory (goal: under 64 MiB). Needs python3 and socat. Run by hand:
//   build/rel/bench/files_bench [MiB]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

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

int run(std::int64_t mebibytes)
{
    e2e::Sandbox box;
    const std::string state = box.root() + "/state/";
    const std::string shared = box.root() + "/shared";
    fs::create_directories(state);
    fs::create_directories(shared);
    box.env()["STATE_DIRECTORY"] = state;
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    const bool written = bench::writeServiceSettings(state, port, [&shared](Preferences& settings) {
        settings.sharedFolder = shared.c_str();
        settings.setFlag(PreferencesFlag::allowFileSharing, 0);
    });
    if (!written) {
        std::cout << "files_bench: the settings could not be written\n";
        return 1;
    }
    const std::string source = shared + "/bench.bin";
    const std::string outside = box.root() + "/send.bin";
    writeFile(source, mebibytes);
    writeFile(outside, mebibytes);
    const double bytes = static_cast<double>(mebibytes) * 1024 * 1024;

    // cp in the same run, on the same file system, after the file was read once (as the
    // program's fetch finds it in the page cache too).
    cupslab::run("cat '" + source + "' > /dev/null");
    const auto copyStart = Clock::now();
    cupslab::run("cp --reflink=never '" + source + "' '" + box.root() + "/copy.bin' && sync -f '" +
                 box.root() + "/copy.bin'");
    const double copySeconds = std::chrono::duration<double>(Clock::now() - copyStart).count();
    fs::remove(box.root() + "/copy.bin");

    const std::string client = "python3 '" + std::string(PELRANO_BENCH_DIR) + "/files_bench_client.py'";
    // socat reading the file and sending it raw into the app side's receiving code; MB/s, 0 without.
    const auto socatFetch = [&]() -> double {
        const int socatPort = cupslab::freePort();
        e2e::Process sender({"socat", "-u", "-b", "1048576", "OPEN:" + source,
                             "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr"},
                            box.env(), box.root() + "/socat-sender");
        std::istringstream sunk(cupslab::run(client + " --sink-port " + std::to_string(socatPort) + " 2>&1"));
        std::string label;
        double sunkBytes = 0;
        double sunkSeconds = 0;
        sunk >> label >> sunkBytes >> sunkSeconds;
        sender.wait(std::chrono::seconds(60));
        return label == "sink" && sunkBytes == bytes ? megabytesPerSecond(sunkBytes, sunkSeconds) : 0;
    };
    double socatRate = socatFetch();

    e2e::Process program({PELRANO_PROGRAM, "-s"}, box.env(), box.root() + "/service");
    if (!e2e::waitFor([&] { return e2e::connectsTo(port) || !program.running(); },
                      std::chrono::seconds(60)) ||
        !program.running()) {
        std::cout << "files_bench: the program did not start: " << program.err() << "\n";
        return 1;
    }
    const pid_t pid = program.pid();
    const std::string idleResident = bench::processStatusLine(pid, "VmRSS:");
    const std::string out =
        cupslab::run(client + " --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " +
                     std::to_string(port) + " --fetch bench.bin --send '" + outside + "' 2>&1");
    std::istringstream answer(out);
    std::string word;
    double fetchBytes = 0;
    double fetchSeconds = 0;
    double sendBytes = 0;
    double sendSeconds = 0;
    answer >> word >> fetchBytes >> fetchSeconds >> word >> sendBytes >> sendSeconds;
    const std::string peak = bench::processStatusLine(pid, "VmHWM:");
    const double copyRate = megabytesPerSecond(bytes, copySeconds);
    const double fetchRate = megabytesPerSecond(fetchBytes, fetchSeconds);
    const double sendRate = megabytesPerSecond(sendBytes, sendSeconds);
    socatRate = std::max(socatRate, socatFetch());
    std::cout << "files_bench: " << mebibytes << " MiB over loopback\n"
              << "  cp: " << copyRate << " MB/s\n"
              << "  fetch: " << fetchRate << " MB/s, " << (copyRate > 0 ? fetchRate / copyRate : 0)
              << " of cp (goal 0.8), " << (socatRate > 0 ? fetchRate / socatRate : 0)
              << " of socat -b 1M reading the file (" << socatRate << " MB/s; goal 0.9)\n"
              << "  send: " << sendRate << " MB/s, " << (copyRate > 0 ? sendRate / copyRate : 0)
              << " of cp (goal 0.5)\n"
              << "  peak resident memory (VmHWM):" << peak << " (goal under 64 MiB); idle:" << idleResident
              << "\n";
    const bool complete = fetchBytes == bytes && sendBytes == bytes &&
                          fs::exists(shared + "/sent-send.bin") &&
                          static_cast<double>(fs::file_size(shared + "/sent-send.bin")) == bytes;
    if (!complete)
        std::cout << out;
    program.signal(SIGTERM);
    program.wait(std::chrono::seconds(60));
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    return run(mebibytes);
}
