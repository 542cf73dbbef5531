/*
 * Tests the handling that HTTP file protocols share below their own requests: redirects, refused
 * ranges, reuse of connections and keeping credentials out of the log. A small subclass sends
 * requests directly, without jobs, and notes the replies that get through to it. A reply absent
 * from that record was dealt with by the common code, so the tests read the record together with
 * the requests seen by the local peer.
 */
#include "net/files/http_job_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "net/files/http_file_system_protocol.h"
#include "net/support/http_exchange_peer.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::bodyOf;
using test::headerValue;
using test::HTTPExchangePeer;
using test::requestLine;

// An HTTP file protocol whose file requests are the test's own: every reply the common handling
// leaves is recorded.
class RecordingHTTPFiles : public HTTPFileSystemProtocol {
public:
    RecordingHTTPFiles(EventLoop& loop, Logger* logger) : HTTPFileSystemProtocol(loop, logger) {}
    const char* protocolName() override { return "HTTPFILES"; }
    // Left empty because the tests go through send() and never start a file job.
    void requestLogin(const char*, const char*) override {}
    void requestDirectoryListing(const UString&) override {}
    void requestGetFile(const UString&, DataSource*) override {}
    void requestSendFile(const UString&, DataCollection&, std::int64_t) override {}
    void requestCreateDirectory(const UString&) override {}
    void requestDeleteDirectory(const UString&) override {}
    void requestDeleteFile(const UString&) override {}
    void requestRenameDirectory(const UString&, const UString&) override {}
    void requestRenameFile(const UString&, const UString&) override {}

    // Sends one request as a subclass would. By default keepAlive is 0, which makes the request
    // say "Connection: close".
    void send(const char* method, const char* url, const std::string& body = {}, std::int16_t keepAlive = 0,
              const char* range = nullptr)
    {
        // The number comes back as the step in processFileResponse, which is why a recorded
        // success reads "7 200".
        auto request = std::make_unique<HTTPRequest>(7);
        request->url = url;
        request->setMethod(method);
        request->keepAlive = keepAlive;
        request->body.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        // Null leaves the field out entirely, so the tests can tell a request with a range from
        // one without.
        if (range != nullptr)
            request->header.setField("Range", range);
        sendHTTPRequest(std::move(request), kFileRequestResponses, 0);
    }

    std::vector<std::string> processed;

protected:
    bool processFileResponse(std::int32_t step, const UString& status, DataSource&) override
    {
        // Only replies left over by the common handling get here: a redirect that is followed or a
        // range that is retried adds no entry.
        processed.push_back(std::to_string(step) + " " + status.text8());
        return true;
    }
};

class HTTPJobProtocolTest : public testing::Test {
protected:
    // An inherited proxy setting would send the requests elsewhere, so it is removed before the
    // protocol object is made.
    HTTPJobProtocolTest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        files = std::make_unique<RecordingHTTPFiles>(loop, &logger);
        files->setListener(&listener);
        files->setServer("127.0.0.1", peer.port(), false, false);
    }
    // With sameConnection the request is expected on the connection already open, otherwise on a
    // new one. On failure the test goes on with an empty string, and the log is printed.
    std::string next(bool sameConnection = false)
    {
        std::string request;
        EXPECT_TRUE(peer.nextRequest(loop, request, sameConnection)) << testing::PrintToString(logger.lines);
        return request;
    }
    // The record is never emptied, so n is the running total for the test, not the number since
    // the last request.
    bool processedCount(std::size_t n)
    {
        return test::stepUntil(loop, [&] { return files->processed.size() >= n; });
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(peer.port()); }

    EventLoop loop;
    test::RecordingLogger logger;
    test::RecordingJobListener listener;
    HTTPExchangePeer peer;
    // Declared last and so destroyed first, while the loop, logger and listener it was given still
    // exist.
    std::unique_ptr<RecordingHTTPFiles> files;
};

TEST_F(HTTPJobProtocolTest, RangeRefusedIsAskedAgainWholeAndWithoutRangeFails)
{
    files->send("GET", "/big.bin", {}, 0, "bytes=5-");
    EXPECT_EQ(headerValue(next(), "Range"), "bytes=5-");
    peer.reply(loop, "416 Range Not Satisfiable", "", "");
    // The repeat is made by the common code; the test sends nothing in between.
    const std::string again = next();
    EXPECT_EQ(requestLine(again), "GET /big.bin HTTP/1.1");
    EXPECT_EQ(headerValue(again, "Range"), "");
    EXPECT_TRUE(logger.hasContaining("Removing resume download field for error: 416 Range Not Satisfiable"));
    peer.reply(loop, "200 OK", "", "whole");
    ASSERT_TRUE(processedCount(1));
    EXPECT_EQ(files->processed[0], "7 200");

    // Without a Range field the refusal fails the request with the status text.
    files->send("GET", "/other.bin");
    next();
    peer.reply(loop, "416 Range Not Satisfiable", "", "");
    ASSERT_TRUE(test::stepUntil(loop, [&] { return files->isAborted(); }));
    // Still the one entry from the first half: the failed request never reached
    // processFileResponse.
    EXPECT_EQ(files->processed.size(), 1u);
    EXPECT_FALSE(peer.hasPendingConnection());
}

TEST_F(HTTPJobProtocolTest, RedirectsKeepPutAndTurnPostIntoGet)
{
    files->send("PUT", "/a.txt", "payload");
    next();
    peer.reply(loop, "301 Moved Permanently", "Location: /moved/a.txt\r\n", "");
    // A Location without a host is taken on the current server, and the method and body are sent
    // again unchanged.
    const std::string put = next();
    EXPECT_EQ(requestLine(put), "PUT /moved/a.txt HTTP/1.1");
    EXPECT_EQ(bodyOf(put), "payload");
    peer.reply(loop, "201 Created", "", "");
    ASSERT_TRUE(processedCount(1));

    files->send("POST", "/form", "x=1");
    next();
    peer.reply(loop, "302 Found", "Location: " + origin() + "/result\r\n", "");
    // After a 302 the POST becomes a GET and must lose its body too.
    const std::string get = next();
    EXPECT_EQ(requestLine(get), "GET /result HTTP/1.1");
    EXPECT_EQ(bodyOf(get), "");
    peer.reply(loop, "200 OK", "", "done");
    ASSERT_TRUE(processedCount(2));
    EXPECT_EQ(files->processed[1], "7 200");
}

TEST_F(HTTPJobProtocolTest, RedirectLoopsEndWithRepeatRedirect)
{
    struct Loop {
        std::vector<std::string> targets; // the Location of each reply, in order
        std::vector<std::string> requested;
    };
    // In the first row /b was already a redirect target, so the third reply ends the chain after
    // /a, /b, /c. In the second, the starting address does not count as a target yet: /a may
    // redirect to itself once, and the second time is refused.
    const Loop loops[] = {
        {{"/b", "/c", "/b"}, {"/a", "/b", "/c"}},
        {{"/a", "/a"}, {"/a", "/a"}},
    };
    for (const Loop& l : loops) {
        listener.events.clear();
        files->send("GET", "/a");
        std::vector<std::string> requested;
        for (const std::string& target : l.targets) {
            const std::string line = requestLine(next());
            // Cuts the path out of the request line: in "GET /b HTTP/1.1" it starts at 4 and the
            // next space is at 6, giving "/b".
            requested.push_back(line.substr(4, line.find(' ', 4) - 4));
            peer.reply(loop, "302 Found", "Location: " + target + "\r\n", "");
        }
        ASSERT_TRUE(test::stepUntil(loop, [&] { return logger.hasContaining("Repeat redirect URL"); }))
            << testing::PrintToString(logger.lines);
        EXPECT_EQ(requested, l.requested);
        EXPECT_FALSE(peer.hasPendingConnection());
        // Otherwise the message from this row would satisfy the wait in the next one at once.
        logger.lines.clear();
    }
}

TEST_F(HTTPJobProtocolTest, ConnectionIsReusedOnlyWhenKeptAliveAndCredentialsStay)
{
    files->send("GET", "/one", {}, 300);
    next();
    // Content-Length: 0 marks the end of the reply, so the client need not wait for a close and
    // the connection can stay open.
    peer.reply(loop, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
    ASSERT_TRUE(processedCount(1));
    files->send("GET", "/two", {}, 300);
    EXPECT_EQ(requestLine(next(true)), "GET /two HTTP/1.1");
    peer.reply(loop, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
    ASSERT_TRUE(processedCount(2));

    // Integrated sign-on credentials belong to one connection.
    files->jobProtocol().setAuthKind(HTTPProtocol::AuthNegotiate);
    files->jobProtocol().setCredentials("me", "pw");
    files->send("GET", "/three", {}, 300);
    // The previous connection was kept alive, yet this request must arrive on a new one because
    // the credentials have changed.
    EXPECT_EQ(requestLine(next()), "GET /three HTTP/1.1");
    peer.reply(loop, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
    ASSERT_TRUE(processedCount(3));

    // keepAlive 0 asked the server to close: the next request opens a new connection.
    files->send("GET", "/four", {}, 0);
    const std::string four = next(true);
    EXPECT_EQ(headerValue(four, "Connection"), "close");
    // The peer leaves the connection open here, so the new connection for /five is the client's
    // own doing.
    peer.reply(loop, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
    ASSERT_TRUE(processedCount(4));
    files->send("GET", "/five", {}, 300);
    EXPECT_EQ(requestLine(next()), "GET /five HTTP/1.1");
}

TEST_F(HTTPJobProtocolTest, CredentialsNeverReachTheLog)
{
    files->jobProtocol().setBasicAuth("me", "s3cret");
    files->jobProtocol().setCookies("session=abc123");
    files->send("GET", "/private");
    const std::string request = next();
    // Makes sure credentials were really sent; otherwise a log without them would prove nothing.
    EXPECT_NE(headerValue(request, "Authorization"), "");
    for (const std::string& line : logger.lines) {
        // Basic credentials travel encoded, so a search for the plain password would miss a logged
        // header.
        EXPECT_EQ(line.find("bWU6czNjcmV0"), std::string::npos) << line;
        EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
    }
}

} // namespace
} // namespace pelrano
