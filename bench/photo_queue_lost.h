// The flood of photos with lost answers of photo_queue_bench ("lost", see its head): a few apps
// send photos one after another while a proxy loses the answers of a few Send-Documents.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/cups_proxy_link.h"
#include "bench/service_run.h"

namespace pelrano::bench {

// What the flood asks of the benchmark's own counts of CUPS's jobs and of the service's queue.
struct PhotoQueueCounts {
    // The stopped queue the photos go to, and the photo (a JPEG's bytes).
    std::string queue;
    std::string photo;
    // The photos CUPS holds whole in the queue.
    std::function<int(const std::string& queue)> wholeJobs;
    // The same by name, the jobs without their document, and each name's first place in CUPS's
    // order of printing.
    std::function<std::map<std::string, int>(const std::string& queue, int& incomplete,
                                             std::map<std::string, int>* firstPlaces)>
        wholeJobsByName;
    // The photos that print before one of an earlier wave.
    std::function<int(const std::vector<std::vector<int>>& byWave)> outOfOrder;
    // The queue files the service still keeps.
    std::function<int(const std::string& state)> keptQueueFiles;
};

// One flood's figures: the photos CUPS held whole each second from its start, when the first and
// the last answer was lost (seconds from the start; negative: none), and what became of the photos.
struct FloodRound {
    std::vector<int> whole;
    double firstDrop = -1;
    double lastDrop = -1;
    int answered = 0;
    int lost = 0;
    int twice = 0;
    int late = 0;
    int incomplete = 0;
    // The photos CUPS held whole at the second (clamped to the ones counted).
    int at(double second) const
    {
        if (whole.empty())
            return 0;
        return whole[static_cast<std::size_t>(
            std::clamp(second, 0.0, static_cast<double>(whole.size() - 1)))];
    }
    // Photos a second over the 10 s slices from `from` on, for two minutes.
    std::vector<double> slices(double from) const
    {
        std::vector<double> out;
        for (int t = 0; from >= 0 && t < 120; t += 10)
            out.push_back((at(from + t + 10) - at(from + t)) / 10.0);
        return out;
    }
};

// The photos that printed after a later photo of their own app (each app sends one after
// another), with a few of their names.
inline int lateInTheirApp(const std::vector<std::string>& answered, std::map<std::string, int>& inCups,
                          std::map<std::string, int>& ranks, const PhotoQueueCounts& counts,
                          std::string& names)
{
    std::map<int, std::vector<std::pair<int, int>>> byApp;
    for (const std::string& name : answered) {
        int app = 0;
        int number = 0;
        if (inCups[name] > 0 && std::sscanf(name.c_str(), "lost-%d-%d.jpg", &app, &number) == 2)
            byApp[app].emplace_back(number, ranks[name]);
    }
    int late = 0;
    for (auto& [app, photos] : byApp) {
        std::sort(photos.begin(), photos.end());
        std::vector<std::vector<int>> waves;
        int highest = 0;
        for (const auto& [number, rank] : photos) {
            waves.push_back({rank});
            if (rank < highest && names.size() < 200)
                names += " lost-" + std::to_string(app) + "-" + std::to_string(number) + ".jpg";
            highest = std::max(highest, rank);
        }
        late += counts.outOfOrder(waves);
    }
    return late;
}

// One flood into the stopped queue; with `drops` above 0 the proxy loses that many answers once
// `before` seconds have passed. False when the proxy or the service did not start.
inline bool floodRound(int apps, int photos, int drops, int before, const PhotoQueueCounts& counts,
                       FloodRound& round)
{
    StoppedQueue queue(counts.queue);
    const std::string server = cupslab::sharedCups().server;
    const ProxyLink link(server, "drop", std::max(drops, 1));
    if (!link.ready()) {
        std::cout << "photo_queue_bench: the dropping proxy did not start\n";
        return false;
    }
    // The service reads it as it starts; the bench's own questions go to cupsd.
    setenv("CUPS_SERVER", link.socket().c_str(), 1);
    ServiceRun service;
    setenv("CUPS_SERVER", server.c_str(), 1);
    if (!service.started())
        return false;
    const std::string photo = service.root() + "/photo-lost.jpg";
    std::ofstream(photo, std::ios::binary) << counts.photo;
    std::vector<std::future<std::string>> senders;
    for (int a = 0; a < apps; ++a)
        senders.push_back(std::async(std::launch::async, [&, a] {
            return cupslab::run(clientCommand(service.port(), counts.queue, photo, photos, 1,
                                              "lost-" + std::to_string(a) + ".jpg") +
                                " --numbered --list --address-base " + std::to_string(a * 5000) + " 2>&1");
        }));
    // Once a second: the photos CUPS holds whole, from the flood's start.
    const auto start = std::chrono::steady_clock::now();
    const auto sendersDone = [&] {
        return std::all_of(senders.begin(), senders.end(), [](const std::future<std::string>& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    };
    while (!sendersDone() || counts.keptQueueFiles(service.state()) > 0) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (now > 1800)
            break;
        // Looked at once a second: the flood keeps a few thousand jobs in CUPS at most.
        round.whole.push_back(counts.wholeJobs(queue.name()));
        if (drops > 0 && static_cast<int>(round.whole.size()) == before)
            link.trigger();
        const int dropped = link.saw("dropped");
        if (dropped > 0 && round.firstDrop < 0)
            round.firstDrop = now;
        if (drops > 0 && dropped >= drops && round.lastDrop < 0)
            round.lastDrop = now;
        std::this_thread::sleep_until(start + std::chrono::seconds(round.whole.size()));
    }
    std::vector<std::string> answered;
    for (auto& sender : senders) {
        std::istringstream lines(sender.get());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("success ", 0) == 0)
                answered.push_back(line.substr(8));
    }
    std::map<std::string, int> ranks;
    std::map<std::string, int> inCups = counts.wholeJobsByName(queue.name(), round.incomplete, &ranks);
    round.answered = static_cast<int>(answered.size());
    for (const std::string& name : answered) {
        round.lost += inCups[name] == 0 ? 1 : 0;
        round.twice += inCups[name] >= 2 ? 1 : 0;
    }
    std::string lateNames;
    round.late = lateInTheirApp(answered, inCups, ranks, counts, lateNames);
    // What the service did with them, for a look at where their order broke.
    if (round.late > 0) {
        const std::string kept =
            (std::filesystem::temp_directory_path() /
             (drops > 0 ? "photo_queue_bench-lost-service.log" : "photo_queue_bench-clean-service.log"))
                .string();
        std::error_code ignored;
        std::filesystem::copy_file(service.state() + "logService.txt", kept,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        std::cout << "photo_queue_bench: printed after a later photo of their app:" << lateNames
                  << "; the service's log: " << kept << "\n";
    }
    queue.clear();
    return true;
}

// The flood with lost answers (see the head of the file): the same flood without a fault first,
// as the rate to come back to.
inline int runLostAnswers(int apps, int photos, int drops, int before, const PhotoQueueCounts& counts)
{
    if (!cupsBenchCanRun("photo_queue_bench", {"python3"}))
        return 0;
    FloodRound clean;
    FloodRound faulty;
    if (!floodRound(apps, photos, 0, before, counts, clean) ||
        !floodRound(apps, photos, drops, before, counts, faulty))
        return 1;
    // Over the 20 s before the first lost answer, and over each 10 s from the last, in both floods at
    // the same seconds from their starts.
    const double rateBefore =
        faulty.firstDrop < 0 ? 0 : (faulty.at(faulty.firstDrop) - faulty.at(faulty.firstDrop - 20)) / 20.0;
    const std::vector<double> after = faulty.slices(faulty.lastDrop);
    const std::vector<double> without = clean.slices(faulty.lastDrop);
    // Back within a minute: the best 10 s of the minute after the last lost answer, against the
    // same 10 s of the flood without a fault.
    std::size_t best = 0;
    for (std::size_t i = 1; i < std::min<std::size_t>(6, after.size()); ++i)
        best = after[i] > after[best] ? i : best;
    const double bestAfter = after.empty() ? 0 : after[best];
    const double cleanThere = without.size() > best ? without[best] : 0;
    std::cout
        << "photo_queue_bench: " << apps << " apps sending " << photos
        << " small (2 MP) photos each, one after another, the answers of the Send-Documents after " << before
        << " s lost: " << drops << " (load average " << loadAverage() << "): answered success "
        << faulty.answered << ", handed over " << rateBefore
        << " a second in the 20 s before the first lost answer, the best 10 s of the minute after the last "
        << bestAfter << " a second (the flood without a fault then: " << cleanThere << "); lost "
        << faulty.lost << ", printed twice " << faulty.twice << ", out of order " << faulty.late
        << ", jobs left without their document " << faulty.incomplete << " (without a fault: " << clean.lost
        << ", " << clean.twice << ", " << clean.late << ", " << clean.incomplete << ")\n";
    for (const auto& [what, slices] :
         {std::pair{"with the lost answers", after}, std::pair{"without a fault", without}}) {
        std::cout << "  photos a second, each 10 s from the last lost answer, " << what << ":";
        for (const double slice : slices)
            std::cout << " " << slice;
        std::cout << "\n";
    }
    std::cout << "ratio | photos handed over a second within a minute of " << drops
              << " lost answers, against the flood without a fault | >= 0.9 | none | "
              << (cleanThere > 0 ? bestAfter / cleanThere : 0) << " | " << loadAverage() << "\n";
    return faulty.lost == 0 && faulty.twice == 0 && faulty.late == 0 && bestAfter >= 0.9 * cleanThere ? 0 : 1;
}

} // namespace pelrano::bench
