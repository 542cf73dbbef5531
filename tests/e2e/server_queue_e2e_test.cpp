// The running print server's queue across a kill of the paused service, a kill while a document
// prints and a clean quit, and the service as an ordinary user against Debian's stock job privacy.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "e2e/cups_fault_e2e.h"
#include "printing/cups/cups_connection.h"
#include "printing/cups/cups_spooler.h"

namespace pelrano::e2e {
namespace {

// Another local user (daemon) prints two pages of its own, held, under the hand-over name (their
// document a copy of `pdf` in `folder` so named), the second copying the hand-over's mark too, as
// anyone may who reads them from CUPS; their job ids (one missing for each refused).
std::vector<int> printDecoys(const std::string& server, const std::string& folder, const std::string& pdf,
                             const std::string& handOver)
{
    const std::string foreign = folder + "/" + handOver;
    fs::copy_file(pdf, foreign, fs::copy_options::overwrite_existing);
    std::vector<int> decoys;
    for (const std::string& mark :
         {std::string(), " -o " + std::string(kHandOverAttribute) + "=" + handOver}) {
        const std::string said =
            cupslab::run("CUPS_SERVER='" + server + "' lp -U daemon -d labpdf -H indefinite" + mark + " '" +
                         foreign + "'");
        const std::size_t at = said.find("labpdf-");
        if (at != std::string::npos)
            decoys.push_back(std::atoi(said.c_str() + at + 7));
    }
    return decoys;
}

// The hand-over name the job carries as its mark, as another local user is shown it (empty:
// none).
std::string handOverShown(const std::string& server, int jobId)
{
    const std::string shown = jobValuesShownTo(server, jobId, "daemon");
    const std::string key = std::string(kHandOverAttribute) + "=";
    const std::size_t at = shown.find(key);
    if (at == std::string::npos)
        return std::string();
    return shown.substr(at + key.size(), shown.find('\n', at) - at - key.size());
}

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
    // The hand-over is marked by the print-start count in the file's last bytes (the job's id and
    // the count, four bytes big-endian each, then "qST2"), or by a new file in its place.
    const auto marked = [&] {
        const std::vector<std::string> begun = printingLines();
        if (begun.empty() || begun.back() != "6-large.jpg")
            return false;
        struct stat now {};
        if (::stat(largeFile.c_str(), &now) != 0 || now.st_ino != queued.st_ino)
            return true;
        std::ifstream file(largeFile, std::ios::binary);
        char tail[12] = {};
        if (!file.seekg(-12, std::ios::end) || !file.read(tail, sizeof tail))
            return false;
        return std::string_view(tail + 8, 4) == "qST2" &&
               (tail[4] != 0 || tail[5] != 0 || tail[6] != 0 || tail[7] != 0);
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
    EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-half"), UString(), 0), Spooler::JobSearch::none);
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

// Another local user reads the hand-over name of the app user's photo and its mark (the stock
// policy shows every job's document name and attributes) and prints pages of its own under the
// name, one with the mark too, whose owner job privacy hides from the service. After the restart
// the service asks for the photo's job by the id its start recorded: neither page is its own, so
// the photo prints, once, and the app user's job left without its document is cancelled or named
// in the log; nothing says the photo has printed already, and the other user's pages stay held.
TEST_F(UnprivilegedServiceE2E, AnotherUsersJobUnderTheHandOverNameIsNoPrintOfOurs)
{
    writeSettings(true, m_port);
    const std::string handOver = "pelrano-00112233445566aa";
    const int empty = createEmptyJob(cups().server, "alice", handOver);
    ASSERT_GT(empty, 0);
    ASSERT_NO_FATAL_FAILURE(plantStartedDocument("ours.jpg", handOver, "alice", empty));
    const std::vector<int> decoys = printDecoys(cups().server, m_box.root(), m_bodies["pdf"], handOver);
    ASSERT_EQ(decoys.size(), 2u);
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
    // The photo's job tells the other user nothing of whom it was for; the other user's pages are
    // left as they were.
    std::size_t marked = 0;
    for (const CupsJob& job : stockJobsSince(cups().server, empty)) {
        if (std::find(decoys.begin(), decoys.end(), job.id) != decoys.end()) {
            EXPECT_EQ(job.state, IPP_JSTATE_HELD) << job.id;
            continue;
        }
        const std::string shown = jobValuesShownTo(cups().server, job.id, "daemon");
        marked += shown.find(std::string(kHandOverAttribute) + "=" + handOver) != std::string::npos ? 1 : 0;
        EXPECT_EQ(shown.find("alice"), std::string::npos) << shown;
    }
    EXPECT_EQ(marked, 1u) << "the photo's job";
    stopCleanly(*service);
}

// A queue file whose start record behind its frame was damaged (its mark changed, its last bytes
// cut, its job id made one no start writes) after its document's start, counted in place, made
// a job that never got its document: the restart logs the file and what is wrong, counts the
// document as started with no job id, finds its job by the mark, cancels it and prints the photo
// once; nothing of ours stays held.
TEST_F(UnprivilegedServiceE2E, ADamagedStartRecordIsLoggedAndItsPhotoPrintsOnceLeavingNothingHeld)
{
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* why;
    } const rows[] = {
        {"a changed mark", [](std::string& f) { f[f.size() - 2] = 'X'; }, "its mark is \"qSX2\""},
        {"the last 6 bytes cut", [](std::string& f) { f.resize(f.size() - 6); }, "6 bytes follow its frame"},
        {"a wrong job id", [](std::string& f) { f[f.size() - 12] = '\x80'; }, "its job id -"},
    };
    writeSettings(true, m_port);
    int round = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string handOver = "pelrano-00112233445566b" + std::to_string(round++);
        const int empty = createEmptyJob(cups().server, "alice", handOver);
        ASSERT_GT(empty, 0);
        ASSERT_NO_FATAL_FAILURE(plantStartedDocument("damaged.jpg", handOver, "alice", empty, true));
        std::string file;
        for (const auto& entry : fs::directory_iterator(serviceQueue()))
            file = entry.path().string();
        std::string bytes = readWholeFile(file);
        r.damage(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        const std::size_t logged = linesWith("does not read: " + std::string(r.why));

        auto service = startAsUser("service");
        EXPECT_EQ(printedPages(1), (std::vector<int>{1})) << readWholeFile(serviceLog());
        EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); }))
            << readWholeFile(serviceLog());
        EXPECT_EQ(linesWith("The start record of queue file \"" + fs::path(file).filename().string() +
                            "\" does not read: " + r.why),
                  logged + 1)
            << readWholeFile(serviceLog());
        EXPECT_TRUE(e2e::waitFor([&] {
            for (const CupsJob& job : stockJobsSince(cups().server, empty - 1))
                if (job.state == IPP_JSTATE_HELD || job.state == IPP_JSTATE_PENDING)
                    return false;
            return true;
        })) << ::testing::PrintToString(queueJobs());
        stopCleanly(*service);
    }
}

// The job ids the queue files in `folder` record for their documents' starts (none for a file
// whose start recorded none).
std::vector<int> recordedJobIds(const std::string& folder)
{
    std::vector<int> ids;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        unsigned char tail[12] = {};
        if (!file.seekg(-12, std::ios::end) || !file.read(reinterpret_cast<char*>(tail), sizeof tail) ||
            std::string_view(reinterpret_cast<const char*>(tail + 8), 4) != "qST2")
            continue;
        const int id = (tail[0] << 24) | (tail[1] << 16) | (tail[2] << 8) | tail[3];
        if (id > 0)
            ids.push_back(id);
    }
    return ids;
}

// The jobs of a batch's photos are made within a moment of each other, each before the job id of
// the one before is told: a large photo and a small one behind it, over a slow link to CUPS. The
// service is killed while the large one's document is on its way; another local user reads its
// job's hand-over name and mark (the stock policy shows them) and prints pages of its own under
// them, held. After the restart each photo is asked for by the id its own start recorded: the
// other user's pages are no print of ours, both photos print, once each, nothing of ours stays
// held, and the other user's pages are left as they were.
TEST_F(CupsFaultE2E, EachPhotoOfABatchIsAskedForByItsOwnJobAfterAKill)
{
    // Every document to the printer crawls (the large one's whichever send reaches the proxy
    // first): about 40 s for the large photo, well under a second for the small one.
    HoldingCupsProxy proxy(m_box, cups().server, "slow-to", "262144", "labpdf");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    ASSERT_GT(fs::file_size(m_bodies["huge"]), 4000000u);
    const std::vector<std::string> titles =
        sendPhotos("batch", 2, [](int n) { return n == 1 ? "huge" : "photo"; });
    // The small photo's job waits whole, held behind the large one's, whose document crawls.
    ASSERT_TRUE(e2e::waitFor([&] { return heldWhole(stockJobsSince(cups().server, before)) == 1; }))
        << readWholeFile(serviceLog());
    // Each start has its id on disk soon after its job was made (not waited for past a few
    // seconds: a start that records none is what this case is about).
    static_cast<void>(
        e2e::waitFor([&] { return recordedJobIds(serviceQueue()).size() == titles.size(); }, 10s));
    std::vector<CupsJob> made;
    std::vector<int> decoys;
    ASSERT_NO_FATAL_FAILURE(killBesideDecoys(*service, before, titles.size(), made, decoys));

    service = startAsUser("again");
    expectEachPrintedOnce(titles);
    const auto oursHeld = [&] {
        std::vector<int> held;
        for (const CupsJob& job : stockJobsSince(cups().server, before))
            if (job.state == IPP_JSTATE_HELD &&
                std::find(decoys.begin(), decoys.end(), job.id) == decoys.end())
                held.push_back(job.id);
        return held;
    };
    EXPECT_TRUE(e2e::waitFor([&] { return oursHeld().empty(); })) << ::testing::PrintToString(oursHeld());
    for (const CupsJob& job : stockJobsSince(cups().server, before))
        if (std::find(decoys.begin(), decoys.end(), job.id) != decoys.end()) {
            EXPECT_EQ(job.state, IPP_JSTATE_HELD) << job.id;
        }
    stopCleanly(*service);
}

// The service dies while two photos' jobs wait held in CUPS (the first one's document still
// crawling, the second whole behind it), and their queue files are removed before it starts
// again: no queued document will ever ask for those jobs, so the restart cancels them, as the
// owner they went as, by the ids it recorded as it made them (job privacy shows it neither their
// owner nor, without a queue file, their names). Another user's held jobs of the same name and
// mark stay held, and nothing prints.
TEST_F(CupsFaultE2E, HeldJobsThatNoQueueFileClaimsAreCancelledAfterARestart)
{
    HoldingCupsProxy proxy(m_box, cups().server, "slow-to", "262144", "labpdf");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    const std::vector<std::string> titles =
        sendPhotos("orphan", 2, [](int n) { return n == 1 ? "huge" : "photo"; });
    ASSERT_TRUE(e2e::waitFor([&] { return heldWhole(stockJobsSince(cups().server, before)) == 1; }))
        << readWholeFile(serviceLog());
    ASSERT_TRUE(e2e::waitFor([&] { return recordedJobIds(serviceQueue()).size() == titles.size(); }))
        << readWholeFile(serviceLog());
    std::vector<CupsJob> made;
    std::vector<int> decoys;
    ASSERT_NO_FATAL_FAILURE(killBesideDecoys(*service, before, titles.size(), made, decoys));
    for (const auto& entry : fs::directory_iterator(serviceQueue()))
        fs::remove(entry.path());

    service = startAsUser("again");
    const auto stateOf = [&](int id) -> int {
        for (const CupsJob& job : stockJobsSince(cups().server, before))
            if (job.id == id)
                return job.state;
        return 0;
    };
    EXPECT_TRUE(e2e::waitFor([&] {
        return std::all_of(made.begin(), made.end(),
                           [&](const CupsJob& job) { return stateOf(job.id) == IPP_JSTATE_CANCELED; });
    })) << ::testing::PrintToString(queueJobs())
        << readWholeFile(serviceLog());
    EXPECT_EQ(linesWith("A held job that no queued document claims was cancelled"), titles.size())
        << readWholeFile(serviceLog());
    for (const int decoy : decoys)
        EXPECT_EQ(stateOf(decoy), IPP_JSTATE_HELD) << decoy;
    EXPECT_TRUE(printedTitles().empty());
    stopCleanly(*service);
}

} // namespace

std::vector<int> CupsFaultE2E::decoysOf(const std::vector<CupsJob>& made)
{
    if (made.empty())
        return {};
    const int oldest = std::min_element(made.begin(), made.end(), [](const CupsJob& a, const CupsJob& b) {
                           return a.id < b.id;
                       })->id;
    const std::string handOver = handOverShown(cups().server, oldest);
    return handOver.empty() ? std::vector<int>()
                            : printDecoys(cups().server, m_box.root(), m_bodies["pdf"], handOver);
}

} // namespace pelrano::e2e
