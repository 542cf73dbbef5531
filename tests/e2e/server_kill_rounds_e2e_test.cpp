// The running print server killed (SIGKILL) again and again while apps send photos: twice in each
// round while CUPS hangs in a hand-over, and at random moments. Across the rounds every photo it
// answered "success" for prints, and none prints twice, as CUPS's own page log tells. Minutes
// long: run on demand (--gtest_also_run_disabled_tests --gtest_filter='KillRoundsE2E.*').
#include <iostream>
#include <random>
#include <sstream>

#include "e2e/server_queue_e2e.h"

namespace pelrano::e2e {
namespace {

class KillRoundsE2E : public QueueCrashE2E {
protected:
    void SetUp() override
    {
        QueueCrashE2E::SetUp();
        if (!IsSkipped())
            m_pageLogBefore = pageLog().empty() ? 0 : pageLog().rbegin()->first;
    }
    void TearDown() override
    {
        // Whatever failed, CUPS answers again for the next case.
        if (!IsSkipped() && sharedCups().cupsdPid() > 0)
            kill(sharedCups().cupsdPid(), SIGCONT);
    }

    void limits(const char* seconds)
    {
        fs::create_directories(stateFolder());
        test::writeWholeFile(stateFolder() + "server-limits.txt",
                             std::string("print-system-seconds ") + seconds + "\n");
    }
    bool logHas(const std::string& part) const
    {
        return readWholeFile(serviceLog()).find(part) != std::string::npos;
    }

    // Three apps, each sending `count` photos over a conversation of its own and hanging up:
    // "<n>-r<round>-app<k>.jpg".
    void startApps(int round, int count)
    {
        for (int app = 0; app < 3; ++app) {
            const std::string name = "r" + std::to_string(round) + "-app" + std::to_string(app) + ".jpg";
            m_apps.push_back(
                {name, std::make_unique<Process>(
                           std::vector<std::string>{
                               "python3", std::string(PELRANO_E2E_DATA_DIR) + "/send_print.py", "--constants",
                               PELRANO_ENVELOPE_CONSTANTS, "--port", std::to_string(m_port), "--printer",
                               "labpdf", "--file", m_bodies.at("photo"), "--format", "JPEG", "--name", name,
                               "--count", std::to_string(count)},
                           m_box.env(), m_box.root() + "/app-" + name)});
        }
    }
    // The acknowledged names of the apps so far: the n-th answer line is the n-th photo's.
    std::size_t acknowledgedSoFar() const
    {
        std::size_t count = 0;
        for (const App& app : m_apps) {
            std::istringstream lines(app.process->out());
            for (std::string line; std::getline(lines, line);)
                count += line.find("\"type\": \"success\"") != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // Ends the apps still sending (their conversations went with the service) and keeps the
    // names they were answered "success" for.
    void collectApps()
    {
        for (App& app : m_apps) {
            if (app.process->running())
                app.process->signal(SIGKILL);
            app.process->wait();
            std::istringstream lines(app.process->out());
            int n = 0;
            for (std::string line; std::getline(lines, line);) {
                ++n;
                if (line.find("\"type\": \"success\"") != std::string::npos)
                    m_acknowledged.insert(std::to_string(n) + "-" + app.name);
            }
        }
        m_apps.clear();
    }
    // Whether the photo that the running service began printing last is still queued, its start
    // recorded (by itself, or ahead of its turn).
    bool handOverUnderWay()
    {
        const std::vector<std::string> begun = printingLines();
        if (begun.empty())
            return false;
        std::vector<std::string> strays;
        const std::vector<StoredDocument> queued = readQueue(strays);
        return std::any_of(queued.begin(), queued.end(), [&](const StoredDocument& d) {
            return d.name == begun.back() && (d.printStarts > 0 || d.startReadAhead);
        });
    }
    void killService(std::unique_ptr<Process>& service)
    {
        service->signal(SIGKILL);
        ASSERT_EQ(service->wait(), std::optional<int>(-1));
        service.reset();
        ++m_kills;
    }

    // The jobs of CUPS's page log by their id, each with its name. CUPS's page log holds every job
    // it printed (a list of its jobs would hold the first 500 only).
    static std::map<int, std::string> pageLog()
    {
        // "<printer> <user> <job-id> [<date> <zone>] <page> <copies> <billing> <host> <job-name> ..."
        std::ifstream log(sharedCups().work / "log/page_log");
        std::map<int, std::string> names;
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string printer, user, date, zone, page, copies, billing, host, name;
            int job = 0;
            if (fields >> printer >> user >> job >> date >> zone >> page >> copies >> billing >> host >> name)
                names[job] = name;
        }
        return names;
    }
    // The jobs of the page log since the case began, but the sentinel's, by their name: how many
    // jobs each had.
    std::map<std::string, int> pageLogJobs() const
    {
        std::map<std::string, int> jobs;
        for (const auto& [job, name] : pageLog())
            if (job > m_pageLogBefore && name.rfind(kSentinelPrefix, 0) != 0)
                ++jobs[name];
        return jobs;
    }
    // Drains the queue with CUPS answering, then holds the page log against the acknowledged
    // names: each of them printed, nothing printed twice.
    void expectEachAcknowledgedPrintedOnce(std::unique_ptr<Process>& service)
    {
        EXPECT_TRUE(e2e::waitFor(
            [&] {
                const std::map<std::string, int> jobs = pageLogJobs();
                return std::all_of(m_acknowledged.begin(), m_acknowledged.end(),
                                   [&](const std::string& name) { return jobs.count(name) > 0; }) &&
                       std::distance(fs::directory_iterator(serviceQueue()), fs::directory_iterator()) == 0;
            },
            600s))
            << readWholeFile(serviceLog());
        // One more photo: the queue hands its documents over in order, so a repeat still due from
        // before has printed once the page log shows this one.
        const std::string sentinel = std::string(kSentinelPrefix) + "last.jpg";
        const std::string answer = send(m_port, m_bodies.at("photo"), "JPEG", sentinel);
        EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
        EXPECT_TRUE(e2e::waitFor(
            [&] {
                const std::map<int, std::string> log = pageLog();
                return std::any_of(log.begin(), log.end(), [&](const auto& job) {
                    return job.first > m_pageLogBefore && job.second == sentinel;
                });
            },
            300s))
            << readWholeFile(serviceLog());
        const std::map<std::string, int> jobs = pageLogJobs();
        std::size_t lost = 0;
        std::size_t twice = 0;
        for (const std::string& name : m_acknowledged)
            lost += jobs.count(name) == 0 ? 1 : 0;
        for (const auto& [name, count] : jobs) {
            twice += count > 1 ? 1 : 0;
            EXPECT_EQ(count, 1) << name << " printed " << count << " times";
        }
        RecordProperty("kills", m_kills);
        RecordProperty("killedAsking", m_killedAsking);
        RecordProperty("acknowledged", static_cast<int>(m_acknowledged.size()));
        RecordProperty("printed", static_cast<int>(jobs.size()));
        RecordProperty("lost", static_cast<int>(lost));
        RecordProperty("printedTwice", static_cast<int>(twice));
        std::cout << "kills " << m_kills << " (" << m_killedAsking
                  << " while asking CUPS about a hand-over), acknowledged " << m_acknowledged.size()
                  << ", printed " << jobs.size() << " (unacknowledged among them "
                  << std::count_if(jobs.begin(), jobs.end(),
                                   [&](const auto& job) { return m_acknowledged.count(job.first) == 0; })
                  << "), lost " << lost << ", printed twice " << twice << "\n";
        EXPECT_EQ(lost, 0u);
        stopCleanly(*service);
    }

    struct App {
        std::string name;
        std::unique_ptr<Process> process;
    };
    std::vector<App> m_apps;
    std::set<std::string> m_acknowledged;
    int m_pageLogBefore = 0;
    int m_kills = 0;
    // Kills of a run that was asking the hung CUPS whether a hand-over came through.
    int m_killedAsking = 0;
};

// Four rounds of three apps sending photos; in each, CUPS hangs while the service hands one over,
// and the service is killed then, and again in its next run while CUPS still hangs, as that run
// asks about the hand-over or hands a photo over itself.
TEST_F(KillRoundsE2E, DISABLED_TwoKillsWhileCupsHangsInAHandOverLoseNothingAndPrintNothingTwice)
{
    const auto paused = [](Preferences& settings) { settings.printingPaused = 1; };
    std::unique_ptr<Process> service;
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        limits("600");
        writeSettings(true, m_port);
        service = startService(("r" + std::to_string(round) + "-first").c_str());
        ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
        const std::size_t before = printingLines().size();
        startApps(round, 6);
        ASSERT_TRUE(e2e::waitFor([&] { return acknowledgedSoFar() >= 9 || printingLines().size() > before; }))
            << readWholeFile(serviceLog());
        ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);
        // The photo the service began last is queued with its start recorded: its hand-over
        // hangs in CUPS, or will once it is laid out.
        ASSERT_TRUE(e2e::waitFor([&] { return handOverUnderWay(); }, 120s)) << readWholeFile(serviceLog());
        ASSERT_NO_FATAL_FAILURE(killService(service));
        collectApps();

        // The next run reads its printers while CUPS answers and meets it hung again at once.
        limits("5");
        writeSettings(true, m_port, paused);
        ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
        service = startService(("r" + std::to_string(round) + "-second").c_str());
        ASSERT_NO_FATAL_FAILURE(expectPrinterListRead(m_port));
        ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);
        writeSettings(true, m_port);
        ASSERT_TRUE(e2e::waitFor([&] {
            return logHas("the printing system does not answer; it asks again") || !printingLines().empty();
        })) << readWholeFile(serviceLog());
        m_killedAsking += logHas("the printing system does not answer; it asks again") ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(killService(service));
        ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
    }
    limits("30");
    writeSettings(true, m_port);
    service = startService("last");
    expectEachAcknowledgedPrintedOnce(service);
}

// Eight rounds of three apps sending photos, the service killed at a random moment of each.
TEST_F(KillRoundsE2E, DISABLED_KillsAtRandomLoseNothingAndPrintNothingTwice)
{
    const unsigned seed = std::random_device{}();
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> millis(0, 3000);
    writeSettings(true, m_port);
    std::unique_ptr<Process> service;
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        service = startService(("r" + std::to_string(round)).c_str());
        startApps(round, 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(millis(random)));
        ASSERT_NO_FATAL_FAILURE(killService(service));
        collectApps();
    }
    service = startService("last");
    expectEachAcknowledgedPrintedOnce(service);
}

} // namespace
} // namespace pelrano::e2e
