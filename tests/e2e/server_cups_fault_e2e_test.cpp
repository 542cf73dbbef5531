// CUPS's own faults in the middle of a send, the service as an ordinary user under the stock
// policy: a connection closed before the closing chunk, one that stops answering, a send slower
// than the give-up time, cupsd restarted during a burst; one printer's documents in their queue
// order, through a kill, a cupsd restart and a lost answer; a job released by another meanwhile;
// a second printer not held up by the first one's line.
#include "e2e/cups_fault_e2e.h"

namespace pelrano::e2e {
namespace {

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
    // The app user's empty job is cancelled as that user, the one the document's jobs go as (job
    // privacy hides its owner from this one).
    EXPECT_EQ(linesWith("could not be cancelled"), 0u) << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// CUPS takes a photo whole but its answer is lost: that photo waits for its own next try (which
// finds its job held whole and releases it in its turn), while the photos queued after it start
// at once, their jobs held behind its place; all four print once, in queue order. Each photo's
// conversation stays open until it is closed here (its batch complete then): the lost one's first,
// the others' right after the loss, so that they start long before a pause of every start would
// end, and before the lost one's next try.
TEST_F(CupsFaultE2E, ALostAnswerCostsItsOwnRetryWhileThePhotosBehindItStart)
{
    HoldingCupsProxy proxy(m_box, cups().server, "drop", "1");
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    const int before = lastJobId(stockJobsSince(cups().server, 0));
    auto service = startAsUser("service");
    auto lost = sendPlan({PlannedPrint(0, "lost.jpg", "JPEG", "photo", 1, 0, 0, {}, "alice")}, true);
    ASSERT_TRUE(allAcknowledged(*lost, 1)) << lost->out() << lost->err();
    std::vector<PlannedPrint> behind;
    for (const char* name : {"behind-1.jpg", "behind-2.jpg", "behind-3.jpg"})
        behind.emplace_back(0, name, "JPEG", "photo", 1, 0, 0, PlannedPrint::Options{}, "alice");
    auto open = sendPlan(behind, true);
    ASSERT_TRUE(allAcknowledged(*open, behind.size())) << open->out() << open->err();
    proxy.release();
    lost->signal(SIGTERM);
    lost->wait();
    ASSERT_TRUE(e2e::waitFor([&] {
        return proxy.broke("dropped") && linesWith("\"lost.jpg\" tries again") != 0;
    })) << readWholeFile(serviceLog());
    const bool retriedAlready = linesWith("\"lost.jpg\": the printing system holds its job") != 0;
    open->signal(SIGTERM);
    open->wait();
    const std::vector<std::string> titles{"lost.jpg", "behind-1.jpg", "behind-2.jpg", "behind-3.jpg"};
    EXPECT_EQ(printOrder(titles.size()), titles) << readWholeFile(serviceLog());
    expectEachPrintedOnce(titles);
    expectNothingHeldSince(before);
    EXPECT_EQ(linesWith("every document waits"), 0u) << readWholeFile(serviceLog());
    // The photos behind started before the lost one's next try (unless that try came before their
    // conversation closed), although they stand behind it in the queue.
    const std::vector<std::string> lines = serviceLines();
    const auto firstWith = [&](const std::string& part) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(part) != std::string::npos; }) -
               lines.begin();
    };
    if (!retriedAlready) {
        EXPECT_LT(firstWith("\"behind-1.jpg\" to \"labpdf\""),
                  firstWith("\"lost.jpg\": the printing system holds"))
            << readWholeFile(serviceLog());
    }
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

// A held job left by a kill prints once after the restart (killWhileAJobWaitsHeldAndRestart).
TEST_F(CupsFaultE2E, AHeldJobLeftByAKillPrintsOnceAfterTheRestart)
{
    killWhileAJobWaitsHeldAndRestart(false);
}

TEST_F(CupsFaultE2E, AHeldJobLeftByAKillPrintsOnceAfterARestartWhoseCupsAnswersLate)
{
    killWhileAJobWaitsHeldAndRestart(true);
}

// The four photos print in their queue order all the same, each once, and nothing of them stays
// held: the small ones' jobs stay held until the large one's next try is released first.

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

// Two printers: while the first one's large photo crawls over a slow link and the six behind it
// wait held in CUPS for their turn, a small photo to the second, idle printer goes to CUPS at
// once. Its job is whole while at least four of the first printer's photos still wait for their
// release: the first printer's line takes none of the second printer's turns. Everything prints
// once, the first printer's photos in their queue order.
TEST_F(CupsFaultE2E, ASecondPrintersPhotoGoesToCupsWhileTheFirstPrintersLineWaits)
{
    const cupslab::ExtraPdfQueue second(cups(), "labbis");
    ASSERT_TRUE(second.added()) << second.why();
    HoldingCupsProxy proxy(m_box, cups().server, "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(proxy, service, before));
    const std::vector<std::string> line =
        sendPhotos("line", 7, [](int n) { return n == 1 ? "huge" : "photo"; });
    ASSERT_TRUE(e2e::waitFor([&] {
        return heldWhole(stockJobsSince(cups().server, before)) == line.size() - 1;
    })) << readWholeFile(serviceLog());
    const std::vector<std::string> idle = sendPhotos(
        "idle", 1, [](int) { return "photo"; }, second.name());
    // The first printer's photos whose jobs CUPS has not been told to print yet, as the second
    // printer's job is seen whole.
    std::size_t waiting = 0;
    ASSERT_TRUE(e2e::waitFor([&] {
        const std::vector<CupsJob> jobs = stockJobsSince(cups().server, before, second.name().c_str());
        if (std::none_of(jobs.begin(), jobs.end(), [](const CupsJob& job) { return job.kilobytes > 0; }))
            return false;
        const std::vector<CupsJob> first = stockJobsSince(cups().server, before);
        waiting = line.size() -
                  static_cast<std::size_t>(std::count_if(first.begin(), first.end(), [](const CupsJob& job) {
                      return job.state != IPP_JSTATE_HELD;
                  }));
        return true;
    })) << readWholeFile(serviceLog());
    EXPECT_GE(waiting, 4u) << readWholeFile(serviceLog());
    EXPECT_TRUE(proxy.broke("slowed"));

    std::vector<std::string> order = printOrder(line.size() + idle.size());
    std::erase(order, idle.front());
    EXPECT_EQ(order, line) << readWholeFile(serviceLog());
    std::vector<std::string> titles = line;
    titles.push_back(idle.front());
    expectEachPrintedOnce(titles);
    expectNothingHeldSince(before);
    expectNothingHeldSince(before, second.name().c_str());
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

// The same cuts while the printer prints nothing (busy with another job, or paused): the jobs
// pile up released, and CUPS takes them by their ids, so the large photo's next try, a job
// newer than the ones behind it, must be on its way to the printer before they are released.
TEST_F(CupsFaultE2E, AKillBeforeABusyPrinterKeepsTheQueueOrder)
{
    expectQueueOrderThroughA(Cut::killed, true);
}

TEST_F(CupsFaultE2E, ALostAnswerBeforeABusyPrinterKeepsTheQueueOrder)
{
    expectQueueOrderThroughA(Cut::stalled, true);
}

// The service stops while the printer prints nothing and the large photo's next try, a job newer
// than the ones behind it, was released before them: killed or stopped cleanly, its restart
// releases nothing of theirs to print ahead of it.
TEST_F(CupsFaultE2E, AKillAfterTheNextTryWasReleasedKeepsTheQueueOrder)
{
    expectQueueOrderThroughARestartAfterTheNextTry(SIGKILL);
}

// The same kill with a long backlog of another user's jobs ahead in the printer: nothing of the
// restart waits for them.
TEST_F(CupsFaultE2E, AKillBehindAnotherUsersBacklogHandsOverAtOnce)
{
    expectQueueOrderThroughARestartAfterTheNextTry(SIGKILL, 300);
}

TEST_F(CupsFaultE2E, AStopAfterTheNextTryWasReleasedKeepsTheQueueOrder)
{
    expectQueueOrderThroughARestartAfterTheNextTry(SIGTERM);
}

} // namespace

// The service dies while a photo's job waits held for its turn, its document whole in CUPS: the
// restart's question by the hand-over name releases it, and it prints once, as does the photo
// before it whose send the kill cut. With `lateRestart` the restart's CUPS answers every request
// late until the service has read its queue, so its first passes come before that: nothing of the
// jobs its queue will ask for may go meanwhile.
void CupsFaultE2E::killWhileAJobWaitsHeldAndRestart(bool lateRestart)
{
    auto proxy = std::make_unique<HoldingCupsProxy>(m_box, cups().server, "slow", "262144");
    std::unique_ptr<Process> service;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(startBehindASlowFirstSend(*proxy, service, before));
    // The first is cut by the kill, the second waits for its turn.
    const std::vector<std::string> titles =
        sendPhotos("kill", 2, [](int n) { return n == 1 ? "huge" : "photo"; });
    ASSERT_TRUE(e2e::waitFor([&] { return heldWhole(stockJobsSince(cups().server, before)) == 1; }))
        << readWholeFile(serviceLog());
    service->signal(SIGKILL);
    ASSERT_EQ(service->wait(), std::optional<int>(-1));

    if (lateRestart) {
        proxy.reset();
        proxy = std::make_unique<HoldingCupsProxy>(m_box, cups().server, "late", "400");
        std::string why;
        ASSERT_TRUE(proxy->ready(why)) << why;
    }
    auto again = startAsUser("again");
    if (lateRestart) {
        EXPECT_TRUE(e2e::waitFor([&] { return linesWith("readQueueFiles END") != 0; }))
            << readWholeFile(serviceLog());
        proxy->release();
    }
    expectEachPrintedOnce(titles);
    EXPECT_GE(linesWith("the printing system holds its job; it has printed"), 1u)
        << readWholeFile(serviceLog());
    EXPECT_EQ(linesWith("A held job that no queued document claims was cancelled"), 0u)
        << readWholeFile(serviceLog());
    expectNothingHeldSince(before);
    stopCleanly(*again);
}

} // namespace pelrano::e2e
