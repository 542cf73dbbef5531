// The idle task: its interval gate, the server check, the order of its steps, the service's
// settings reload and its error guard, on a fake clock.
#include <gtest/gtest.h>

#include "app/queue_chore.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"

namespace pelrano::test {
namespace {

// Appends to the vector the fixture's hooks write to, so logger lines and hook calls land in one
// sequence whose order can be compared. A logger line goes in bare, while the hooks mark theirs
// with "line:" or "trace:", which shows the route each text took.
class Lines : public Logger {
public:
    explicit Lines(std::vector<std::string>& out) : m_out(out) {}
    using Logger::log;
    void log(const UString& line) override { m_out.emplace_back(line.toMultiByte(65001)); }

private:
    std::vector<std::string>& m_out;
};

class QueueChoreTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture and read its fields when called, so a test can change a port
    // or a failure flag after the chore is built and the next pass sees it. The chore must not
    // outlive the fixture.
    QueueChore::Hooks hooks(bool serviceMode)
    {
        QueueChore::Hooks h;
        h.monotonicMillis = [this] { return now; };
        h.logger = &logger;
        h.logLine = [this](const UString& line) {
            events.push_back(std::string("line:") + line.toMultiByte(65001));
        };
        h.logVerbose = [this](const UString& line) {
            events.push_back(std::string("trace:") + line.toMultiByte(65001));
        };
        h.serviceMode = serviceMode;
        h.hasService = [this] { return serviceInstalled; };
        h.startServer = [this] {
            events.push_back("start");
            // A start that takes time is played by moving the fake clock inside the hook, so the
            // chore finds a later time when the call returns.
            now += startTakes;
        };
        h.stopServer = [this] { events.push_back("stop"); };
        h.refreshServer = [this] { events.push_back("refresh"); };
        h.saveSettings = [this] { events.push_back("save"); };
        h.serverPort = [this] { return port; };
        // A port changed on disk stays invisible to serverPort until this hook runs, as in a real
        // reload.
        h.reloadSettingsIfChanged = [this] {
            events.push_back("reload");
            port = portOnDisk;
        };
        h.processQueue = [this] {
            // Recorded before the throw, so a failing pass still shows that the queue step was
            // reached.
            events.push_back("queue");
            if (queueFails)
                throwAppException(AppException(110, "Unknown print document format"));
        };
        h.checkVersions = [this] { events.push_back("versions"); };
        h.refreshServerStatus = [this] { events.push_back("status"); };
        h.newsIdle = [this] { events.push_back("news"); };
        h.bannerIdle = [this] { events.push_back("banners"); };
        h.updaterIdle = [this] { events.push_back("updater"); };
        h.runPendingCallbacks = [this](std::int64_t start) {
            events.push_back("callbacks@" + std::to_string(start));
        };
        return h;
    }
    // Moves the clock, runs one pass and returns that pass's entries alone, since the vector is
    // cleared first. The sleep starts at the largest value and must come back as 10 from every
    // pass, including those held by the gate or cut short by an error.
    std::vector<std::string> pass(QueueChore& chore, std::int64_t advance)
    {
        now += advance;
        events.clear();
        std::int32_t sleep = 0x7FFFFFFF;
        chore.RunChore(&sleep);
        EXPECT_EQ(sleep, 10);
        return events;
    }

    std::int64_t now = 5000;
    std::int64_t startTakes = 0;
    std::uint16_t port = 8080;
    std::uint16_t portOnDisk = 8080;
    bool serviceInstalled = false;
    bool queueFails = false;
    std::vector<std::string> events;
    Lines logger{events};
};

TEST_F(QueueChoreTest, DesktopFirstPassOnlyInitialisesThenPassesRunInOrder)
{
    QueueChore chore(hooks(false));
    EXPECT_EQ(pass(chore, 0), (std::vector<std::string>{"Init queue idle"}));
    // The gate counts from the last pass that ran, not from the last call. This refused call at
    // 5099 leaves the mark at 5000, so one more millisecond makes 100 and opens it.
    EXPECT_TRUE(pass(chore, 99).empty()) << "99 ms: the gate holds";
    EXPECT_EQ(pass(chore, 1), (std::vector<std::string>{"queue", "versions", "status", "news", "banners",
                                                        "updater", "callbacks@5100"}))
        << "exactly 100 ms passes; no trace lines after the first pass";
}

TEST_F(QueueChoreTest, ServiceStartsTheServerAndTracesTheFirstPassWhenTheStartIsSlow)
{
    // The first pass begins at 5000 and the start moves the clock to 5150. That is past the 100 ms
    // gate, so the same pass goes on to the queue instead of ending after its initialisation. The
    // callbacks still get 5000, the time read before the start.
    startTakes = 150;
    QueueChore chore(hooks(true));
    EXPECT_EQ(pass(chore, 0), (std::vector<std::string>{
                                  "Init queue idle", "Service starting server", "start", "trace:processQueue",
                                  "queue", "trace:V idle", "versions", "status", "reload", "trace:T idle",
                                  "news", "banners", "callbacks@5000", "trace:End queue idle"}))
        << "no updater in service mode";
    // 5150 + 100 gives 5250. The server is not started again and the trace lines are gone.
    EXPECT_EQ(pass(chore, 100), (std::vector<std::string>{"queue", "versions", "status", "reload", "news",
                                                          "banners", "callbacks@5250"}));
}

TEST_F(QueueChoreTest, ServerCheckAfterTwentyMinutesOrALongPause)
{
    struct Case {
        bool serviceMode;
        bool installed;
        std::int64_t advance; // from the previous pass; the check counts from the chore's creation
        bool checks;
    };
    // A pause must exceed 60000 ms to bring on the check, so 60000 does not and 60001 does. On the
    // desktop an installed service suppresses it; in service mode it does not.
    const Case cases[] = {
        {false, false, 60000, false}, {false, false, 60001, true},
        {true, false, 60001, true},   {false, true, 60001, false}, // the installed service runs the server
        {true, true, 60001, true},
    };
    for (const Case& c : cases) {
        serviceInstalled = c.installed;
        // A new chore for each row keeps a check made in one row from resetting the times of the
        // next. The clock itself runs on across rows, which is harmless because the intervals are
        // differences.
        QueueChore chore(hooks(c.serviceMode));
        pass(chore, 0);
        const std::vector<std::string> seen = pass(chore, c.advance);
        const bool refreshed = std::find(seen.begin(), seen.end(), "refresh") != seen.end();
        const bool saved = std::find(seen.begin(), seen.end(), "save") != seen.end();
        EXPECT_EQ(refreshed, c.checks)
            << c.advance << " service " << c.serviceMode << " installed " << c.installed;
        EXPECT_EQ(saved, c.checks);
    }

    // Twenty minutes of short passes: exactly 1200 s does not check, a millisecond more does.
    serviceInstalled = false;
    QueueChore chore(hooks(false));
    std::int64_t since = 0;
    pass(chore, 0);
    // Steps of 50000 ms stay below the 60000 ms pause limit, so a refresh could come only from the
    // twenty-minute rule. The loop stops at 1150000, and the pass after it adds the last 50000 to
    // land exactly on 1200000.
    while (since + 50000 < 1200000) {
        EXPECT_EQ(std::count(events.begin(), events.end(), "refresh"), 0);
        pass(chore, 50000);
        since += 50000;
    }
    const std::vector<std::string> atLimit = pass(chore, 1200000 - since);
    EXPECT_EQ(std::count(atLimit.begin(), atLimit.end(), "refresh"), 0);
    // The gate admits no step shorter than 100 ms, so the check is seen at 1200100.
    const std::vector<std::string> after = pass(chore, 100);
    EXPECT_EQ(std::count(after.begin(), after.end(), "refresh"), 1);
}

TEST_F(QueueChoreTest, ServiceReloadsBeforeSavingAndRestartsOnlyForANewPort)
{
    QueueChore chore(hooks(true));
    pass(chore, 0);
    // Changed after the first pass, so the new port can arrive only through the reload hook. The
    // check sees 8080 before the reload and 8090 after it, restarts the server and then saves, so
    // the save follows the values taken from disk.
    portOnDisk = 8090;
    const std::vector<std::string> seen = pass(chore, 60001);
    EXPECT_EQ(seen, (std::vector<std::string>{"refresh", "reload", "line:Port changed. Restarting server",
                                              "stop", "start", "save", "queue", "versions", "status",
                                              "reload", "news", "banners", "callbacks@65001"}));
    // Both ports are now 8090 and the pause is short, so the check and the restart stay away. The
    // reload that remains is the ordinary one after the status step.
    EXPECT_EQ(pass(chore, 100), (std::vector<std::string>{"queue", "versions", "status", "reload", "news",
                                                          "banners", "callbacks@65101"}));
}

TEST_F(QueueChoreTest, AnErrorSkipsTheRestOfThatPassOnly)
{
    QueueChore chore(hooks(false));
    pass(chore, 0);
    queueFails = true;
    // The guard reports the exception's code, 110, and not its text. The steps after the queue,
    // callbacks included, are dropped for this pass.
    EXPECT_EQ(pass(chore, 100), (std::vector<std::string>{"queue", "line:Error processing queue:110"}));
    queueFails = false;
    EXPECT_EQ(pass(chore, 100), (std::vector<std::string>{"queue", "versions", "status", "news", "banners",
                                                          "updater", "callbacks@5200"}));
}

} // namespace
} // namespace pelrano::test
