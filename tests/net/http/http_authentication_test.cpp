#include "net/http/http_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_request.h"
#include "net/support/http_helpers.h"
#include "net/support/net_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::stringOf;

DigestRecord rfcRecord(const char* qop)
{
    DigestRecord record;
    record.userName = "Mufasa";
    record.password = "Circle Of Life";
    record.realm = "testrealm@host.com";
    record.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    record.opaque = "5ccc069c403ebaf9f0171e9517f40e41";
    record.qop = qop;
    return record;
}

std::string param(const UString& value, const char* name)
{
    return digestParameter(value, name).text8();
}

TEST(HTTPDigest, AnswersTheRFC2617ExampleAndItsVariants)
{
    HTTPProtocol protocol;
    UString out;
    DigestRecord auth = rfcRecord("auth");
    protocol.computeDigestAuthorization(out, auth, "/dir/index.html", "GET", nullptr, "0a4f113b", "00000001");
    EXPECT_STREQ(
        out.text8(),
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", cnonce=\"0a4f113b\", nc=00000001, qop=\"auth\"");

    DigestRecord both = rfcRecord("auth,auth-int");
    protocol.computeDigestAuthorization(out, both, "/dir/index.html", "GET", nullptr, "0a4f113b", "00000001");
    EXPECT_EQ(param(out, "qop"), "auth");
    EXPECT_EQ(param(out, "response"), "6629fae49393a05397450978507c4ef1");

    DigestRecord integrity = rfcRecord("AUTH-INT");
    DataBuffer body = bufferOf("a=1");
    protocol.computeDigestAuthorization(out, integrity, "/dir/index.html", "POST", &body, "0a4f113b",
                                        "00000002");
    EXPECT_EQ(param(out, "qop"), "auth-int");
    EXPECT_EQ(param(out, "response"), "d0832114144b7fc944ed72861ae93f2d");

    DigestRecord old = rfcRecord("");
    old.opaque.clear();
    protocol.makeDigestAuthorization(out, old, "/dir/index.html", "GET", nullptr);
    EXPECT_STREQ(out.text8(),
                 "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                 "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                 "uri=\"/dir/index.html\", response=\"670fd8c2df070c60b045671b8b24ff02\", nc=00000001");
}

TEST(HTTPDigest, CountsAnswersPerChallengeWithFreshClientNonces)
{
    HTTPProtocol protocol;
    protocol.setServer("h", 80, false);
    DataBuffer challenge = bufferOf("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"a, b\", "
                                    "nonce=\"n1\", qop=\"auth\"\r\n\r\n");
    ASSERT_EQ(protocol.prepareAuthentication(challenge, "u", "p"), 1);
    EXPECT_STREQ(protocol.getDigest().realm.text8(), "a, b");
    std::vector<std::string> counts;
    std::vector<std::string> cnonces;
    for (int i = 0; i < 3; ++i) {
        HTTPRequest request;
        request.url = "/x?y=1";
        request.setMethod("GET");
        DataBuffer out;
        protocol.writeRequest(out, request, 0);
        CMIMEHeader header(out, 0, -1);
        const UString answer = header.findField("Authorization")->getValue();
        counts.push_back(param(answer, "nc"));
        cnonces.push_back(param(answer, "cnonce"));
        EXPECT_EQ(param(answer, "uri"), "/x?y=1");
        EXPECT_EQ(param(answer, "opaque"), ""); // none in the challenge, none in the answer
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"00000001", "00000002", "00000003"}));
    EXPECT_NE(cnonces[0], cnonces[1]);
    EXPECT_NE(cnonces[1], cnonces[2]);
    EXPECT_EQ(cnonces[0].size(), 32u);

    DataBuffer again = bufferOf(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n2\", qop=auth\r\n\r\n");
    ASSERT_EQ(protocol.prepareAuthentication(again, "u", "p"), 1);
    UString out;
    protocol.makeDigestAuthorization(out, protocol.getDigest(), "/", "GET", nullptr);
    EXPECT_EQ(param(out, "nc"), "00000001");
}

struct ChoiceCase {
    const char* name;
    std::string challenges;
    bool challengeOnly;
    std::int32_t result;
    std::int32_t kind;
    const char* authorizationStart;
};

TEST(HTTPAuthentication, ChoosesTheStrongestOfferedScheme)
{
    const std::vector<ChoiceCase> cases = {
        {"digest and basic",
         "WWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n",
         false, 1, HTTPProtocol::AuthDigest, "Digest <params>"},
        {"basic alone", "WWW-Authenticate: Basic realm=\"r\"\r\n", false, 1, HTTPProtocol::AuthBasic,
         "Basic dTpw"},
        // Basic goes out only when the server asks for it.
        {"nothing offered", "", false, 0, HTTPProtocol::AuthDigest, ""},
        {"ntlm with challenge-only", "WWW-Authenticate: NTLM\r\n", true, 1, HTTPProtocol::AuthNegotiate, ""},
        {"ntlm without it", "WWW-Authenticate: NTLM\r\n", false, 0, HTTPProtocol::AuthDigest, ""},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPProtocol protocol;
        protocol.setChallengeOnly(c.challengeOnly);
        DataBuffer reply = bufferOf("HTTP/1.1 401 Unauthorized\r\n" + c.challenges + "\r\n");
        EXPECT_EQ(protocol.prepareAuthentication(reply, "u", "p"), c.result);
        EXPECT_EQ(protocol.getAuthKind(), c.kind);
        EXPECT_STREQ(protocol.getAuthorization().text8(), c.authorizationStart);
    }

    HTTPProtocol bearer;
    bearer.setBearerToken("tok");
    EXPECT_EQ(bearer.getAuthKind(), HTTPProtocol::AuthBearer);
    DataBuffer reply = bufferOf("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n");
    EXPECT_EQ(bearer.prepareAuthentication(reply, "", ""), 0);
    EXPECT_TRUE(bearer.getAuthorization().isEmpty());

    // A 403 while Digest is in use repeats Digest with the old record, whose count goes on.
    HTTPProtocol digest;
    DataBuffer challenge =
        bufferOf("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest nonce=\"n\", qop=\"auth\"\r\n\r\n");
    digest.prepareAuthentication(challenge, "u", "p");
    UString out;
    digest.makeDigestAuthorization(out, digest.getDigest(), "/", "GET", nullptr);
    DataBuffer forbidden = bufferOf("HTTP/1.1 403 Forbidden\r\n\r\n");
    EXPECT_EQ(digest.prepareAuthentication(forbidden, "u", "p"), 1);
    digest.makeDigestAuthorization(out, digest.getDigest(), "/", "GET", nullptr);
    EXPECT_EQ(param(out, "nc"), "00000002");
    digest.lowerAuthKind();
    EXPECT_EQ(digest.getAuthKind(), HTTPProtocol::AuthBasic);
    EXPECT_TRUE(digest.getAuthorization().isEmpty());
}

class HTTPServerAuthTest : public testing::Test {
protected:
    void SetUp() override
    {
        protocol.setClock(clock);
        protocol.initServerDigest(record, "u", "secret", "realm");
    }

    // A Digest request as a client answers the server's challenge.
    std::string digestRequest(const char* method, const char* target, const std::string& body, const char* nc,
                              const char* password = "secret", const UString& nonce = {})
    {
        DigestRecord client;
        client.userName = record.userName;
        client.realm = record.realm;
        client.qop = record.qop;
        client.opaque = record.opaque;
        client.nonce = nonce.isEmpty() ? record.nonce : nonce;
        client.password = password;
        DataBuffer bodyData = bufferOf(body);
        UString answer;
        protocol.computeDigestAuthorization(answer, client, target, method, &bodyData, "c0ffee", nc);
        return std::string(method) + " " + target + " HTTP/1.1\r\nAuthorization: " + answer.text8() +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    std::int32_t verify(const std::string& request)
    {
        DataBuffer data = bufferOf(request);
        return protocol.verifyAuthorization(record, data);
    }

    test::FakeClock clock;
    HTTPProtocol protocol;
    DigestRecord record;
};

TEST_F(HTTPServerAuthTest, AcceptsRightAnswersOnceAndRefusesTheRest)
{
    EXPECT_EQ(record.nonce.length(), 32);
    EXPECT_EQ(record.opaque.length(), 32);
    EXPECT_NE(record.nonce, record.opaque);

    const std::string first = digestRequest("GET", "/a%20b", "", "00000001");
    EXPECT_EQ(verify(first), 1);
    EXPECT_EQ(verify(first), 0) << "a replayed answer";
    EXPECT_EQ(verify(digestRequest("GET", "/a%20b", "", "00000001")), 0) << "a count that does not grow";
    EXPECT_EQ(verify(digestRequest("GET", "/a%20b", "", "00000003")), 1);
    EXPECT_EQ(verify(digestRequest("GET", "/x", "", "00000004", "wrong")), 0);
    // Counts in the upper half of the 8 hex digits grow and are then refused as replays too.
    const std::string high = digestRequest("GET", "/h", "", "80000000");
    EXPECT_EQ(verify(high), 1);
    EXPECT_EQ(verify(high), 0) << "a replayed answer with a high count";
    EXPECT_EQ(verify(digestRequest("GET", "/h", "", "00000004")), 0) << "a count below the highest accepted";
    const std::string top = digestRequest("GET", "/h", "", "ffffffff");
    EXPECT_EQ(verify(top), 1);
    EXPECT_EQ(verify(top), 0) << "a replayed answer with the highest count";

    protocol.initServerDigest(record, "u", "secret", "realm");
    std::string noOpaque = digestRequest("GET", "/x", "", "00000005");
    const std::size_t at = noOpaque.find(", opaque=");
    noOpaque.erase(at, noOpaque.find('"', noOpaque.find('"', at) + 1) + 1 - at);
    EXPECT_EQ(verify(noOpaque), 0);

    EXPECT_EQ(verify("GET / HTTP/1.1\r\nAuthorization: Basic dTpzZWNyZXQ=\r\n\r\n"), 1);
    EXPECT_EQ(verify("GET / HTTP/1.1\r\nAuthorization: Basic dTp3cm9uZw==\r\n\r\n"), 0);
    EXPECT_EQ(verify("GET / HTTP/1.1\r\nAuthorization: Basic dTp3cm9uZw==\r\nAuthorization: Basic "
                     "dTpzZWNyZXQ=\r\n\r\n"),
              1);
    EXPECT_EQ(verify("GET / HTTP/1.1\r\n\r\n"), 0);
}

TEST_F(HTTPServerAuthTest, EveryChallengeHasItsOwnNonceAndCount)
{
    // Three clients challenged one after another each answer their own nonce from count 1, in
    // any order, and go on counting on it.
    std::vector<UString> nonces;
    for (int i = 0; i < 3; ++i) {
        protocol.issueServerNonce(record);
        nonces.push_back(record.nonce);
    }
    EXPECT_NE(nonces[0], nonces[1]);
    EXPECT_NE(nonces[1], nonces[2]);
    for (int i : {2, 0, 1})
        EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000001", "secret", nonces[i])), 1) << i;
    for (int i : {1, 2, 0})
        EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000002", "secret", nonces[i])), 1) << i;
    EXPECT_FALSE(record.stale);

    // A made-up nonce with a wrong password is simply refused; with the right one it is stale.
    EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000001", "wrong", "feed")), 0);
    EXPECT_FALSE(record.stale);
    EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000001", "secret", "feed")), 0);
    EXPECT_TRUE(record.stale);

    // The table is bounded: the oldest nonce is forgotten first, and an answer to it is stale.
    for (std::size_t i = 0; i < DigestNonceTable::kMaxNonces; ++i)
        protocol.issueServerNonce(record);
    EXPECT_EQ(record.nonces.size(), DigestNonceTable::kMaxNonces);
    EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000003", "secret", nonces[0])), 0);
    EXPECT_TRUE(record.stale);
    EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000001")), 1) << "the latest nonce is live";
}

TEST_F(HTTPServerAuthTest, AStaleAnswerIsRefusedAndTheNextChallengeSaysStaleWithANewNonce)
{
    struct Case {
        const char* what;
        std::int64_t wait;
        const char* firstCount; // answered first (nullptr: none)
        const char* count;
    };
    const Case cases[] = {
        {"an expired nonce", DigestNonceTable::kLifetime + 1, nullptr, "00000001"},
        {"a replayed count", 0, "00000002", "00000002"},
        {"a count that falls", 0, "00000005", "00000004"},
    };
    for (const Case& c : cases) {
        protocol.initServerDigest(record, "u", "secret", "realm");
        if (c.firstCount != nullptr) {
            ASSERT_EQ(verify(digestRequest("GET", "/", "", c.firstCount)), 1) << c.what;
        }
        clock.advance(c.wait);
        const UString oldNonce = record.nonce;
        EXPECT_EQ(verify(digestRequest("GET", "/", "", c.count)), 0) << c.what;
        EXPECT_TRUE(record.stale) << c.what;
        protocol.issueServerNonce(record);
        EXPECT_NE(record.nonce, oldNonce);
        CMIMEHeader header;
        protocol.addAuthenticationChallenges(header, record);
        ASSERT_EQ(header.fieldCount(), 2);
        EXPECT_STREQ(header.getField(0)->getValue().text8(), "Basic realm=\"realm\"");
        EXPECT_EQ(param(header.getField(1)->getValue(), "stale"), "true") << c.what;
        EXPECT_EQ(param(header.getField(1)->getValue(), "nonce"), record.nonce.text8());
        EXPECT_EQ(verify(digestRequest("GET", "/", "", "00000001")), 1)
            << c.what << ": the new nonce is live";
        EXPECT_FALSE(record.stale);
    }

    DigestRecord none;
    CMIMEHeader empty;
    protocol.addAuthenticationChallenges(empty, none);
    EXPECT_EQ(empty.fieldCount(), 0);
}

TEST_F(HTTPServerAuthTest, IntegrityProtectionCoversTheBody)
{
    record.qop = "auth-int";
    EXPECT_EQ(verify(digestRequest("POST", "/p", "a=1", "00000001")), 1);
    std::string tampered = digestRequest("POST", "/p", "a=1", "00000002");
    tampered.back() = '2';
    EXPECT_EQ(verify(tampered), 0);
}

} // namespace
} // namespace pelrano
