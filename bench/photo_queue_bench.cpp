// Photos into the CUPS queue: 100 JPEG print requests sent to the service (pelrano -s), 8 at a
// time, timed from the first request until the private CUPS holds all 100 jobs whole in a
// stopped queue (the end is when the last document file of CUPS's spool was written, so the
// look at the queue adds nothing; the apps' client's start-up is left out), in turn with the same photo sent
// 100 times by ipptool's Print-Job, 8 at a time (as an administrator would script it). Two photos: a phone's
// (12 MP, a few MB) and a small one (2 MP). Also the photo turned into a PDF page by img2pdf and sent by lp,
// once per photo, one after another. The senders take turns for several rounds (five unless given; the first
// of a round moving on from round to round); each prints min, median and max seconds, and the ratio lines
// give the spread of the service's time over the peer's round by round, with the load average:
// against ipptool 8 at a time (goal 1.2x for the phone's photo, 1.5x for the small one) and against
// img2pdf + lp (goal 0.5x). Also the service's peak resident memory.
//
// Where the work differs: the service answers each app, keeps each request in a queue file of
// its own and prints it through its image printing before CUPS has the job; ipptool hands CUPS
// the JPEG as it is; img2pdf wraps the JPEG into a PDF page without decoding it, as the service
// does with a photo that needs no change, then lp sends that file. The apps' side is a Python
// client.
//
// With "kills" first, the rounds are of kills instead: each round sends `count` phone photos, each
// under a name of its own, `parallel` at a time, and kills the service with SIGKILL three times
// while it hands them to CUPS (at a quarter, a half and three quarters of the photos in CUPS),
// starting it again on the same state folder each time. Once it has handed over all it kept,
// each photo whose app was answered success must be in CUPS exactly once, and in the order it
// was sent (the apps send in waves of `parallel`, each after the one before it was answered; the
// stopped queue prints by job id): the line gives the photos lost, printed twice and printed
// before a photo of an earlier wave over all rounds (goal 0, 0, 0), and, of the print starts the
// queue files record at the kills (hand-overs on their way), those that record their job's id
// (goal: all but those whose id was not told yet, cut between Create-Job and the id's write), and
// how many documents the restarts asked CUPS for by the mark alone (their starts recorded no id),
// split into those whose job CUPS held (cut after Create-Job) and those it did not (cut before).
//
// With "restarts" first, the rounds are the same but cupsd is restarted (stopped and started again on
// its state) three times while the service hands the photos over, the service going on: the line gives
// the photos lost, printed twice and left in the error state (queue files the service still keeps once
// it has handed over all it could), the photos out of order as with kills, and the jobs left
// without their document (goal 0, 0, 0, 0), and the starts with their job's id as with kills.
// With "printers" first, two printers: each round sends `count` phone photos to the first,
// `parallel` at a time, and, while the service hands them to CUPS (at a quarter, a half and three
// quarters of them in CUPS), one small photo to the second printer, timed from its request until
// CUPS holds its job whole: the line gives the second printer's worst delay over all rounds (goal
// under a second) and its median. Given `bytes a second`, the service reaches CUPS through
// tests/e2e/cups_holding_proxy.py, which passes every document to the first printer at that rate:
// the first printer's link crawls, the second printer's does not.
// With "drain" first, a restart's hand-over with many finished jobs kept in CUPS: `started`
// documents whose print was started ahead and never ended (as a kill leaves them) are put into the
// service's queue folder while it is down, and it is started on them; each round is timed from the
// start until CUPS holds the last of them, and counts the Get-Jobs asks that reached cupsd meanwhile
// (its access log). The rounds run first with no other job in CUPS, then with `kept` finished jobs
// (cancelled, so that CUPS keeps them in its history, each with a mark of the service, as the jobs
// it printed earlier carry): the lines give the documents drained a second either way, the ratio of
// the two and the asks a restart made (goal: one walk of CUPS's jobs, its parts of 500 jobs).
// With "lost" first, `apps` apps (3 unless given) each send `photos` small photos (1000) one after
// another, each under a name of its own, while the service reaches CUPS through
// tests/e2e/cups_holding_proxy.py in its "drop" mode: after `before` seconds (60) the answers of the
// next `drops` Send-Documents (3) are lost (cupsd has their documents, the connections close).
// Counted once a second: the photos CUPS holds whole in the stopped queue (handed over). The line
// gives the photos handed over a second in the 20 s before the first lost answer and in each 10 s
// after the last (goal: the rate before, within a minute), and, once the service handed
// over all it kept, the photos lost, printed twice and printed before an earlier photo of their own
// app, in CUPS's order of printing (priority, then job id) (goal 0, 0, 0).
// Needs root (the private CUPS), python3, ipptool and img2pdf. Run by hand:
//   build/rel/bench/photo_queue_bench [count] [parallel] [rounds]
//   build/rel/bench/photo_queue_bench kills [count] [parallel] [rounds]
//   build/rel/bench/photo_queue_bench restarts [count] [parallel] [rounds]
//   build/rel/bench/photo_queue_bench printers [count] [parallel] [rounds] [bytes a second]
//   build/rel/bench/photo_queue_bench drain [kept] [started] [rounds]
//   build/rel/bench/photo_queue_bench lost [apps] [photos] [drops] [before]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

#include "bench/photo_queue_lost.h"
#include "bench/photo_queue_starts.h"
#include "bench/restart_drain.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;

constexpr const char* kPhotoQueue = "benchphotos";
// The second printer of the two-printer rounds.
constexpr const char* kSecondQueue = "benchsecond";

// A photo-like picture of width x height: smooth colour fields with grain, so its JPEG is of a
// camera's size.
std::string cameraPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t grain = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            grain = grain * 1103515245u + 12345u;
            const int noise = static_cast<int>((grain >> 16) & 15);
            line[x] = qRgb((x / 16 + noise) & 255, (y / 12 + noise) & 255, ((x + y) / 28 + noise) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The wall clock in seconds: CUPS's spool files carry its times.
double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The jobs of the queue that CUPS holds whole: pending, not still taking their document (a job
// made by Create-Job waits held until its document is in).
int wholeJobs(const std::string& queue)
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    int whole = 0;
    for (int i = 0; i < n; ++i)
        whole += jobs[i].state == IPP_JOB_PENDING ? 1 : 0;
    cupsFreeJobs(n, jobs);
    return whole;
}

// When the last document of the round reached CUPS: the latest time a document file of its
// spool was written, at or after `since` (wall clock). The files, not the polls, give the time,
// so how often the queue is looked at does not count, on either side.
double lastDocumentAt(const cupslab::PrivateCups& cups, double since)
{
    double last = since;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(cups.work / "spool", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat status {};
        if (name.empty() || name[0] != 'd' || ::stat(it->path().c_str(), &status) != 0)
            continue;
        const double written =
            static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) * 1e-9;
        last = std::max(last, written);
    }
    return last;
}

// Runs `send`, which starts the sending and answers when it began (wall clock; it may begin
// after a start-up that is not the sender's work), and answers the seconds from then until CUPS
// holds `count` whole jobs; negative when it does not within ten minutes.
template <typename Send>
double timeIntoQueue(const cupslab::PrivateCups& cups, const bench::StoppedQueue& queue, int count, Send send)
{
    queue.clear();
    const double began = send();
    if (!e2e::waitFor([&] { return wholeJobs(queue.name()) >= count; }, std::chrono::seconds(600)))
        return -1;
    return lastDocumentAt(cups, began) - began;
}

// Runs the apps' client and answers when its first request went: the client says how long its
// requests took ("ok <answered> seconds <s>") as soon as the last was answered, so its own
// start-up (the interpreter, its modules, reading the photo) is left out. `output` gets what it
// printed.
double runClient(const std::string& command, std::string& output)
{
    output.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("PYTHONUNBUFFERED=1 " + command + " 2>&1").c_str(), "r"), pclose);
    double began = wallSeconds();
    if (!pipe)
        return began;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        const double now = wallSeconds();
        output += line;
        std::istringstream words(line);
        std::string ok;
        std::string seconds;
        int answered = 0;
        double took = 0;
        if (words >> ok >> answered >> seconds >> took && ok == "ok" && seconds == "seconds")
            began = now - took;
    }
    return began;
}

std::string loopOf(int count, const std::string& body)
{
    return "for i in $(seq 1 " + std::to_string(count) + "); do " + body + " || exit 1; done";
}

// The ipp: address of a queue of the private CUPS, on the loopback port it listens on.
std::string queueUri(const cupslab::PrivateCups& cups, const std::string& queue)
{
    std::ifstream config(cups.work / "etc/cupsd.conf");
    const std::string listen = "Listen 127.0.0.1:";
    for (std::string line; std::getline(config, line);) {
        if (line.rfind(listen, 0) == 0)
            return "ipp://127.0.0.1:" + line.substr(listen.size()) + "/printers/" + queue;
    }
    return "ipp://127.0.0.1/printers/" + queue;
}

// One sender's seconds over the rounds (negative: the queue did not fill).
struct Times {
    std::string name;
    std::vector<double> seconds;

    bool measured() const
    {
        return !seconds.empty() &&
               std::all_of(seconds.begin(), seconds.end(), [](double s) { return s > 0; });
    }
    void print() const
    {
        if (seconds.empty())
            return;
        const bench::Spread spread = bench::spreadOf(seconds);
        std::cout << "  " << name << ": min " << spread.min << " s, median " << spread.median << " s, max "
                  << spread.max << " s\n";
    }
};

// Our time over the peer's round by round, as a ratio line (goal: at most `goal` times its time).
void printRatio(const std::string& what, const Times& ours, const Times& theirs, const char* goal)
{
    const bool both = ours.measured() && theirs.measured();
    bench::printRatioLine(what, goal, theirs.name,
                          both ? bench::roundRatios(ours.seconds, theirs.seconds) : bench::RoundRatios{});
}

// The rounds for one photo; false when the service did not answer every request.
bool runPhoto(cupslab::PrivateCups& cups, const bench::StoppedQueue& queue, bench::ServiceRun& service,
              const std::string& tag, const std::string& label, const std::string& jpeg, const char* ippGoal,
              int count, int parallel, int rounds)
{
    const std::string photo = service.root() + "/photo-" + tag + ".jpg";
    std::ofstream(photo, std::ios::binary) << jpeg;
    const std::string ippTest = "/usr/share/cups/ipptool/print-job.test";
    const std::string ippOne = "ipptool -q -f '" + photo + "' -d filetype=image/jpeg '" +
                               queueUri(cups, kPhotoQueue) + "' " + ippTest;
    const std::string pdf = service.root() + "/photo-$i.pdf";

    Times ours{"pelrano -s, " + std::to_string(parallel) + " at a time", {}};
    Times ippParallel{"ipptool Print-Job, " + std::to_string(parallel) + " at a time", {}};
    Times img2pdf{"img2pdf + lp per photo, one after another", {}};
    bool allAnswered = true;
    std::string answers;
    const std::vector<std::function<void()>> senders = {
        [&] {
            ours.seconds.push_back(timeIntoQueue(cups, queue, count, [&] {
                return runClient(bench::clientCommand(service.port(), kPhotoQueue, photo, count, parallel),
                                 answers);
            }));
            std::istringstream answer(answers);
            std::string word;
            int successes = -1;
            answer >> word >> successes;
            if (successes != count) {
                allAnswered = false;
                std::cout << answers;
            }
        },
        [&] {
            ippParallel.seconds.push_back(timeIntoQueue(cups, queue, count, [&] {
                const double began = wallSeconds();
                cupslab::run("seq 1 " + std::to_string(count) + " | xargs -P " + std::to_string(parallel) +
                             " -I{} sh -c \"" + ippOne + "\"");
                return began;
            }));
        },
        [&] {
            img2pdf.seconds.push_back(timeIntoQueue(cups, queue, count, [&] {
                const double began = wallSeconds();
                cupslab::run(loopOf(count, "img2pdf '" + photo + "' -o \"" + pdf + "\" && lp -d " +
                                               std::string(kPhotoQueue) + " \"" + pdf + "\" >/dev/null"));
                return began;
            }));
        },
    };
    // Every sender takes its turn each round; who goes first moves on from round to round.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < senders.size(); ++k)
            senders[(k + static_cast<std::size_t>(round)) % senders.size()]();
    }
    queue.clear();

    std::cout << "photo_queue_bench: " << label << " photo, " << count << " JPEG print requests of "
              << jpeg.size() << " bytes, " << rounds
              << " rounds in turn, into a stopped CUPS queue (load average " << bench::loadAverage() << ")\n";
    for (const Times* t : {&ours, &ippParallel, &img2pdf})
        t->print();
    std::cout.flush();
    const std::string what = std::to_string(count) + " " + label + " photos into a stopped CUPS queue";
    printRatio(what, ours, ippParallel, ippGoal);
    printRatio(what, ours, img2pdf, "<= 0.5x");
    return allAnswered && ours.measured();
}

int run(int count, int parallel, int rounds)
{
    if (!bench::cupsBenchCanRun("photo_queue_bench", {"ipptool", "img2pdf", "python3"}))
        return 0;
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    bench::StoppedQueue queue(kPhotoQueue);
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    bool whole = runPhoto(cups, queue, service, "phone", "phone (12 MP)", cameraPhoto(4000, 3000), "<= 1.2x",
                          count, parallel, rounds);
    whole = runPhoto(cups, queue, service, "small", "small (2 MP)", cameraPhoto(1600, 1200), "<= 1.5x", count,
                     parallel, rounds) &&
            whole;
    std::cout << "  pelrano -s peak resident memory " << bench::peakResidentMiB(service.pid())
              << " MiB (goal: under 400 MiB)\n";
    return whole ? 0 : 1;
}

// The whole jobs (pending, their document in) of the queue by job name; `firstIds`, when given,
// gets each name's lowest job id: the stopped queue prints its pending jobs by id.
// The photos CUPS holds whole in the queue, by name, and how many jobs it holds without their
// document; with `firstIds`, each name's first place in CUPS's order of printing.
std::map<std::string, int> wholeJobsByName(const std::string& queue, int& incomplete,
                                           std::map<std::string, int>* firstIds = nullptr)
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    std::map<std::string, int> byName;
    incomplete = 0;
    for (int i = 0; i < n; ++i) {
        if (jobs[i].state != IPP_JOB_PENDING) {
            ++incomplete;
            continue;
        }
        const std::string name = jobs[i].title != nullptr ? jobs[i].title : "";
        ++byName[name];
        if (firstIds != nullptr) {
            // CUPS prints a queue's pending jobs by their priority, then by their ids.
            const int rank = (100 - jobs[i].priority) * 10000000 + jobs[i].id;
            const auto [at, added] = firstIds->try_emplace(name, rank);
            at->second = added ? rank : std::min(at->second, rank);
        }
    }
    cupsFreeJobs(n, jobs);
    return byName;
}

// The photos that print before a photo sent in an earlier wave: the apps send `parallel` at a
// time and each wave waits for the one before it, so a photo of wave k was queued before every
// photo of wave k + 1 (within a wave the order is the service's to choose). `byWave` holds each
// photo's first place in CUPS's order of printing (wholeJobsByName), wave by wave.
int outOfOrder(const std::vector<std::vector<int>>& byWave)
{
    int late = 0;
    int highestBefore = 0;
    for (const std::vector<int>& wave : byWave) {
        for (const int id : wave)
            late += id < highestBefore ? 1 : 0;
        for (const int id : wave)
            highestBefore = std::max(highestBefore, id);
    }
    return late;
}

// Queue files the service still keeps: documents it has not handed over.
int keptQueueFiles(const std::string& state)
{
    int n = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(state + "Queue", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        n += it->path().extension() == ".q" ? 1 : 0;
    return n;
}

struct KillFigures {
    int sent = 0;
    // The starts on disk at the kills or restarts, and those of them with their job's id.
    int starts = 0;
    int recorded = 0;
    int answered = 0;
    int kills = 0;
    int lost = 0;
    int twice = 0;
    int incomplete = 0;
    int errors = 0;
    int outOfOrder = 0;
    bench::AskedByMark askedByMark;
};

// One round of kills, or of cupsd restarts with `restartCups` (see the head of the file); false
// when the service or cupsd did not start again.
bool killRound(const bench::StoppedQueue& queue, bench::ServiceRun& service, const std::string& photo,
               int round, int count, int parallel, KillFigures& figures, bool restartCups = false)
{
    queue.clear();
    const std::string prefix = (restartCups ? "restart-" : "kill-") + std::to_string(round) + "-";
    // One client per photo, `parallel` at a time; each line: the photo's number, then the
    // client's "ok <successes> ...". (The client quotes the name; the number is let out of the
    // quotes to be expanded.)
    std::string script = "for i in $(seq 1 " + std::to_string(count) + "); do (" +
                         bench::clientCommand(service.port(), kPhotoQueue, photo, 1, 1, prefix + "'$i'.jpg") +
                         " 2>&1 | grep '^ok ' | sed \"s/^/$i /\") & if [ $((i % " + std::to_string(parallel) +
                         ")) -eq 0 ]; then wait; fi; done; wait";
    std::future<std::string> clients =
        std::async(std::launch::async, [&script] { return cupslab::run(script); });
    int incomplete = 0;
    for (const int quarter : {1, 2, 3}) {
        const int at = count * quarter / 4;
        // Kills while photos are being handed over: once CUPS holds that many of them, or at once
        // when the apps are done and the service is still handing over.
        e2e::waitFor(
            [&] {
                return static_cast<int>(wholeJobsByName(queue.name(), incomplete).size()) >= at ||
                       (clients.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                        keptQueueFiles(service.state()) > 0);
            },
            std::chrono::seconds(120));
        if (keptQueueFiles(service.state()) == 0 &&
            clients.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            break;
        ++figures.kills;
        const bench::StartsOnDisk onDisk = bench::startsOnDisk(service.state());
        figures.starts += onDisk.starts;
        figures.recorded += onDisk.recorded;
        if (restartCups) {
            cupslab::sharedCups().stopCupsd();
            if (!cupslab::sharedCups().startCupsd())
                return false;
        } else {
            figures.askedByMark.count(service.state());
            figures.askedByMark.restarted();
            if (!service.restart())
                return false;
        }
    }
    const std::string answers = clients.get();
    std::vector<std::string> answered;
    std::vector<int> waves;
    std::istringstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int number = 0;
        std::string ok;
        int successes = 0;
        if (words >> number >> ok >> successes && successes == 1) {
            answered.push_back(prefix + std::to_string(number) + ".jpg");
            waves.push_back((number - 1) / parallel);
        }
    }
    // Until the service has handed over all it kept, and then until CUPS holds each answered
    // photo (a lost one ends the wait at its bound). A document tried again after a restart of
    // cupsd waits its pause first; one left in the error state keeps its file.
    e2e::waitFor([&] { return keptQueueFiles(service.state()) == 0; },
                 std::chrono::seconds(restartCups ? 240 : 120));
    figures.errors += keptQueueFiles(service.state());
    figures.askedByMark.count(service.state());
    std::map<std::string, int> inCups;
    std::map<std::string, int> firstIds;
    e2e::waitFor(
        [&] {
            firstIds.clear();
            inCups = wholeJobsByName(queue.name(), incomplete, &firstIds);
            return std::all_of(answered.begin(), answered.end(),
                               [&](const std::string& name) { return inCups[name] >= 1; });
        },
        std::chrono::seconds(30));
    figures.sent += count;
    figures.answered += static_cast<int>(answered.size());
    figures.incomplete += incomplete;
    std::vector<std::vector<int>> byWave((count + parallel - 1) / parallel);
    for (std::size_t i = 0; i < answered.size(); ++i) {
        const std::string& name = answered[i];
        figures.lost += inCups[name] == 0 ? 1 : 0;
        figures.twice += inCups[name] >= 2 ? 1 : 0;
        if (inCups[name] > 0 && waves[i] >= 0 && waves[i] < static_cast<int>(byWave.size()))
            byWave[static_cast<std::size_t>(waves[i])].push_back(firstIds[name]);
    }
    figures.outOfOrder += outOfOrder(byWave);
    return true;
}

// The rounds of kills, or of cupsd restarts with `restartCups`.
int runKills(int count, int parallel, int rounds, bool restartCups)
{
    if (!bench::cupsBenchCanRun("photo_queue_bench", {"python3"}))
        return 0;
    bench::StoppedQueue queue(kPhotoQueue);
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string photo = service.root() + "/photo-kills.jpg";
    std::ofstream(photo, std::ios::binary) << cameraPhoto(4000, 3000);
    KillFigures figures;
    for (int round = 0; round < rounds; ++round) {
        if (!killRound(queue, service, photo, round, count, parallel, figures, restartCups))
            return 1;
    }
    queue.clear();
    const char* what = restartCups ? "cupsd restarted " : "the service killed with SIGKILL ";
    const char* where = restartCups ? " times in all while the service handed them to it"
                                    : " times in all while it handed them to CUPS";
    std::cout << "photo_queue_bench: " << rounds << " rounds of " << count << " phone (12 MP) photos, "
              << parallel << " at a time, " << what << figures.kills << where << " (load average "
              << bench::loadAverage() << "): answered success " << figures.answered << " of " << figures.sent
              << ", lost " << figures.lost << ", printed twice " << figures.twice
              << ", left in the error state " << figures.errors << ", jobs left without their document "
              << figures.incomplete << ", out of order " << figures.outOfOrder << "; starts on disk at the "
              << (restartCups ? "restarts" : "kills") << " with their job's id recorded " << figures.recorded
              << " of " << figures.starts
              << " (goal: all but those cut between Create-Job and the id's write); asked for by the mark "
              << "alone after them " << figures.askedByMark.held + figures.askedByMark.none
              << ", of which CUPS held " << figures.askedByMark.held
              << " (cut between Create-Job and the id's write) and " << figures.askedByMark.none
              << " not (cut before their Create-Job)\n";
    std::cout << "ratio | " << count << " phone photos a round with "
              << (restartCups ? "cupsd restarts" : "kills") << ", " << rounds
              << " rounds: lost, printed twice, in error, out of order | 0, 0, 0, 0 | none | " << figures.lost
              << ", " << figures.twice << ", " << figures.errors << ", " << figures.outOfOrder << " | "
              << bench::loadAverage() << "\n";
    return figures.lost == 0 && figures.twice == 0 && figures.errors == 0 && figures.outOfOrder == 0 ? 0 : 1;
}

// The rounds of two printers (see the head of the file); with `rate` above 0 the first printer's
// documents go at that many bytes a second.
int runPrinters(int count, int parallel, int rounds, int rate)
{
    if (!bench::cupsBenchCanRun("photo_queue_bench", {"python3"}))
        return 0;
    bench::StoppedQueue first(kPhotoQueue);
    bench::StoppedQueue second(kSecondQueue);
    const std::string server = cupslab::sharedCups().server;
    std::unique_ptr<bench::ProxyLink> link;
    if (rate > 0) {
        link = std::make_unique<bench::ProxyLink>(server, "slow-to", rate, kPhotoQueue);
        if (!link->ready()) {
            std::cout << "photo_queue_bench: the slow link's proxy did not start\n";
            return 1;
        }
        // The service reads it as it starts; the bench's own questions go to cupsd.
        setenv("CUPS_SERVER", link->socket().c_str(), 1);
    }
    bench::ServiceRun service;
    setenv("CUPS_SERVER", server.c_str(), 1);
    if (!service.started())
        return 1;
    const std::string phone = service.root() + "/photo-first.jpg";
    std::ofstream(phone, std::ios::binary) << cameraPhoto(4000, 3000);
    const std::string small = service.root() + "/photo-second.jpg";
    std::ofstream(small, std::ios::binary) << cameraPhoto(1600, 1200);
    std::vector<double> delays;
    bool whole = true;
    for (int round = 0; round < rounds; ++round) {
        first.clear();
        second.clear();
        std::future<std::string> line = std::async(std::launch::async, [&] {
            return cupslab::run(bench::clientCommand(service.port(), kPhotoQueue, phone, count, parallel) +
                                " 2>&1");
        });
        for (const int quarter : {1, 2, 3}) {
            const int at = count * quarter / 4;
            e2e::waitFor([&] { return wholeJobs(first.name()) >= at; }, std::chrono::seconds(300));
            const int before = wholeJobs(second.name());
            std::string answer;
            const double began =
                runClient(bench::clientCommand(service.port(), kSecondQueue, small, 1, 1), answer);
            // Looked at often: the delay's goal is under a second.
            bool arrived = false;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            while (!(arrived = wholeJobs(second.name()) > before) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!arrived) {
                whole = false;
                std::cout << answer;
                continue;
            }
            delays.push_back(wallSeconds() - began);
        }
        line.wait();
        whole = whole &&
                e2e::waitFor([&] { return wholeJobs(first.name()) >= count; }, std::chrono::seconds(600));
    }
    first.clear();
    second.clear();
    if (link && link->saw("slowed") == 0) {
        std::cout << "photo_queue_bench: no document to the first printer went over the slow link\n";
        return 1;
    }
    if (delays.empty())
        return 1;
    const bench::Spread spread = bench::spreadOf(delays);
    std::cout << "photo_queue_bench: " << rounds << " rounds of " << count
              << " phone (12 MP) photos to one printer, " << parallel << " at a time"
              << (rate > 0 ? " over a link of " + std::to_string(rate) + " bytes a second" : std::string())
              << ", and a small (2 MP) photo to a second printer at a quarter, a half and "
              << "three quarters of them (load average " << bench::loadAverage() << "): the second printer's "
              << "delay min " << spread.min << " s, median " << spread.median << " s, max " << spread.max
              << " s\n";
    std::cout << "ratio | the second printer's worst delay behind " << count << " photos to the first"
              << (rate > 0 ? " over a slow link" : "") << ", " << rounds << " rounds | < 1 s | none | "
              << spread.max << " s | " << bench::loadAverage() << "\n";
    return whole && spread.max < 1.0 ? 0 : 1;
}

struct DrainRound {
    double seconds = -1; // from the service's start until CUPS holds the last document
    int asks = 0;        // Get-Jobs asks meanwhile
};

// One restart of the service on `started` planted documents (see the head of the file); seconds
// negative when they did not all reach CUPS within ten minutes.
DrainRound drainRound(cupslab::PrivateCups& cups, const bench::StoppedQueue& queue,
                      bench::ServiceRun& service, const std::string& jpeg, int round, int started)
{
    DrainRound figures;
    queue.clear();
    service.kill();
    if (!bench::plantStartedPhotos(service.state(), kPhotoQueue, jpeg, round, started)) {
        std::cout << "the queue files could not be written\n";
        return figures;
    }
    const std::uintmax_t logFrom = bench::accessLogSize(cups);
    const double began = wallSeconds();
    if (!service.restart())
        return figures;
    // The queue folder tells when it is done: the bench asks CUPS nothing meanwhile, so every
    // Get-Jobs the access log shows is the service's.
    const bool drained =
        e2e::waitFor([&] { return keptQueueFiles(service.state()) == 0; }, std::chrono::seconds(600));
    const double last = lastDocumentAt(cups, began);
    figures.asks = bench::accessLogLines(cups, logFrom, "Get-Jobs");
    if (drained && wholeJobs(queue.name()) >= started)
        figures.seconds = last - began;
    return figures;
}

// The rounds of restarts with many jobs kept (see the head of the file).
int runDrain(int kept, int started, int rounds)
{
    if (!bench::cupsBenchCanRun("photo_queue_bench", {"python3"}))
        return 0;
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    // Every request in the access log, which is never rotated.
    if (!cups.restartCupsdWith("AccessLogLevel all\nMaxLogSize 0\n")) {
        std::cout << "photo_queue_bench: cupsd did not start again with its access log of every request\n";
        return 1;
    }
    bench::StoppedQueue queue(kPhotoQueue);
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string jpeg = cameraPhoto(400, 300);
    std::vector<double> none;
    std::vector<double> many;
    std::vector<double> asksNone;
    std::vector<double> asksMany;
    for (int round = 0; round < rounds; ++round) {
        const DrainRound figures = drainRound(cups, queue, service, jpeg, round, started);
        none.push_back(figures.seconds);
        asksNone.push_back(figures.asks);
    }
    bench::StoppedQueue finished("benchkept");
    if (!bench::keepFinishedJobs(cups.server, finished.name(), kept)) {
        std::cout << "photo_queue_bench: CUPS did not keep " << kept
                  << " finished jobs: " << cupsLastErrorString() << "\n";
        return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        const DrainRound figures = drainRound(cups, queue, service, jpeg, rounds + round, started);
        many.push_back(figures.seconds);
        asksMany.push_back(figures.asks);
    }
    queue.clear();
    // One walk: as many parts of 500 as the jobs kept and the round's own, and the empty last.
    const int oneWalk = (kept + started + 499) / 500 + 1;
    const auto rates = [started](const std::vector<double>& seconds) {
        std::vector<double> perSecond;
        for (const double s : seconds)
            perSecond.push_back(s > 0 ? started / s : 0);
        return bench::spreadOf(perSecond);
    };
    const bench::Spread rateNone = rates(none);
    const bench::Spread rateMany = rates(many);
    const bench::Spread asked = bench::spreadOf(asksMany);
    std::cout << "photo_queue_bench: " << rounds << " restarts of the service on " << started
              << " documents started ahead, into a stopped CUPS queue (load average " << bench::loadAverage()
              << ")\n";
    std::cout << "  no other job in CUPS: " << rateNone.median << " documents a second (min " << rateNone.min
              << ", max " << rateNone.max << "), Get-Jobs asks a restart: max "
              << bench::spreadOf(asksNone).max << "\n";
    std::cout << "  " << kept << " finished jobs kept: " << rateMany.median << " documents a second (min "
              << rateMany.min << ", max " << rateMany.max << "), Get-Jobs asks a restart: min " << asked.min
              << ", median " << asked.median << ", max " << asked.max << " (one walk: " << oneWalk << ")\n";
    printRatio("the drain of " + std::to_string(started) + " documents started ahead after a restart with " +
                   std::to_string(kept) + " finished jobs kept",
               Times{"with " + std::to_string(kept) + " kept", many},
               Times{"the same restart with no job kept", none}, "<= 2x");
    std::cout << "ratio | Get-Jobs asks of a restart with " << kept << " finished jobs kept and " << started
              << " documents started ahead | <= " << oneWalk << " (one walk) | none | " << asked.max << " | "
              << bench::loadAverage() << "\n";
    const bool measured = std::all_of(many.begin(), many.end(), [](double s) { return s > 0; }) &&
                          std::all_of(none.begin(), none.end(), [](double s) { return s > 0; });
    return measured && asked.max <= oneWalk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "kills" || mode == "restarts") {
        const int count = argc > 2 ? std::atoi(argv[2]) : 20;
        const int parallel = argc > 3 ? std::atoi(argv[3]) : 8;
        return runKills(count, std::max(1, parallel), std::max(1, argc > 4 ? std::atoi(argv[4]) : 3),
                        mode == "restarts");
    }
    if (mode == "lost") {
        const int apps = argc > 2 ? std::atoi(argv[2]) : 3;
        const int seconds = argc > 3 ? std::atoi(argv[3]) : 180;
        bench::PhotoQueueCounts counts{kPhotoQueue, cameraPhoto(1600, 1200), wholeJobs, wholeJobsByName,
                                       outOfOrder,  keptQueueFiles};
        return bench::runLostAnswers(std::max(1, apps), std::max(10, seconds),
                                     std::max(1, argc > 4 ? std::atoi(argv[4]) : 3),
                                     std::max(1, argc > 5 ? std::atoi(argv[5]) : 60), counts);
    }
    if (mode == "drain") {
        const int kept = argc > 2 ? std::atoi(argv[2]) : 3000;
        const int started = argc > 3 ? std::atoi(argv[3]) : 100;
        return runDrain(std::max(0, kept), std::max(1, started),
                        std::max(1, argc > 4 ? std::atoi(argv[4]) : 3));
    }
    if (mode == "printers") {
        const int count = argc > 2 ? std::atoi(argv[2]) : 40;
        const int parallel = argc > 3 ? std::atoi(argv[3]) : 8;
        return runPrinters(std::max(4, count), std::max(1, parallel),
                           std::max(1, argc > 4 ? std::atoi(argv[4]) : 3),
                           std::max(0, argc > 5 ? std::atoi(argv[5]) : 0));
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const int parallel = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    return run(count, parallel, rounds);
}
