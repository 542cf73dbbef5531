// The running print server's queue across a kill of the paused service, a kill while a document
// prints and a clean quit, and the service as an ordinary user against Debian's stock job privacy.
#include <functional>
#include <iterator>

#include "e2e/server_queue_e2e.h"
#include "printing/cups_connection.h"
#include "printing/cups_spooler.h"

namespace pelrano::e2e {
namespace {

// Acknowledged documents survive a kill of the paused service while their conversations are
// still open, field for field and in arrival order; the restarted service stays paused and
// keeps the held document held; resumed, it prints every document exactly once.
TEST_F(QueueCrashE2E, AcknowledgedJobsSurviveAKillWhilePausedAndPrintOnceWhenResumed)
{
    const std::vector<PlannedPrint> plan = mixedLoad();
    writeSettings(true, m_port, [](Preferences& settings) { settings.printingPaused = 1; });
    plantHeldDocument();
    auto first = startService("first");
    ASSERT_EQ(statusOf(statusFile())["state"], "running");
    EXPECT_EQ(countLines("Printing paused"), 1u);

    auto client = sendPlan(plan, true);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    std::vector<std::string> strays;
    const std::vector<StoredDocument> acknowledged = readQueue(strays);
    expectQueuedAsSent(acknowledged, plan);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);

    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), std::optional<int>(-1));
    client->signal(SIGKILL);
    client->wait();

    auto again = restartService("again");
    EXPECT_EQ(countLines("Printing paused"), 1u) << "the pause outlives the restart";
    waitForAQueueStep([](Preferences& settings) { settings.printingPaused = 1; });
    EXPECT_TRUE(printingLines().empty()) << "nothing prints while paused";
    EXPECT_TRUE(newJobs().empty());
    strays.clear();
    const std::vector<StoredDocument> restored = readQueue(strays);
    expectQueuedAsSent(restored, plan);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    ASSERT_EQ(restored.size(), acknowledged.size());
    for (std::size_t i = 0; i < restored.size(); ++i) {
        EXPECT_EQ(restored[i].file, acknowledged[i].file);
        EXPECT_EQ(restored[i].batch, acknowledged[i].batch) << restored[i].name;
        EXPECT_EQ(restored[i].arrival, acknowledged[i].arrival) << restored[i].name;
    }

    writeSettings(true, m_port);
    const std::map<std::string, int> expected = oncePerJob(plan);
    waitForPrints(expected.size(), 1);
    EXPECT_EQ(jobsPerTitle(), expected) << readWholeFile(serviceLog());
    for (const CupsJob& job : newJobs()) {
        const auto sent = std::find_if(plan.begin(), plan.end(),
                                       [&](const PlannedPrint& p) { return p.name == job.title; });
        if (sent != plan.end() && !sent->expectedUser().empty()) {
            EXPECT_EQ(job.user, sent->expectedUser()) << job.title;
        }
    }
    strays.clear();
    const std::vector<StoredDocument> left = readQueue(strays);
    ASSERT_EQ(left.size(), 1u) << "only the held document stays";
    EXPECT_EQ(left[0].name, "held.jpg");
    EXPECT_EQ(left[0].status, QueueStatus::held);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    stopCleanly(*again);
}

// A kill while documents are handed over: nothing is lost, every document prints exactly once,
// and only those whose bytes were on their way at the kill have a second job, one cancelled
// without its document.
TEST_F(QueueCrashE2E, AKillWhileADocumentPrintsRepeatsAtMostThatDocument)
{
    const std::vector<PlannedPrint> plan = mixedLoad();
    writeSettings(true, m_port);
    auto first = startService("first");
    ASSERT_EQ(statusOf(statusFile())["state"], "running");
    auto client = sendPlan(plan, true);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    std::vector<std::string> strays;
    std::string largeFile;
    for (const StoredDocument& d : readQueue(strays))
        if (d.name == "6-large.jpg")
            largeFile = serviceQueue() + "/" + d.file;
    ASSERT_FALSE(largeFile.empty());
    struct stat queued {};
    ASSERT_EQ(::stat(largeFile.c_str(), &queued), 0);

    // Hanging up completes the batches. The large photo takes longest to lay out: the service
    // dies as soon as it has begun printing it and its queue file marks it handed over (the
    // mark may have been written ahead, with the start of a document before it).
    client->signal(SIGKILL);
    client->wait();
    // The hand-over is marked by the print-start count in the file's last bytes (four bytes
    // big-endian, then "qST1"), or by a new file in its place.
    const auto marked = [&] {
        const std::vector<std::string> begun = printingLines();
        if (begun.empty() || begun.back() != "6-large.jpg")
            return false;
        struct stat now {};
        if (::stat(largeFile.c_str(), &now) != 0 || now.st_ino != queued.st_ino)
            return true;
        std::ifstream file(largeFile, std::ios::binary);
        char tail[8] = {};
        if (!file.seekg(-8, std::ios::end) || !file.read(tail, sizeof tail))
            return false;
        return std::string_view(tail + 4, 4) == "qST1" &&
               (tail[0] != 0 || tail[1] != 0 || tail[2] != 0 || tail[3] != 0);
    };
    // Polled closely: the kill is to come right after the hand-over.
    const auto limit = std::chrono::steady_clock::now() + e2e::kPatience;
    while (!marked() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(marked()) << "the large photo was never handed over\n" << readWholeFile(serviceLog());
    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), std::optional<int>(-1));
    const std::vector<std::string> before = printingLines();
    ASSERT_FALSE(before.empty()) << readWholeFile(serviceLog());
    strays.clear();
    const std::vector<StoredDocument> left = readQueue(strays);
    // Several hand-overs go on at once: the documents created in CUPS before the large photo may
    // still have been sending their bytes at the kill, and on a busy machine this process may
    // wake after the large photo's send ended, the kill landing on later documents. A document
    // leaves the queue with its file as soon as its send ends, so the begun documents that are
    // left are those whose bytes were still on their way (or whose send ended just then).
    const auto headOf = [&](const PlannedPrint& p) {
        return std::find_if(plan.begin(), plan.end(), [&](const PlannedPrint& h) {
            return h.pnx == 0 && (h.did == 0 ? h.name == p.name : h.did == p.did);
        });
    };
    const auto begun = [&](const std::string& name) {
        return std::find(before.begin(), before.end(), name) != before.end();
    };
    // The queue files keep every document that was not begun yet, unmarked or with the start
    // recorded ahead of its turn.
    std::set<std::string> unprinted;
    for (const PlannedPrint& p : plan)
        if (!begun(headOf(p)->name))
            unprinted.insert(p.name);
    std::set<std::string> kept;
    std::set<std::string> onTheirWay;
    for (const StoredDocument& d : left) {
        SCOPED_TRACE(d.name);
        kept.insert(d.name);
        // The start is counted in place; the file's state stays what it was when queued.
        EXPECT_EQ(d.status, QueueStatus::queued);
        // A begun document left in the queue is marked handed over: its start counted once. A
        // start recorded ahead reads back apart from the count: the document's own start, when
        // its turn came, wrote nothing more.
        if (begun(d.name)) {
            EXPECT_EQ(d.printStarts + (d.startReadAhead ? 1 : 0), 1);
            onTheirWay.insert(d.name);
        } else {
            EXPECT_LE(d.printStarts, 1);
        }
    }
    RecordProperty("handedOverAtTheKill", ::testing::PrintToString(onTheirWay));
    std::set<std::string> lost;
    std::set_difference(unprinted.begin(), unprinted.end(), kept.begin(), kept.end(),
                        std::inserter(lost, lost.end()));
    EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);

    auto again = restartService("again");
    const std::map<std::string, int> expected = oncePerJob(plan);
    waitForPrints(expected.size(), 0);
    // The jobs are looked at once CUPS has dealt with each of them.
    EXPECT_TRUE(e2e::waitFor(
        [&] {
            const std::vector<CupsJob> jobs = newJobs();
            return std::all_of(jobs.begin(), jobs.end(),
                               [](const CupsJob& job) { return job.state >= IPP_JSTATE_CANCELED; });
        },
        300s));
    // Every document prints exactly once. A document whose bytes were on their way at the kill
    // may have a second job, and then only because its first never got its document: the
    // restart cancelled that one before sending again, so it does not print later either.
    std::map<std::string, int> printed;
    std::map<std::string, int> others;
    for (const CupsJob& job : newJobs()) {
        if (job.state == IPP_JSTATE_COMPLETED) {
            ++printed[job.title];
            continue;
        }
        ++others[job.title];
        EXPECT_TRUE(job.state == IPP_JSTATE_CANCELED || job.state == IPP_JSTATE_ABORTED)
            << job.title << " job " << job.id << " state " << job.state;
        EXPECT_EQ(onTheirWay.count(job.title), 1u) << job.title << " was not on its way at the kill";
    }
    EXPECT_EQ(printed, expected) << readWholeFile(serviceLog());
    for (const auto& [title, count] : others)
        EXPECT_EQ(count, 1) << title;
    stopCleanly(*again);
}

// A job created for a hand-over whose document never came (its sender died midway) is the
// hand-over's, told by the name it carries from its creation: asked for, it is cancelled and the
// document counts as not sent; one whose document came counts as sent.
TEST_F(QueueCrashE2E, AHandOverJobLeftWithoutItsDocumentIsCancelledWhenAskedFor)
{
    const auto created = [](const char* name) {
        cups_option_t* options = nullptr;
        const int count = cupsAddOption("pelrano-hand-over", name, 0, &options);
        const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, "labpdf", "half.jpg", count, options);
        cupsFreeOptions(count, options);
        return id;
    };
    const int half = created("hand-over-half");
    ASSERT_GT(half, 0) << cupsLastErrorString();
    const int other = cupsCreateJob(CUPS_HTTP_DEFAULT, "labpdf", "half.jpg", 0, nullptr);
    ASSERT_GT(other, 0) << cupsLastErrorString();

    CupsSpooler spooler;
    EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-half"), UString()), Spooler::JobSearch::none);
    const auto stateOf = [](int id) {
        for (const CupsJob& job : jobsSince(id - 1))
            if (job.id == id)
                return job.state;
        return IPP_JSTATE_PENDING;
    };
    EXPECT_EQ(stateOf(half), IPP_JSTATE_CANCELED);
    EXPECT_LT(stateOf(other), IPP_JSTATE_STOPPED) << "another's job is left alone";
    cupsCancelJob2(CUPS_HTTP_DEFAULT, "labpdf", other, 0);
}

// After a clean quit nothing prints again: not the printed documents, not the held one.
TEST_F(QueueCrashE2E, NothingPrintsAgainAfterACleanQuit)
{
    std::vector<PlannedPrint> plan = mixedLoad();
    plan.erase(plan.begin() + 8, plan.end());
    writeSettings(true, m_port);
    plantHeldDocument();
    auto first = startService("first");
    auto client = sendPlan(plan, false);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    const std::map<std::string, int> expected = oncePerJob(plan);
    waitForPrints(expected.size(), 1);
    EXPECT_EQ(jobsPerTitle(), expected);
    stopCleanly(*first);

    auto again = restartService("again");
    printSentinel();
    EXPECT_EQ(jobsPerTitle(), expected) << "nothing prints again";
    std::vector<std::string> strays;
    const std::vector<StoredDocument> left = readQueue(strays);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].status, QueueStatus::held);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    stopCleanly(*again);
}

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

TEST_F(UnprivilegedServiceE2E, PhotoAndPdfRangePrintOnceWithTheirOwnerAndNeverAgain)
{
    writeSettings(true, m_port);
    const std::size_t before = queueJobs().size();
    auto service = startAsUser("service");

    const std::vector<PlannedPrint> plan = {
        PlannedPrint(0, "holiday.jpg", "JPEG", "photo", 1, 0, 0, {}, "alice"),
        PlannedPrint(0, "pages.pdf", "PDF", "pdf", 1, 0, 0,
                     {{"Print from page", "2"}, {"Print to page", "3"}}, "alice"),
    };
    auto client = sendPlan(plan, false);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    client->wait();
    std::vector<int> pages = printedPages(2);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{1, 2})) << readWholeFile(serviceLog());
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); })) << "the queue files go";
    EXPECT_EQ(queueJobs().size(), before + 2) << "each printed once";
    EXPECT_EQ(jobsOf("alice"), 2u) << ::testing::PrintToString(queueJobs());
    EXPECT_GE(countLines("Send job as user: ali***"), 1u);
    expectNoError();
    stopCleanly(*service);

    // After a restart nothing prints again: the next document to print is a new one.
    auto again = startAsUser("again");
    auto after = sendPlan({PlannedPrint(0, "after.jpg", "JPEG", "photo", 1, 0, 0, {}, "alice")}, false);
    ASSERT_TRUE(allAcknowledged(*after, 1)) << after->out() << after->err();
    after->wait();
    EXPECT_EQ(printedPages(1), (std::vector<int>{1}));
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); }));
    EXPECT_EQ(queueJobs().size(), before + 3) << ::testing::PrintToString(queueJobs());
    expectNoError();
    stopCleanly(*again);
}

// A job of `user` on the cups-pdf queue, created under the hand-over name and given no document,
// as a hand-over cut short before its document arrived leaves one; its id (0 when refused).
int createEmptyJob(const std::string& server, const std::string& user, const std::string& handOver)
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

// A job without a document carries the hand-over's mark, and job privacy hides its owner from the
// service: it is taken for the one the app user's photo left and cancelled as the app user, which
// the stock policy refuses for a job of another user (401, then 403 for the service's own user).
// The refusal is logged with the job's id, and the photos that print after it are still the app
// user's, each of them.
TEST_F(UnprivilegedServiceE2E, ARefusedCancelLeavesTheJobsAfterItTheirOwners)
{
    writeSettings(true, m_port);
    const std::string handOver = "pelrano-00112233445566ff";
    ASSERT_NO_FATAL_FAILURE(plantStartedDocument("restarted.jpg", handOver, "alice"));
    ASSERT_GT(createEmptyJob(cups().server, "bob", handOver), 0);
    const std::size_t serviceBefore = jobsOf("nobody");
    const std::size_t aliceBefore = jobsOf("alice");
    auto service = startAsUser("service");
    EXPECT_EQ(printedPages(1), (std::vector<int>{1})) << readWholeFile(serviceLog());
    ASSERT_EQ(linesWith("could not be cancelled"), 1u) << readWholeFile(serviceLog());
    // One photo per conversation, each once the one before has printed.
    for (const char* title : {"after-1.jpg", "after-2.jpg"}) {
        auto client = sendPlan({PlannedPrint(0, title, "JPEG", "photo", 1, 0, 0, {}, "alice")}, false);
        ASSERT_TRUE(allAcknowledged(*client, 1)) << client->out() << client->err();
        client->wait();
        EXPECT_EQ(printedPages(1), (std::vector<int>{1})) << readWholeFile(serviceLog());
    }
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); })) << readWholeFile(serviceLog());
    EXPECT_EQ(jobsOf("nobody"), serviceBefore) << ::testing::PrintToString(queueJobs());
    EXPECT_EQ(jobsOf("alice"), aliceBefore + 3) << ::testing::PrintToString(queueJobs());
    stopCleanly(*service);
}

// The late answer of CUPS as an ordinary user under the stock policy: the service gives the
// photo's hand-over up while a proxy holds CUPS's answer, asks for its job by the hand-over name
// (its own job, which job privacy lets it see), and the photo prints once.
TEST_F(UnprivilegedServiceE2E, ALateAnswerFromCupsPrintsOnce)
{
    HoldingCupsProxy proxy(m_box, cups().server);
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    const std::size_t before = queueJobs().size();
    auto service = startAsUser("service");

    auto client = sendPlan({PlannedPrint(0, "late.jpg", "JPEG", "photo", 1, 0, 0, {}, "alice")}, false);
    ASSERT_TRUE(allAcknowledged(*client, 1)) << client->out() << client->err();
    client->wait();
    ASSERT_TRUE(e2e::waitFor([&] {
        return readWholeFile(serviceLog()).find("asking first whether it holds the job") != std::string::npos;
    })) << readWholeFile(serviceLog());
    EXPECT_TRUE(proxy.held());
    proxy.release();
    EXPECT_EQ(printedPages(1), (std::vector<int>{1}));
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); })) << readWholeFile(serviceLog());
    EXPECT_EQ(queueJobs().size(), before + 1) << ::testing::PrintToString(queueJobs());
    EXPECT_NE(readWholeFile(serviceLog()).find("the printing system holds its job; it has printed"),
              std::string::npos)
        << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// The jobs of the stock policy's cupsd with an id above `after`, as this process sees them (job
// privacy hides their titles and owners from it).
std::vector<CupsJob> stockJobsSince(const std::string& server, int after)
{
    std::vector<CupsJob> out;
    http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 30000, nullptr);
    if (http == nullptr)
        return out;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, "labpdf", 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > after)
            out.push_back({jobs[i].id, "", "", jobs[i].state, jobs[i].size});
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return out;
}

// How many of the jobs CUPS holds with their documents whole.
std::size_t heldWhole(const std::vector<CupsJob>& jobs)
{
    return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const CupsJob& job) {
        return job.state == IPP_JSTATE_HELD && job.kilobytes > 0;
    }));
}

// The highest job id of the jobs.
int lastJobId(const std::vector<CupsJob>& jobs)
{
    int last = 0;
    for (const CupsJob& job : jobs)
        last = std::max(last, job.id);
    return last;
}

// Every text value of the job's attributes that `user` is shown (Get-Job-Attributes as that user,
// all of them), one per line.
std::string jobValuesShownTo(const std::string& server, int jobId, const std::string& user)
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

// Another local user reads the hand-over name of the app user's photo (the stock policy shows every
// job's document name) and prints a page of its own under it. After the restart the service asks
// for the photo's jobs: the other user's job is none of its own, so the photo prints, once, and
// the app user's job left without its document is cancelled or named in the log; nothing says
// the photo has printed already.
TEST_F(UnprivilegedServiceE2E, AnotherUsersJobUnderTheHandOverNameIsNoPrintOfOurs)
{
    writeSettings(true, m_port);
    const std::string handOver = "pelrano-00112233445566aa";
    ASSERT_NO_FATAL_FAILURE(plantStartedDocument("ours.jpg", handOver, "alice"));
    const int empty = createEmptyJob(cups().server, "alice", handOver);
    ASSERT_GT(empty, 0);
    // Its document named as the photo's hand-over; held, so that only the service's page prints.
    const std::string foreign = m_box.root() + "/" + handOver;
    fs::copy_file(m_bodies["pdf"], foreign);
    cupslab::run("CUPS_SERVER='" + cups().server + "' lp -U daemon -d labpdf -H indefinite '" + foreign +
                 "'");
    auto service = startAsUser("service");
    EXPECT_EQ(printedPages(1, 60s), (std::vector<int>{1})) << readWholeFile(serviceLog());
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); })) << readWholeFile(serviceLog());
    EXPECT_EQ(linesWith("it has printed"), 0u) << readWholeFile(serviceLog());
    const bool cancelled = e2e::waitFor(
        [&] {
            for (const CupsJob& job : stockJobsSince(cups().server, empty - 1))
                if (job.id == empty)
                    return job.state == IPP_JSTATE_CANCELED;
            return false;
        },
        5s);
    EXPECT_TRUE(cancelled || linesWith("could not be cancelled, job " + std::to_string(empty)) == 1u)
        << readWholeFile(serviceLog());
    // The photo's job tells the other user nothing of whom it was for.
    std::size_t marked = 0;
    for (const CupsJob& job : stockJobsSince(cups().server, empty)) {
        const std::string shown = jobValuesShownTo(cups().server, job.id, "daemon");
        marked += shown.find("pelrano-hand-over=" + handOver) != std::string::npos ? 1 : 0;
        EXPECT_EQ(shown.find("alice"), std::string::npos) << shown;
    }
    EXPECT_EQ(marked, 1u) << "the photo's job";
    stopCleanly(*service);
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
    // each `bodyOf(n)`, in one conversation, and waits for their answers; their titles in order.
    std::vector<std::string> sendPhotos(const std::string& prefix, int count,
                                        const std::function<const char*(int)>& bodyOf)
    {
        std::vector<PlannedPrint> plan;
        std::vector<std::string> titles;
        for (int n = 1; n <= count; ++n) {
            titles.push_back(prefix + "-" + std::to_string(n) + ".jpg");
            plan.emplace_back(0, titles.back(), "JPEG", bodyOf(n), 1, 0, 0, PlannedPrint::Options{}, "alice");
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
    // Nothing of the case stays held in CUPS: no job above `before`.
    void expectNothingHeldSince(int before)
    {
        EXPECT_TRUE(e2e::waitFor([&] {
            const std::vector<CupsJob> jobs = stockJobsSince(cups().server, before);
            return std::none_of(jobs.begin(), jobs.end(),
                                [](const CupsJob& job) { return job.state == IPP_JSTATE_HELD; });
        })) << ::testing::PrintToString(queueJobs());
    }
    // Four photos to the one printer, the first large; its send is cut as `cut` says.
    void expectQueueOrderThroughA(Cut cut);
    // Whether the cups-pdf queue still prints.
    bool printerBusy() const
    {
        return cupslab::run("CUPS_SERVER='" + cups().server + "' lpstat -p labpdf").find("idle") ==
               std::string::npos;
    }
};

// CUPS goes away after the photo's bytes and before the send's closing chunk: no answer came for
// the send, so the document is not taken for sent; the service asks CUPS for its job by the
// hand-over name before it sends it again, and it prints once.
TEST_F(CupsFaultE2E, AConnectionClosedBeforeTheClosingChunkPrintsTheDocumentOnce)
{
    HoldingCupsProxy proxy(m_box, cups().server, "close");
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    auto service = startAsUser("service");
    auto client = sendPlan({PlannedPrint(0, "closed.jpg", "JPEG", "large", 1, 0, 0, {}, "alice")}, false);
    ASSERT_TRUE(allAcknowledged(*client, 1)) << client->out() << client->err();
    client->wait();
    EXPECT_TRUE(e2e::waitFor([&] { return proxy.broke("closed"); })) << readWholeFile(serviceLog());
    expectEachPrintedOnce({"closed.jpg"});
    EXPECT_GE(linesWith("asking first whether it holds the job"), 1u) << readWholeFile(serviceLog());
    // The app user's empty job is cancelled as that user, whom the job names itself (job privacy
    // hides its owner from this one).
    EXPECT_EQ(linesWith("could not be cancelled"), 0u) << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// A connection to CUPS that stops answering in the middle of a send (the photo larger than the
// socket takes at once): the send is given up after its time-out and its call ends, the service
// asks CUPS by the hand-over name over another connection, and the photo prints once.
TEST_F(CupsFaultE2E, AConnectionThatStopsAnsweringPrintsItsDocumentAfterTheGiveUp)
{
    HoldingCupsProxy proxy(m_box, cups().server, "stall");
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    auto service = startAsUser("service");
    auto client = sendPlan({PlannedPrint(0, "stalled.jpg", "JPEG", "large", 1, 0, 0, {}, "alice")}, false);
    ASSERT_TRUE(allAcknowledged(*client, 1)) << client->out() << client->err();
    client->wait();
    EXPECT_TRUE(e2e::waitFor([&] { return proxy.broke("stalled"); })) << readWholeFile(serviceLog());
    expectEachPrintedOnce({"stalled.jpg"});
    stopCleanly(*service);
}

// A photo whose send to CUPS takes several times the give-up time (a slow link: its bytes keep
// moving) is waited for, not cut, and prints once.
TEST_F(CupsFaultE2E, ASendSlowerThanTheGiveUpTimePrintsOnce)
{
    writeNoise("huge", 2400, 1800);
    ASSERT_GT(fs::file_size(m_bodies["huge"]), 4000000u);
    // About 16 s for the photo at 256 KiB a second, where 5 s of silence gives up.
    HoldingCupsProxy proxy(m_box, cups().server, "slow", "262144");
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    auto service = startAsUser("service");
    auto client = sendPlan({PlannedPrint(0, "slow.jpg", "JPEG", "huge", 1, 0, 0, {}, "alice")}, false);
    ASSERT_TRUE(allAcknowledged(*client, 1)) << client->out() << client->err();
    client->wait();
    EXPECT_TRUE(e2e::waitFor([&] { return proxy.broke("slowed"); })) << readWholeFile(serviceLog());
    // It prints, or it is given up: whichever comes first tells.
    EXPECT_TRUE(e2e::waitFor(
        [&] { return printedTitles().count("slow.jpg") != 0 || linesWith("did not answer in time") != 0; },
        120s))
        << readWholeFile(serviceLog());
    EXPECT_EQ(linesWith("did not answer in time"), 0u) << readWholeFile(serviceLog());
    expectEachPrintedOnce({"slow.jpg"});
    stopCleanly(*service);
}

// cupsd restarts while a burst of photos is on its way to it: none is lost, none is left in the
// error state, none prints twice.
TEST_F(CupsFaultE2E, ACupsdRestartDuringABurstLosesNoneAndPrintsNoneTwice)
{
    writeNoise("huge", 2400, 1800);
    writeSettings(true, m_port);
    auto service = startAsUser("service");
    const std::vector<std::string> titles =
        sendPhotos("burst", 16, [](int n) { return n % 4 == 0 ? "photo" : "huge"; });
    // Three restarts while photos are on their way.
    for (const std::size_t started : {2u, 5u, 8u}) {
        ASSERT_TRUE(e2e::waitFor([&] { return linesWith("Printing  batch=") >= started; }))
            << readWholeFile(serviceLog());
        cups().stopCupsd();
        ASSERT_TRUE(cups().startCupsd());
    }
    expectEachPrintedOnce(titles);
    stopCleanly(*service);
}

// One printer's photos of mixed sizes print in their queue order: a small photo sent after a
// large one does not overtake it.
TEST_F(CupsFaultE2E, OnePrintersMixedSizesPrintInQueueOrder)
{
    writeNoise("huge", 2400, 1800);
    ASSERT_GT(fs::file_size(m_bodies["huge"]), 4000000u);
    writeSettings(true, m_port);
    auto service = startAsUser("service");
    const std::vector<std::string> titles =
        sendPhotos("order", 6, [](int n) { return n % 3 == 1 ? "huge" : "photo"; });
    EXPECT_EQ(printOrder(titles.size()), titles) << readWholeFile(serviceLog());
    expectEachPrintedOnce(titles);
    stopCleanly(*service);
}

// One printer's photos of mixed sizes go to CUPS side by side and print in their queue order:
// while the first, large one crawls over a slow link, the ones behind it arrive whole and wait
// held in CUPS; once the first is whole they print, in the queue's order.
TEST_F(CupsFaultE2E, MixedSizesSentSideBySidePrintInQueueOrder)
{
    HoldingCupsProxy proxy(m_box, cups().server, "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    const std::vector<std::string> titles =
        sendPhotos("side", 4, [](int n) { return n % 2 == 1 ? "huge" : "photo"; });
    EXPECT_TRUE(e2e::waitFor([&] {
        return heldWhole(stockJobsSince(cups().server, before)) == titles.size() - 1;
    })) << heldWhole(stockJobsSince(cups().server, before))
        << readWholeFile(serviceLog());
    EXPECT_TRUE(proxy.broke("slowed"));
    EXPECT_TRUE(printedTitles().empty()) << "nothing overtakes the first";

    EXPECT_EQ(printOrder(titles.size()), titles) << readWholeFile(serviceLog());
    expectEachPrintedOnce(titles);
    stopCleanly(*service);
}

// The service dies while a photo's job waits held for its turn, its document whole in CUPS: the
// restart's question by the hand-over name releases it, and it prints once, as does the photo
// before it whose send the kill cut.
TEST_F(CupsFaultE2E, AHeldJobLeftByAKillPrintsOnceAfterTheRestart)
{
    HoldingCupsProxy proxy(m_box, cups().server, "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    // The first is cut by the kill, the second waits for its turn.
    const std::vector<std::string> titles =
        sendPhotos("kill", 2, [](int n) { return n == 1 ? "huge" : "photo"; });
    ASSERT_TRUE(e2e::waitFor([&] { return heldWhole(stockJobsSince(cups().server, before)) == 1; }))
        << readWholeFile(serviceLog());
    service->signal(SIGKILL);
    ASSERT_EQ(service->wait(), std::optional<int>(-1));

    auto again = startAsUser("again");
    expectEachPrintedOnce(titles);
    EXPECT_GE(linesWith("the printing system holds its job; it has printed"), 1u)
        << readWholeFile(serviceLog());
    expectNothingHeldSince(before);
    stopCleanly(*again);
}

// The four photos print in their queue order all the same, each once, and nothing of them stays
// held: the small ones' jobs stay held until the large one's next try is released first.
void CupsFaultE2E::expectQueueOrderThroughA(Cut cut)
{
    HoldingCupsProxy proxy(m_box, cups().server, cut == Cut::stalled ? "stall" : "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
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

// An administrator releases the small photo's job while it waits held behind the large one (lp -H
// resume): once the large one is whole, the service's release of the small one is answered "not
// held", which is what it asked for: both print once, neither fails.
TEST_F(CupsFaultE2E, AJobReleasedByAnotherWhileItWaitedIsNoFailure)
{
    HoldingCupsProxy proxy(m_box, cups().server, "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    const std::vector<std::string> titles =
        sendPhotos("resumed", 2, [](int n) { return n == 1 ? "huge" : "photo"; });
    int waiting = 0;
    ASSERT_TRUE(e2e::waitFor([&] {
        for (const CupsJob& job : stockJobsSince(cups().server, before))
            if (job.state == IPP_JSTATE_HELD && job.kilobytes > 0)
                waiting = job.id;
        return waiting != 0;
    })) << readWholeFile(serviceLog());
    cupslab::run("CUPS_SERVER='" + cups().server + "' lp -i " + std::to_string(waiting) + " -H resume");
    expectEachPrintedOnce(titles);
    EXPECT_EQ(linesWith("Job " + std::to_string(waiting) + " of printer labpdf was released already"), 1u)
        << readWholeFile(serviceLog());
    expectNothingHeldSince(before);
    stopCleanly(*service);
}

TEST_F(CupsFaultE2E, AKillWithALargePhotoOnItsWayKeepsTheQueueOrder)
{
    expectQueueOrderThroughA(Cut::killed);
}

TEST_F(CupsFaultE2E, ACupsdRestartWithALargePhotoOnItsWayKeepsTheQueueOrder)
{
    expectQueueOrderThroughA(Cut::cupsdRestarted);
}

TEST_F(CupsFaultE2E, ALostAnswerWithALargePhotoOnItsWayKeepsTheQueueOrder)
{
    expectQueueOrderThroughA(Cut::stalled);
}

} // namespace
} // namespace pelrano::e2e
