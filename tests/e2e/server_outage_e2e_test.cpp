// The running print server through failures: its CUPS hung, restarted or refusing a print, its
// settings file damaged; and the desktop program's status page while it prints.
#include "core/system/process_identity.h"
#include "e2e/server_e2e.h"

namespace pelrano::e2e {
namespace {

// --- Printing through failures -------------------------------------------------------------------

// The service while its CUPS hangs, restarts or refuses a print for authorisation, and after its
// settings file was damaged: it keeps serving, and every document it answered "success" for
// prints exactly once, without a restart of its own.
class OutageE2E : public ServicePortE2E {
protected:
    void setUpCase() override { m_firstJob = cupslab::newestJob(nullptr) + 1; }
    void TearDown() override
    {
        // Whatever failed, CUPS answers again for the next case.
        if (!IsSkipped() && sharedCups().cupsdPid() > 0)
            kill(sharedCups().cupsdPid(), SIGCONT);
    }

    // The titles of this case's jobs that CUPS completed, with how often each was.
    std::map<std::string, int> completedJobs() const
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        std::map<std::string, int> completed;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id >= m_firstJob && jobs[i].state == IPP_JSTATE_COMPLETED)
                ++completed[jobs[i].title != nullptr ? jobs[i].title : ""];
        cupsFreeJobs(count, jobs);
        return completed;
    }
    // The titles of this case's jobs that CUPS completed, in the order it took them.
    std::vector<std::string> completedInOrder() const
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        std::map<int, std::string> byId;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id >= m_firstJob && jobs[i].state == IPP_JSTATE_COMPLETED)
                byId[jobs[i].id] = jobs[i].title != nullptr ? jobs[i].title : "";
        cupsFreeJobs(count, jobs);
        std::vector<std::string> titles;
        for (const auto& [id, title] : byId)
            titles.push_back(title);
        return titles;
    }
    // Waits until CUPS completed the titles and the service's queue is empty: each title once.
    void expectPrintedOnce(const std::set<std::string>& titles, std::size_t leftInQueue = 0,
                           std::chrono::seconds patience = 300s)
    {
        std::map<std::string, int> expected;
        for (const std::string& title : titles)
            expected[title] = 1;
        const auto done = [&] {
            std::size_t printed = 0;
            for (const auto& [title, times] : completedJobs())
                printed += titles.count(title);
            const std::size_t queued =
                fs::exists(serviceQueue())
                    ? static_cast<std::size_t>(
                          std::distance(fs::directory_iterator(serviceQueue()), fs::directory_iterator()))
                    : 0;
            return printed >= titles.size() && queued == leftInQueue;
        };
        EXPECT_TRUE(e2e::waitFor(done, patience)) << readWholeFile(serviceLog());
        EXPECT_EQ(completedJobs(), expected) << readWholeFile(serviceLog());
    }
    bool logHas(const std::string& part) const
    {
        return readWholeFile(serviceLog()).find(part) != std::string::npos;
    }

    int m_firstJob = 0;
};

// While cupsd is stopped, the print that waits for it does not stop the service: another app
// gets its hello and printer list at once and its print is answered. The call to CUPS is given
// up after its time-out and the documents wait; once cupsd goes on, each prints exactly once.
TEST_F(OutageE2E, AHungCupsStopsNobodyAndEveryAcceptedJobPrintsOnceAfter)
{
    writeSettings(true, m_port);
    // The service gives up on CUPS after a minute, not the usual 30 s: the two requests below
    // must be answered before that on however busy a machine.
    fs::create_directories(stateFolder());
    test::writeWholeFile(stateFolder() + "server-limits.txt", "print-system-seconds 60\n");
    auto service = startService();
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
    ASSERT_GT(sharedCups().cupsdPid(), 0);
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);

    const std::string first = send(m_port, photo, "JPEG", "while-stopped-1.jpg");
    EXPECT_NE(first.find("\"type\": \"success\""), std::string::npos) << first;
    ASSERT_TRUE(e2e::waitFor([&] { return logHas("Printing  batch="); })) << readWholeFile(serviceLog());

    const std::string listed = listPrinters(m_port);
    EXPECT_NE(listed.find("\"type\": \"printerList\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"labpdf\""), std::string::npos) << listed;
    const std::string second = send(m_port, photo, "JPEG", "while-stopped-2.jpg");
    EXPECT_NE(second.find("\"type\": \"success\""), std::string::npos) << second;
    // Answered while the first document's call to CUPS still hangs: a request held up behind it
    // would be answered only after the service gave up on CUPS.
    EXPECT_FALSE(logHas("Printing system unreachable")) << readWholeFile(serviceLog());

    EXPECT_TRUE(e2e::waitFor([&] { return logHas("Printing system unreachable"); }))
        << readWholeFile(serviceLog());
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
    expectPrintedOnce({"while-stopped-1.jpg", "while-stopped-2.jpg"});
    stopCleanly(*service);
}

// CUPS takes a photo but answers its Send-Document only after the service gave up waiting (a
// proxy holds that answer until the give-up is logged): the service does not hand the photo over
// again before it has asked CUPS for the job by its hand-over name, and the photo prints once.
TEST_F(OutageE2E, ALateAnswerFromCupsPrintsTheDocumentOnce)
{
    HoldingCupsProxy proxy(m_box, sharedCups().server);
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    auto service = startService();
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));

    const std::string answer = send(m_port, photo, "JPEG", "late-answer.jpg");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    ASSERT_TRUE(e2e::waitFor([&] { return logHas("asking first whether it holds the job"); }))
        << readWholeFile(serviceLog());
    EXPECT_TRUE(proxy.held());
    proxy.release();
    expectPrintedOnce({"late-answer.jpg"});
    EXPECT_TRUE(logHas("the printing system holds its job; it has printed")) << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// CUPS goes away after a photo's bytes and before the send's closing chunk, the service running
// as root: the job left without its document is cancelled as soon as CUPS answers the question by
// the hand-over name (not only at the service's next start), and the photo prints once.
TEST_F(OutageE2E, AJobLeftEmptyByALostSendIsCancelledOnceCupsAnswers)
{
    HoldingCupsProxy proxy(m_box, sharedCups().server, "close");
    ASSERT_NO_FATAL_FAILURE(holdCupsAnswersThrough(proxy, m_port));
    auto service = startService();
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
    const std::string answer = send(m_port, photo, "JPEG", "emptied.jpg");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_TRUE(e2e::waitFor([&] { return proxy.broke("closed"); })) << readWholeFile(serviceLog());
    expectPrintedOnce({"emptied.jpg"});
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    int waiting = 0;
    for (int i = 0; i < count; ++i)
        waiting += jobs[i].id >= m_firstJob ? 1 : 0;
    cupsFreeJobs(count, jobs);
    EXPECT_EQ(waiting, 0) << "no job of the case waits without its document";
    EXPECT_FALSE(logHas("could not be cancelled")) << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// With cupsd not running at all, the status file says so (not just an empty printer list); once
// the service is killed outright its file still says "running", and the writer it names is no
// longer alive for a reader.
TEST_F(OutageE2E, TheStatusFileSaysCupsIsNotRunningAndNamesALiveWriter)
{
    writeSettings(true, m_port);
    sharedCups().stopCupsd();
    auto service = startService();
    EXPECT_TRUE(e2e::waitFor([&] {
        return statusOf(statusFile())["printing"].find("The printing system (CUPS) is not running") !=
               std::string::npos;
    })) << readWholeFile(statusFile())
        << readWholeFile(serviceLog());
    EXPECT_TRUE(logHas("The printing system (CUPS) is not running; its printers are looked for again in"))
        << readWholeFile(serviceLog());
    ASSERT_TRUE(sharedCups().startCupsd());

    ProcessIdentity writer;
    ASSERT_TRUE(writer.parse(statusOf(statusFile())["writer"])) << readWholeFile(statusFile());
    EXPECT_EQ(writer.pid, service->pid());
    EXPECT_TRUE(processIsAlive(writer));
    service->signal(SIGKILL);
    ASSERT_EQ(service->wait(), std::optional<int>(-1));
    EXPECT_EQ(statusOf(statusFile())["state"], "running") << "a kill -9 leaves the last state behind";
    EXPECT_FALSE(processIsAlive(writer));
}

// The service is killed twice while CUPS hangs: once in the hand-over of an acknowledged photo,
// once while it asks CUPS whether that hand-over came through. The third run finds CUPS hung at
// its question too: the photo stays queued, and once CUPS answers that it holds no job of it, it
// prints, once.
TEST_F(OutageE2E, TwoKillsWhileCupsHangsInTheHandOverLoseNoAcknowledgedDocument)
{
    const auto paused = [](Preferences& settings) { settings.printingPaused = 1; };
    const auto limits = [&](const char* seconds) {
        fs::create_directories(stateFolder());
        test::writeWholeFile(stateFolder() + "server-limits.txt",
                             std::string("print-system-seconds ") + seconds + "\n");
    };
    // The hand-over waits for CUPS longer than the case takes: it is never given up on.
    limits("600");
    writeSettings(true, m_port);
    // The queue file's count of unended hand-overs, in its last bytes (the job's id and the count,
    // four bytes big-endian each, then "qST2"); -1 while there is no such file.
    const auto printStarts = [&] {
        if (!fs::exists(serviceQueue()))
            return -1;
        for (const auto& entry : fs::directory_iterator(serviceQueue())) {
            if (entry.path().extension() != ".q")
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            unsigned char tail[12] = {};
            if (!file.seekg(-12, std::ios::end) || !file.read(reinterpret_cast<char*>(tail), sizeof tail))
                continue;
            if (std::string_view(reinterpret_cast<const char*>(tail) + 8, 4) == "qST2")
                return (tail[4] << 24) | (tail[5] << 16) | (tail[6] << 8) | tail[7];
        }
        return -1;
    };
    auto first = startService("first");
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);
    const std::string answer = send(m_port, photo, "JPEG", "hung-hand-over.jpg");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    ASSERT_TRUE(e2e::waitFor([&] { return printStarts() == 1; })) << readWholeFile(serviceLog());
    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), std::optional<int>(-1));

    // The next runs read their printers while CUPS answers, and ask about the photo only once
    // CUPS hangs again; they give up on it after a few seconds.
    const auto startAskingWhileHung = [&](const char* name) {
        limits("5");
        writeSettings(true, m_port, paused);
        EXPECT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
        auto service = startService(name);
        expectPrinterListRead(m_port);
        EXPECT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);
        writeSettings(true, m_port);
        EXPECT_TRUE(e2e::waitFor([&] {
            return logHas("the printing system does not answer; it asks again");
        })) << readWholeFile(serviceLog());
        return service;
    };
    auto second = startAskingWhileHung("second");
    EXPECT_EQ(printStarts(), 1) << "an unanswered question is no hand-over";
    second->signal(SIGKILL);
    ASSERT_EQ(second->wait(), std::optional<int>(-1));

    auto third = startAskingWhileHung("third");
    EXPECT_FALSE(logHas("may have printed already")) << readWholeFile(serviceLog());
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
    expectPrintedOnce({"hung-hand-over.jpg"});
    EXPECT_TRUE(logHas("the printing system holds no job of it; it prints again"))
        << readWholeFile(serviceLog());
    stopCleanly(*third);
}

// The service starts while cupsd is stopped, with a photo queued by its previous run: it finds
// no printer, says so in its status, and looks again. Once cupsd goes on, the queued photo and a
// new one print, each once.
TEST_F(OutageE2E, PrintersAreFoundAgainWhenCupsAnswersAfterAHungStart)
{
    fs::create_directories(stateFolder());
    test::writeWholeFile(stateFolder() + "server-limits.txt", "print-system-seconds 5\n");
    writeSettings(true, m_port, [](Preferences& settings) { settings.printingPaused = 1; });
    auto first = startService("first");
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
    const std::string queued = send(m_port, photo, "JPEG", "queued-before.jpg");
    EXPECT_NE(queued.find("\"type\": \"success\""), std::string::npos) << queued;
    stopCleanly(*first);

    writeSettings(true, m_port);
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);
    auto second = startService("second");
    // cupsd stays stopped for 40 s, the outage the service must outlast.
    std::this_thread::sleep_for(40s);
    EXPECT_TRUE(logHas("The printing system is not answering; its printers are looked for again in"))
        << readWholeFile(serviceLog());
    EXPECT_NE(statusOf(statusFile())["printing"].find("The printing system is not answering"),
              std::string::npos)
        << readWholeFile(statusFile());
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
    const std::string fresh = send(m_port, photo, "JPEG", "after-outage.jpg");
    EXPECT_NE(fresh.find("\"type\": \"success\""), std::string::npos) << fresh;
    expectPrintedOnce({"queued-before.jpg", "after-outage.jpg"});
    EXPECT_TRUE(logHas("Printers found again")) << readWholeFile(serviceLog());
    stopCleanly(*second);
}

// cupsd restarts while documents wait: those it could not take are tried again, and nothing is
// lost or printed twice.
TEST_F(OutageE2E, ACupsRestartMidQueueLosesNothing)
{
    writeSettings(true, m_port);
    auto service = startService();
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
    sharedCups().stopCupsd();
    for (const char* name : {"restart-1.jpg", "restart-2.jpg", "restart-3.jpg"}) {
        const std::string answer = send(m_port, photo, "JPEG", name);
        EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    }
    EXPECT_TRUE(e2e::waitFor([&] { return logHas("Printing system unreachable"); }))
        << readWholeFile(serviceLog());
    EXPECT_NE(statusOf(statusFile())["printing"].find("Waiting for the printing system"), std::string::npos)
        << readWholeFile(statusFile());
    ASSERT_TRUE(sharedCups().startCupsd());
    expectPrintedOnce({"restart-1.jpg", "restart-2.jpg", "restart-3.jpg"});
    stopCleanly(*service);
}

// A stopped cupsd is the printing system's state, not a document's: photos that arrive one per
// connection while it is stopped, and after it is back while the first still waits out its pause,
// print in the order they arrived.
TEST_F(OutageE2E, PhotosThatArriveWhileCupsIsStoppedPrintInQueueOrder)
{
    writeSettings(true, m_port);
    auto service = startService();
    const std::string photo = writePhoto();
    ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
    sharedCups().stopCupsd();
    const std::vector<std::string> order{"order-1.jpg", "order-2.jpg", "order-3.jpg", "order-4.jpg"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 2) {
            EXPECT_TRUE(e2e::waitFor([&] { return logHas("Printing system unreachable"); }))
                << readWholeFile(serviceLog());
            ASSERT_TRUE(sharedCups().startCupsd());
        }
        const std::string answer = send(m_port, photo, "JPEG", order[i].c_str());
        EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    }
    // The first pause after an unreachable printing system is 30 s.
    expectPrintedOnce(std::set<std::string>(order.begin(), order.end()), 0, 60s);
    EXPECT_EQ(completedInOrder(), order) << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// A conversation whose later print is refused for authorisation: the document answered
// "success" before it prints when the conversation ends; the refused one waits.
TEST_F(OutageE2E, TheEarlierDocumentPrintsAtTheCloseWhenALaterOneIsRefused)
{
    cupslab::run("lpadmin -p Secure -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
    writeSettings(true, m_port, [](Preferences& settings) {
        settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        settings.authorisationType = Preferences::kAuthoriseUserList;
        settings.userList.append(new UserAccess("anna", "pw-anna"));
    });
    auto service = startService();
    const std::string photo = writePhoto();
    const std::string plan = m_box.root() + "/plan.json";
    test::writeWholeFile(plan, "[{\"connection\":0,\"printer\":\"labpdf\",\"file\":" + jsonText(photo) +
                                   ",\"format\":\"JPEG\",\"name\":\"accepted.jpg\"},"
                                   "{\"connection\":0,\"printer\":\"Secure\",\"file\":" +
                                   jsonText(photo) + ",\"format\":\"JPEG\",\"name\":\"refused.jpg\"}]");
    const std::string answers = cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                                             "/send_print.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                                             "' --port " + std::to_string(m_port) + " --plan '" + plan + "'");
    EXPECT_NE(answers.find("\"name\": \"accepted.jpg\", \"type\": \"success\""), std::string::npos)
        << answers;
    // The reference client does not announce printer authorisation: it is told to upgrade.
    EXPECT_NE(answers.find("\"name\": \"refused.jpg\", \"type\": \"error\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("App upgrade required to support printer authentication"), std::string::npos)
        << answers;
    expectPrintedOnce({"accepted.jpg"}, 1);
    stopCleanly(*service);
    cupslab::run("lpadmin -x Secure");
}

// A damaged settings file gives way to the previous good one: the service still asks for its
// password.
TEST_F(OutageE2E, ADamagedSettingsFileKeepsThePassword)
{
    const auto withPassword = [](Preferences& settings) { settings.password = "secret"; };
    writeSettings(true, m_port, withPassword);
    writeSettings(true, m_port, withPassword); // the first is kept as the previous good file
    const std::string file = stateFolder() + "Preferences";
    std::string bytes = readWholeFile(file);
    ASSERT_GT(bytes.size(), 64u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    test::writeWholeFile(file, bytes);

    auto service = startService();
    EXPECT_TRUE(logHas("Preferences read from the previous good file " + file + ".bak"))
        << readWholeFile(serviceLog());
    const std::string answer = send(m_port, writePhoto(), "JPEG", "no-password.jpg");
    EXPECT_NE(answer.find("\"type\": \"error\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("[\"statusMessage\", \"132\"]"), std::string::npos) << answer;
    stopCleanly(*service);
}

// --- The desktop program's status page -----------------------------------------------------------

// The desktop program on a private display, printing to the private CUPS: a job's lines show in
// its status page's message pane (read from its view dump).
class DesktopPrintE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_xvfb = e2e::startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        e2e::useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        m_box.env()["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
    }
    void TearDown() override { e2e::stopDisplay(m_xvfb); }

    std::unique_ptr<Process> m_xvfb;
};

TEST_F(DesktopPrintE2E, AJobFromTheClientKeepsTheQueuePathOutOfTheMessagePane)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    // The desktop asks once whether the first job came out; that question was answered before.
    writeSettings(false, port, [](Preferences& settings) {
        settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
    });
    auto desktop = start({}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !desktop->running(); })) << desktop->err();
    const std::string answer = send(port, writePhoto(), "JPEG", "pane.jpg");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_EQ(nextPrintedPages(), 1);
    // The pane tells the user what happened; the queue file's path stays in the verbose log.
    const std::string pane = e2e::messagePane(e2e::viewDump(*desktop, m_box.root() + "/dump.txt"));
    EXPECT_EQ(pane.find("/Queue/"), std::string::npos) << pane;
    EXPECT_FALSE(pane.ends_with(".q")) << pane;
    stopCleanly(*desktop);
}

// SIGTERM while the print of a text waits in a nested modal loop (the question whether the
// printer printed, asked once after the first ordinary print) quits at once and cleanly: the
// question ends unanswered, the printed document leaves the queue, and the main document, which
// owns what the print still uses, closes only after the print has returned.
TEST_F(DesktopPrintE2E, SigtermWhileAPrintWaitsForAnAnswerQuitsCleanly)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(false, port);
    auto desktop = start({}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !desktop->running(); })) << desktop->err();
    const std::string note = m_box.root() + "/note.txt";
    test::writeWholeFile(note, "a line to print\n");
    const std::string answer = send(port, note, "TEXT", "note.txt");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_EQ(nextPrintedPages(), 1);
    std::string dump;
    ASSERT_TRUE(e2e::waitFor([&] {
        dump = e2e::viewDump(*desktop, m_box.root() + "/dump.txt");
        return dump.find("QMessageBox title=\"Pelrano Printing status\"") != std::string::npos;
    })) << dump;
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*desktop));
    const std::vector<std::string> lines = logLines(readWholeFile(m_box.desktopLog()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lineText(lines.back()), "Log finished");
    EXPECT_TRUE(emptyFolder(m_box.dataFolder() + "Queue")) << "the printed document is finished";
}

} // namespace
} // namespace pelrano::e2e
