// The fixtures of the service as an ordinary user against Debian's stock job privacy, and of
// CUPS's own faults in the middle of a send: the helpers that read the stock cupsd's jobs as
// this process and as another local user sees them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>

#include "e2e/server_queue_e2e.h"
#include "printing/cups/cups_connection.h"

namespace pelrano::e2e {

// --- The service as an ordinary user, against Debian's stock job privacy ---------------------------

// The service runs as an unprivileged user (uid 65534 through setpriv) against a private cupsd
// with Debian's stock default policy, which hides other users' jobs from it: what it prints
// carries the app's user as its owner, prints once, leaves no queue file and no error, and a
// restart prints nothing again.
class UnprivilegedServiceE2E : public QueueCrashE2E {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || cupslab::run("command -v setpriv").empty() ||
            cupslab::run("command -v bwrap").empty())
            GTEST_SKIP() << "running the service as another user needs root and setpriv; cutting its PDF, "
                            "bubblewrap";
        QueueCrashE2E::SetUp();
        if (IsSkipped())
            return;
        // The user runs copies of the program and its page cutter in a folder of its own: the
        // build tree may be closed to it.
        m_program =
            test::copyProgramsForEveryone(m_box.root() + "/programs", {PELRANO_PROGRAM, PELRANO_PDF_CUTTER});
        ASSERT_FALSE(m_program.empty());
        m_bodies["pdf"] = writePdf(4);
    }
    cupslab::PrivateCups& cups() const override { return cupslab::stockPolicyCups(); }

    std::unique_ptr<Process> startAsUser(const char* name)
    {
        // Everything of the service's own is the user's.
        cupslab::run("chown -R 65534:65534 '" + m_box.root() + "'");
        EXPECT_EQ(e2e::whyUserCannotReach(65534, 65534, {m_program.c_str()}), "");
        fs::remove(statusFile());
        auto service =
            std::make_unique<Process>(std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                               "--clear-groups", m_program, "-s"},
                                      m_box.env(), m_box.root() + "/" + name);
        EXPECT_TRUE(e2e::waitFor([&] {
            const std::string state = statusOf(statusFile())["state"];
            return state == "running" || state == "error" || !service->running();
        })) << readWholeFile(serviceLog());
        EXPECT_EQ(statusOf(statusFile())["state"], "running")
            << service->err() << readWholeFile(serviceLog());
        return service;
    }
    // The jobs of the cups-pdf queue as the administrator sees them: one "<id> <owner>" each.
    std::vector<std::string> queueJobs() const
    {
        std::vector<std::string> jobs;
        std::istringstream lines(cupslab::run("CUPS_SERVER='" + cups().server +
                                              "' lpstat -W all -o labpdf | awk '{print $1, $2}'"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("labpdf-", 0) == 0)
                jobs.push_back(line);
        return jobs;
    }
    std::size_t jobsOf(const std::string& owner) const
    {
        const std::vector<std::string> jobs = queueJobs();
        return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [&](const std::string& job) {
            return job.substr(job.find(' ') + 1) == owner;
        }));
    }
    // The service's log lines that hold the text.
    std::size_t linesWith(const std::string& part) const
    {
        const std::vector<std::string> lines = serviceLines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    void expectNoError() const
    {
        for (const std::string& line : serviceLines()) {
            const std::string text = lineText(line);
            EXPECT_EQ(text.find("docProcessedWithError"), std::string::npos) << text;
            EXPECT_EQ(text.find("QDocStatus"), std::string::npos) << text;
            EXPECT_EQ(text.find("Job owner"), std::string::npos) << text;
        }
    }

    // The copy of the program that the user runs.
    std::string m_program;
};

// A job of `user` on the cups-pdf queue, created under the hand-over name and given no document,
// as a hand-over cut short before its document arrived leaves one; its id (0 when refused).
inline int createEmptyJob(const std::string& server, const std::string& user, const std::string& handOver)
{
    http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 30000, nullptr);
    if (http == nullptr)
        return 0;
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/labpdf");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "left-empty");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, kHandOverAttribute, nullptr, handOver.c_str());
    ipp_t* response = cupsDoRequest(http, request, "/printers/labpdf");
    int id = 0;
    if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING)
        id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    httpClose(http);
    return id;
}

// The jobs of the stock policy's cupsd's `queue` with an id above `after`, as this process sees
// them (job privacy hides their titles and owners from it).
inline std::vector<CupsJob> stockJobsSince(const std::string& server, int after, const char* queue = "labpdf")
{
    std::vector<CupsJob> out;
    http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 30000, nullptr);
    if (http == nullptr)
        return out;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > after)
            out.push_back({jobs[i].id, "", "", jobs[i].state, jobs[i].size});
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return out;
}

// How many of the jobs CUPS holds with their documents whole.
inline std::size_t heldWhole(const std::vector<CupsJob>& jobs)
{
    return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const CupsJob& job) {
        return job.state == IPP_JSTATE_HELD && job.kilobytes > 0;
    }));
}

// How many of the jobs CUPS holds released, their documents whole, waiting to print.
inline std::size_t pendingWhole(const std::vector<CupsJob>& jobs)
{
    return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const CupsJob& job) {
        return job.state == IPP_JSTATE_PENDING && job.kilobytes > 0;
    }));
}

// The highest job id of the jobs.
inline int lastJobId(const std::vector<CupsJob>& jobs)
{
    int last = 0;
    for (const CupsJob& job : jobs)
        last = std::max(last, job.id);
    return last;
}

// Every text value of the job's attributes that `user` is shown (Get-Job-Attributes as that user,
// all of them), one per line.
inline std::string jobValuesShownTo(const std::string& server, int jobId, const std::string& user)
{
    http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 30000, nullptr);
    if (http == nullptr)
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 ("ipp://localhost/jobs/" + std::to_string(jobId)).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = cupsDoRequest(http, request, "/");
    std::string values;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response))
        for (int i = 0; i < ippGetCount(a); ++i)
            if (const char* text = ippGetString(a, i, nullptr))
                values += std::string(ippGetName(a) != nullptr ? ippGetName(a) : "") + "=" + text + "\n";
    ippDelete(response);
    httpClose(http);
    return values;
}

// How the send of the first, large photo is cut while the three small ones behind it wait held
// in CUPS, their documents whole: the service killed and started again, cupsd restarted, or the
// send's connection that stops answering (its answer lost).
enum class Cut { killed, cupsdRestarted, stalled };

// The faults of CUPS itself in the middle of a send, the service as an ordinary user under the
// stock policy: a connection closed before the document's closing chunk, one that stops
// answering, cupsd restarted during a burst; and one printer's documents in their queue order.
class CupsFaultE2E : public UnprivilegedServiceE2E {
protected:
    // How often the printer printed each title since the case began: cups-pdf names each file it
    // writes after its job's title ("<title>__...job_<n>.pdf").
    std::map<std::string, int> printedTitles() const
    {
        std::map<std::string, int> titles;
        for (const auto& entry : fs::directory_iterator(outFolder())) {
            const std::string name = entry.path().filename().string();
            if (m_before.count(entry.path().string()) == 0 && name.find("__") != std::string::npos)
                ++titles[name.substr(0, name.find("__"))];
        }
        return titles;
    }

    // Every title printed exactly once, the queue folder empty (a document in the error state
    // keeps its file) and no document failed.
    void expectEachPrintedOnce(const std::vector<std::string>& titles)
    {
        EXPECT_TRUE(e2e::waitFor(
            [&] {
                const std::map<std::string, int> printed = printedTitles();
                return emptyFolder(serviceQueue()) &&
                       std::all_of(titles.begin(), titles.end(),
                                   [&](const std::string& title) { return printed.count(title) != 0; });
            },
            300s))
            << readWholeFile(serviceLog());
        // A second print of one would have come out by the time the printer is idle again.
        EXPECT_TRUE(e2e::waitFor([&] { return !printerBusy(); }));
        const std::map<std::string, int> printed = printedTitles();
        for (const std::string& title : titles) {
            const auto found = printed.find(title);
            EXPECT_EQ(found != printed.end() ? found->second : 0, 1) << title;
        }
        expectNoError();
    }
    // A photo of noise, `width` by `height`: its JPEG does not shrink, and goes to the PDF as it is.
    std::string writeNoise(const std::string& name, int width, int height)
    {
        QImage noise(width, height, QImage::Format_RGB32);
        std::uint32_t seed = 54321;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, seed >> 8);
            }
        const std::string path = m_box.root() + "/" + name + ".jpg";
        EXPECT_TRUE(noise.save(QString::fromStdString(path), "JPEG", 100));
        m_bodies[name] = path;
        return path;
    }
    // Sends `count` photos of the app user named "<prefix>-<n>.jpg" from n = 1 on, the body of
    // each `bodyOf(n)`, to `printer` in one conversation, and waits for their answers; their
    // titles in order.
    std::vector<std::string> sendPhotos(const std::string& prefix, int count,
                                        const std::function<const char*(int)>& bodyOf,
                                        const std::string& printer = "labpdf")
    {
        std::vector<PlannedPrint> plan;
        std::vector<std::string> titles;
        for (int n = 1; n <= count; ++n) {
            titles.push_back(prefix + "-" + std::to_string(n) + ".jpg");
            plan.emplace_back(0, titles.back(), "JPEG", bodyOf(n), 1, 0, 0, PlannedPrint::Options{}, "alice",
                              false, printer);
        }
        auto client = sendPlan(plan, false);
        EXPECT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
        client->wait();
        return titles;
    }
    // The service as the user, its calls to CUPS through the slow `proxy`, which passes the first
    // document's send at 256 KiB a second (about 16 s for the "huge" photo) and the others at once;
    // `before` the highest job id of the stock cupsd before.
    void startBehindASlowFirstSend(HoldingCupsProxy& proxy, std::unique_ptr<Process>& service, int& before)
    {
        writeNoise("huge", 2400, 1800);
        ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
        before = lastJobId(stockJobsSince(cups().server, 0));
        service = startAsUser("service");
    }
    // The titles of the next `count` PDFs that cups-pdf writes (it names each after its job's title),
    // in the order it wrote them, as the printer printed them. The files are read, not taken:
    // expectEachPrintedOnce counts them after.
    std::vector<std::string> printOrder(std::size_t count)
    {
        const std::set<std::string> before = m_before;
        const std::vector<PrintedJob> printed = printedJobs(count, 300s);
        m_before = before;
        std::vector<std::pair<fs::file_time_type, std::string>> byTime;
        for (const PrintedJob& job : printed)
            byTime.emplace_back(fs::last_write_time(job.path), fs::path(job.path).filename().string());
        std::sort(byTime.begin(), byTime.end());
        std::vector<std::string> order;
        for (const auto& [time, file] : byTime)
            order.push_back(file.substr(0, file.find("__")));
        return order;
    }
    // Nothing of the case stays held in CUPS: no job of `queue` above `before`.
    void expectNothingHeldSince(int before, const char* queue = "labpdf")
    {
        EXPECT_TRUE(e2e::waitFor([&] {
            const std::vector<CupsJob> jobs = stockJobsSince(cups().server, before, queue);
            return std::none_of(jobs.begin(), jobs.end(),
                                [](const CupsJob& job) { return job.state == IPP_JSTATE_HELD; });
        })) << ::testing::PrintToString(queueJobs());
    }
    // Four photos to the one printer, the first large; its send is cut as `cut` says. With
    // `printerStopped` the printer prints nothing until every job is released (as a busy or
    // paused printer would): CUPS then prints its pending jobs by their ids, not by the order of
    // their releases.
    void expectQueueOrderThroughA(Cut cut, bool printerStopped = false);
    // The same four photos with the printer printing nothing: the large one's send stops
    // answering, and once its next try is released (before the jobs behind it, which are older),
    // the service ends by `signal` (a kill, or a clean stop) and starts again. Then the printer
    // goes on, and prints them in their queue order. With `backlog`, that many jobs of another
    // local user wait ahead of them all in the stopped printer (cancelled before it goes on): the
    // restart hands its jobs over within seconds all the same.
    void expectQueueOrderThroughARestartAfterTheNextTry(int signal, int backlog = 0);
    // Whether the service released what it will while the printer prints nothing: every one of the
    // `count` jobs above `before` (the ones behind the large photo's next try go after it by their
    // priority), or the next try alone with the others held behind it, waiting for it to print.
    bool releasedAllOrTheNextTry(int before, std::size_t count) const
    {
        const std::vector<CupsJob> jobs = stockJobsSince(cups().server, before);
        const std::size_t released = pendingWhole(jobs);
        return released == count ||
               (released == 1 && heldWhole(jobs) == count - 1 && linesWith("to start printing") != 0);
    }
    void killWhileAJobWaitsHeldAndRestart(bool lateRestart);
    // Kills the service while `count` jobs of its own above `before` wait in CUPS (`made`), and
    // has another local user print two held decoys under the oldest one's hand-over name, one
    // with the service's mark (decoysOf).
    void killBesideDecoys(Process& service, int before, std::size_t count, std::vector<CupsJob>& made,
                          std::vector<int>& decoys)
    {
        service.signal(SIGKILL);
        ASSERT_EQ(service.wait(), std::optional<int>(-1));
        made = stockJobsSince(cups().server, before);
        ASSERT_EQ(made.size(), count) << ::testing::PrintToString(queueJobs());
        decoys = decoysOf(made);
        ASSERT_EQ(decoys.size(), 2u) << ::testing::PrintToString(queueJobs());
    }
    // Another local user's held decoys under the hand-over name of the oldest of the jobs; none
    // when it shows no name.
    std::vector<int> decoysOf(const std::vector<CupsJob>& made);
    // Whether the cups-pdf queue still prints.
    bool printerBusy() const
    {
        return cupslab::run("CUPS_SERVER='" + cups().server + "' lpstat -p labpdf").find("idle") ==
               std::string::npos;
    }
};

inline void CupsFaultE2E::expectQueueOrderThroughA(Cut cut, bool printerStopped)
{
    HoldingCupsProxy proxy(m_box, cups().server, cut == Cut::stalled ? "stall" : "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    const std::string queueCommand = "CUPS_SERVER='" + cups().server + "' ";
    struct Resumed {
        std::string command;
        ~Resumed()
        {
            if (!command.empty())
                cupslab::run(command);
        }
    } resumed;
    if (printerStopped) {
        cupslab::run(queueCommand + "cupsdisable labpdf");
        resumed.command = queueCommand + "cupsenable labpdf";
    }
    const std::vector<std::string> titles =
        sendPhotos("cut", 4, [](int n) { return n == 1 ? "huge" : "photo"; });
    ASSERT_TRUE(e2e::waitFor([&] { return heldWhole(stockJobsSince(cups().server, before)) == 3; }))
        << readWholeFile(serviceLog());
    if (cut == Cut::killed) {
        service->signal(SIGKILL);
        ASSERT_EQ(service->wait(), std::optional<int>(-1));
        service = startAsUser("again");
    } else if (cut == Cut::cupsdRestarted) {
        cups().stopCupsd();
        ASSERT_TRUE(cups().startCupsd());
    }
    if (printerStopped) {
        // Once the service released what it will while the printer prints nothing (every job, or
        // the large photo's next try with the others held behind it), the printer goes on.
        EXPECT_TRUE(e2e::waitFor([&] { return releasedAllOrTheNextTry(before, titles.size()); }))
            << ::testing::PrintToString(queueJobs()) << readWholeFile(serviceLog());
        cupslab::run(resumed.command);
        resumed.command.clear();
    }
    EXPECT_EQ(printOrder(titles.size()), titles) << readWholeFile(serviceLog());
    expectEachPrintedOnce(titles);
    expectNothingHeldSince(before);
    // What the jobs show another local user names none of the app's users.
    for (const CupsJob& job : stockJobsSince(cups().server, before)) {
        const std::string shown = jobValuesShownTo(cups().server, job.id, "daemon");
        EXPECT_EQ(shown.find("alice"), std::string::npos) << shown;
    }
    stopCleanly(*service);
}

inline void CupsFaultE2E::expectQueueOrderThroughARestartAfterTheNextTry(int signal, int backlog)
{
    HoldingCupsProxy proxy(m_box, cups().server, "stall");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    const std::string client = "CUPS_SERVER='" + cups().server + "' ";
    struct Resumed {
        std::string command;
        ~Resumed() { cupslab::run(command); }
    } resumed{client + "cupsenable labpdf"};
    cupslab::run(client + "cupsdisable labpdf");
    if (backlog > 0)
        cupslab::run("for i in $(seq " + std::to_string(backlog) + "); do " + client +
                     "lp -U daemon -d labpdf -t backlog /etc/hostname > /dev/null; done");
    // The case's own jobs come after the backlog.
    before = lastJobId(stockJobsSince(cups().server, 0));
    const std::vector<std::string> titles =
        sendPhotos("again", 4, [](int n) { return n == 1 ? "huge" : "photo"; });
    // The next try is released; the jobs behind it wait held for it to print, or go released
    // after it.
    ASSERT_TRUE(e2e::waitFor([&] { return releasedAllOrTheNextTry(before, titles.size()); }))
        << ::testing::PrintToString(queueJobs()) << readWholeFile(serviceLog());
    // CUPS took the lower priority of the jobs behind the next try (the service as their owner,
    // under the stock policy): nothing of them waits held.
    EXPECT_EQ(pendingWhole(stockJobsSince(cups().server, before)), titles.size());
    EXPECT_EQ(linesWith("newer than they are, with priority 49"), 1u) << readWholeFile(serviceLog());
    service->signal(signal);
    ASSERT_TRUE(service->wait().has_value());
    const auto restarted = std::chrono::steady_clock::now();
    service = startAsUser("again");
    // The restart has asked for what it had queued: nothing of it stays held or queued.
    EXPECT_TRUE(e2e::waitFor([&] { return emptyFolder(serviceQueue()); })) << readWholeFile(serviceLog());
    expectNothingHeldSince(before);
    const double handedOver =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
    std::cout << "the restart handed its jobs over " << handedOver << " s after it began, behind " << backlog
              << " jobs of another user\n";
    if (backlog > 0) {
        EXPECT_LT(handedOver, 60.0);
        cupslab::run(client + "cancel -u daemon labpdf");
    }
    cupslab::run(resumed.command);
    EXPECT_EQ(printOrder(titles.size()), titles) << readWholeFile(serviceLog());
    expectEachPrintedOnce(titles);
    stopCleanly(*service);
}

} // namespace pelrano::e2e
