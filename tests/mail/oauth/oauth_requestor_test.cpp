/*
 * Drives browser sign-ins from the request to their end on one event loop, with the bench's fake
 * browser, settable clock, captured log and recorded alerts. A request opens a loopback listener,
 * then a browser address carrying a state and a challenge; the redirect that brings the state back
 * hands its code to the token exchange. The tests play the browser over real sockets and step the
 * loop by hand, so nothing on the server side moves between steps. Time limits are reached by
 * adding to now, and the order of those additions matters within a test.
 */
#include "mail/oauth/oauth_requestor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "mail/oauth/oauth_server.h"
#include "mail/support/oauth_test_support.h"
#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "support/loopback_port.h"

namespace pelrano {
namespace {

using test::HeardDelegate;
using test::OAuthBench;

// A socket listening on 127.0.0.1:port, or an invalid one when another socket listens there
// (connections of a closed listener waiting out TIME_WAIT do not count, as for the listener).
UniqueFd takePort(std::uint16_t port)
{
    // Each early return closes the socket through UniqueFd, so a failed attempt doesn't hold the
    // port itself.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0)
        return UniqueFd();
    return fd;
}

// The percent-decoded value after key, up to the next "&".
std::string valueAfter(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find('&', at + key.size());
    const std::string raw =
        text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two characters after the "%", so one cut short at the end is copied as
        // it stands. The two must be hex digits, since stoi throws when it can't convert.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(raw[i]);
        }
    }
    return out;
}

// RFC 7636's S256 of a verifier, computed with libcrypto.
std::string s256(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (unsigned char byte : digest) {
        // Bits already written out are shifted off the top of value, which is harmless because
        // only the lowest "bits" of them are still to be used. After a first byte of 0xFF, 8 bits
        // are held: the upper six give 63, "_", and two wait for the next byte.
        value = (value << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            out.push_back(kAlphabet[(value >> (bits - 6)) & 63]);
            bits -= 6;
        }
    }
    // The leftover bits become the high bits of the last character, with zeros below them.
    if (bits > 0)
        out.push_back(kAlphabet[(value << (6 - bits)) & 63]);
    return out;
}

// Sends the text on a new connection to the port and collects what comes back until the server
// closes.
std::string redirectExchange(EventLoop& loop, std::uint16_t port, const std::string& text)
{
    UniqueFd client(test::connectLoopback(port));
    EXPECT_TRUE(client.valid());
    ::send(client.get(), text.data(), text.size(), MSG_NOSIGNAL);
    std::string got;
    test::stepUntil(
        loop,
        [&] {
            char block[4096];
            const ssize_t n = ::recv(client.get(), block, sizeof block, MSG_DONTWAIT);
            if (n > 0)
                got.append(block, static_cast<std::size_t>(n));
            // Zero means the server has closed in an orderly way; -1 is mostly "nothing yet" here
            // and keeps the loop stepping. If patience runs out, the caller gets whatever had
            // arrived.
            return n == 0;
        },
        test::kPatience, std::chrono::milliseconds(1));
    return got;
}

// Gives each test four neighbouring ports of its own and a started bench. The account's user name
// is in mixed case on purpose: the address must show it unchanged, while lookups must ignore case.
class OAuthRequestorTest : public testing::Test, public OAuthBench {
protected:
    // Alerts are compared as English text, so the language is fixed before anything runs.
    OAuthRequestorTest() { AppLanguage::shared().setLanguage("en-us"); }

    void SetUp() override
    {
        firstPort = static_cast<std::uint16_t>(test::reserveLoopbackPortRange(4));
        // Both ends of the range are usable: with firstPort 5000 the listener may take 5000 to
        // 5003.
        start(firstPort, static_cast<std::uint16_t>(firstPort + 3), "https://localhost:1/token");
    }

    const AuthorisationInfo outlook{5, UString("outlook.office365.com"), UString("Me@Example.com")};
    std::uint16_t firstPort = 0;
};

// Takes the address apart piece by piece, because state and challenge differ from run to run and
// can't be compared with a fixed text.
TEST_F(OAuthRequestorTest, SignInAddressCarriesStateAndChallengeOfTheVerifier)
{
    AuthorisationHolder* holder = manager.addHolder(outlook);
    ASSERT_TRUE(requestors->requestFor(*holder));
    ASSERT_EQ(browser.addresses.size(), 1u);
    OAuthRequestor* requestor = requestors->find(outlook);
    ASSERT_NE(requestor, nullptr);
    EXPECT_EQ(requestor->state(), OAuthRequestor::State::AwaitingCode);
    EXPECT_EQ(requestor->port(), firstPort);
    EXPECT_EQ(holder->lastRequestTime, now);

    const std::string address = browser.addresses[0];
    const std::string expectedStart =
        "https://login.example/oauth20_authorize.srf?scope=wl.imap%20wl.offline_access"
        "&redirect_uri=http%3a%2f%2f127.0.0.1%3a" +
        std::to_string(firstPort) +
        "%2f&response_type=code&client_id=client%2fid%2b1"
        "&login_hint=Me%40Example.com&state=";
    EXPECT_EQ(address.substr(0, expectedStart.size()), expectedStart);
    const std::string state = valueAfter(address, "&state=");
    EXPECT_GE(state.size(), 20u);
    EXPECT_EQ(state, utf8Of(requestor->signInState()));
    EXPECT_NE(address.find("&code_challenge_method=S256"), std::string::npos);
    // The text is 27 characters long, so this holds only if it is the last parameter of the
    // address.
    EXPECT_EQ(address.rfind("&code_challenge_method=S256"), address.size() - 27);

    // The address carries only a hash of the verifier, so the verifier itself is read from the
    // form that will be sent with the code. RFC 7636 asks for at least 43 characters.
    const std::string body = utf8Of(requestor->codeExchangeBody(UString("c")));
    const std::string verifier = valueAfter(body, "&code_verifier=");
    EXPECT_GE(verifier.size(), 43u);
    EXPECT_EQ(valueAfter(address, "&code_challenge="), s256(verifier));

    // A second sign-in gets a state and verifier of its own.
    requestors->discard(requestor);
    // Zero stands for "no code received yet", so the pause after a code can't hold back the second
    // sign-in.
    holder->codeReceivedTime = 0;
    ASSERT_TRUE(requestors->requestFor(*holder));
    ASSERT_EQ(browser.addresses.size(), 2u);
    EXPECT_NE(valueAfter(browser.addresses[1], "&state="), state);
    EXPECT_NE(valueAfter(browser.addresses[1], "&code_challenge="), valueAfter(address, "&code_challenge="));

    // Yahoo sends the browser to the maker's page, whatever the listener's port.
    AuthorisationHolder* yahoo =
        manager.addHolder(AuthorisationInfo(6, UString("imap.mail.yahoo.com"), UString("y")));
    ASSERT_TRUE(requestors->requestFor(*yahoo));
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check.
    EXPECT_EQ(
        browser.addresses.back().rfind("https://yahoo.example/oauth2/request_auth?scope=mail-w"
                                       "&redirect_uri=https%3a%2f%2fmaker.example%2fyahoo&response_type=code",
                                       0),
        0u);
}

// Pins the exact text of both forms, including which characters are escaped and the lower-case hex
// digits. In the refresh form kind 5 leaves its client secret out even when one is set, while kind
// 6 sends it when it isn't empty. The client id RTOKEN must come through unchanged, and an empty
// code still leaves "code=" in the form.
TEST_F(OAuthRequestorTest, TokenFormsByteForByte)
{
    struct Case {
        std::int16_t kind;
        const char* secret;
        const char* clientId;
        const char* code;
        const char* codeForm;
        const char* refreshForm;
    } cases[] = {
        {5, "s3cret~", "id", "",
         "code=&client_id=id&client_secret=s3cret%7e&redirect_uri=http%3a%2f%2f127.0.0.1%3a0%2f",
         "client_id=id&refresh_token=r%2f%2d%2b%7e&grant_type=refresh_token"},
        {6, "", "id", "a b/c", "code=a%20b%2fc&client_id=id&redirect_uri=https%3a%2f%2fmaker.example%2fyahoo",
         "client_id=id&refresh_token=r%2f%2d%2b%7e&grant_type=refresh_token"},
        {6, "x.y_z", "RTOKEN", "c",
         "code=c&client_id=RTOKEN&client_secret=x.y_z&redirect_uri=https%3a%2f%2fmaker.example%2fyahoo",
         "client_id=RTOKEN&client_secret=x.y_z&refresh_token=r%2f%2d%2b%7e&grant_type=refresh_token"},
    };
    for (const Case& c : cases) {
        OAuthProviderConfig provider;
        provider.clientId = c.clientId;
        provider.clientSecret = c.secret;
        provider.authEndpoint = "https://auth.example/a";
        provider.tokenEndpoint = "https://localhost:1/token";
        provider.redirectPage = "https://maker.example/yahoo";
        // The provider goes into the shared configuration before the requestor is built, so that
        // the requestor finds this row's values.
        requestors->services().config.set(c.kind, provider);
        // This requestor never starts a request, hence port 0 in the loopback redirect of kind 5
        // and the empty verifier at the end of the form.
        OAuthRequestor requestor(*requestors, AuthorisationInfo(c.kind, UString("h"), UString("u")));
        std::string form = utf8Of(requestor.codeExchangeBody(UString(c.code)));
        EXPECT_EQ(form.substr(0, form.find("&grant_type=")), c.codeForm) << c.kind << c.secret;
        // The forms are compared in two parts, split at the grant type, so the table needn't
        // repeat the tail that all rows share.
        EXPECT_EQ(form.substr(form.find("&grant_type=")), "&grant_type=authorization_code&code_verifier=");
        // "r/-+~" becomes "r%2f%2d%2b%7e": even the hyphen and the tilde are escaped, although "."
        // and "_" in the secret x.y_z are not.
        EXPECT_EQ(utf8Of(requestor.refreshBody(UString("r/-+~"))), c.refreshForm) << c.kind << c.secret;
    }
}

TEST_F(OAuthRequestorTest, OneSignInServesRequestsUntilItIsOlderThanFiveMinutes)
{
    HeardDelegate first(manager, AuthorisationInfo());
    HeardDelegate second(manager, AuthorisationInfo());
    ASSERT_TRUE(manager.requestNewToken(outlook, &first));
    // Differs from the first account only in letter case, so it must join the running sign-in
    // instead of opening another browser page.
    const AuthorisationInfo otherCase(5, UString("OUTLOOK.office365.com"), UString("me@example.com"));
    ASSERT_TRUE(manager.requestNewToken(otherCase, &second));
    EXPECT_EQ(browser.addresses.size(), 1u);
    EXPECT_EQ(requestors->count(), 1);

    // At exactly the maximum age the sign-in still serves; the limit is passed only by the half
    // second added below.
    now += OAuthRequestors::kRequestMaxAgeSeconds;
    ASSERT_TRUE(manager.requestNewToken(outlook, nullptr));
    EXPECT_EQ(browser.addresses.size(), 1u);
    EXPECT_TRUE(first.heard.empty());

    // Past the age the old one goes (its waiting parties hear of it) and a new sign-in starts.
    now += 0.5;
    // Only the age is under test here, so the pause after a code is ruled out as a reason to
    // refuse.
    manager.findHolder(outlook)->codeReceivedTime = 0;
    ASSERT_TRUE(manager.requestNewToken(outlook, nullptr));
    EXPECT_EQ(first.heard, std::vector<std::string>{"cancel"});
    EXPECT_EQ(second.heard, std::vector<std::string>{"cancel"});
    EXPECT_EQ(browser.addresses.size(), 2u);
    EXPECT_EQ(requestors->count(), 1);
    EXPECT_TRUE(alerts.empty());
}

// The pause covers ages below 20 seconds and ends at exactly 20.0. The reason gives whole seconds
// cut off, not rounded: 7.6 reads as 7.
TEST_F(OAuthRequestorTest, NoSignInWithinTwentySecondsOfACode)
{
    struct Case {
        double age; // seconds since the last code; -1: none ever
        bool starts;
        const char* reason;
    } cases[] = {
        {19.9, false, "NewToken cancelled: Dialog auth code received 19 seconds ago"},
        {7.6, false, "NewToken cancelled: Dialog auth code received 7 seconds ago"},
        {20.0, true, ""},
        {-1, true, ""},
    };
    for (const Case& c : cases) {
        now += 2; // the reason of the case before is too old to be read
        // Starts the bench afresh for each row; otherwise the sign-in opened by the 20.0 row would
        // serve the last row, which expects a browser page of its own.
        start(firstPort, static_cast<std::uint16_t>(firstPort + 3), "https://localhost:1/token");
        AuthorisationHolder* holder = manager.holderFor(outlook);
        // For 7.6 the code is dated now - 7.6; a negative age stores 0, the mark for no code at
        // all.
        holder->codeReceivedTime = c.age < 0 ? 0 : now - c.age;
        const std::size_t opened = browser.addresses.size();
        EXPECT_EQ(requestors->requestFor(*holder), c.starts) << c.age;
        EXPECT_EQ(browser.addresses.size(), opened + (c.starts ? 1 : 0)) << c.age;
        EXPECT_EQ(requestors->count(), c.starts ? 1 : 0) << c.age;
        UString reason;
        // The result isn't checked, because the rows that do start have no reason to fetch and the
        // text just stays empty.
        manager.getCancelReason(reason, outlook, 1.0);
        EXPECT_EQ(utf8Of(reason), c.reason) << c.age;
    }
}

TEST_F(OAuthRequestorTest, ListenerTakesTheFirstFreePortAndGivesUpWhenNoneIs)
{
    // The sockets stay open until the test ends, which keeps the lower three ports occupied in its
    // second half too.
    std::vector<UniqueFd> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(takePort(static_cast<std::uint16_t>(firstPort + i)));
    AuthorisationHolder* holder = manager.addHolder(outlook);
    ASSERT_TRUE(requestors->requestFor(*holder));
    EXPECT_EQ(requestors->find(outlook)->port(), firstPort + 3);
    EXPECT_NE(log.all().find("OAuthRequestor listening on port " + std::to_string(firstPort + 3) + "\n"),
              std::string::npos);
    // The listener must go first, or the test couldn't take the fourth port for itself.
    requestors->discard(requestors->find(outlook));

    // Every port taken: no browser, no alert, the reason on the holder, nothing left running.
    taken.push_back(takePort(static_cast<std::uint16_t>(firstPort + 3)));
    ASSERT_TRUE(taken.back().valid());
    HeardDelegate waiting(manager, outlook);
    const std::size_t opened = browser.addresses.size();
    EXPECT_FALSE(manager.requestNewToken(outlook, &waiting));
    EXPECT_EQ(browser.addresses.size(), opened);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(requestors->count(), 0);
    UString reason;
    EXPECT_TRUE(manager.getCancelReason(reason, outlook, 1.0));
    EXPECT_EQ(utf8Of(reason), "NewToken cancelled: !startListener");
}

TEST_F(OAuthRequestorTest, WithoutABrowserNothingStartsAndNoListenerStaysOpen)
{
    // The fake browser now reports failure. That comes after the listener has opened, so the
    // listener has to be closed again on the way out.
    browser.answer = false;
    AuthorisationHolder* holder = manager.addHolder(outlook);
    EXPECT_FALSE(requestors->requestFor(*holder));
    EXPECT_EQ(requestors->count(), 0);
    // The temporary socket closes at once, so the probe doesn't keep the port.
    EXPECT_TRUE(takePort(firstPort).valid());
    UString reason;
    EXPECT_TRUE(manager.getCancelReason(reason, outlook, 1.0));
    EXPECT_EQ(utf8Of(reason), "NewToken cancelled: no browser to sign in with");

    // A kind the program has no client for is refused before anything opens.
    AuthorisationHolder* drive = manager.addHolder(AuthorisationInfo(3, UString("h"), UString("u")));
    EXPECT_FALSE(requestors->requestFor(*drive));
    EXPECT_EQ(alerts, std::vector<std::string>{"setAuthInfo() Unknown auth scope"});
}

// Any request, good or bad, is answered with the same redirect, so the browser always ends on the
// landing page. The difference shows only inside: a wrong state, a POST with the right state and a
// bare GET all leave the sign-in waiting.
TEST_F(OAuthRequestorTest, RedirectAnswersFoundAndHandsOnlyTheRightStatesCode)
{
    HeardDelegate waiting(manager, outlook);
    ASSERT_TRUE(manager.requestNewToken(outlook, &waiting));
    OAuthRequestor* requestor = requestors->find(outlook);
    const std::string state = utf8Of(requestor->signInState());

    const std::string wrong =
        redirectExchange(loop, firstPort, "GET /?code=WRONG1&state=x HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(wrong.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    EXPECT_NE(wrong.find("Location: https://maker.example/signed-in\r\n"), std::string::npos);
    const std::string posted = redirectExchange(
        loop, firstPort, "POST /?code=POST1&state=" + state + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(posted.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    const std::string bare = redirectExchange(loop, firstPort, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bare.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    // Codes are handed over by posted tasks, so the loop is emptied first; a wrongly accepted code
    // would have shown its effect by then.
    test::stepUntilIdle(loop);
    // The same pointer shows that the sign-in wasn't replaced by a new one in the meantime.
    ASSERT_EQ(requestors->find(outlook), requestor);
    EXPECT_EQ(requestor->state(), OAuthRequestor::State::AwaitingCode);
    EXPECT_NE(log.all().find("OAuthTalker processRequest invalid method"), std::string::npos);

    // The right state: the decoded code is exchanged (the token endpoint is closed: the request
    // ends without a word, and the waiting party hears it was cancelled).
    const std::string right =
        redirectExchange(loop, firstPort, "GET /?code=AB%2FC9&state=" + state + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(right.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    test::stepUntil(
        loop, [&] { return requestors->count() == 0; }, test::kPatience, std::chrono::milliseconds(1));
    EXPECT_EQ(requestors->count(), 0);
    // The clock hasn't moved during the test, so the time of the code equals now exactly.
    EXPECT_EQ(manager.findHolder(outlook)->codeReceivedTime, now);
    EXPECT_EQ(waiting.heard, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(alerts.empty());
    // The accepted code is looked for both decoded and as it arrived, since a logged request line
    // would hold the escaped form.
    for (const char* secret : {"AB/C9", "AB%2FC9", "WRONG1", "POST1"})
        EXPECT_EQ(log.all().find(secret), std::string::npos) << secret;
    // The listener has closed with it.
    EXPECT_TRUE(takePort(firstPort).valid());
}

// A task posted for a requestor (the redirect's code, the listener's time-out) runs only while
// that requestor lives: one that ended before the loop came to it, alone or with all the
// requestors, is left alone.
TEST_F(OAuthRequestorTest, APostedTaskReachesOnlyALiveRequestor)
{
    AuthorisationHolder* holder = manager.addHolder(outlook);
    ASSERT_TRUE(requestors->requestFor(*holder));
    OAuthRequestor* requestor = requestors->find(outlook);
    std::vector<std::string> ran;
    const auto record = [&ran](OAuthRequestor& live) { ran.push_back(utf8Of(live.signInState())); };
    requestors->post(requestor->watched(), record);
    test::stepUntilIdle(loop);
    ASSERT_EQ(ran, std::vector<std::string>{utf8Of(requestor->signInState())});

    // The order is the point: the task is already queued when its requestor is destroyed.
    requestors->post(requestor->watched(), record);
    requestors->discard(requestor);
    test::stepUntilIdle(loop);
    EXPECT_EQ(ran.size(), 1u);

    holder->codeReceivedTime = 0;
    ASSERT_TRUE(requestors->requestFor(*holder));
    requestors->post(requestors->find(outlook)->watched(), record);
    // Destroys the whole set with the task still queued, so the task may not rely on the set
    // either.
    requestors.reset();
    test::stepUntilIdle(loop);
    EXPECT_EQ(ran.size(), 1u);
}

// Moves through three limits in turn: the number of connections, the life of an incomplete
// connection and the life of the listener. Each addition to now builds on the one before.
TEST_F(OAuthRequestorTest, IdleConnectionsGiveWayToTheBrowserAndTheListenerTimesOut)
{
    HeardDelegate waiting(manager, outlook);
    ASSERT_TRUE(manager.requestNewToken(outlook, &waiting));
    // This pointer is good only while the sign-in lives, so it isn't used after the time-out at
    // the end.
    OAuthServer* listener = requestors->find(outlook)->listener();
    // Connections that say nothing, or only part of a request, hold every slot.
    std::vector<UniqueFd> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back(test::connectLoopback(firstPort));
    ::send(clients[1].get(), "GET /?code=", 11, MSG_NOSIGNAL);
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return listener->connectionCount() == 3; }, test::kPatience,
        std::chrono::milliseconds(1)));
    // Succeeds once the read returns 0, the sign of a close by the server; false means it stayed
    // open for the whole wait.
    const auto closedByServer = [&](const UniqueFd& client) {
        return test::stepUntil(
            loop,
            [&] {
                char block[256];
                return ::recv(client.get(), block, sizeof block, MSG_DONTWAIT) == 0;
            },
            test::kPatience, std::chrono::milliseconds(1));
    };

    // The browser still gets its answer: it takes the slot of the oldest idle connection.
    const std::string answered = redirectExchange(loop, firstPort, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(answered.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << answered;
    EXPECT_TRUE(closedByServer(clients[0]));
    // The oldest silent client and the answered browser are both gone, which leaves the partial
    // request and the other silent one.
    EXPECT_EQ(listener->connectionCount(), 2);

    // A connection without a whole request is closed once it has been open for five seconds.
    now += OAuthServer::kIdleConnectionSeconds + 0.5;
    EXPECT_TRUE(closedByServer(clients[1]));
    EXPECT_TRUE(closedByServer(clients[2]));
    EXPECT_EQ(listener->connectionCount(), 0);

    // Activity does not renew the time: 300 s after it opened it ends the request silently.
    now += OAuthServer::kTimeoutSeconds - (OAuthServer::kIdleConnectionSeconds + 0.5);
    // Lets the timers run at exactly the limit, to show that the request is still alive there;
    // only the next half second ends it.
    test::stepPastTimers(loop, std::chrono::milliseconds(250));
    EXPECT_EQ(requestors->count(), 1);
    now += 0.5;
    EXPECT_TRUE(test::stepUntil(
        loop, [&] { return requestors->count() == 0; }, test::kPatience, std::chrono::milliseconds(1)));
    EXPECT_EQ(waiting.heard, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(alerts.empty());
}

} // namespace
} // namespace pelrano
