// A whole OAuth sign-in against a private provider (oauth_token_peer.py: its sign-in page and its
// HTTPS token endpoint, with the tests' certificate for "localhost"), with urllib as the browser
// that follows the sign-in address to the loopback listener.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/oauth/oauth_requestor.h"
#include "mail/support/oauth_test_support.h"
#include "net/sockets/tls_binding.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "settings/support/record_bytes.h"

namespace pelrano {
namespace {

const std::string kPeerScript = std::string(PELRANO_E2E_DATA_DIR) + "/oauth_token_peer.py";

// The provider process, stopped with the case.
class OAuthProviderPeer {
public:
    explicit OAuthProviderPeer(const std::string& outdir)
    {
        const std::string out = outdir + "/provider.out";
        m_pid = ::fork();
        if (m_pid == 0) {
            if (std::freopen(out.c_str(), "w", stdout) == nullptr ||
                std::freopen((outdir + "/provider.err").c_str(), "w", stderr) == nullptr)
                ::_exit(126);
            ::execl("/usr/bin/python3", "python3", kPeerScript.c_str(), "--cert",
                    test::testCertificates().certFile.c_str(), "--key",
                    test::testCertificates().keyFile.c_str(), "--client-id", "pelrano/client+1",
                    "--client-secret", "s3cret~", "--outdir", outdir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 400 && port == 0; ++i) {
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

class OAuthE2E : public testing::Test, public test::OAuthBench {
protected:
    void SetUp() override
    {
        AppLanguage::shared().setLanguage("en-us");
        ASSERT_TRUE(test::testCertificates().ok);
        setTLSTrustLocation(test::testCertificates().caFile, "");
        provider = std::make_unique<OAuthProviderPeer>(folder.path());
        ASSERT_NE(provider->port, 0) << test::readWholeFile(folder.file("provider.err"));
        urllib = std::make_unique<UrllibBrowser>(test::testCertificates().caFile, folder.path());
        const std::string base = "https://localhost:" + std::to_string(provider->port);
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
            loop, [&] { return requestors->count() == 0; }, std::chrono::seconds(60),
            std::chrono::milliseconds(5));
    }

    std::string tokenRequests() const { return test::readWholeFile(folder.file("token_requests.log")); }

    test::TempFolder folder;
    std::unique_ptr<OAuthProviderPeer> provider;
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
        << tokenRequests() << test::readWholeFile(folder.file("provider.err"));
    EXPECT_EQ(refresh.rfind("refresh-", 0), 0u);
    EXPECT_EQ(first.heard, std::vector<std::string>{"token " + access});
    EXPECT_TRUE(alerts.empty());
    test::stepUntil(
        loop, [&] { return test::readWholeFile(folder.file("browser.log")).find('\n') != std::string::npos; },
        std::chrono::seconds(30), std::chrono::milliseconds(5));
    EXPECT_EQ(test::readWholeFile(folder.file("browser.log")),
              "https://localhost:" + std::to_string(provider->port) + "/landing\n");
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

} // namespace
} // namespace pelrano
