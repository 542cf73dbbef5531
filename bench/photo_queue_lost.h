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

// The flood with lost answers (see the head of the file).
inline int runLostAnswers(int apps, int photos, int drops, int before, const PhotoQueueCounts& counts)
{
    if (!cupsBenchCanRun("photo_queue_bench", {"python3"}))
        return 0;
    StoppedQueue queue(counts.queue);
    const std::string server = cupslab::sharedCups().server;
    const ProxyLink link(server, "drop", drops);
    if (!link.ready()) {
        std::cout << "photo_queue_bench: the dropping proxy did not start\n";
        return 1;
    }
    // The service reads it as it starts; the bench's own questions go to cupsd.
    setenv("CUPS_SERVER", link.socket().c_str(), 1);
    ServiceRun service;
    setenv("CUPS_SERVER", server.c_str(), 1);
    if (!service.started())
        return 1;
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
    std::vector<int> whole;
    double firstDrop = -1;
    double lastDrop = -1;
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
        whole.push_back(counts.wholeJobs(queue.name()));
        if (static_cast<int>(whole.size()) == before)
            link.trigger();
        const int dropped = link.saw("dropped");
        if (dropped > 0 && firstDrop < 0)
            firstDrop = now;
        if (dropped >= drops && lastDrop < 0)
            lastDrop = now;
        std::this_thread::sleep_until(start + std::chrono::seconds(whole.size()));
    }
    std::vector<std::string> answered;
    for (auto& sender : senders) {
        std::istringstream lines(sender.get());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("success ", 0) == 0)
                answered.push_back(line.substr(8));
    }
    int incomplete = 0;
    std::map<std::string, int> ranks;
    std::map<std::string, int> inCups = counts.wholeJobsByName(queue.name(), incomplete, &ranks);
    int lost = 0;
    int twice = 0;
    // Each app's photos go one after another: by their numbers, each app's own wave.
    std::map<int, std::vector<std::pair<int, int>>> byApp;
    for (const std::string& name : answered) {
        lost += inCups[name] == 0 ? 1 : 0;
        twice += inCups[name] >= 2 ? 1 : 0;
        int app = 0;
        int number = 0;
        if (inCups[name] > 0 && std::sscanf(name.c_str(), "lost-%d-%d.jpg", &app, &number) == 2)
            byApp[app].emplace_back(number, ranks[name]);
    }
    int late = 0;
    std::string lateNames;
    for (auto& [app, photos] : byApp) {
        std::sort(photos.begin(), photos.end());
        std::vector<std::vector<int>> waves;
        int highest = 0;
        for (const auto& [number, rank] : photos) {
            waves.push_back({rank});
            if (rank < highest && lateNames.size() < 200)
                lateNames += " lost-" + std::to_string(app) + "-" + std::to_string(number) + ".jpg";
            highest = std::max(highest, rank);
        }
        late += counts.outOfOrder(waves);
    }
    // What the service did with them, for a look at the order's faults.
    if (late > 0) {
        const std::string kept =
            (std::filesystem::temp_directory_path() / "photo_queue_bench-lost-service.log").string();
        std::error_code ignored;
        std::filesystem::copy_file(service.state() + "logService.txt", kept,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        std::cout << "photo_queue_bench: printed after a later photo of their app:" << lateNames
                  << "; the service's log: " << kept << "\n";
    }
    const auto at = [&whole](double second) {
        const auto i =
            static_cast<std::size_t>(std::clamp(second, 0.0, static_cast<double>(whole.size() - 1)));
        return whole.empty() ? 0 : whole[i];
    };
    // Photos a second over the 20 s before the first lost answer, and over each 10 s from the last.
    const double rateBefore = firstDrop < 0 ? 0 : (at(firstDrop) - at(firstDrop - 20)) / 20.0;
    std::vector<double> slices;
    for (int t = 0; lastDrop >= 0 && t < 120; t += 10)
        slices.push_back((at(lastDrop + t + 10) - at(lastDrop + t)) / 10.0);
    // Back to the rate before within a minute: the best 10 s of the minute after the last.
    const double bestAfter =
        slices.empty()
            ? 0
            : *std::max_element(slices.begin(), slices.begin() + std::min<std::size_t>(6, slices.size()));
    const int total = answered.empty() ? 0 : static_cast<int>(answered.size());
    queue.clear();
    std::cout
        << "photo_queue_bench: " << apps << " apps sending " << photos
        << " small (2 MP) photos each, one after another, the answers of " << link.saw("dropped")
        << " Send-Documents lost after " << before << " s (load average " << loadAverage()
        << "): answered success " << total << ", handed over " << rateBefore
        << " a second in the 20 s before the first lost answer, the best 10 s of the minute after the last "
        << bestAfter << " a second; lost " << lost << ", printed twice " << twice << ", out of order " << late
        << ", jobs left without their document " << incomplete
        << "\n  photos a second, each 10 s from the last lost answer:";
    for (const double slice : slices)
        std::cout << " " << slice;
    std::cout << "\n";
    std::cout << "ratio | photos handed over a second within a minute of " << drops
              << " lost answers, against before them | >= 0.9 | none | "
              << (rateBefore > 0 ? bestAfter / rateBefore : 0) << " | " << loadAverage() << "\n";
    return lost == 0 && twice == 0 && late == 0 && bestAfter >= 0.9 * rateBefore ? 0 : 1;
}

} // namespace pelrano::bench
