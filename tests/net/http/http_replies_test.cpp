#include "net/http/http_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_request.h"
#include "net/http/http_response.h"
#include "net/support/http_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::stringOf;

class HTTPRepliesTest : public testing::Test {
protected:
    void SetUp() override
    {
        protocol.setWallClock(
            [] { return static_cast<std::time_t>(784887151); }); // Tue, 15 Nov 1994 08:12:31
    }

    std::string written(HTTPResponse& reply)
    {
        DataBuffer out;
        protocol.writeResponse(out, reply);
        return stringOf(out);
    }

    HTTPProtocol protocol;
};

TEST_F(HTTPRepliesTest, WritesRepliesByteForByte)
{
    HTTPResponse notFound;
    notFound.statusCode = "404";
    notFound.reasonText = "Not Found";
    notFound.keepAlive = 300;
    EXPECT_EQ(written(notFound),
              "HTTP/1.1 404 Not Found\r\nServer: Pelrano\r\nContent-Length: 0\r\n"
              "Date: Tue, 15 Nov 1994 08:12:31 GMT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n\r\n");

    HTTPResponse notAllowed;
    notAllowed.statusCode = "405";
    notAllowed.reasonText = "Method Not Allowed";
    notAllowed.header.addField("Allow", "POST GET");
    EXPECT_EQ(written(notAllowed),
              "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST GET\r\nServer: Pelrano\r\n"
              "Content-Length: 0\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\nConnection: close\r\n\r\n");

    HTTPResponse unauthorized;
    unauthorized.statusCode = "401";
    unauthorized.reasonText = "Unauthorized";
    unauthorized.keepAlive = 300;
    DigestRecord record;
    record.userName = "u";
    record.password = "p";
    record.realm = "r";
    record.qop = "auth";
    record.nonce = "n";
    record.opaque = "o";
    protocol.addAuthenticationChallenges(unauthorized.header, record);
    EXPECT_EQ(
        written(unauthorized),
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", nonce=\"n\", stale=\"false\", opaque=\"o\"\r\n"
        "Server: Pelrano\r\nContent-Length: 0\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\nKeep-Alive: 300\r\n"
        "Connection: keep-alive\r\n\r\n");

    HTTPResponse failed;
    failed.statusCode = "500";
    failed.reasonText = "Internal Server Error";
    DataBuffer text = bufferOf("oops");
    protocol.appendResponseBody(failed, text);
    EXPECT_EQ(written(failed),
              "HTTP/1.1 500 Internal Server Error\r\nServer: Pelrano\r\nContent-Length: 4\r\n"
              "Date: Tue, 15 Nov 1994 08:12:31 GMT\r\nConnection: close\r\n\r\noops");
}

TEST_F(HTTPRepliesTest, OwnFieldsWinAndChunkedBodiesAreFramed)
{
    HTTPResponse reply;
    reply.statusCode = "200";
    reply.reasonText = "OK";
    reply.keepAlive = 300;
    reply.header.addField("server", "mine");
    reply.header.addField("date", "then");
    reply.header.addField("connection", "upgrade");
    reply.header.addField("Transfer-Encoding", "chunked");
    DataBuffer letters = bufferOf("abcdefghijklmnopqrstuvwxyz");
    DataBuffer nothing;
    protocol.appendResponseBody(reply, letters);
    protocol.appendResponseBody(reply, nothing);
    EXPECT_EQ(written(reply),
              "HTTP/1.1 200 OK\r\nserver: mine\r\ndate: then\r\nconnection: upgrade\r\n"
              "Transfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n");

    HTTPResponse capital;
    capital.statusCode = "200";
    capital.reasonText = "OK";
    capital.header.addField("Transfer-Encoding", "Chunked");
    protocol.appendResponseBody(capital, letters);
    const std::string text = written(capital);
    EXPECT_NE(text.find("Content-Length: 26\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\nabcdefghijklmnopqrstuvwxyz"), std::string::npos);

    std::unique_ptr<HTTPResponse> redirect(protocol.makeRedirectResponse("http://h/next"));
    EXPECT_STREQ(redirect->statusCode.text8(), "302");
    EXPECT_STREQ(redirect->reasonText.text8(), "Found");
    EXPECT_STREQ(redirect->header.findField("Location")->getValue().text8(), "http://h/next");
}

TEST_F(HTTPRepliesTest, ReadsStatusCodes)
{
    UString status;
    DataBuffer ok = bufferOf("HTTP/1.1 200 OK\r\n");
    protocol.getStatusCode(status, ok);
    EXPECT_STREQ(status.text8(), "200");
    DataBuffer leading = bufferOf("\r\nHTTP/1.1 200 OK\r\n");
    protocol.getStatusCode(status, leading);
    EXPECT_TRUE(status.isEmpty());
    DataBuffer noLineEnd = bufferOf("HTTP/1.1 200 OK");
    protocol.getStatusCode(status, noLineEnd);
    EXPECT_TRUE(status.isEmpty());
    protocol.getStatusCode(status, UString("HTTP/1.1 404 Not Found"));
    EXPECT_STREQ(status.text8(), "404");
    EXPECT_EQ(protocol.isRedirect("302"), 1);
    EXPECT_EQ(protocol.isRedirect("302 "), 0);
    EXPECT_EQ(protocol.isAuthorizationFailure("403"), 1);
    EXPECT_EQ(protocol.isAuthorizationFailure("404"), 0);
}

struct LineCase {
    std::string request;
    const char* method;
    const char* target;
    const char* path;
};

TEST_F(HTTPRepliesTest, ParsesRequestLinesWithPercentDecoding)
{
    const std::vector<LineCase> cases = {
        {"GET /a%20b/c%C3%A9?x=1 HTTP/1.1\r\n\r\n", "GET", "/a%20b/c%C3%A9?x=1", "/a b/c\xc3\xa9?x=1"},
        {"POST /p+q%2 HTTP/1.1\r\n", "POST", "/p+q%2", "/p+q%2"},
        {"GET /%zz HTTP/1.1\r\n", "GET", "/%zz", "/%zz"},
        {"HEAD\r\n", "HEAD", "", ""},
        {"GET / HTTP/1.1\n\n", "", "", ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.request);
        DataBuffer request = bufferOf(c.request);
        UString method;
        UString path;
        UString target;
        protocol.parseRequestLine(method, path, target, request);
        EXPECT_STREQ(method.toMultiByte(kCodePageUTF8), c.method);
        EXPECT_STREQ(target.toMultiByte(kCodePageUTF8), c.target);
        EXPECT_STREQ(path.toMultiByte(kCodePageUTF8), c.path);
    }
}

TEST_F(HTTPRepliesTest, ParsesWholeRequests)
{
    DataBuffer request =
        bufferOf("POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    UString method;
    UString path;
    UString target;
    CMIMEHeader header;
    DataBuffer body;
    protocol.parseRequest(method, path, target, header, &body, request);
    EXPECT_STREQ(method.text8(), "POST");
    ASSERT_EQ(header.fieldCount(), 2);
    EXPECT_EQ(stringOf(body), "abc");
    protocol.parseRequest(method, path, target, header, nullptr, request);
    EXPECT_EQ(header.fieldCount(), 4); // a second parse adds the fields again

    DataBuffer headOnly = bufferOf("GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n");
    CMIMEHeader partial;
    protocol.parseRequest(method, path, target, partial, &body, headOnly);
    EXPECT_EQ(partial.fieldCount(), 2);
    EXPECT_TRUE(body.isEmpty());

    DataBuffer bare = bufferOf("GET / HTTP/1.1\nHost: h\n\n");
    CMIMEHeader none;
    method = "kept";
    protocol.parseRequest(method, path, target, none, &body, bare);
    EXPECT_EQ(none.fieldCount(), 0);
    EXPECT_STREQ(method.text8(), "kept");
}

} // namespace
} // namespace pelrano
