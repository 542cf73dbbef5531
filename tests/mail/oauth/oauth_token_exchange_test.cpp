/*
 * Plays the token endpoint with a local TLS peer that gives one prepared reply per row, and checks
 * what a sign-in makes of it. A row starts either from a stored refresh token or from a code
 * handed straight to the requestor. Afterwards it compares the stored tokens, what the waiting
 * party heard, the alert, the browser pages opened and the log. A refused refresh differs from a
 * refused code: it clears the tokens and opens a new sign-in without an alert.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/oauth/oauth_requestor.h"
#include "mail/support/oauth_test_support.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::HeardDelegate;
using test::OAuthBench;

// The length is taken from the body, so these replies are complete; "{}" announces 2 bytes. Rows
// that need a false length write their reply out by hand.
std::string tokenReply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The language is fixed because the alerts are compared as English text.
class OAuthTokenExchangeTest : public testing::Test, public OAuthBench {
protected:
    OAuthTokenExchangeTest() { AppLanguage::shared().setLanguage("en-us"); }
    const AuthorisationInfo outlook{5, UString("outlook.office365.com"), UString("me@example.com")};
};

TEST_F(OAuthTokenExchangeTest, RepliesOfTheTokenEndpoint)
{
    ASSERT_TRUE(test::testCertificates().ok);
    // Makes the test certificate trusted for as long as this object lives, so it has to outlast
    // every connection in the loop.
    test::TrustScope trust(test::testCertificates().caFile);
    // The 65536 letters and 19 characters of JSON around them make 65555 bytes, just over 64 KiB,
    // though the JSON itself is valid.
    const std::string kOver64K = "{\"access_token\":\"" + std::string(64 * 1024, 'a') + "\"}";
    // The last two rows both deliver less than they announce. The one announcing 209715200 bytes
    // ends in the invalid-response alert, the one announcing 200 in a silent cancel.
    struct Case {
        const char* name;
        bool refresh; // starts with a stored refresh token, else exchanges a code
        std::string reply;
        const char* access; // the stored tokens afterwards
        const char* refreshAfter;
        const char* heard; // what the waiting party heard
        const char* alert; // the alert after "Outlook Authentication required\r\n", or null
        bool signInOpened; // a browser sign-in followed
    } cases[] = {
        {"refresh stores both", true,
         tokenReply("200 OK",
                    R"({"access_token":"A1","refresh_token":"R1","expires_in":3600,"token_type":"Bearer"})"),
         "A1", "R1", "token A1", nullptr, false},
        {"refresh keeps the refresh token", true, tokenReply("200 OK", R"({"access_token":"A2"})"), "A2",
         "R0", "token A2", nullptr, false},
        {"refused refresh signs in again", true,
         tokenReply("400 Bad Request", R"({"error":"invalid_grant"})"), "", "", "", nullptr, true},
        {"exchange stores both", false, tokenReply("200 OK", R"({"access_token":"A3","refresh_token":"R3"})"),
         "A3", "R3", "token A3", nullptr, false},
        {"error member follows the status", false,
         tokenReply("500 Internal Server Error", R"({"error":"x"})"), "", "", "cancel", "Error 500\r\nx",
         false},
        {"only 200 counts", false, tokenReply("201 Created", R"({"access_token":"A4"})"), "", "", "cancel",
         "Error 201", false},
        {"error without JSON", false, tokenReply("403 Forbidden", "denied"), "", "", "cancel", "Error 403",
         false},
        {"empty object", false, tokenReply("200 OK", "{}"), "", "", "cancel",
         "Invalid response for OAuth authentication", false},
        {"empty access token", false, tokenReply("200 OK", R"({"access_token":""})"), "", "", "cancel",
         "Invalid response for OAuth authentication", false},
        {"reply over 64 KiB", false, tokenReply("200 OK", kOver64K), "", "", "cancel",
         "Invalid response for OAuth authentication", false},
        {"200 MB announced, cut at the bound as it arrives", false,
         "HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\nConnection: close\r\n\r\n{\"access_token\":\"A6\"",
         "", "", "cancel", "Invalid response for OAuth authentication", false},
        {"closed mid-reply", false,
         "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n{\"access_token\":\"A5\"", "",
         "", "cancel", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TlsPeer peer(std::vector<std::string>{c.reply});
        start(0, 0, "https://localhost:" + std::to_string(peer.port()) + "/token");
        // Holders keep their tokens, so without this a row could pass on the tokens stored by the
        // row before.
        manager.holders().deleteAll();
        alerts.clear();
        browser.addresses.clear();
        AuthorisationHolder* holder = manager.addHolder(outlook);
        HeardDelegate waiting(manager, outlook);
        if (c.refresh) {
            // With a refresh token on the holder the request goes straight to the token endpoint,
            // which is why no browser page may open.
            holder->setRefreshToken(UString("R0"));
            ASSERT_TRUE(manager.requestNewToken(outlook, &waiting));
            EXPECT_TRUE(browser.addresses.empty());
        } else {
            // The listener's port is the system's choice here.
            ASSERT_TRUE(manager.requestNewToken(outlook, &waiting));
            ASSERT_EQ(browser.addresses.size(), 1u);
            // Skips the redirect and its state check, which aren't under test here.
            requestors->find(outlook)->exchangeCode(UString("the-code"));
        }
        test::stepUntil(
            loop,
            [&] {
                const OAuthRequestor* requestor = requestors->find(outlook);
                // The wait ends when the request is gone or a new sign-in awaits its code, as
                // after a refused refresh. A code exchange must have left AwaitingCode by now, or
                // the wait would end before the reply came.
                return requestor == nullptr || requestor->state() == OAuthRequestor::State::AwaitingCode;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(1));
        // The peer has to be finished before its recorded requests are read.
        peer.finish();
        ASSERT_EQ(peer.requests().size(), 1u);
        EXPECT_EQ(peer.requests()[0].rfind("POST /token HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(peer.requests()[0].find("application/x-www-form-urlencoded"), std::string::npos);

        EXPECT_EQ(utf8Of(holder->accessToken()), c.access);
        EXPECT_EQ(utf8Of(holder->refreshToken()), c.refreshAfter);
        EXPECT_EQ(waiting.heard.empty() ? "" : waiting.heard.back(), std::string(c.heard));
        // An empty expected text means nothing was heard at all; otherwise exactly one call is
        // allowed, so a token followed by a cancel would fail.
        EXPECT_EQ(waiting.heard.size(), std::string(c.heard).empty() ? 0u : 1u);
        if (c.alert != nullptr)
            EXPECT_EQ(alerts,
                      std::vector<std::string>{std::string("Outlook Authentication required\r\n") + c.alert});
        else
            EXPECT_TRUE(alerts.empty());
        // Code rows opened one page to get started and the refused refresh opened one afterwards;
        // a refresh that succeeds opens none.
        EXPECT_EQ(browser.addresses.size(), c.signInOpened || !c.refresh ? 1u : 0u);
        EXPECT_EQ(requestors->count(), c.signInOpened ? 1 : 0);
        for (const char* secret : {"the-code", "R0", "A1", "R1", "A3"})
            EXPECT_EQ(log.all().find(secret), std::string::npos) << secret;
        // The refused refresh still has its sign-in open here, so it is ended while this row's
        // delegate and peer exist.
        requestors.reset();
    }
}

} // namespace
} // namespace pelrano
