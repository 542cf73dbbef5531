#include "mail/accounts/email_account_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "settings/email_account_info.h"

namespace pelrano {
namespace {

struct MailErrorCase {
    const char* name;
    const char* server;
    const char* reply;
    const char* log;
    const char* code; // null: no rule holds
    const char* key;
    AccountErrorKind kind;
};

TEST(EmailAccountManager, RulesInTheirOrder)
{
    const char* const yahoo = "imap.mail.yahoo.com";
    const char* const plain = "mail.example.org";
    const MailErrorCase cases[] = {
        // 1: a sign-in held back.
        {"OAuth asked already", plain, "Login failed", "x\nHas already asked user for OAuth with dialog\n",
         "OAuthCancel", "ERROR_OAUTH_CANCELLED", 3},
        {"OAuth recently cancelled", plain, "", "user has recently cancelled oauth dialog", "OAuthCancel",
         "ERROR_OAUTH_CANCELLED", 3},
        {"OAuth not possible", plain, "", "!canProcessOAuthRequest", "OAuthCancel", "ERROR_OAUTH_CANCELLED",
         3},
        // 2 and 3: switched off, cancelled.
        {"OAuth off", yahoo, "Login failed", "OAuth disabled by account setting", "OAuthDisabled",
         "ERROR_OAUTH_DISABLED", 15},
        {"cancelled while fetching a token", plain, "", "Fetching new OAuth token\nCANCELLED OAuth",
         "OAuthCancel", "ERROR_OAUTH_CANCELLED", 15},
        {"cancelled without a token fetch", plain, "", "Cancelled OAuth", nullptr, nullptr, 0},
        // 4: busy.
        {"POP in use", plain, "-ERR [IN-USE] Unable to lock maildrop", "", "inuse", "SERVER_REPORTED_BUSY",
         3},
        {"too many connections", plain, "NO Too many simultaneous connections", "", "inuse",
         "SERVER_REPORTED_BUSY", 3},
        {"login once a minute", plain, "NO LOGIN allowed once per MINUTE", "", "inuse",
         "SERVER_REPORTED_BUSY", 3},
        {"busy wins over a refusal", yahoo, "Login failed: mailbox locked", "", "inuse",
         "SERVER_REPORTED_BUSY", 3},
        // 5: temporary.
        {"try again later", plain, "NO Please try again later", "", "temporary", "SERVER_REPORTED_BUSY", 3},
        {"logging out with a full stop", plain, "* BYE IMAP4rev1 Server logging out.", "", "temporary",
         "SERVER_REPORTED_BUSY", 3},
        {"rate limit", plain, "NO Rate limit hit", "", "temporary", "SERVER_REPORTED_BUSY", 3},
        // 6: refused logins.
        {"login failed", plain, "NO Login failed", "", "auth", "READER_INVALID_USER_OR_PASSWORD_ERR", 2},
        {"failed authentication", plain, "NO [AUTHENTICATIONFAILED] Authentication failed", "", "auth",
         "READER_INVALID_USER_OR_PASSWORD_ERR", 2},
        {"failed alone", plain, "NO command failed", "", nullptr, nullptr, 0},
        {"own refusal text", plain, "invalid username or password", "", "auth",
         "READER_INVALID_USER_OR_PASSWORD_ERR", 2},
        {"user name no address", yahoo, "NO Login failed", "Username is not a valid email address",
         "authUser", "READER_INVALID_USER_ERR", 2},
        {"Yahoo wants an app password", yahoo, "NO [AUTHENTICATIONFAILED] Login failed", "", "OAuthYahoo",
         "ACCOUNT_ERROR_APP_PASSWORD", 13},
        {"iCloud wants an app password", "imap.mail.me.com", "NO Login failed", "", "OAuthICloud",
         "ACCOUNT_ERROR_APP_PASSWORD", 12},
        {"AOL with Invalid", "imap.aol.com", "NO Invalid credentials", "", "OAuthAOL",
         "ACCOUNT_ERROR_APP_PASSWORD", 14},
        {"AOL with INVALID", "imap.aol.com", "NO INVALID credentials", "", "auth",
         "READER_INVALID_USER_OR_PASSWORD_ERR", 2},
        {"AT&T with Invalid", "imap.mail.att.net", "NO Invalid password", "", "OAuthATT",
         "ACCOUNT_ERROR_APP_PASSWORD", 16},
        // 7: throttling providers that only say they log out.
        {"Yahoo logging out", yahoo, "* BYE IMAP4rev1 Server logging out", "", "temporary",
         "SERVER_REPORTED_BUSY", 3},
        {"Verizon logging out", "incoming.verizon.net", "* BYE IMAP4rev1 Server logging out", "", "temporary",
         "SERVER_REPORTED_BUSY", 3},
        {"others logging out", plain, "* BYE IMAP4rev1 Server logging out", "", nullptr, nullptr, 0},
        {"lower-case logging out", yahoo, "* bye imap4rev1 server logging out", "", nullptr, nullptr, 0},
    };
    for (const MailErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        DataBuffer log;
        log.appendBytes(row.log, static_cast<std::int64_t>(std::strlen(row.log)));
        UString code("base");
        UString text("base text");
        AccountErrorKind kind = 99;
        const bool decided =
            classifyMailServerError(UString(row.server), nullptr, UString(row.reply), log, code, text, kind);
        EXPECT_EQ(decided, row.code != nullptr);
        if (row.code == nullptr) {
            EXPECT_EQ(code, UString("base"));
            EXPECT_EQ(kind, 99);
            continue;
        }
        EXPECT_EQ(code, UString(row.code));
        EXPECT_EQ(text, AppLanguage::lookup(row.key));
        EXPECT_EQ(kind, row.kind);
    }
}

TEST(EmailAccountManager, GoogleCancelNeedsAGoogleIMAPAccount)
{
    EmailAccountInfo google;
    google.setServer("imap.gmail.com");
    google.setProtocol(EmailAccountInfo::kProtocolIMAP);
    EmailAccountInfo other;
    other.setServer("imap.example.org");
    other.setProtocol(EmailAccountInfo::kProtocolIMAP);
    const struct {
        const char* name;
        const EmailAccountInfo* account;
        bool decided;
    } cases[] = {{"Google", &google, true}, {"another host", &other, false}, {"no account", nullptr, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DataBuffer log;
        log.appendBytes("Cancelled OAuth", 15);
        UString code;
        UString text;
        AccountErrorKind kind = 0;
        EXPECT_EQ(classifyMailServerError(UString("imap.gmail.com"), row.account,
                                          UString("No more login options"), log, code, text, kind),
                  row.decided);
        if (row.decided) {
            EXPECT_EQ(kind, kAccountErrorOAuthOff);
        }
    }
}

class TestMailAccountManager : public EmailAccountManager {
public:
    TestMailAccountManager() : EmailAccountManager(nullptr) {}
    bool runJob(std::unique_ptr<ProtocolJob>) override { return false; }
};

TEST(EmailAccountManager, BaseClassificationStandsWithoutARule)
{
    TestMailAccountManager manager;
    NothingJob chain;
    ASSERT_TRUE(manager.prepare(UString("imap.mail.yahoo.com"), chain, false));
    DataBuffer log;
    UString code;
    UString text;
    // A refused certificate keeps the base's class.
    const AppException certificate(-9807, UString("handshake failed"), "");
    EXPECT_EQ(manager.classifyError(code, text, UString("handshake failed"), log, &certificate, true),
              kAccountErrorCertificate);
    // The job's server decides the provider.
    EXPECT_EQ(manager.classifyError(code, text, UString("NO Login failed"), log, nullptr, true),
              kAccountErrorAppPasswordYahoo);
    EXPECT_EQ(code, UString("OAuthYahoo"));
}

} // namespace
} // namespace pelrano
