// One hostile device of the LAN against the pools its peers share: the service (pelrano -s, with
// the private CUPS of the run) in a network namespace of the bench's own, where the LAN's IPv6
// /64 (kLan) is the loopback's on-link network and routed to it, so that one device can speak
// from any number of its addresses. Each flood runs against a service of its own, for a bounded
// time, while innocent apps keep trying; one line per flood gives, for each innocent, how many of
// its tries got in and its worst answer time:
//  - trickle: 256 addresses of the /64 x 16 conversations (the 4,096 of the table), each the head
//    of a 1 GiB frame with a garbage XML part and then 1,100 bytes a second of its dropped rest;
//    innocent: an app idle since before the flood, an IPv4 app and new addresses of the /64 (the
//    greeting and a print's "success");
//  - trickle, one each: 4,096 addresses of the /64 x 1 conversation, as above (the /64 holds
//    its share, half the table); innocent: as above;
//  - upload: 4,095 low addresses of the /64 inside refused frames, IPv4 newcomers a hundred a second,
//    and a 50 MB photo uploaded at 300 KB/s from the /64's highest address; innocent: the upload,
//    which ends "success";
//  - queue: one conversation of the /64 fills its share of queue-bytes (256 MiB here) with 5 MB
//    photos that wait for its end, then keeps it open with a printer list every 20 s; innocent: a
//    fresh address's 5 MB photo ("success"); and the same with two conversations of the /64,
//    which hold the network's share between them;
//  - guess, one address: one LAN address guessing the list account's password every 3 s;
//    innocent: a new device of the /64 with the right password (its pAuth "success");
//  - guess, many addresses: 512 conversations from 32 addresses of the /64 guessing random names
//    of the user list (no system-account helper slow enough can be had in a bench); innocent: as
//    above;
//  - guess, rotating: one LAN device guessing the account's password every second, each time
//    from a new address of its /64; innocent: a new device of the account from the LAN's IPv4;
//  - backlog, reading none: 64 and then 320 conversations of the /64 (16 an address) each
//    pipelining 1,500 printer lists and reading none of the answers, then the 320 with the
//    network's frame-memory-bytes share at 32 MiB; the figure is the service's memory growth
//    (its peak resident size over the size before the flood); innocent: a new IPv4 app's
//    greeting and printer list, once a second;
//  - backlog, reading: 256 conversations of the /64 pipelining 1,500 printer lists each and
//    reading the answers; innocent: as above, its worst greeting the figure;
//  - check flood: fresh user names from fresh addresses of the /64 while each check takes 3 s
//    (bench/lan_check_flood.h); innocent: a new device of another network with the right
//    password.
// The mode "answers" runs the two backlogs and the check flood in one run, for the figures of a
// peer that reads nothing, a pipelining flood and slow checks side by side.
// The peers are lan_shares_bench_client.py. Needs root (the namespace and the private CUPS with
// its stopped printers), ip and python3. Run by hand:
//   build/rel/bench/lan_shares_bench [seconds per flood (60)] [trickle | trickle-one | upload |
//                                    queue | queue-two | guess-one | guess-many | guess-rotating |
//                                    backlog-64 | backlog-320 | backlog-320-share | backlog-read |
//                                    check-flood | answers]
#include <sys/resource.h>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/lan_check_flood.h"
#include "bench/service_run.h"
#include "core/text/c_numbers.h"
#include "support/private_network.h"

namespace {

using namespace pelrano;

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "pw-anna";
constexpr const char* kLan = "2001:db8:152:1";
// The printers of the backlog floods: each printer list they pipeline is then an answer of some
// 20 KB, as on a print server with many printers.
constexpr int kListPrinters = 40;
// Room for the 4,096 conversations of the table and the innocents', in the service and the peers.
constexpr rlim_t kDescriptors = 12288;

// Makes the bench's own network, before any thread or child exists, so that all of them share
// it: its loopback up, the LAN's /64 on it and routed to it. Says why not when it cannot.
bool enterLan()
{
    if (!test::enterPrivateNetwork(false)) {
        std::cout << "lan_shares_bench: cannot run here: no network namespace: " << std::strerror(errno)
                  << "\n";
        return false;
    }
    const std::string lan = kLan;
    const std::string setUp =
        "ip -6 addr add " + lan + "::1/64 dev lo && ip -6 route add local " + lan + "::/64 dev lo";
    if (std::system(setUp.c_str()) != 0) {
        std::cout << "lan_shares_bench: cannot run here: cannot put a /64 on loopback (ip)\n";
        return false;
    }
    return true;
}

bool runFlood(const std::string& name, const std::string& openQueue, const std::string& secureQueue,
              const std::string& arguments, const std::string& limits)
{
    bench::ServiceRun service([&](Preferences& settings, const std::string& folder) {
        bench::authoriseByUserList(settings, folder, limits, secureQueue, kUser, kPassword);
    });
    if (!service.started())
        return false;
    const std::string command = "python3 '" + std::string(PELRANO_BENCH_DIR) +
                                "/lan_shares_bench_client.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                                "' --port " + std::to_string(service.port()) + " --lan " + kLan + " --open " +
                                openQueue + " --secure " + secureQueue + " --user " + kUser + " --password " +
                                kPassword + " " + arguments;
    const std::string loadBefore = bench::loadAverage();
    const double residentBefore = bench::residentMiB(service.pid());
    bench::ResidentPeak resident(service.pid());
    std::string out = cupslab::run(command);
    const double peak = resident.stop();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    std::cout << "lan shares, " << name << ": " << out << "; load " << loadBefore << " at the start, "
              << bench::loadAverage() << " at the end; resident " << residentBefore << " MiB before, peak "
              << peak << " MiB: growth " << peak - residentBefore << " MiB" << std::endl;
    return out.find("innocent") != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    if (!enterLan())
        return 0;
    QCoreApplication application(argc, argv);
    const std::string seconds = argc > 1 ? argv[1] : "60";
    const std::string only = argc > 2 ? argv[2] : "";
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min(kDescriptors, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    if (!bench::cupsBenchCanRun("lan_shares_bench", {"python3", "ip"}))
        return 0;
    const bench::StoppedQueue open("benchlanopen");
    const bench::StoppedQueue secure("benchlansecure");
    const std::string limit = " --limit " + seconds;
    struct Flood {
        std::string key;
        std::string name;
        std::string arguments;
        std::string limits;
        // Stopped printers besides the two, so that each printer list is a large answer.
        int morePrinters = 0;
    };
    const Flood floods[] = {
        {"trickle", "trickle (256 addresses of one /64 x 16 conversations, 1,100 B/s each)",
         "trickle --addresses 256 --per-address 16" + limit, "connections 4096\n"},
        {"trickle-one", "trickle (4,096 addresses of one /64 x 1 conversation, 1,100 B/s each)",
         "trickle --addresses 4096 --per-address 1" + limit, "connections 4096\n"},
        {"upload",
         "upload (50 MB at 300 KB/s from the /64's highest address, 4,095 lower ones and IPv4 newcomers)",
         "upload --addresses 4096 --size 50000000 --rate 300000", "connections 4096\n"},
        {"queue", "queue (one open conversation of waiting 5 MB photos, queue-bytes 256 MiB)",
         "queue --size 5000000" + limit, "queue-bytes 268435456\n"},
        {"queue-two", "queue (two open conversations of the /64 holding half of queue-bytes 256 MiB)",
         "queue --size 5000000 --holders 2" + limit, "queue-bytes 268435456\n"},
        {"guess-one", "guess (one LAN address, the account's password every 3 s)",
         "guess --addresses 1 --per-address 1 --pace 3 --names one" + limit, ""},
        {"guess-many", "guess (512 conversations from 32 addresses of one /64, random names)",
         "guess --addresses 32 --per-address 16 --pace 3 --names random" + limit, ""},
        {"guess-rotating", "guess (one LAN device, a new address of its /64 for each guess at the account)",
         "guess --addresses 1 --per-address 1 --pace 1 --names one --rotate" + limit, ""},
        {"backlog-64", "backlog (64 conversations of the /64 pipelining 1,500 printer lists, reading none)",
         "backlog --addresses 4 --per-address 16 --frames 1500" + limit, "connections 4096\n", kListPrinters},
        {"backlog-320", "backlog (320 conversations of the /64 pipelining 1,500 printer lists, reading none)",
         "backlog --addresses 20 --per-address 16 --frames 1500" + limit, "connections 4096\n",
         kListPrinters},
        {"backlog-320-share", "backlog (320 conversations as above, frame-memory-bytes-per-network 32 MiB)",
         "backlog --addresses 20 --per-address 16 --frames 1500" + limit,
         "connections 4096\nframe-memory-bytes-per-network 33554432\n", kListPrinters},
        {"backlog-read",
         "backlog (256 conversations of the /64 pipelining 1,500 printer lists, reading them)",
         "backlog --addresses 16 --per-address 16 --frames 1500 --read" + limit, "connections 4096\n",
         kListPrinters},
    };
    // The mode that gives the figures of a peer that reads nothing, a pipelining flood and slow
    // checks in one run.
    const bool answers = only == "answers";
    const auto chosen = [&](const std::string& key) {
        return only.empty() || only == key ||
               (answers && (key.rfind("backlog", 0) == 0 || key == "check-flood"));
    };
    bool ran = true;
    for (const Flood& flood : floods) {
        if (!chosen(flood.key))
            continue;
        std::vector<std::unique_ptr<bench::StoppedQueue>> more;
        for (int i = 0; i < flood.morePrinters; ++i)
            more.push_back(std::make_unique<bench::StoppedQueue>("benchlanlist" + std::to_string(i)));
        ran = runFlood(flood.name, open.name(), secure.name(), flood.arguments, flood.limits) && ran;
        open.clear();
        secure.clear();
    }
    if (chosen("check-flood")) {
        const bench::CheckFlood flood = bench::runLanCheckFlood(kLan, secure.name(), readCNumber(seconds));
        ran = flood.ran && ran;
        secure.clear();
    }
    return ran ? 0 : 1;
}
