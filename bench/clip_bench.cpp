// Clip benchmark: one large received item saved into the clip folder (read from the request's
// file-backed body, written file to file) next to `cp` of the same bytes in the same run, with
// the peak resident memory; then the clip manager's idle passes over an unchanged clip folder of
// many files next to one `find -printf` of it; then a clip of many one-byte items all named alike,
// written slice by slice as the running program does; last the same clip sent to the running
// service (pelrano -s) by one app while another asks for the printer list again and again: the
// clip's time to its "success" and the longest printer list (clip_bench_client.py; needs root for
// the private CUPS, and python3). Run by hand; temporary files go to $TMPDIR (else /tmp):
//   build/default/bench/clip_bench [item MiB] [files] [items named alike]
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/service_run.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/streams/data_stream.h"
#include "server/clips/clip_files.h"
#include "server/clips/clip_manager.h"
#include "server/clips/clip_stream.h"
#include "settings/preferences.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double since(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

double timedCommand(const std::string& command)
{
    const auto start = BenchClock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    return since(start);
}

// A body file: the stream's directory of one entry, then the item's bytes.
void writeBody(const std::string& path, const std::string& itemPath, std::int64_t bytes)
{
    DataStream directory(3, false);
    directory.writeInt32(1);
    directory.writeString("public.data");
    directory.writeString("movie.bin");
    directory.writeInt32(static_cast<std::int32_t>(bytes));
    std::ofstream body(path, std::ios::binary);
    std::ofstream item(itemPath, std::ios::binary);
    body.write(reinterpret_cast<const char*>(directory.buffer().data()), directory.buffer().length());
    std::vector<char> chunk(1 << 20);
    std::uint32_t state = 2463534242u;
    for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(chunk.size())) {
        for (char& c : chunk) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = static_cast<char>(state);
        }
        const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(bytes - done, chunk.size()));
        body.write(chunk.data(), n);
        item.write(chunk.data(), n);
    }
}

void benchLargeItem(const std::string& root, std::int64_t mib)
{
    const std::int64_t bytes = std::min<std::int64_t>(mib << 20, kClipPartSize);
    const std::string bodyPath = root + "/body.bin";
    const std::string itemPath = root + "/item.bin";
    writeBody(bodyPath, itemPath, bytes);
    fs::create_directories(root + "/Clipboard");
    std::system(("sync; cat '" + bodyPath + "' '" + itemPath + "' > /dev/null").c_str());

    const long before = peakKiB();
    const auto start = BenchClock::now();
    {
        DataFileSource file;
        file.open(UString(bodyPath.c_str()), 0, false, true);
        DataCollection body;
        body.appendSource(file);
        ClipboardData clip;
        readClipDataStream(body, clip);
        ClipSaving saving;
        saving.folder = UString((root + "/Clipboard").c_str());
        saving.openFiles = false;
        saveClipItemsToFiles(clip, saving);
    }
    const double ours = since(start);
    const double copy = timedCommand("cp '" + itemPath + "' '" + root + "/copy.bin'");
    const double megabytes = static_cast<double>(bytes) / 1e6;
    std::printf(
        "item of %lld MiB: clip folder %.2f s (%.0f MB/s), cp %.2f s (%.0f MB/s), ratio %.2f (goal 0.5)\n",
        static_cast<long long>(bytes >> 20), ours, megabytes / ours, copy, megabytes / copy, copy / ours);
    std::printf("peak resident memory: %ld KiB before, %ld KiB after\n", before, peakKiB());
    for (const char* name : {"/body.bin", "/item.bin", "/copy.bin", "/Clipboard/movie.bin"})
        fs::remove(root + name);
}

void benchIdle(const std::string& root, int files)
{
    const std::string folder = root + "/Many";
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i)
        std::ofstream(folder + "/clip" + std::to_string(i) + ".txt") << i;
    Preferences settings;
    ClipManager::Environment environment;
    environment.clipFolder = [&folder] { return UString(folder.c_str()); };
    ClipManager manager(settings, environment);
    auto start = BenchClock::now();
    manager.readClipFolder();
    const double firstRead = since(start);
    constexpr int kPasses = 1000;
    start = BenchClock::now();
    for (int pass = 0; pass < kPasses; ++pass)
        manager.idle();
    const double idle = since(start) / kPasses;
    const double find =
        timedCommand("find '" + folder + "' -maxdepth 1 -type f -printf '%T@ %s %f\\n' > /dev/null");
    std::printf(
        "%d files: first read %.1f ms, idle pass on the unchanged folder %.3f ms, find -printf %.1f ms\n",
        files, firstRead * 1e3, idle * 1e3, find * 1e3);
    fs::remove_all(folder);
}

// Items all named alike saved the way the clip manager writes them with a loop: slice after
// slice of ClipFileWriter. The whole save and the longest slice, which is the longest another
// peer's request (a printer list) waits behind it.
void benchSameNames(const std::string& root, int items)
{
    const std::string folder = root + "/Same";
    fs::create_directories(folder);
    ClipboardData clip;
    for (int i = 0; i < items; ++i) {
        auto* item = clip.add(new ClipboardItem("public.data"));
        item->name = "same.bin";
        item->getData().appendBytes("x", 1);
    }
    ClipSaving saving;
    saving.folder = UString(folder.c_str());
    saving.openFiles = false;
    ClipFileWriter writer(clip, saving);
    double longest = 0;
    int slices = 0;
    const auto start = BenchClock::now();
    for (bool done = false; !done; ++slices) {
        const auto sliceStart = BenchClock::now();
        done = writer.writeSome(ClipManager::kClipWriteSlice);
        longest = std::max(longest, since(sliceStart));
    }
    const double total = since(start);
    std::printf("%d one-byte items named alike: saved in %.2f s (goal under 2 s) over %d slices, "
                "longest slice %.1f ms (goal: a printer list answered within 50 ms meanwhile)\n",
                items, total, slices, longest * 1e3);
    fs::remove_all(folder);
}

// The same clip through the running service, with another app asking for printer lists
// meanwhile: what a user of both apps sees.
void benchService(int items)
{
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    if (!cups.startError.empty()) {
        std::printf("clip through the service: %s\n", cups.startError.c_str());
        std::exit(1);
    }
    if (!cups.skipReason.empty()) {
        std::printf("clip through the service: cannot run here: %s\n", cups.skipReason.c_str());
        return;
    }
    static const char* const kSender = "Bench.1";
    bench::ServiceRun service([](Preferences& settings, const std::string&) {
        settings.flags |= PreferencesFlag::allowClipReceive;
        settings.flags |= PreferencesFlag::dontOpenReceivedClips;
        UString trusted = kSender;
        trusted += "\t127.0.0.1";
        settings.hiddenWarnings.addIfAbsent(trusted);
    });
    if (!service.started())
        return;
    const std::string out =
        cupslab::run("python3 '" + std::string(PELRANO_BENCH_DIR) + "/clip_bench_client.py' --constants '" +
                     PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(service.port()) +
                     " --sender " + kSender + " --items " + std::to_string(items));
    std::istringstream answer(out);
    std::string word;
    std::string kind;
    double seconds = -1;
    int lists = 0;
    double longest = -1;
    answer >> word >> seconds >> word >> kind >> word >> lists >> word >> longest;
    std::printf("%d one-byte items named alike through pelrano -s: \"%s\" after %.2f s (goal under 2 s); "
                "another app's %d printer lists meanwhile, the longest %.1f ms (goal under 50 ms)\n",
                items, kind.c_str(), seconds, lists, longest * 1e3);
    if (kind != "success")
        std::cout << out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int sameNamed = argc > 3 ? std::atoi(argv[3]) : 10000;
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelrano-clip-bench-" +
                             std::to_string(static_cast<long>(getpid()));
    fs::create_directories(root);
    benchLargeItem(root, mib);
    benchIdle(root, files);
    benchSameNames(root, sameNamed);
    fs::remove_all(root);
    benchService(sameNamed);
    return 0;
}
