#include "mail/smtp/email_sender_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "mail/support/smtp_run.h"
#include "mail/support/smtp_script_peer.h"

namespace pelrano {
namespace {

using test::SmtpRun;
using test::SmtpScriptPeer;

TEST(EmailSenderJob, AnEmptyQueueCompletesAtOnceAndTheChainLogsOut)
{
    SmtpScriptPeer peer([](const std::string& line) { return test::usualSmtpAnswer(line, {}); });
    SmtpRun run(peer.port());
    ASSERT_TRUE(run.run());
    peer.finish();
    EXPECT_TRUE(run.listener.loginCompleted);
    EXPECT_TRUE(run.listener.sendingCompleted);
    ASSERT_EQ(peer.lines.size(), 2u);
    EXPECT_EQ(peer.lines[1], "QUIT");
}

TEST(EmailSenderJob, EachMessageShowsTheSendingStatusOnceAndOnlyItsOwnRecipients)
{
    AppLanguage::shared().setLanguage("en-us");
    SmtpScriptPeer peer([](const std::string& line) { return test::usualSmtpAnswer(line, {"PIPELINING"}); });
    SmtpRun run(peer.port());
    run.addMessage({"a@example.test", "b@example.test"}, "Subject: 1\r\n\r\nx\r\n");
    run.addMessage({"c@example.test"}, "Subject: 2\r\n\r\ny\r\n");
    ASSERT_TRUE(run.run());
    peer.finish();
    const std::string sending = utf8Of(AppLanguage::lookup("USER_SEND_MESSAGE"));
    EXPECT_EQ(std::count(run.listener.statuses.begin(), run.listener.statuses.end(), sending), 2);
    std::vector<std::string> recipients;
    for (const std::string& line : peer.lines) {
        if (line.rfind("RCPT", 0) == 0)
            recipients.push_back(line);
    }
    EXPECT_EQ(recipients, (std::vector<std::string>{"RCPT TO:<a@example.test>", "RCPT TO:<b@example.test>",
                                                    "RCPT TO:<c@example.test>"}));
    EXPECT_EQ(peer.messages.size(), 2u);
}

} // namespace
} // namespace pelrano
