/*
 * Runs one complete SMTP login against two local peers, a scripted mail server and a TLS token
 * endpoint, and checks how the delegate recovers when the stored access token is refused. The mail
 * server records the tokens it is offered and accepts just the fresh one, which the endpoint hands
 * out. The outcome is read from the recorded tokens, the stored holder, the endpoint's request
 * count and the log. Both peers are finished before those records are read.
 */
#include "mail/oauth/smtp_oauth_delegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "mail/oauth/oauth_requestors.h"
#include "mail/smtp/smtp_sender.h"
#include "mail/support/smtp_run.h"
#include "mail/support/smtp_script_peer.h"
#include "net/support/tls_peer.h"
#include "settings/authorisation_manager.h"

namespace pelrano {
namespace {

// Cuts off the command by its length, decodes the Base64 rest and returns what stands between
// "auth=Bearer " (12 characters) and the next \x01 byte: "auth=Bearer abc\x01\x01" gives "abc".
// The line must start with the command, which the caller checks first. A payload without the
// marker gives an empty string.
std::string xoauth2Token(const std::string& line)
{
    const std::string encoded = line.substr(std::string("AUTH XOAUTH2 ").size());
    DataBuffer out;
    base64Decode(out, reinterpret_cast<const std::uint8_t*>(encoded.data()),
                 static_cast<std::int64_t>(encoded.size()), nullptr);
    const std::string text(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length()));
    const std::size_t at = text.find("auth=Bearer ");
    return at == std::string::npos ? std::string() : text.substr(at + 12, text.find('\x01', at) - at - 12);
}

// The sender's XOAUTH2 login with the delegate over the stored tokens: a token the server
// refuses is dropped, a fresh one is fetched with the refresh token, and the login retried.
TEST(SMTPOAuthDelegateTest, RefusedTokenIsRefreshedAndRetried)
{
    ASSERT_TRUE(test::testCertificates().ok);
    test::TrustScope trust(test::testCertificates().caFile);
    // The body is 26 bytes, matching Content-Length, and carries no refresh token, so the one
    // already stored has to survive the refresh.
    test::TlsPeer tokenEndpoint(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
        "{\"access_token\":\"fresh-1\"}",
        1);
    std::vector<std::string> offered;
    test::SmtpScriptPeer peer([&](const std::string& line) {
        if (line.rfind("AUTH XOAUTH2 ", 0) == 0) {
            offered.push_back(xoauth2Token(line));
            return std::string(offered.back() == "fresh-1" ? "235 2.7.0 accepted\r\n"
                                                           : "535 5.7.8 refused\r\n");
        }
        return test::usualSmtpAnswer(line, {"AUTH XOAUTH2"});
    });
    test::SmtpRun run(peer.port());
    AuthorisationManager manager;
    // A fixed time keeps the outcome independent of when the test runs.
    manager.setClock([] { return 100000.0; });
    const AuthorisationInfo account(5, UString("smtp.office365.com"), UString("user@example.test"));
    AuthorisationHolder* holder = manager.addHolder(account);
    holder->setAccessToken(UString("stale-1"));
    holder->setRefreshToken(UString("refresh-1"));
    OAuthServices services(manager, run.loop);
    OAuthProviderConfig provider;
    provider.clientId = "client";
    provider.authEndpoint = "https://login.example/authorize";
    provider.tokenEndpoint = ("https://localhost:" + std::to_string(tokenEndpoint.port()) + "/token").c_str();
    // The provider is stored under 5, the number the account was built with, and before the
    // services are moved into the requestors below.
    services.config.set(5, provider);
    OAuthRequestors requestors(std::move(services));

    run.sender().setAuthDelegate(
        std::make_unique<SMTPOAuthDelegate>(manager, requestors, account, &run.sender()));
    run.addMessage({"to@example.test"}, "Subject: hi\r\n\r\nbody\r\n");
    ASSERT_TRUE(run.run()) << run.log.all();
    peer.finish();
    tokenEndpoint.finish();

    // The order matters: the stored token is tried first, and the new one follows the 535 answer.
    EXPECT_EQ(offered, (std::vector<std::string>{"stale-1", "fresh-1"})) << run.log.all();
    EXPECT_EQ(utf8Of(holder->accessToken()), "fresh-1");
    EXPECT_EQ(utf8Of(holder->refreshToken()), "refresh-1");
    // One request shows that the refusal led to a single refresh.
    ASSERT_EQ(tokenEndpoint.requests().size(), 1u);
    EXPECT_TRUE(run.listener.errors.empty()) << run.log.all();
    EXPECT_TRUE(run.log.has("Refreshing token"));
    // Both access tokens and the refresh token were in use during the run, yet none of them may
    // appear in the log.
    for (const char* secret : {"stale-1", "fresh-1", "refresh-1"})
        EXPECT_EQ(run.log.all().find(secret), std::string::npos) << secret;
    // The delegate goes before the manager it waits with.
    run.sender().setAuthDelegate(nullptr);
}

} // namespace
} // namespace pelrano
