#include "mail/relay/relay_email_account_idler.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "mail/relay/relay_idle_email_manager_status_ui_settings.h"
#include "mail/support/imap_reader_fixture.h"
#include "mail/support/recording_reader.h"
#include "net/support/account_test_support.h"
#include "net/support/net_helpers.h"
#include "printing/support/manual_queue_clock.h"
#include "settings/email_account_info.h"

namespace pelrano {
namespace {

using test::IMAPPeerStep;
using test::IMAPScriptPeer;
using test::kPeerGreeting;
using test::loginSteps;
using test::plus;

constexpr const char* kStartingLine = "Proxy Idler starting. errorCount=";
constexpr const char* kErrorLine = "Proxy Idler error: : ";

// The command word of each line the client sent ("LOGIN", "IDLE", "DONE").
std::vector<std::string> commandWords(const std::vector<std::string>& lines)
{
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string tag;
        std::string word;
        in >> tag >> word;
        words.push_back(word.empty() ? tag : word);
    }
    return words;
}

class RelayIdlerTest : public testing::Test {
protected:
    RelayIdlerTest()
    {
        AppLanguage::shared().setLanguage("en-us");
        account.setName(UString("Relay"));
        account.setProtocol(EmailAccountInfo::kProtocolIMAP);
        account.setServer("localhost");
        account.setUserName("anna");
        account.setPassword(UString("s3cret"));
    }

    std::unique_ptr<ProxyEmailAccountIdler> makeIdler(int port)
    {
        account.setPort(static_cast<std::uint16_t>(port));
        return std::make_unique<ProxyEmailAccountIdler>(loop, account, log, clock);
    }
    bool stepUntil(const std::function<bool()>& done)
    {
        return test::stepUntil(loop, [&] {
            runPendingCallbacks(0);
            return done();
        });
    }
    // One pass, then the loop until the watch connection it opened has ended.
    bool failedPass(ProxyEmailAccountIdler& idler)
    {
        idler.idle();
        return stepUntil([&] { return !idler.hasJobManager() && !idler.isStarting(); });
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : log.lines) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }

    EventLoop loop;
    test::RecordingLogger log;
    test::ManualQueueClock clock;
    EmailAccountInfo account;
    test::RecordedAlerts alerts;
};

TEST_F(RelayIdlerTest, HoldsIdleOnOneLoginAndRefreshesItAfter1500Seconds)
{
    // The EXISTS of a new mail changes nothing; DONE goes only at 1500 s, and the completed IDLE
    // is followed by a new one on the same login.
    IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n* 4 EXISTS\r\n"},
                                                           {"DONE", "* 4 EXISTS\r\n$P OK Idle done\r\n"},
                                                           {"IDLE", "+ idling\r\n", false, false, true}}));
    auto idler = makeIdler(peer.port());
    idler->idle();
    idler->idle();
    EXPECT_TRUE(idler->isStarting());
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_FALSE(idler->isStarting());
    EXPECT_EQ(idler->errorCount(), 0);

    clock.advanceMillis(1499000);
    idler->idle();
    EXPECT_TRUE(idler->isIdling());
    clock.advanceMillis(1000);
    idler->idle();
    EXPECT_FALSE(idler->isIdling());
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); }));
    EXPECT_EQ(idler->errorCount(), 0);
    EXPECT_TRUE(alerts.texts().empty());

    idler.reset();
    peer.finish();
    // Deletion sends neither DONE nor LOGOUT.
    EXPECT_EQ(commandWords(peer.received()),
              (std::vector<std::string>{"LOGIN", "LIST", "SELECT", "IDLE", "DONE", "IDLE"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{std::string(kStartingLine) + "0", "Proxy Idler restarting",
                                                   "Proxy idler stopping"}));
}

TEST_F(RelayIdlerTest, FailedStartCostsTwoAndEveryAcceptedIdlePaysOneBack)
{
    auto idler = makeIdler(test::closedLoopbackPort());
    ASSERT_TRUE(failedPass(*idler));
    EXPECT_EQ(idler->errorCount(), 2);
    EXPECT_EQ(linesStartingWith(kErrorLine).size(), 1u) << testing::PrintToString(log.lines);

    IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n"},
                                                           {"DONE", "$P OK Idle done\r\n"},
                                                           {"IDLE", "+ idling\r\n", false, false, true}}));
    account.setPort(static_cast<std::uint16_t>(peer.port()));
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); }));
    EXPECT_EQ(idler->errorCount(), 2);
    clock.advanceMillis(1500000);
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); }));
    EXPECT_EQ(idler->errorCount(), 1);

    // An error on a running watch connection counts without ending it.
    idler->reportError(UString("Server said no"), nullptr);
    EXPECT_EQ(idler->errorCount(), 2);
    EXPECT_TRUE(idler->hasJobManager());
    EXPECT_EQ(log.lines.back(), std::string(kErrorLine) + "Server said no");
    EXPECT_TRUE(alerts.texts().empty());
    idler.reset();
}

TEST_F(RelayIdlerTest, DroppedConnectionIsCountedAndTheNextPassStartsAgain)
{
    IMAPScriptPeer dropping(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n", false, true}}));
    auto idler = makeIdler(dropping.port());
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return !idler->hasJobManager(); }));
    EXPECT_FALSE(idler->isStarting());
    EXPECT_EQ(linesStartingWith(kErrorLine).size(), 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(idler->errorCount(), 1);

    IMAPScriptPeer holding(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n", false, false, true}}));
    account.setPort(static_cast<std::uint16_t>(holding.port()));
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); }));
    EXPECT_EQ(idler->errorCount(), 1);
    EXPECT_EQ(linesStartingWith(kStartingLine),
              (std::vector<std::string>{std::string(kStartingLine) + "0", std::string(kStartingLine) + "1"}));
    idler.reset();
}

TEST_F(RelayIdlerTest, StartsUpToTenErrorsThenStopsWithOneLine)
{
    auto idler = makeIdler(test::closedLoopbackPort());
    for (int pass = 0; pass < 9; ++pass)
        ASSERT_TRUE(failedPass(*idler)) << pass;
    // Each refused start adds two: the start at 10 is still made, the one at 12 is not.
    EXPECT_EQ(
        linesStartingWith(kStartingLine),
        (std::vector<std::string>{std::string(kStartingLine) + "0", std::string(kStartingLine) + "2",
                                  std::string(kStartingLine) + "4", std::string(kStartingLine) + "6",
                                  std::string(kStartingLine) + "8", std::string(kStartingLine) + "10"}));
    EXPECT_EQ(linesStartingWith("Too many Proxy idler errors. Stopping idler").size(), 1u);
    EXPECT_EQ(log.lines.back(), "Too many Proxy idler errors. Stopping idler");
    EXPECT_TRUE(idler->isStopped());
    EXPECT_EQ(idler->errorCount(), 12);
    EXPECT_TRUE(alerts.texts().empty());
}

TEST_F(RelayIdlerTest, ElevenErrorsAfterADroppedWatchStopTheNextStart)
{
    // Five refused starts leave 10; a start from 10 reaches IDLE (11, then 10) and its dropped
    // connection makes 11: the next pass gives up instead of starting.
    auto idler = makeIdler(test::closedLoopbackPort());
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_TRUE(failedPass(*idler)) << pass;
    ASSERT_EQ(idler->errorCount(), 10);
    IMAPScriptPeer dropping(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n", false, true}}));
    account.setPort(static_cast<std::uint16_t>(dropping.port()));
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return !idler->hasJobManager(); }));
    EXPECT_EQ(idler->errorCount(), 11);
    EXPECT_FALSE(idler->isStopped());
    idler->idle();
    idler->idle();
    EXPECT_TRUE(idler->isStopped());
    EXPECT_FALSE(idler->hasJobManager());
    EXPECT_EQ(linesStartingWith("Too many Proxy idler errors. Stopping idler").size(), 1u);
    EXPECT_EQ(linesStartingWith(kStartingLine).back(), std::string(kStartingLine) + "10");
}

TEST_F(RelayIdlerTest, RefusedStartWaitsWithoutAWordUntilReplaced)
{
    const struct {
        const char* name;
        const char* user;
        const char* password;
        const char* server;
    } rows[] = {
        {"no password", "anna", "", "localhost"},
        {"no user name", "", "s3cret", "localhost"},
        {"server name that is no host name", "anna", "s3cret", "mail example.org"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        account.setUserName(row.user);
        account.setPassword(UString(row.password));
        account.setServer(row.server);
        auto idler = makeIdler(test::closedLoopbackPort());
        idler->idle();
        idler->idle();
        EXPECT_TRUE(test::stepUntilIdle(loop));
        EXPECT_EQ(log.lines, (std::vector<std::string>{std::string(kStartingLine) + "0"}));
        EXPECT_TRUE(idler->isStarting());
        EXPECT_FALSE(idler->hasJobManager());
        EXPECT_EQ(idler->errorCount(), 1);
        EXPECT_TRUE(alerts.texts().empty());
    }
}

TEST_F(RelayIdlerTest, IdleJobRefusesAReaderThatIsNotIMAP)
{
    auto idler = makeIdler(test::closedLoopbackPort());
    ProxyIMAPIdleJob job(*idler);
    test::RecordingReader reader(loop);
    try {
        job.start(reader);
        ADD_FAILURE() << "started";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrUnexpected);
        EXPECT_EQ(std::string(e.message.text8()), "Wrong manager type");
    }
    EXPECT_TRUE(reader.requests.empty());
    EXPECT_EQ(job.reader(), nullptr);
}

TEST_F(RelayIdlerTest, StatusSinkDropsStatusAndLogsErrorDetailsAsOneEntry)
{
    ProxyIdleEmailManagerStatusUISettings sink(log);
    sink.setBusy(true);
    sink.showStatus(UString("Connecting"));
    EXPECT_TRUE(log.lines.empty());
    DataBuffer protocolLog;
    protocolLog.appendBytes("a1 LOGIN\nserver gone", 20);
    sink.showError(UString("shown nowhere"), UString("general"), protocolLog);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Proxy Idler error\na1 LOGIN\nserver gone"}));
}

} // namespace
} // namespace pelrano
