#include "mail/accounts/mail_provider_presets.h"

#include <gtest/gtest.h>

#include "settings/email_account_info.h"

namespace pelrano {
namespace {

TEST(MailProviderPresets, DefaultPorts)
{
    const struct {
        bool ssl;
        std::uint8_t protocol;
        std::int32_t port;
    } cases[] = {{true, 2, 995},  {false, 2, 110}, {true, 1, 993},
                 {false, 1, 143}, {true, 3, 993},  {false, 5, 143}};
    for (const auto& row : cases)
        EXPECT_EQ(defaultMailPort(row.ssl, row.protocol), row.port) << int(row.protocol) << " " << row.ssl;
}

TEST(MailProviderPresets, IncomingHostMatchesWholeTextInAnyCase)
{
    std::int32_t count = 0;
    const MailProviderPreset* presets = mailProviderPresets(count);
    ASSERT_EQ(count, 3);
    const struct {
        std::string host;
        bool matches;
    } cases[] = {
        {presets[0].incomingHost, true},
        {"IMAP.GMAIL.COM", true},
        {presets[1].incomingHost, true},
        {presets[2].incomingHost, true},
        {std::string(presets[0].incomingHost) + " ", false},
        {std::string("x") + presets[0].incomingHost, false},
        {"gmail.com", false},
        {"someone@gmail.com", false},
        {"mail.example.org", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.host);
        EmailAccountInfo account;
        account.setProtocol(EmailAccountInfo::kProtocolPOP);
        account.setPort(110);
        account.setSSL(1);
        applyIncomingServerPreset(account, UString(row.host.c_str()));
        EXPECT_EQ(account.getServer(), UString(row.host.c_str()));
        EXPECT_EQ(account.getProtocol(),
                  row.matches ? EmailAccountInfo::kProtocolIMAP : EmailAccountInfo::kProtocolPOP);
        EXPECT_EQ(account.getPort(), row.matches ? 993 : 110);
        EXPECT_EQ(account.getSSL(), row.matches ? 1 : 0);
    }
}

TEST(MailProviderPresets, OutgoingSideAndLoginCopies)
{
    const std::uint8_t cleared = SMTPAccount::kOptionSSL | SMTPAccount::kOptionTLSMode |
                                 SMTPAccount::kOptionNoPipelining | SMTPAccount::kOptionNoCramMD5;
    const struct {
        const char* name;
        const char* host;
        const char* user;
        bool outgoingAuth;
        const char* outgoingUser;
        const char* outgoingPassword;
        const char* from;
        // Expected.
        const char* server;
        std::int32_t port;
        const char* finalUser;
        const char* finalPassword;
        const char* finalFrom;
    } cases[] = {
        {"provider", "imap.aol.com", "me@aol.com", false, "", "", "", "smtp.aol.com", 465, "me@aol.com", "pw",
         "me@aol.com"},
        {"own login kept", "IMAP.GMAIL.COM", "me@gmail.com", false, "kept", "keptpw", "a@b", "smtp.gmail.com",
         465, "kept", "keptpw", "a@b"},
        {"no provider, no authentication", "mail.example.org", "me@example.org", false, "", "", "",
         "out.example", 25, "", "", "me@example.org"},
        {"no provider, authentication", "mail.example.org", "me", true, "", "", "", "out.example", 25, "me",
         "pw", ""},
        {"user name starting with @", "imap.mail.yahoo.com", "@me", false, "", "", "", "smtp.mail.yahoo.com",
         465, "", "pw", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EmailAccountInfo account;
        account.setServer(row.host);
        account.setUserName(row.user);
        account.setPassword(UString("pw"));
        SMTPAccount& outgoing = account.getOutgoing();
        outgoing.setServer("out.example");
        outgoing.setPort(25);
        outgoing.setOptions(0xFF);
        outgoing.setUseAuthentication(row.outgoingAuth ? 1 : 0);
        outgoing.setUserName(UString(row.outgoingUser));
        outgoing.setPassword(UString(row.outgoingPassword));
        outgoing.setFromAddress(row.from);
        applyProviderPreset(account);
        const bool provider = row.port == 465;
        EXPECT_EQ(outgoing.getServer(), UString(row.server));
        EXPECT_EQ(outgoing.getPort(), row.port);
        EXPECT_EQ(outgoing.getOptions(),
                  provider ? (0xFF & ~cleared) | SMTPAccount::kOptionSSL : 0xFF & ~cleared);
        EXPECT_EQ(outgoing.usesAuthentication() != 0, provider || row.outgoingAuth);
        EXPECT_EQ(outgoing.getUserName(), UString(row.finalUser));
        EXPECT_EQ(outgoing.getPassword(), UString(row.finalPassword));
        EXPECT_EQ(outgoing.getFromAddress(), UString(row.finalFrom));
    }
}

} // namespace
} // namespace pelrano
