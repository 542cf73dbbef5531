// How much of the service's state folder hostile apps can hold with print bodies that are still
// arriving, or held behind an answer still to come, and whether an app of another address still
// prints meanwhile. Each probe runs against a service of its own (a fresh state folder), whose
// state folder is walked every 100 ms from the probe's start to its end for the bytes of its
// files (as du -sb counts them: the queue folder, where a print body is written as it arrives,
// and the temporary folder), and whose open files outside it (deleted temporary files included)
// are added from /proc:
//  - trickle, one address: 16 connections from one address each announce a 1 GiB print body,
//    send S MiB of it at full speed, then a byte every 10 s, until the server closes them or
//    150 s have passed;
//  - trickle, many addresses: the same from 8 addresses x 4 connections;
//  - trickle, queue room: 10 connections from 10 addresses each announce a body of 1 GiB less
//    4 KiB, so that together they take all of the default queue-bytes, send S MiB, then 2 KiB a
//    second (above the slow-body pace), until the server closes them or 150 s have passed;
//  - pipeline: one connection sends 40 complete 64 MiB prints back to back to a printer that
//    needs authorisation, with a wrong password; each is answered "npAuth" after the refusal
//    pause, and the connection reads nothing while an answer is held;
//  - compressed: 4 addresses x 16 connections each send one compressed print (about 60 KiB on
//    the wire) that inflates to 60 MiB, to that printer with a wrong password, all at once, so
//    that each waits for the refusal pause with what it inflated to; the service's
//    server-limits.txt sets arriving-bytes to 1 GiB (256 MiB per address) and awaiting-bytes to
//    128 MiB, so the bound shows below the disk's size. Meanwhile the innocent app prints a short
//    text and a 1 MiB one again and again until every hostile print is answered, and its worst
//    answer time is reported;
//  - floor: 4 addresses each announce a body of 4 GiB less 4 KiB (together all of the default
//    arriving-bytes), send 64 KiB, then 1,100 bytes a second (just above the slow-body pace),
//    until the server closes them or 150 s have passed; the innocent app's larger print is a
//    3 MB photo-sized one.
// An innocent app of another address prints a short text and a 1 MiB one (which, from 500000
// bytes on, counts against the queue's room while it arrives) while the hostile ones hold their
// bytes (once every trickling connection has sent its burst; after the 12th answer of the
// pipeline) and, for the trickles, again at the end; each answer should be "success". One summary line per
// probe, with the load average and the build. The peers are arriving_bench_client.py on
// loopback. Needs root (the private CUPS with its stopped printers) and python3. Run by hand:
//   build/rel/bench/arriving_bench [S MiB] [trickle-one | trickle-many | queue-room | pipeline |
//                                           compressed | floor]
// (S 256 and every probe unless told; a smaller S makes a quick run).
#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "bench/service_bench.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "pw-anna";

// The bytes of the regular files under the folder, as du -sb counts them.
std::int64_t folderBytes(const std::string& folder)
{
    std::int64_t bytes = 0;
    std::error_code error;
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError)
                bytes += static_cast<std::int64_t>(size);
        }
    }
    return bytes;
}

// The bytes of the regular files the process holds open that the walk of the folder does not
// see: deleted ones, and those outside it.
std::int64_t openFilesElsewhere(pid_t pid, const std::string& folder)
{
    std::int64_t bytes = 0;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (auto it = fs::directory_iterator(fds, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (linkError || target.empty() || target[0] != '/')
            continue;
        const bool deleted = target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0;
        if (!deleted && target.rfind(folder, 0) == 0)
            continue;
        std::error_code sizeError;
        if (!fs::is_regular_file(it->path(), sizeError))
            continue;
        const auto size = fs::file_size(it->path(), sizeError);
        if (!sizeError)
            bytes += static_cast<std::int64_t>(size);
    }
    return bytes;
}

// The highest bytes of the state folder, and of it with the service's open files elsewhere,
// sampled every 100 ms from construction until stop().
class DiskPeak {
public:
    DiskPeak(pid_t pid, std::string folder) : m_pid(pid), m_folder(std::move(folder))
    {
        m_sampler = std::thread([this] {
            while (!m_done) {
                const std::int64_t inFolder = folderBytes(m_folder);
                const std::int64_t elsewhere = openFilesElsewhere(m_pid, m_folder);
                m_folderPeak = std::max(m_folderPeak.load(), inFolder);
                m_totalPeak = std::max(m_totalPeak.load(), inFolder + elsewhere);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~DiskPeak() { stop(); }
    DiskPeak(const DiskPeak&) = delete;
    DiskPeak& operator=(const DiskPeak&) = delete;

    void stop()
    {
        m_done = true;
        if (m_sampler.joinable())
            m_sampler.join();
    }
    double folderPeakMiB() const { return static_cast<double>(m_folderPeak) / (1 << 20); }
    double totalPeakMiB() const { return static_cast<double>(m_totalPeak) / (1 << 20); }

private:
    pid_t m_pid;
    std::string m_folder;
    std::atomic<std::int64_t> m_folderPeak{0};
    std::atomic<std::int64_t> m_totalPeak{0};
    std::atomic<bool> m_done{false};
    std::thread m_sampler;
};

std::string loadAverage()
{
    std::string text = cupslab::run("cut -d' ' -f1-3 /proc/loadavg");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// One probe: a fresh service (one printer needs authorisation, checked against a user list),
// the client's probe against it while the disk is sampled, and its summary line. False when the
// service did not start or the client printed no summary.
bool runProbe(const std::string& name, const std::string& openQueue, const std::string& secureQueue,
              const std::string& printer, const std::string& probeArguments, const std::string& limits)
{
    bench::ServiceRun service([&secureQueue, &limits](Preferences& settings, const std::string& folder) {
        bench::authoriseByUserList(settings, folder, limits, secureQueue, kUser, kPassword);
    });
    if (!service.started())
        return false;
    const std::string command = "python3 '" + std::string(PELRANO_BENCH_DIR) +
                                "/arriving_bench_client.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                                "' --port " + std::to_string(service.port()) + " --printer " + printer +
                                " --innocent-printer " + openQueue + " " + probeArguments;
    const std::string loadBefore = loadAverage();
    DiskPeak disk(service.pid(), service.state());
    const std::string idle = std::to_string(folderBytes(service.state()) >> 10);
    const auto start = std::chrono::steady_clock::now();
    std::string out = cupslab::run(command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    disk.stop();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    const bool summarised = out.find("innocent") != std::string::npos;
    std::cout << "arriving " << name << ": state folder peak " << disk.folderPeakMiB() << " MiB (" << idle
              << " KiB idle), with the service's open files elsewhere " << disk.totalPeakMiB() << " MiB; "
              << out << "; probe " << seconds << " s; load " << loadBefore << " at the start, "
              << loadAverage() << " at the end; build " << PELRANO_BUILD_TYPE
              << "; peers arriving_bench_client.py on loopback" << std::endl;
    return summarised;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::int64_t burstMiB = argc > 1 ? std::atoll(argv[1]) : 256;
    const std::string only = argc > 2 ? argv[2] : "";
    if (burstMiB < 1 || burstMiB > 1024) {
        std::cout << "arriving_bench: S is 1 to 1024 MiB\n";
        return 1;
    }
    if (!bench::cupsBenchCanRun("arriving_bench", {"python3"}))
        return 0;
    const bench::StoppedQueue open("benchopen");
    const bench::StoppedQueue secure("benchsecure");
    const std::string sent = std::to_string(burstMiB) + " MiB sent each)";
    const std::string trickle = "trickle --limit 150 --burst " + std::to_string(burstMiB << 20);
    const std::string byteAPace = trickle + " --announce 1073741824 --pace 10";
    struct Probe {
        std::string key;
        std::string name;
        bool secure;
        std::string arguments;
        // The service's server-limits.txt; empty: none.
        std::string limits = {};
    };
    const Probe probes[] = {
        {"trickle-one", "trickle, one address (16 x 1 GiB announced, " + sent, false,
         byteAPace + " --addresses 1 --per-address 16"},
        {"trickle-many", "trickle, many addresses (8 x 4 x 1 GiB announced, " + sent, false,
         byteAPace + " --addresses 8 --per-address 4"},
        {"queue-room", "trickle, queue room (10 x 1 GiB less 4 KiB announced from 10 addresses, " + sent,
         false,
         trickle + " --announce 1073737728 --pace 1 --trickle-bytes 2048 --addresses 10 --per-address 1"},
        {"pipeline", "pipeline (40 x 64 MiB to a printer that needs authorisation, wrong password)", true,
         std::string("pipeline --user ") + kUser +
             " --password not-her-password --count 40 --size 67108864 --innocent-after 12 --limit 300"},
        {"compressed",
         "compressed (4 x 16 prints inflating to 60 MiB each, wrong password, arriving-bytes 1 GiB)", true,
         std::string("compressed --user ") + kUser +
             " --password not-her-password --addresses 4 --per-address 16 --size 62914560 --limit 300",
         "arriving-bytes 1073741824\narriving-bytes-per-peer 268435456\nawaiting-bytes 134217728\n"},
        {"floor", "floor (4 addresses x 4 GiB less 4 KiB announced, 64 KiB sent, then 1,100 B/s)", false,
         "trickle --limit 150 --burst 65536 --announce 4294963200 --pace 1 --trickle-bytes 1100 "
         "--addresses 4 --per-address 1 --innocent-size 3000000"},
    };
    bool ran = true;
    for (const Probe& probe : probes) {
        if (!only.empty() && only != probe.key)
            continue;
        ran = runProbe(probe.name, open.name(), secure.name(), probe.secure ? secure.name() : open.name(),
                       probe.arguments, probe.limits) &&
              ran;
        open.clear();
        secure.clear();
    }
    return ran ? 0 : 1;
}
