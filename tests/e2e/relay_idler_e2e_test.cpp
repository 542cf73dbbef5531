// The relay mail watcher against a private Dovecot: a mail saved while it idles reaches it as
// EXISTS and nothing more is asked; a refresh at 1500 s (its clock stepped) ends the IDLE with
// DONE and idles again on the same login; a stopped server counts an error and the next pass
// starts again; past ten errors it stops with one line. One executable, one Dovecot, its cases in
// order (the last one leaves the server stopped).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "e2e/private_dovecot.h"
#include "e2e/trusted_dovecot.h"
#include "mail/relay/relay_email_account_idler.h"
#include "net/sockets/tls_binding.h"
#include "net/support/account_test_support.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "printing/support/manual_queue_clock.h"
#include "settings/email_account_info.h"

namespace pelrano {
namespace {

using e2e::PrivateDovecot;

constexpr const char* kUser = "labuser";

class WatchedDovecot : public testing::Environment {
public:
    // IDLE hears of a change within a second.
    static PrivateDovecot::Options options()
    {
        PrivateDovecot::Options options;
        options.idleNotifySeconds = 1;
        return options;
    }
    void SetUp() override
    {
        server = std::make_unique<PrivateDovecot>();
        server->start(options());
    }
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<PrivateDovecot> server;
};

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class RelayIdlerE2E : public testing::Test {
protected:
    void SetUp() override
    {
        PELRANO_NEED_PEER(WatchedDovecot::server->startError(), WatchedDovecot::server->skipReason());
        AppLanguage::shared().setLanguage("en-us");
        setTLSTrustLocation(WatchedDovecot::server->caFile(), "");
        WatchedDovecot::server->emptyInbox(kUser);
        account.setName(UString("Relay"));
        account.setProtocol(EmailAccountInfo::kProtocolIMAP);
        account.setServer("localhost");
        account.setPort(static_cast<std::uint16_t>(WatchedDovecot::server->imapPort()));
        account.setUserName(kUser);
        account.setPassword(UString("labpass1"));
        idler = std::make_unique<ProxyEmailAccountIdler>(loop, account, log, clock);
    }
    void TearDown() override
    {
        idler.reset();
        setTLSTrustLocation("", "");
    }

    bool stepUntil(const std::function<bool()>& done)
    {
        return test::stepUntil(
            loop,
            [&] {
                runPendingCallbacks(0);
                return done();
            },
            e2e::kPatience);
    }
    // The watch connection's protocol log so far.
    std::string protocolLog() const
    {
        DataBuffer& text = idler->logger().text();
        return std::string(reinterpret_cast<const char*>(text.data()),
                           static_cast<std::size_t>(text.length()));
    }
    // The logins of kUser Dovecot logged once there are `count`, or when kPatience passed first.
    std::size_t logins(std::size_t count = 0) const
    {
        return WatchedDovecot::server->awaitLogins(count, "user=<labuser>").size();
    }
    std::size_t logLines(const std::string& prefix) const
    {
        return static_cast<std::size_t>(
            std::count_if(log.lines.begin(), log.lines.end(),
                          [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    EventLoop loop;
    test::RecordingLogger log;
    test::ManualQueueClock clock;
    EmailAccountInfo account;
    test::RecordedAlerts alerts;
    std::unique_ptr<ProxyEmailAccountIdler> idler;
};

TEST_F(RelayIdlerE2E, SavedMailBringsExistsOnlyAndTheRefreshKeepsTheLogin)
{
    const std::size_t loginsBefore = logins();
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); })) << protocolLog();
    WatchedDovecot::server->save(kUser, "INBOX",
                                 "From: app@example.test\r\nTo: labuser@example.test\r\nSubject: job\r\n"
                                 "Message-ID: <job-1@lab>\r\n\r\nprint me\r\n");
    ASSERT_TRUE(stepUntil([&] { return protocolLog().find("* 1 EXISTS") != std::string::npos; }))
        << protocolLog();
    EXPECT_TRUE(idler->isIdling());
    EXPECT_EQ(idler->errorCount(), 0);
    // Nothing was asked after the IDLE: no search, fetch or check.
    const std::string sent = protocolLog().substr(protocolLog().rfind("S: "));
    EXPECT_EQ(sent.substr(0, sent.find('\n')).substr(sent.find(' ', 3)), " IDLE") << sent;

    clock.advanceMillis(1500000);
    idler->idle();
    EXPECT_EQ(log.lines.back(), "Proxy Idler restarting");
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling() && countOf(protocolLog(), "S: DONE") == 1; }))
        << protocolLog();
    EXPECT_TRUE(stepUntil([&] { return countOf(protocolLog(), " IDLE\n") == 2; })) << protocolLog();
    EXPECT_EQ(logins(loginsBefore + 1) - loginsBefore, 1u) << WatchedDovecot::server->log();
    EXPECT_EQ(logLines("Proxy Idler starting. errorCount="), 1u);
    EXPECT_EQ(logLines("Proxy Idler error"), 0u);
    EXPECT_TRUE(alerts.texts().empty());
}

// Last: it leaves the server stopped.
TEST_F(RelayIdlerE2E, StoppedServerCountsErrorsUntilTheWatcherGivesUp)
{
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); })) << protocolLog();
    WatchedDovecot::server->stop();
    ASSERT_TRUE(stepUntil([&] { return !idler->hasJobManager(); }));
    EXPECT_EQ(logLines("Proxy Idler error: : "), 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(idler->errorCount(), 1);

    // The server back (on new ports): the next pass idles again.
    ASSERT_NO_FATAL_FAILURE(e2e::startAndTrust(*WatchedDovecot::server, WatchedDovecot::options()));
    account.setPort(static_cast<std::uint16_t>(WatchedDovecot::server->imapPort()));
    idler->idle();
    ASSERT_TRUE(stepUntil([&] { return idler->isIdling(); })) << protocolLog();
    EXPECT_EQ(log.lines[log.lines.size() - 1], "Proxy Idler starting. errorCount=1");
    EXPECT_EQ(idler->errorCount(), 1);

    // Stopped for good: each pass fails, until the count passes ten.
    WatchedDovecot::server->stop();
    for (int pass = 0; pass < 12; ++pass) {
        ASSERT_TRUE(stepUntil([&] { return !idler->hasJobManager() && !idler->isStarting(); })) << pass;
        idler->idle();
    }
    EXPECT_TRUE(idler->isStopped());
    EXPECT_GT(idler->errorCount(), 10);
    EXPECT_EQ(logLines("Too many Proxy idler errors. Stopping idler"), 1u)
        << testing::PrintToString(log.lines);
    EXPECT_EQ(log.lines.back(), "Too many Proxy idler errors. Stopping idler");
    EXPECT_TRUE(alerts.texts().empty());
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new pelrano::WatchedDovecot);
    return RUN_ALL_TESTS();
}
