// A whole OAuth sign-in against a private provider (oauth_token_peer.py: its sign-in page, its
// HTTPS token endpoint and its token introspection, with the tests' certificate for "localhost"),
// with urllib as the browser that follows the sign-in address to the loopback listener; and the
// XOAUTH2 logins of the mail accounts with those tokens: IMAP to a Dovecot whose oauth2 passdb
// introspects at the provider, SMTP to the sink's "oauth" listener, which knows the tokens the
// provider issued. The provider and that Dovecot are one each for the program.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/threads/mev_callback.h"
#include "e2e/private_dovecot.h"
#include "e2e/private_smtp_sink.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/oauth/oauth_logins.h"
#include "mail/oauth/oauth_requestor.h"
#include "mail/smtp/email_sender_job.h"
#include "mail/support/oauth_test_support.h"
#include "net/sockets/tls_binding.h"
#include "net/support/account_test_support.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "settings/email_account_info.h"
#include "settings/smtp_account.h"
#include "settings/support/record_bytes.h"

namespace pelrano {
namespace {

const std::string kPeerScript = std::string(PELRANO_E2E_DATA_DIR) + "/oauth_token_peer.py";

// The provider process, stopped with the object; the access tokens it issues are appended to
// `issued`.
class OAuthProviderPeer {
public:
    OAuthProviderPeer(const std::string& outdir, const std::string& issued)
    {
        const std::string out = outdir + "/provider.out";
        // Made here, not in the child: the certificates are made once, by this process.
        const test::TestCertificates& certificates = test::testCertificates();
        m_pid = ::fork();
        if (m_pid == 0) {
            if (std::freopen(out.c_str(), "w", stdout) == nullptr ||
                std::freopen((outdir + "/provider.err").c_str(), "w", stderr) == nullptr)
                ::_exit(126);
            ::execl("/usr/bin/python3", "python3", kPeerScript.c_str(), "--cert",
                    certificates.certFile.c_str(), "--key", certificates.keyFile.c_str(), "--client-id",
                    "pelrano/client+1", "--client-secret", "s3cret~", "--outdir", outdir.c_str(), "--issued",
                    issued.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto giveUp = std::chrono::steady_clock::now() + e2e::kPatience;
        while (port == 0 && std::chrono::steady_clock::now() < giveUp) {
            const std::string text = test::readWholeFile(out);
            if (text.find("READY ") != std::string::npos && text.find('\n') != std::string::npos)
                port = std::atoi(text.c_str() + text.find("READY ") + 6);
            else
                ::usleep(50000);
        }
    }
    ~OAuthProviderPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port = 0;

private:
    pid_t m_pid = -1;
};

// The browser: urllib in a process of its own follows the address while the loop serves the
// listener.
class UrllibBrowser : public OAuthBrowser {
public:
    UrllibBrowser(std::string ca, std::string outdir) : m_ca(std::move(ca)), m_outdir(std::move(outdir)) {}
    ~UrllibBrowser() override
    {
        for (pid_t pid : m_children)
            ::waitpid(pid, nullptr, 0);
    }
    bool openAddress(const UString& address) override
    {
        const std::string text = utf8Of(address);
        ++opened;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/usr/bin/python3", "python3", kPeerScript.c_str(), "--browse", text.c_str(), "--ca",
                    m_ca.c_str(), "--outdir", m_outdir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_children.push_back(pid);
        return pid > 0;
    }
    int opened = 0;

private:
    std::string m_ca;
    std::string m_outdir;
    std::vector<pid_t> m_children;
};

e2e::PrivateSmtpSink& oauthSink()
{
    return e2e::sharedSmtpSink(PELRANO_E2E_DATA_DIR "/smtp_sink.py");
}

// The provider, and the Dovecot whose XOAUTH2 logins it vouches for (introspection by POST).
class OAuthServers : public testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<test::TempFolder>();
        // Dovecot's auth process reads its settings and the authority as a user of its own.
        namespace fs = std::filesystem;
        fs::permissions(folder->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        provider = std::make_unique<OAuthProviderPeer>(folder->path(), oauthSink().oauthTokensFile());
        if (provider->port == 0)
            return;
        test::writeWholeFile(folder->file("ca.pem"), test::readWholeFile(test::testCertificates().caFile));
        test::writeWholeFile(folder->file("oauth2.conf.ext"),
                             "introspection_mode = post\nintrospection_url = https://localhost:" +
                                 std::to_string(provider->port) +
                                 "/introspect\nusername_attribute = username\nactive_attribute = active\n"
                                 "active_value = true\ntls_ca_cert_file = " +
                                 folder->file("ca.pem") + "\n");
        e2e::PrivateDovecot::Options options;
        options.implicitTLS = false;
        options.extraConfig = "auth_mechanisms = plain login xoauth2\npassdb {\n  driver = oauth2\n"
                              "  mechanisms = xoauth2\n  args = " +
                              folder->file("oauth2.conf.ext") + "\n}\n";
        dovecot = std::make_unique<e2e::PrivateDovecot>();
        dovecot->start(options);
    }
    void TearDown() override
    {
        dovecot.reset();
        provider.reset();
        folder.reset();
    }

    static inline std::unique_ptr<test::TempFolder> folder;
    static inline std::unique_ptr<OAuthProviderPeer> provider;
    static inline std::unique_ptr<e2e::PrivateDovecot> dovecot;
};

testing::Environment* const oauthServers = testing::AddGlobalTestEnvironment(new OAuthServers);

class OAuthE2E : public testing::Test, public test::OAuthBench {
protected:
    void SetUp() override
    {
        AppLanguage::shared().setLanguage("en-us");
        ASSERT_TRUE(test::testCertificates().ok);
        setTLSTrustLocation(test::testCertificates().caFile, "");
        ASSERT_NE(OAuthServers::provider->port, 0)
            << test::readWholeFile(OAuthServers::folder->file("provider.err"));
        urllib = std::make_unique<UrllibBrowser>(test::testCertificates().caFile, folder.path());
        const std::string base = "https://localhost:" + std::to_string(OAuthServers::provider->port);
        OAuthProviderConfig outlookClient;
        outlookClient.clientId = "pelrano/client+1";
        outlookClient.clientSecret = "s3cret~";
        outlookClient.authEndpoint = (base + "/authorize").c_str();
        outlookClient.tokenEndpoint = (base + "/token").c_str();
        OAuthServices services(manager, loop);
        services.logger = &log;
        services.browser = urllib.get();
        services.alert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        services.firstPort = 0;
        services.lastPort = 0;
        services.config.set(5, outlookClient);
        services.config.landingPage = (base + "/landing").c_str();
        requestors = std::make_unique<OAuthRequestors>(std::move(services));
    }
    void TearDown() override { setTLSTrustLocation("", ""); }

    // Asks for a token and steps the loop until the request has ended.
    bool runRequest(test::HeardDelegate& waiting, const AuthorisationInfo& account)
    {
        if (!manager.requestNewToken(account, &waiting))
            return false;
        return test::stepUntil(
            loop, [&] { return requestors->count() == 0; }, e2e::kPatience, std::chrono::milliseconds(5));
    }

    std::string tokenRequests() const
    {
        return test::readWholeFile(OAuthServers::folder->file("token_requests.log"));
    }

    test::TempFolder folder;
    std::unique_ptr<UrllibBrowser> urllib;
    const AuthorisationInfo outlook{5, UString("outlook.office365.com"), UString("me@example.com")};
};

TEST_F(OAuthE2E, SignInRefreshAndRefusals)
{
    // The sign-in: the browser lands on the landing page, the tokens are stored and handed on.
    test::HeardDelegate first(manager, outlook);
    ASSERT_TRUE(runRequest(first, outlook));
    EXPECT_EQ(urllib->opened, 1);
    AuthorisationHolder* holder = manager.findHolder(outlook);
    ASSERT_NE(holder, nullptr);
    const std::string access = utf8Of(holder->accessToken());
    const std::string refresh = utf8Of(holder->refreshToken());
    EXPECT_EQ(access.rfind("access-", 0), 0u)
        << tokenRequests() << test::readWholeFile(OAuthServers::folder->file("provider.err"));
    EXPECT_EQ(refresh.rfind("refresh-", 0), 0u);
    EXPECT_EQ(first.heard, std::vector<std::string>{"token " + access});
    EXPECT_TRUE(alerts.empty());
    test::stepUntil(
        loop, [&] { return test::readWholeFile(folder.file("browser.log")).find('\n') != std::string::npos; },
        e2e::kPatience, std::chrono::milliseconds(5));
    EXPECT_EQ(test::readWholeFile(folder.file("browser.log")),
              "https://localhost:" + std::to_string(OAuthServers::provider->port) + "/landing\n");
    const std::string requests = tokenRequests();
    EXPECT_NE(requests.find("\"grant_type\": \"authorization_code\""), std::string::npos) << requests;
    EXPECT_NE(requests.find("application/x-www-form-urlencoded"), std::string::npos);

    // Kept by the settings, the tokens never in clear.
    RecordStream out(27);
    manager.write(out);
    const std::string stored = bytesOf(out);
    EXPECT_EQ(stored.find(access), std::string::npos);
    EXPECT_EQ(stored.find(refresh), std::string::npos);
    AuthorisationManager back;
    back.read(*readerOf(stored, 27));
    ASSERT_EQ(back.holders().count(), 1);
    EXPECT_EQ(utf8Of(back.holders().get(0)->accessToken()), access);
    EXPECT_EQ(utf8Of(back.holders().get(0)->refreshToken()), refresh);

    // A cleared access token is refreshed without a browser.
    manager.invalidate(outlook, false, false);
    now += 30;
    test::HeardDelegate second(manager, outlook);
    ASSERT_TRUE(runRequest(second, outlook));
    EXPECT_EQ(urllib->opened, 1);
    ASSERT_EQ(second.heard.size(), 1u);
    EXPECT_NE(second.heard[0], "token " + access);
    EXPECT_NE(tokenRequests().find("\"grant_type\": \"refresh_token\""), std::string::npos)
        << tokenRequests();

    // A refused refresh sends the user to the browser again.
    manager.invalidate(outlook, false, false);
    holder->setRefreshToken(UString("refuse-me"));
    now += 30;
    test::HeardDelegate third(manager, outlook);
    ASSERT_TRUE(runRequest(third, outlook));
    EXPECT_EQ(urllib->opened, 2);
    ASSERT_EQ(third.heard.size(), 1u);
    EXPECT_EQ(third.heard[0].rfind("token access-", 0), 0u);
    EXPECT_TRUE(alerts.empty());

    // A provider failure is shown with its error text.
    const AuthorisationInfo failing(5, UString("outlook.office365.com"), UString("fail@example.com"));
    test::HeardDelegate fourth(manager, failing);
    ASSERT_TRUE(runRequest(fourth, failing));
    EXPECT_EQ(alerts, std::vector<std::string>{"Outlook Authentication required\r\nError 500\r\nx"});
    EXPECT_EQ(fourth.heard, std::vector<std::string>{"cancel"});

    // Nothing secret reached the log.
    const std::string logged = log.all();
    for (const std::string& secret : {access, refresh, utf8Of(manager.findHolder(outlook)->accessToken())})
        EXPECT_EQ(logged.find(secret), std::string::npos);
    EXPECT_EQ(logged.find("code-"), std::string::npos);
    EXPECT_EQ(logged.find("code_verifier"), std::string::npos);
}

// The mail accounts log in with XOAUTH2 through the program's delegates: the first IMAP login
// signs in with the browser; then a stale token is refused, refreshed without a browser and the
// login retried, for IMAP (Dovecot's error challenge, then NO) and for SMTP (334, then 535).
TEST_F(OAuthE2E, MailAccountsLogInWithXOAuth2)
{
    e2e::PrivateDovecot* dovecot = OAuthServers::dovecot.get();
    ASSERT_NE(dovecot, nullptr) << "no provider";
    PELRANO_NEED_PEER(dovecot->startError(), dovecot->skipReason());
    PELRANO_NEED_PEER(oauthSink().startError(), oauthSink().skipReason());
    test::writeWholeFile(folder.file("authorities.pem"),
                         test::readWholeFile(dovecot->caFile()) +
                             test::readWholeFile(test::testCertificates().caFile) +
                             test::readWholeFile(oauthSink().caFile()));
    setTLSTrustLocation(folder.file("authorities.pem"), "");
    const AuthorisationInfo mailAccount(5, UString("localhost"), UString("labuser"));
    std::vector<std::int32_t> protocols;
    AuthorisationInfo::setSetForSeam(
        [&](AuthorisationInfo& info, const UString& user, const UString& host, std::int32_t protocol) {
            protocols.push_back(protocol);
            if (utf8Of(user) != "labuser" || utf8Of(host) != "localhost")
                return false;
            info = mailAccount;
            return true;
        });
    OAuthLogins logins(manager, *requestors);
    OAuthLogins::install(&logins);
    struct Restore {
        ~Restore()
        {
            OAuthLogins::install(nullptr);
            AuthorisationInfo::setSetForSeam(nullptr);
        }
    } restore;
    std::vector<std::string> events;
    const auto errors = [&events] {
        std::string out;
        for (const std::string& event : events)
            if (event.starts_with("error:"))
                out += event + "\n";
        return out;
    };
    // The XOAUTH2 logins Dovecot logged once there are `count`, or when kPatience passed first.
    const auto xoauth2Logins = [dovecot](std::size_t count) {
        return dovecot->awaitLogins(count, "method=XOAUTH2").size();
    };
    const auto runToEnd = [this](ProtocolAccountManager& manager, std::unique_ptr<ProtocolJob> job) {
        return manager.runJob(std::move(job)) && test::stepUntil(
                                                     loop,
                                                     [&] {
                                                         runPendingCallbacks(0);
                                                         return !manager.hasJobManager();
                                                     },
                                                     e2e::kPatience);
    };

    EmailAccountInfo account;
    account.setName(UString("OAuth"));
    account.setProtocol(EmailAccountInfo::kProtocolIMAP);
    account.setServer("localhost");
    account.setPort(static_cast<std::uint16_t>(dovecot->imapPort()));
    account.setSSL(0);
    account.setUserName("labuser");
    account.setPassword(UString("labpass1"));
    const auto readOnce = [&] {
        EmailAccountReader reader(loop, account, std::make_unique<test::RecordingStatusUI>(events));
        return runToEnd(reader, std::make_unique<NothingJob>());
    };

    // The first login: no token yet, so the user signs in with the browser.
    ASSERT_TRUE(readOnce());
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(urllib->opened, 1);
    EXPECT_EQ(xoauth2Logins(1), 1u) << dovecot->log();
    AuthorisationHolder* holder = manager.findHolder(mailAccount);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(utf8Of(holder->accessToken()).rfind("access-", 0), 0u);
    EXPECT_EQ(protocols, std::vector<std::int32_t>{1});

    // A stale token: refused, refreshed without a browser, and the login retried.
    holder->setAccessToken(UString("stale-access"));
    now += 30;
    ASSERT_TRUE(readOnce());
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(urllib->opened, 1);
    EXPECT_EQ(xoauth2Logins(2), 2u) << dovecot->log();
    EXPECT_NE(utf8Of(holder->accessToken()), "stale-access");

    // The same account's mail goes out through the sink's XOAUTH2, after the same refusal.
    holder->setAccessToken(UString("stale-access"));
    now += 30;
    SMTPAccount smtp;
    smtp.setServer("localhost");
    smtp.setPort(oauthSink().port("oauth"));
    smtp.setFromAddress("labuser@example.test");
    smtp.setUseAuthentication(1);
    smtp.setUserName(UString("labuser"));
    smtp.setPassword(UString("not-the-sink-password"));
    test::TempFolder files;
    auto job = std::make_unique<EmailSenderJob>(
        UString(), [&](DataFileSource& source) { source.open(files.ufile("m.txt"), 1, true, true); });
    StringList recipients;
    recipients.add(UString("bob@example.test"));
    DataBuffer message;
    const std::string bytes = "Subject: signed in\r\n\r\nbody\r\n";
    message.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    job->addMessage(recipients, message);
    const std::size_t before = oauthSink().messageCount();
    EmailAccountSender sender(loop, smtp, std::make_unique<test::RecordingStatusUI>(events));
    ASSERT_TRUE(runToEnd(sender, std::move(job)));
    EXPECT_EQ(errors(), "");
    ASSERT_TRUE(oauthSink().waitForMessages(before + 1));
    EXPECT_NE(oauthSink().envelope(before + 1).find("\"login\": \"labuser\""), std::string::npos)
        << oauthSink().envelope(before + 1);
    std::vector<std::string> verdicts;
    for (const std::string& command : oauthSink().commands())
        if (command.starts_with("oauth XOAUTH2 "))
            verdicts.push_back(command);
    EXPECT_EQ(verdicts, (std::vector<std::string>{"oauth XOAUTH2 refused", "oauth XOAUTH2 good"}));
    EXPECT_EQ(urllib->opened, 1);
    EXPECT_EQ(protocols, (std::vector<std::int32_t>{1, 1, 7}));
}

} // namespace
} // namespace pelrano
