// The IMAP reader's XOAUTH2 login with the program's delegates over the stored tokens, against a
// scripted server: the server's capabilities after STARTTLS name XOAUTH2, and the authorisation
// service's answer comes through its test seam.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "mail/oauth/imap_reader_auth_delegate.h"
#include "mail/oauth/oauth_logins.h"
#include "mail/oauth/oauth_requestors.h"
#include "mail/support/imap_reader_fixture.h"
#include "mail/support/oauth_test_support.h"
#include "mail/support/reader_test_jobs.h"
#include "net/support/tls_peer.h"
#include "settings/authorisation_manager.h"

namespace pelrano {
namespace {

using test::IMAPPeerStep;
using test::IMAPScriptPeer;
using test::plus;

const char* const kOffersTLS = "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n";
const char* const kFreshTokenReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
    "{\"access_token\":\"fresh-1\"}";

// The bytes behind an "AUTHENTICATE XOAUTH2 <Base64>" line; empty for another line.
std::string xoauth2Answer(const std::string& line)
{
    const std::size_t at = line.find("AUTHENTICATE XOAUTH2 ");
    if (at == std::string::npos)
        return {};
    const std::string encoded = line.substr(at + 21);
    DataBuffer out;
    base64Decode(out, reinterpret_cast<const std::uint8_t*>(encoded.data()),
                 static_cast<std::int64_t>(encoded.size()), nullptr);
    return {reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length())};
}

std::vector<std::string> offeredTokens(const std::vector<std::string>& lines)
{
    std::vector<std::string> tokens;
    for (const std::string& line : lines) {
        const std::string answer = xoauth2Answer(line);
        const std::size_t at = answer.find("auth=Bearer ");
        if (at != std::string::npos)
            tokens.push_back(answer.substr(at + 12, answer.find('\x01', at) - at - 12));
    }
    return tokens;
}

// STARTTLS, then capabilities that name XOAUTH2 (and allow LOGIN).
std::vector<IMAPPeerStep> upgradeSteps()
{
    return {{"STARTTLS", "$T OK Begin TLS\r\n", true},
            {"CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=XOAUTH2 AUTH=PLAIN\r\n$T OK\r\n"}};
}

// The pipelined LIST and SELECT after a login.
std::vector<IMAPPeerStep> afterLogin()
{
    const std::vector<IMAPPeerStep> steps = test::loginSteps();
    return {steps.begin() + 1, steps.end()};
}

const IMAPPeerStep kTokenAccepted{"AUTHENTICATE XOAUTH2", "$T OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n"};
const IMAPPeerStep kTokenRefused{"AUTHENTICATE XOAUTH2",
                                 "$T NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"};

class IMAPOAuthLoginTest : public test::IMAPReaderTest {
protected:
    IMAPOAuthLoginTest()
    {
        AppLanguage::shared().setLanguage("en-us");
        manager.setClock([this] { return now; });
        AuthorisationInfo::setSetForSeam(
            [this](AuthorisationInfo& info, const UString& user, const UString& host, std::int32_t protocol) {
                asked.push_back(utf8Of(user) + "@" + utf8Of(host) + " " + std::to_string(protocol));
                if (!accountUsesOAuth)
                    return false;
                info = account;
                return true;
            });
    }
    ~IMAPOAuthLoginTest() override { AuthorisationInfo::setSetForSeam(nullptr); }

    // The requestors with the token endpoint on that port (0: none reachable).
    void startRequestors(int tokenPort)
    {
        OAuthServices services(manager, loop);
        services.logger = &oauthLog;
        services.browser = &browser;
        services.alert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        services.firstPort = 0;
        services.lastPort = 0;
        OAuthProviderConfig provider;
        provider.clientId = "client";
        provider.authEndpoint = "https://login.example/authorize";
        provider.tokenEndpoint = ("https://localhost:" + std::to_string(tokenPort) + "/token").c_str();
        services.config.set(5, provider);
        requestors = std::make_unique<OAuthRequestors>(std::move(services));
        logins = std::make_unique<OAuthLogins>(manager, *requestors);
    }
    std::unique_ptr<IMAPReader> makeEquippedReader(int port)
    {
        auto reader = makeReader(port);
        logins->equip(*reader);
        return reader;
    }
    void storeTokens(const char* access, const char* refresh)
    {
        AuthorisationHolder* holder = manager.holderFor(account);
        holder->setAccessToken(UString(access));
        holder->setRefreshToken(UString(refresh));
    }
    std::string logText() const
    {
        std::string all;
        for (const std::string& line : logger.lines)
            all += line + "\n";
        return all;
    }

    double now = 100000;
    const AuthorisationInfo account{5, UString("localhost"), UString("anna")};
    bool accountUsesOAuth = true;
    std::vector<std::string> asked;
    AuthorisationManager manager;
    test::RecordingBrowser browser;
    test::LineRecorder oauthLog;
    std::vector<std::string> alerts;
    std::unique_ptr<OAuthRequestors> requestors;
    std::unique_ptr<OAuthLogins> logins;
    test::TrustScope trust{test::testCertificates().caFile};
};

TEST_F(IMAPOAuthLoginTest, StoredTokenLogsInWithTheAnswerByteForByte)
{
    startRequestors(0);
    storeTokens("stored-1", "refresh-1");
    IMAPScriptPeer peer(kOffersTLS, plus(plus(upgradeSteps(), {kTokenAccepted}), afterLogin()));
    auto reader = makeEquippedReader(peer.port());
    ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
    peer.finish();

    EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
    EXPECT_EQ(asked, std::vector<std::string>{"anna@localhost 1"});
    std::vector<std::string> answers;
    for (const std::string& line : peer.received())
        if (!xoauth2Answer(line).empty())
            answers.push_back(xoauth2Answer(line));
    EXPECT_EQ(answers, std::vector<std::string>{"user=anna\x01"
                                                "auth=Bearer stored-1\x01\x01"});
    EXPECT_FALSE(sent(peer.received(), "LOGIN anna"));
    EXPECT_TRUE(logger.hasContaining("Requesting OAuth token host=localhost un=anna"));
    EXPECT_TRUE(logger.hasContaining("Using OAuth"));
    EXPECT_EQ(logText().find("stored-1"), std::string::npos) << logText();
    EXPECT_TRUE(browser.addresses.empty());
}

// A refused token is dropped, refreshed with the refresh token and offered again; a server that
// answers with an error challenge first gets the empty line that ends it (RFC 7628 3.2.3).
TEST_F(IMAPOAuthLoginTest, RefusedTokenIsRefreshedAndRetried)
{
    UString encoded;
    const std::string challenge =
        base64EncodeChars(encoded, R"({"status":"401","schemes":"Bearer"})", nullptr).toMultiByteSafe(0);
    const struct {
        const char* name;
        std::vector<IMAPPeerStep> refusal;
        const char* logged;
    } cases[] = {
        {"tagged NO", {kTokenRefused}, "Invalid credentials"},
        {"error challenge, then NO",
         {{"AUTHENTICATE XOAUTH2", "+ " + challenge + "\r\n"},
          {"", "$P NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"}},
         "Refreshing token for error 401 oAuthErrorCount=1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        logger.lines.clear();
        manager.holders().clear();
        test::TlsPeer tokenEndpoint(kFreshTokenReply, 1);
        startRequestors(tokenEndpoint.port());
        storeTokens("stale-1", "refresh-1");
        IMAPScriptPeer peer(kOffersTLS,
                            plus(plus(plus(upgradeSteps(), row.refusal), {kTokenAccepted}), afterLogin()));
        auto reader = makeEquippedReader(peer.port());
        ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
        peer.finish();
        tokenEndpoint.finish();

        EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
        EXPECT_EQ(offeredTokens(peer.received()), (std::vector<std::string>{"stale-1", "fresh-1"}));
        EXPECT_EQ(utf8Of(manager.findHolder(account)->accessToken()), "fresh-1");
        EXPECT_EQ(tokenEndpoint.requests().size(), 1u);
        EXPECT_TRUE(logger.hasContaining(row.logged)) << logText();
        EXPECT_TRUE(logger.hasContaining("Refreshing token"));
        for (const char* secret : {"stale-1", "fresh-1", "refresh-1"})
            EXPECT_EQ(logText().find(secret), std::string::npos) << secret;
        reader.reset();
        logins.reset();
        requestors.reset();
    }
}

// Where no token comes, the ladder goes on to LOGIN.
TEST_F(IMAPOAuthLoginTest, WithoutATokenTheLadderGoesOn)
{
    const struct {
        const char* name;
        bool usesOAuth;
        bool storedToken;
        std::vector<IMAPPeerStep> oauthSteps;
        const char* logged;
    } cases[] = {
        {"service refuses the account", false, false, {}, "Unsupported OAuth type"},
        {"no token and the sign-in cannot start", true, false, {}, "Fetching new OAuth token"},
        {"refused token without a refresh token", true, true, {kTokenRefused}, "Invalid credentials"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        logger.lines.clear();
        manager.holders().clear();
        browser.addresses.clear();
        browser.answer = false;
        accountUsesOAuth = row.usesOAuth;
        startRequestors(0);
        if (row.storedToken)
            storeTokens("stale-1", "");
        IMAPScriptPeer peer(kOffersTLS, plus(plus(upgradeSteps(), row.oauthSteps), test::loginSteps()));
        auto reader = makeEquippedReader(peer.port());
        ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
        peer.finish();

        EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
        EXPECT_TRUE(sent(peer.received(), "LOGIN anna"));
        EXPECT_EQ(offeredTokens(peer.received()).size(), row.oauthSteps.size());
        EXPECT_TRUE(logger.hasContaining(row.logged)) << logText();
        reader.reset();
        logins.reset();
        requestors.reset();
    }
}

// While the user is in the browser's sign-in: a cancellation by the user ends the road saying so
// (the account has no password to go on with); the connection timing out ends the job without a
// message. A token that comes after that is not used.
TEST_F(IMAPOAuthLoginTest, PendingSignInEnds)
{
    const std::string cancelled = test::translated("NO_MORE_AUTH_OPTIONS") + "\r\nCancelled";
    for (const bool byUser : {true, false}) {
        SCOPED_TRACE(byUser ? "cancelled by the user" : "timed out");
        listener.events.clear();
        logger.lines.clear();
        browser.addresses.clear();
        manager.holders().clear();
        startRequestors(0);
        IMAPScriptPeer peer(kOffersTLS, upgradeSteps());
        auto reader = makeEquippedReader(peer.port());
        auto login = std::make_unique<EmailReaderLoginJob>("anna", "");
        login->setNext(std::make_unique<LogoutJob>());
        reader->setCurrentJob(std::move(login));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return !browser.addresses.empty(); }));
        if (byUser)
            manager.cancelAuthorisation(account, true);
        else
            reader->setTimeout(1);
        ASSERT_TRUE(test::stepUntil(
            loop, [&] { return !listener.events.empty() && listener.events.back() == "done"; }));
        peer.finish();

        EXPECT_EQ(finishedWith(cancelled), byUser) << testing::PrintToString(listener.events);
        EXPECT_EQ(logger.hasContaining("Cancelled OAuth by user"), byUser);
        EXPECT_FALSE(finishedWith(test::translated("NET_ERR_TIMEOUT")))
            << testing::PrintToString(listener.events);
        EXPECT_TRUE(offeredTokens(peer.received()).empty());
        // The sign-in finishing after the login has ended reaches nobody.
        const std::vector<std::string> heard = listener.events;
        manager.storeTokens(UString("late-1"), UString("refresh-1"), account);
        EXPECT_TRUE(test::stepUntilIdle(loop));
        EXPECT_EQ(listener.events, heard);
        EXPECT_FALSE(logger.hasContaining("Using OAuth"));
        reader.reset();
        logins.reset();
        requestors.reset();
    }
}

// Microsoft's service refusing the session after taking the token: the whole authorisation goes,
// so that the next login signs in anew.
TEST_F(IMAPOAuthLoginTest, MicrosoftSessionNotConnectedDropsTheAuthorisation)
{
    startRequestors(0);
    storeTokens("stored-1", "refresh-1");
    IMAPScriptPeer peer(
        "* OK [CAPABILITY IMAP4rev1 STARTTLS] The outlook.com IMAP4 service is ready\r\n",
        plus(upgradeSteps(), {kTokenAccepted,
                              {"LIST", "$T NO User is authenticated but not connected.\r\n"},
                              {"SELECT", "$T BAD User is authenticated but not connected.\r\n"}}));
    auto reader = makeEquippedReader(peer.port());
    ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
    peer.finish();

    EXPECT_TRUE(finishedWith("User is authenticated but not connected"))
        << testing::PrintToString(listener.events);
    AuthorisationHolder* holder = manager.findHolder(account);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->accessToken().isEmpty());
    EXPECT_TRUE(holder->refreshToken().isEmpty());
    EXPECT_TRUE(logger.hasContaining("Clearing refresh token"));
}

} // namespace
} // namespace pelrano
