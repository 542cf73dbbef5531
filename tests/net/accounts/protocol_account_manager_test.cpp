#include "net/accounts/protocol_account_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/support/account_test_support.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::RecordedAlerts;
using test::RecordingStatusUI;

// An engine that never connects: its chains are driven by the test.
class IdleEngine : public ProtocolJobManager {
public:
    explicit IdleEngine(EventLoop& loop) : ProtocolJobManager(loop, nullptr, nullptr, true) {}
    const char* protocolName() override { return "IDLE"; }
    void processResponse(std::int32_t, const UString&, DataSource&, bool) override {}
    void requestLogout() override { continueCurrentJob(); }
};

class TestAccountManager : public ProtocolAccountManager {
public:
    TestAccountManager(std::vector<std::string>& events, bool withSink)
        : ProtocolAccountManager(withSink ? std::make_unique<RecordingStatusUI>(events) : nullptr),
          m_events(events)
    {
    }
    bool runJob(std::unique_ptr<ProtocolJob>) override { return true; }
    void runCompleted() override { m_events.push_back("runCompleted"); }
    void runEndedEarly() override { m_events.push_back("runEndedEarly"); }

private:
    std::vector<std::string>& m_events;
};

class ProtocolAccountManagerTest : public testing::Test {
protected:
    ProtocolAccountManagerTest() { AppLanguage::shared().setLanguage("en-us"); }
    std::string text(const char* key) { return utf8Of(AppLanguage::lookup(key)); }

    EventLoop loop;
    std::vector<std::string> events;
    TestAccountManager manager{events, true};
};

TEST_F(ProtocolAccountManagerTest, ClassificationTakesTheFirstMatchingRule)
{
    const AppException timeout(kErrTimeout, UString("late"), "");
    const AppException certificate(-9807, UString("handshake"), "");
    // The socket layer's numbers stand for their English texts.
    const AppException refused(10061, UString("Verbindung fehlgeschlagen"), "");
    const AppException unreachable(10065, UString("Verbindung fehlgeschlagen"), "");
    const struct {
        const char* message;
        const AppException* error;
        AccountErrorKind kind;
        const char* detail;
        const char* key;
    } rows[] = {
        {"handshake", &certificate, 6, "e9807", "ERR_INVALID_CERT"},
        {"SOCKET IS NOT CONNECTED", nullptr, 3, "temporary", nullptr},
        // The transient rule comes before the time-out of code 111.
        {"Socket is not connected", &timeout, 3, "temporary", nullptr},
        {"Error -9807 in handshake", nullptr, 6, "e9807", "ERR_INVALID_CERT"},
        // A refusal met while the connection opens carries the TLS library's own words.
        {":open: error:0A000086:SSL routines::certificate verify failed", nullptr, 6, "e9807",
         "ERR_INVALID_CERT"},
        {"connect: Connection refused", nullptr, 5, "wrongPort", "EMAIL_SERVER_WRONG_ERROR"},
        {"Verbindung fehlgeschlagen", &refused, 5, "wrongPort", "EMAIL_SERVER_WRONG_ERROR"},
        {"Verbindung fehlgeschlagen", &unreachable, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"Verbindung fehlgeschlagen. 10061", nullptr, 5, "wrongPort", "EMAIL_SERVER_WRONG_ERROR"},
        {"Seite 404", nullptr, 0, "kept", nullptr},
        {"Connection refused after -9807", nullptr, 6, "e9807", "ERR_INVALID_CERT"},
        {"the read TIMED OUT", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"anything", &timeout, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"No route to host", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"Network is unreachable", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"Network is down", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"Connection was dropped by server", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"-9806", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"-9810", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"domain(12) 8", nullptr, 5, "serverWrong", "EMAIL_SERVER_WRONG_ERROR"},
        {"Invalid username or password", nullptr, 0, "kept", nullptr},
    };
    for (const auto& row : rows) {
        UString detail = "kept";
        UString out = "stale";
        DataBuffer log;
        EXPECT_EQ(manager.classifyError(detail, out, row.message, log, row.error, false), row.kind)
            << row.message;
        EXPECT_EQ(utf8Of(detail), row.detail) << row.message;
        EXPECT_EQ(utf8Of(out), row.key != nullptr ? text(row.key) : "") << row.message;
    }
}

TEST_F(ProtocolAccountManagerTest, ReportedErrorsReachTheSinkUnlessQuietOrSilent)
{
    const AppException cancelled(kErrAborted, UString("stop"), "");
    const AppException plain(150, UString("Broken"), "");
    const AppException bare(151, UString(), "");
    manager.setMessageSuffix(" (test)");
    manager.reportError("Connection refused", nullptr);
    manager.reportError("cancelled", &cancelled);
    manager.reportError("Socket is not connected", nullptr);
    manager.reportError("", &plain);
    manager.reportError("", &bare);
    manager.setQuiet(true);
    manager.reportError("quiet failure", nullptr);
    EXPECT_EQ(events, std::vector<std::string>({"error:wrongPort:" + text("EMAIL_SERVER_WRONG_ERROR") +
                                                    "\r\nConnection refused (test)",
                                                "error::Broken: 150 (test)", "error::151 (test)"}));
    EXPECT_TRUE(manager.hasFailed());
    // Every message is logged, shown or not.
    const std::string log = RecordingStatusUI::bytesOfLog(manager.logger().text());
    for (const char* line : {"Connection refused", "cancelled", "Socket is not connected", "quiet failure"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    std::vector<std::string> none;
    TestAccountManager withoutSink(none, false);
    withoutSink.reportError("Connection refused", nullptr);
    EXPECT_TRUE(withoutSink.hasFailed());
}

TEST_F(ProtocolAccountManagerTest, AnEmptyServerIsRefusedEvenInAQuietRun)
{
    RecordedAlerts alerts;
    NothingJob job;
    manager.setQuiet(true);
    EXPECT_FALSE(manager.prepare("", job, false));
    EXPECT_EQ(RecordedAlerts::texts(), std::vector<std::string>({text("EMAIL_SERVER_REQUIRED")}));
    EXPECT_TRUE(manager.prepare("dav.example", job, false));
    manager.setJobManager(std::make_unique<IdleEngine>(loop));
    EXPECT_FALSE(manager.prepare("dav.example", job, true));
    EXPECT_EQ(RecordedAlerts::texts().size(), 1u);
}

TEST_F(ProtocolAccountManagerTest, LogLinesAreCutAt2000Bytes)
{
    ProtocolLogger logger;
    logger.log(UString(std::string(2001, 'a').c_str()));
    logger.log("");
    logger.log("two\r\nlines");
    logger.log("last");
    EXPECT_EQ(RecordingStatusUI::bytesOfLog(logger.text()),
              std::string(2000, 'a') + "...\ntwo\nlines\n\nlast");
}

TEST_F(ProtocolAccountManagerTest, DumpShowsTheFirst1000BytesOfTheLastResponse)
{
    manager.logger().log("sent GET");
    auto engine = std::make_unique<IdleEngine>(loop);
    IdleEngine& raw = *engine;
    manager.setJobManager(std::move(engine));
    manager.logger().log("sent GET");
    const std::string response = "HTTP/1.1 200 OK\r\n\r\n" + std::string(4981, 'x');
    raw.getResponseBuffer().appendBytes(response.data(), static_cast<std::int64_t>(response.size()));
    DataBuffer out;
    manager.dumpLog(out);
    const std::string expected = "sent GET\r\nLast buffer(5000): [\r\nHTTP/1.1 200 OK^r^n\n^r^n\n" +
                                 std::string(1000 - 19, 'x') + "\r\n]";
    EXPECT_EQ(RecordingStatusUI::bytesOfLog(out), expected);

    raw.getResponseBuffer().clear();
    raw.getResponseBuffer().appendBytes("+OK ready\r", 10);
    DataBuffer single;
    manager.dumpLog(single);
    EXPECT_EQ(RecordingStatusUI::bytesOfLog(single), "sent GET\r\nLast buffer(10): [\r\n+OK ready^r\r\r\n]");
}

TEST_F(ProtocolAccountManagerTest, AReplacedEngineEndsWithoutEndingTheRun)
{
    auto first = std::make_unique<IdleEngine>(loop);
    IdleEngine& old = *first;
    manager.setJobManager(std::move(first));
    manager.setJobManager(std::make_unique<IdleEngine>(loop));
    events.clear();
    manager.managerFinished(old);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(manager.hasJobManager());
    manager.closeManager();
    EXPECT_EQ(events, std::vector<std::string>({"busy:0", "runEndedEarly"}));
    EXPECT_FALSE(manager.hasJobManager());
}

TEST_F(ProtocolAccountManagerTest, TheLifeWatchOutlivesTheManager)
{
    std::vector<std::string> none;
    auto gone = std::make_unique<TestAccountManager>(none, false);
    const LifeWatch watch = gone->lifeWatch();
    EXPECT_FALSE(watch.ended());
    gone.reset();
    EXPECT_TRUE(watch.ended());
    // A new manager at the same address is another manager.
    auto next = std::make_unique<TestAccountManager>(none, false);
    EXPECT_TRUE(watch.ended());
    EXPECT_FALSE(next->lifeWatch().ended());
}

} // namespace
} // namespace pelrano
