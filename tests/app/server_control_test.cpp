// The program's own server: start with the port fallback, stop, toggle, and the refresh that
// restarts only a listener that no longer listens where the settings say, retried from a timer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include <QApplication>
#include <QCursor>

#include "app/server_control.h"
#include "app/server_status.h"
#include "core/text/app_exception.h"
#include "core/time/date_time.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "printing/conditional_logger.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/listener.h"
#include "server/support/fake_print_queue.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {
namespace {

// Lines are kept as UTF-8 (code page 65001) so that tests compare them with plain literals.
// Verbose lines go into the same list, so a check for no lines covers both kinds.
class LinesLogger : public ConditionalLogger {
public:
    void log(const UString& line) override { lines.push_back(line.toMultiByte(65001)); }
    void logVerbose(const UString& line) override { log(line); }
    std::vector<std::string> lines;
};

// The callbacks handed to a control capture this fixture and read its members when called, so a
// test can change `configured` or `refused` while a control exists and the next attempt sees it.
// Controls are locals of the test bodies and so go before the members they use.
class ServerControlTest : public ::testing::Test {
protected:
    ServerControlTest()
    {
        ServerStatus::Environment statusEnvironment;
        statusEnvironment.serviceMode = true;
        statusEnvironment.serviceDataFolder = [this](UString& folder) {
            folder = UString(m_folder.path().c_str());
            return true;
        };
        status = std::make_unique<ServerStatus>(std::move(statusEnvironment));
    }

    ServerControl::Environment environment()
    {
        ServerControl::Environment e;
        e.makeListener = [this] { return std::make_unique<Listener>(loop, &logger, services, nullptr); };
        // Ports in `refused` fail with their code; any other listens on loopback, on the port
        // itself when `realPorts`, else on one the system picks.
        e.listen = [this](Listener& listener, std::uint16_t port) {
            // Noted before the refusal check, so failed attempts count too: with 8080 refused and
            // 8081 free the list is {8080, 8081}.
            attempts.push_back(port);
            if (refused.count(port) != 0)
                throwAppException(AppException(refused[port], UString("refused")));
            // 0x7F000001 is 127.0.0.1.
            listener.setListenAddress(0x7F000001);
            // Port 0 lets the system choose, so a row about 8080 passes even where another program
            // holds the real 8080. `attempts` still has the port that was asked for.
            listener.startListen(realPorts ? port : 0);
        };
        e.configuredPort = [this] { return configured; };
        // Writes the variable that `configuredPort` reads, so a port stored by one start is the
        // setting the next start or refresh finds.
        e.storePort = [this](std::uint16_t port) { configured = port; };
        e.localAddress = [] { return UString("127.0.0.1"); };
        // No time passes in these tests: the pause is noted in whole seconds and the callback
        // waits in `pendingRetry` until the test runs it.
        e.scheduleRetry = [this](std::chrono::milliseconds delay, std::function<void()> retry) {
            delays.push_back(static_cast<int>(delay.count() / 1000));
            pendingRetry = std::move(retry);
        };
        // An empty `pendingRetry` therefore means that no timer is armed, which the tests check
        // directly.
        e.cancelRetry = [this] { pendingRetry = nullptr; };
        e.serviceMode = true;
        return e;
    }
    // Compares whole lines, so a longer line that merely contains the text does not count.
    bool logged(const std::string& text) const
    {
        return std::find(logger.lines.begin(), logger.lines.end(), text) != logger.lines.end();
    }

    // Members are built in the order of declaration: the folder must come before `queue`, which
    // takes its path, and `settings`, `queue` and `awaiting` before `services`, which is made from
    // them.
    TempFolder m_folder;
    EventLoop loop;
    LinesLogger logger;
    Preferences settings;
    testing::FakePrintQueue queue{m_folder.path(), {}};
    // The clock gives seconds with a fraction: 1500 ms becomes 1.5.
    AwaitingAuthorisation awaiting{[] { return static_cast<double>(nowMillis()) / 1000.0; }};
    RequestServices services{settings, queue, awaiting, nullptr, {}, {}};
    std::unique_ptr<ServerStatus> status;

    std::uint16_t configured = 8080;
    std::map<std::uint16_t, std::int32_t> refused;
    bool realPorts = false;
    std::vector<std::uint16_t> attempts;
    std::vector<int> delays;
    std::function<void()> pendingRetry;
};

TEST_F(ServerControlTest, StartMovesToTheNextPortOnlyForBindAndSocketFailuresFrom8080To8083)
{
    // `stored` is the port setting after the start. It differs from `configured` only in rows
    // where a later port took over.
    struct Case {
        const char* name;
        std::uint16_t configured;
        std::map<std::uint16_t, std::int32_t> refused;
        bool started;
        std::vector<std::uint16_t> attempts;
        std::uint16_t stored;
    };
    // A failed start leaves the setting alone: the row with all five ports held tries up to 8084
    // and still ends with 8080 stored.
    const Case cases[] = {
        {"8080 held, 8081 free", 8080, {{8080, kErrBindingSocket}}, true, {8080, 8081}, 8081},
        {"socket failure moves on too", 8082, {{8082, kErrSystemCall}}, true, {8082, 8083}, 8083},
        {"all five held",
         8080,
         {{8080, kErrBindingSocket},
          {8081, kErrBindingSocket},
          {8082, kErrBindingSocket},
          {8083, kErrBindingSocket},
          {8084, kErrBindingSocket}},
         false,
         {8080, 8081, 8082, 8083, 8084},
         8080},
        {"8084 has no next port", 8084, {{8084, kErrBindingSocket}}, false, {8084}, 8084},
        {"a port outside the range", 9000, {{9000, kErrBindingSocket}}, false, {9000}, 9000},
        {"another failure", 8080, {{8080, kErrUnexpected}}, false, {8080}, 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configured = c.configured;
        refused = c.refused;
        attempts.clear();
        // A new status for each row, so that nothing an earlier row set can satisfy the checks.
        // The braces matter: with parentheses after Environment this line would declare a
        // function.
        ServerStatus fresh(ServerStatus::Environment{});
        ServerControl control(logger, fresh, environment());
        EXPECT_EQ(control.startServer(), c.started);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(configured, c.stored);
        EXPECT_EQ(control.listener() != nullptr, c.started);
        EXPECT_EQ(fresh.listenerRunning, c.started);
        // One call of startServer counts as one attempt, even when it went through five ports.
        EXPECT_EQ(fresh.serverStartAttempted, 1);
        EXPECT_EQ(fresh.serverStartFailed, c.started ? 0 : 1);
        EXPECT_EQ(control.keepWindowShown(), !c.started);
        // The listener really sits on a port the system chose, so this shows that the status text
        // gives the port asked for, such as 8081, and is empty after a failure.
        EXPECT_EQ(std::string(fresh.serverPortText.toMultiByte(65001)),
                  c.started ? std::to_string(c.stored) : "");
        // The failure of the first port stays visible after a start on a later one.
        EXPECT_EQ(
            std::string(fresh.lastServerError.toMultiByte(65001)).rfind("Error starting server: refused ", 0),
            0u);
    }
}

TEST_F(ServerControlTest, StartAndStopKeepTheStatusAndLogTheirLines)
{
    ServerControl control(logger, *status, environment());
    EXPECT_FALSE(control.stopServer()) << "nothing to stop";
    EXPECT_TRUE(logger.lines.empty());

    ASSERT_TRUE(control.startServer());
    Listener* first = control.listener();
    EXPECT_TRUE(logged("Starting server"));
    EXPECT_TRUE(logged("Using IP address: 127.0.0.1"));
    EXPECT_EQ(logger.statusCount(), 0) << "every status period is closed";
    EXPECT_NE(std::string(status->lastStatusText.toMultiByte(65001)).find("state\trunning"),
              std::string::npos);

    logger.lines.clear();
    EXPECT_TRUE(control.startServer());
    EXPECT_EQ(control.listener(), first);
    EXPECT_TRUE(logger.lines.empty()) << "a running server is left alone";

    // The result is true for a stop as well as for a start, so only the listener tells which way
    // the toggle went.
    EXPECT_TRUE(control.toggleServer());
    EXPECT_EQ(control.listener(), nullptr);
    EXPECT_FALSE(status->listenerRunning);
    EXPECT_TRUE(status->serverPortText.isEmpty());
    EXPECT_NE(std::string(status->lastStatusText.toMultiByte(65001)).find("state\terror"), std::string::npos);
    EXPECT_TRUE(control.toggleServer());
    EXPECT_NE(control.listener(), nullptr);
}

TEST_F(ServerControlTest, RefreshRestartsOnlyWhenThePortSettingChanged)
{
    // A refresh compares the listener's real port with the setting. On a port chosen by the system
    // the two would differ, and the first refresh below would restart the listener it should leave
    // alone.
    realPorts = true;
    configured = static_cast<std::uint16_t>(closedLoopbackPort());
    ServerControl control(logger, *status, environment());
    control.refreshServer();
    EXPECT_TRUE(logger.lines.empty()) << "no listener: nothing to refresh";

    ASSERT_TRUE(control.startServer());
    Listener* first = control.listener();
    logger.lines.clear();
    control.refreshServer();
    EXPECT_EQ(control.listener(), first);
    EXPECT_TRUE(logger.lines.empty());

    configured = static_cast<std::uint16_t>(closedLoopbackPort());
    control.refreshServer();
    ASSERT_NE(control.listener(), nullptr);
    EXPECT_EQ(control.listener()->listeningPort(), configured);
    EXPECT_TRUE(logged("Refreshing server"));
    EXPECT_EQ(std::string(status->serverPortText.toMultiByte(65001)), std::to_string(configured));
    EXPECT_TRUE(delays.empty());
}

TEST_F(ServerControlTest, FailedRestartIsRetriedFromATimerWithAGrowingPause)
{
    // Ports from 9000 up have no fallback, so a refused one fails the whole attempt. From 8080 the
    // restart would simply move on to 8081.
    configured = 9000;
    ServerControl control(logger, *status, environment());
    ASSERT_TRUE(control.startServer());
    configured = 9001;
    refused = {{9001, kErrBindingSocket}};

    control.refreshServer();
    EXPECT_EQ(control.listener(), nullptr);
    // Attempts 2 to 4 fail as well, the fifth succeeds.
    for (int attempt = 2; attempt <= 5; ++attempt) {
        ASSERT_TRUE(pendingRetry) << attempt;
        EXPECT_TRUE(control.retryPending());
        // The refresh itself was attempt 1, so this loop runs four retries, and the refusal is
        // lifted just before the last.
        if (attempt == 5)
            refused.clear();
        // The callback is moved out before it runs because it may store the next one in
        // `pendingRetry`. The explicit reset is needed since a moved-from std::function has no
        // specified state, and it makes the next check prove that a new retry was scheduled.
        auto retry = std::move(pendingRetry);
        pendingRetry = nullptr;
        retry();
    }
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NE(control.listener(), nullptr);
    EXPECT_FALSE(control.retryPending());
    EXPECT_FALSE(pendingRetry);
}

TEST_F(ServerControlTest, TenFailedRestartAttemptsLeaveTheServerStopped)
{
    configured = 9000;
    ServerControl control(logger, *status, environment());
    ASSERT_TRUE(control.startServer());
    refused = {{9002, kErrBindingSocket}};
    configured = 9002;
    control.refreshServer();
    // Ends only because the control stops scheduling after its last attempt.
    while (pendingRetry) {
        auto retry = std::move(pendingRetry);
        pendingRetry = nullptr;
        retry();
    }
    // Ten attempts have nine pauses between them; the tenth failure schedules nothing.
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), 9002), 10);
    EXPECT_EQ(control.listener(), nullptr);

    // A pending retry is dropped by a stop or a start from elsewhere.
    refused.clear();
    ASSERT_TRUE(control.startServer());
    configured = 9003;
    refused = {{9003, kErrBindingSocket}};
    control.refreshServer();
    ASSERT_TRUE(pendingRetry);
    // The failed restart left no listener, so the retry is all there is to end here.
    control.stopServer();
    EXPECT_FALSE(pendingRetry);
    EXPECT_FALSE(control.retryPending());
}

// The pauses between the attempts: those of a restart, then doubling up to a minute.
TEST(ServerControlRetryTest, ThePauseGrowsToAMinute)
{
    std::vector<int> pauses;
    for (int attempt = 1; attempt <= 16; ++attempt)
        pauses.push_back(static_cast<int>(ServerControl::retryPause(attempt).count()));
    // Up to attempt 10 the pause equals the attempt number. Then it doubles to 20 and 40, and the
    // next doubling, 80, is cut to 60.
    EXPECT_EQ(pauses, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 40, 60, 60, 60, 60}));
    // A service may retry for a very long time, so a huge attempt number must still give the cap
    // and not an overflowed value.
    EXPECT_EQ(ServerControl::retryPause(1'000'000), ServerControl::kLongestRetryPause);
}

// The service finds its port held by another program at start: it logs the start as failed,
// keeps the error in its status and tries again after each pause, past the ten attempts of a
// restart, until the port is free; then it listens there and says it started.
TEST_F(ServerControlTest, AServiceWhosePortIsHeldAtStartListensOnceItIsFree)
{
    // The bind has to fail for real here: `refused` stays empty and the open `holder` socket keeps
    // the port taken.
    realPorts = true;
    UniqueFd holder = listenOnLoopback(1);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The port comes back in network byte order: without ntohs, 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    configured = ntohs(address.sin_port);
    ServerControl control(logger, *status, environment());
    const auto statusText = [this] { return std::string(status->lastStatusText.toMultiByte(65001)); };

    // False reports only the first attempt; the retries go on, and later success shows in the
    // listener, the log and the status.
    EXPECT_FALSE(control.startServerUntilListening());
    EXPECT_EQ(control.listener(), nullptr);
    EXPECT_TRUE(logged("Service could not start server, trying again in 1 s"));
    for (int attempt = 2; attempt <= 15; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(logged("Service started server"));
        EXPECT_NE(statusText().find("state\terror"), std::string::npos) << statusText();
        EXPECT_NE(statusText().find("\nerror\tError starting server: "), std::string::npos) << statusText();
        ASSERT_TRUE(pendingRetry);
        // Closing the socket frees the port just before the last attempt, so the 14 retries before
        // and including this one match the 14 pauses below.
        if (attempt == 15)
            holder.reset();
        auto retry = std::move(pendingRetry);
        pendingRetry = nullptr;
        retry();
    }
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 40, 60, 60}));
    ASSERT_NE(control.listener(), nullptr);
    EXPECT_EQ(control.listener()->listeningPort(), configured);
    EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(), "Service started server"), 1);
    EXPECT_NE(statusText().find("state\trunning"), std::string::npos);
    // Searching for the bare word covers both the state line and the error line, so the old start
    // error must be gone once the server listens.
    EXPECT_EQ(statusText().find("error"), std::string::npos) << statusText();
    EXPECT_FALSE(control.retryPending());
    EXPECT_FALSE(pendingRetry);

    // A stop ends the tries of a start that has not listened yet.
    control.stopServer();
    holder = listenOnLoopback(1);
    // getsockname overwrites the length with the size it used, so it is set again before the
    // second call.
    length = sizeof address;
    ASSERT_EQ(::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    configured = ntohs(address.sin_port);
    EXPECT_FALSE(control.startServerUntilListening());
    ASSERT_TRUE(pendingRetry);
    control.stopServer();
    EXPECT_FALSE(pendingRetry);
    EXPECT_FALSE(control.retryPending());
}

TEST_F(ServerControlTest, ToggleChecksTheFirewallThenDrivesAnInstalledService)
{
    // Captured by reference below: changing it between the toggles turns the second from a stop
    // into a start.
    bool running = true;
    std::vector<std::string> calls;
    ServerControl::Environment e = environment();
    e.serviceMode = false;
    e.hasService = [] { return true; };
    e.isServiceRunning = [&running] { return running; };
    e.startService = [&calls] {
        // The service manager is asked under the wait cursor.
        const QCursor* cursor = QApplication::overrideCursor();
        // The cursor is recorded at the moment of the call, since it is restored before the toggle
        // returns.
        calls.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor ? "start waiting" : "start");
    };
    e.stopService = [&calls] { calls.push_back("stop"); };
    e.checkFirewall = [&calls] { calls.push_back("firewall"); };
    ServerControl control(logger, *status, std::move(e));
    EXPECT_TRUE(control.toggleServer());
    running = false;
    EXPECT_TRUE(control.toggleServer());
    // The firewall check comes first every time (it does its work only once).
    EXPECT_EQ(calls, (std::vector<std::string>{"firewall", "stop", "firewall", "start waiting"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back when the service answered";
    // With a service installed, the program's own listener stays out of it: none is made and no
    // port is tried.
    EXPECT_EQ(control.listener(), nullptr);
    EXPECT_TRUE(attempts.empty());
}

using ServerControlDeathTest = ServerControlTest;

// The control is its maker's thread's, the loop thread's: a call from another thread stops the
// program, even one that comes before the maker made any call.
TEST_F(ServerControlDeathTest, AFirstCallFromAnotherThreadStopsTheProgram)
{
    // This style runs the test binary anew for the death check instead of continuing in a plain
    // fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ServerControl control(logger, *status, environment());
    // The join keeps the statement from ending before the other thread has made its call. The
    // pattern names the broken contract, so a crash for another reason does not pass.
    EXPECT_DEATH(std::thread([&] { static_cast<void>(control.stopServer()); }).join(),
                 "server_control\\.cpp:[0-9]+: contract broken: m_thread\\.isCurrent\\(\\)");
    // The death happened in a child process, so this control is untouched and this is the first
    // call made on it here.
    EXPECT_FALSE(control.stopServer()) << "the maker's thread may still call it";
}

} // namespace
} // namespace pelrano::test
