/*
 * Runs HTTPClientProtocol against a local HTTP peer and checks both sides of the exchange: the
 * requests that arrive and what the jobs record. Each test queues a job, usually between a login
 * and a logout, takes the request from the peer, sends a reply and waits for the chain to end. The
 * cases cover listings and their page cache, resumed downloads, posting, refused input, size
 * limits and where credentials may go. The peer, loop, logger and listener come from the shared
 * exchange base, so one test can run several chains through the same client.
 */
#include "net/files/http_client_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/string_list.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/http_exchange_peer.h"
#include "net/support/http_helpers.h"
#include "net/support/net_helpers.h"
#include "net/support/recording_file_jobs.h"
#include "net/support/test_talker.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;

using test::bodyOf;
using test::headerValue;
using test::HTTPExchangePeer;
using test::requestLine;

using ListJob = test::RecordingListJob;
using FetchJob = test::RecordingFetchJob;

// Sends a file and records the name reported back, so an empty string means the send never
// completed.
class PostJob : public SendFileJob {
public:
    PostJob(const UString& path, DataSource& data, std::string& out) : SendFileJob(path, data), m_out(out) {}
    void sent(const FileDetails& details) override { m_out = utf8Of(details.name); }

private:
    // Refers to the test's own string, which must outlive the job.
    std::string& m_out;
};

class HTTPClientProtocolTest : public testing::Test, public test::FileProtocolExchange {
protected:
    // The proxy variables are cleared before the client exists, since a proxy set in the
    // environment would draw the requests away from the local peer.
    HTTPClientProtocolTest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        client = std::make_unique<HTTPClientProtocol>(loop, &logger, textFromBytes(address() + "/"));
        client->setListener(&listener);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(peer.port()); }
    // Login (which sends nothing), the jobs, logout.
    void run(std::unique_ptr<ProtocolJob> job, const char* user = "me")
    {
        // Forgets the previous chain's events, so that its end cannot be taken for the end of this
        // one.
        listener.events.clear();
        auto login = std::make_unique<FileSystemLoginJob>(user, "pw");
        // The logout goes behind the last job of the chain passed in, which may hold more than
        // one. This has to happen before the next line moves job away.
        job->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
        login->setNext(std::move(job));
        client->setCurrentJob(std::move(login));
    }
    std::unique_ptr<HTTPClientProtocol> client;
};

TEST_F(HTTPClientProtocolTest, ListingReportsPicturesAndLinksThenComesFromTheCache)
{
    std::vector<std::string> listed;
    run(std::make_unique<ListJob>("/pics/index.html", listed));
    const std::string request = next();
    EXPECT_EQ(requestLine(request), "GET /pics/index.html HTTP/1.1");
    // Basic credentials built from the login's user and password. The login itself sends nothing,
    // so they first show up on the listing request.
    EXPECT_EQ(headerValue(request, "Authorization"), "Basic bWU6cHc=");
    peer.reply(loop, "200 OK", "Content-Type: text/html\r\n",
               "<img src='a.jpg'><td background=\"/bg.gif\"><a href='../up.html'>up</a><a href='sub/'>s</a>");
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    const std::string site = address();
    // Pictures are reported as files and come first, then page links as folders. From
    // /pics/index.html, "../up.html" climbs one level to /up.html while "sub/" stays under /pics/.
    const std::vector<std::string> expected = {"file " + site + "/pics/a.jpg", "file " + site + "/bg.gif",
                                               "folder " + site + "/up.html",
                                               "folder " + site + "/pics/sub/"};
    EXPECT_EQ(listed, expected);
    // The header value checked above must not turn up in the log.
    EXPECT_FALSE(logger.hasContaining("bWU6cHc="));

    listed.clear();
    // The same path again, with no reply prepared: the chain can end only if the listing needs no
    // request. The request count staying at 1 confirms it.
    run(std::make_unique<ListJob>("/pics/index.html", listed));
    ASSERT_TRUE(done());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(peer.requests.size(), 1u);
    EXPECT_FALSE(peer.hasPendingConnection());
}

TEST_F(HTTPClientProtocolTest, TheCacheKeepsTenPagesOnePerPath)
{
    // Eleven pages, p0 to p10, go into a cache of ten, so the oldest, p0, is dropped and p1 is the
    // oldest left.
    for (int i = 0; i < 11; ++i) {
        DataBuffer body = bufferOf("<img src='" + std::to_string(i) + ".png'>");
        client->cachePage(textFromBytes("/p" + std::to_string(i)), body);
    }
    EXPECT_EQ(client->cachedPageCount(), 10);
    EXPECT_EQ(client->findCachedPage("/p0"), nullptr);
    ASSERT_NE(client->findCachedPage("/p1"), nullptr);
    DataBuffer again = bufferOf("<img src='new.png'>");
    // Caching a known path replaces its page and drops no other: the count stays at ten and the
    // new picture is found.
    client->cachePage("/p1", again);
    EXPECT_EQ(client->cachedPageCount(), 10);
    EXPECT_EQ(utf8Of(*client->findCachedPage("/p1")->rawImageLinks().get(0)), "new.png");
}

TEST_F(HTTPClientProtocolTest, FetchedHTMLPagesAreCachedOnlyForPlainTextHtml)
{
    // The two rows differ only in the charset parameter; the page is cached for the bare type and
    // not for the one with a parameter.
    const std::pair<const char*, const char*> rows[] = {{"text/html", "/plain.html"},
                                                        {"text/html; charset=UTF-8", "/charset.html"}};
    for (const auto& [type, path] : rows) {
        std::string got;
        run(std::make_unique<FetchJob>(path, got));
        EXPECT_EQ(requestLine(next()), std::string("GET ") + path + " HTTP/1.1");
        peer.reply(loop, "200 OK", std::string("Content-Type: ") + type + "\r\n", "<img src='x.png'>");
        ASSERT_TRUE(done());
        EXPECT_NE(got.find("<img src='x.png'>"), std::string::npos);
        // What the fetch job receives begins with the reply's head, not with the body; the status
        // line is 15 characters long.
        EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_EQ(client->findCachedPage(path) != nullptr, std::string(type) == "text/html") << type;
    }
}

TEST_F(HTTPClientProtocolTest, AHeldPartialReplyResumesWithRange)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    std::string got;
    auto job = std::make_unique<FetchJob>("/big.bin", got);
    // Held data is a whole reply cut short, head included. Only body bytes count towards the
    // offset: "01234" is five bytes, so the request asks for "bytes=5-".
    DataBuffer partial = bufferOf(head + "01234");
    job->setPartialResponse(&partial);
    run(std::move(job));
    const std::string request = next();
    EXPECT_EQ(headerValue(request, "Range"), "bytes=5-");
    peer.reply(loop, "206 Partial Content", "Content-Range: bytes 5-9/10\r\n", "56789");
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    // The held head is kept and the 206 reply's own head dropped, so the result reads as one
    // complete 200 reply whose Content-Length of 10 fits the joined body.
    EXPECT_EQ(got, head + "0123456789");
    // Held data must be gone after use, or the next fetch would ask for a range of an unrelated
    // file.
    EXPECT_EQ(client->resumeData(), nullptr);

    // A later fetch without held data asks for the whole file.
    run(std::make_unique<FetchJob>("/other.bin", got));
    EXPECT_EQ(headerValue(next(), "Range"), "");
    peer.reply(loop, "200 OK", "", "whole");
    ASSERT_TRUE(done());
}

TEST_F(HTTPClientProtocolTest, APartialReplyWhoseHeadComesInPiecesIsMergedOnceWhole)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n";
    std::string got;
    auto job = std::make_unique<FetchJob>("/piece.bin", got);
    DataBuffer partial = bufferOf(head + "abc");
    job->setPartialResponse(&partial);
    run(std::move(job));
    EXPECT_EQ(headerValue(next(), "Range"), "bytes=3-");
    // The cuts fall at 10, inside the status code ("HTTP/1.1 2"), and at 45, right after
    // "Content-Range: ". Neither of the first two pieces tells the client which bytes are coming.
    const std::string reply =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-7/8\r\nContent-Length: 5\r\n\r\ndefgh";
    // The pieces as the connection would hand them over, the head cut twice.
    for (const auto& [from, to] :
         {std::pair<std::size_t, std::size_t>{0, 10}, {10, 45}, {45, reply.size()}}) {
        // Checked before each piece: nothing may reach the job while the head is incomplete.
        EXPECT_TRUE(got.empty());
        // Handed straight to the client, not through the peer's socket, so the pieces arrive
        // exactly as cut.
        client->handleData(reply.data() + from, static_cast<std::int32_t>(to - from));
    }
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    EXPECT_EQ(got, head + "abcdefgh");
}

TEST_F(HTTPClientProtocolTest, ARangePastTheEndFetchesTheWholeFile)
{
    std::string got;
    auto job = std::make_unique<FetchJob>("/f.bin", got);
    // Six bytes are held although the file has three, so the range starts at 6, past the end, and
    // the server refuses it.
    DataBuffer partial = bufferOf("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef");
    job->setPartialResponse(&partial);
    run(std::move(job));
    EXPECT_EQ(headerValue(next(), "Range"), "bytes=6-");
    peer.reply(loop, "416 Range Not Satisfiable", "", "");
    // The client asks again by itself, this time without a Range field.
    const std::string retry = next();
    EXPECT_EQ(headerValue(retry, "Range"), "");
    peer.reply(loop, "200 OK", "", "abc");
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    // The held "abcdef" must not be put in front of the new body.
    EXPECT_EQ(bodyOf(got), "abc");
    EXPECT_TRUE(logger.hasContaining("Removing resume download field for error: 416 Range Not Satisfiable"));
    EXPECT_EQ(client->resumeData(), nullptr);
}

TEST_F(HTTPClientProtocolTest, SendingPostsTheRawBytes)
{
    // The length is given because the text holds a zero byte; without it the string would end
    // after "raw".
    const std::string bytes("raw\0\r\nbytes", 11);
    DataBuffer data = bufferOf(bytes);
    std::string stored;
    run(std::make_unique<PostJob>("/upload/a b.bin", data, stored));
    const std::string request = next();
    // The space is escaped only on the wire; the job gets its name back unescaped, as checked at
    // the end.
    EXPECT_EQ(requestLine(request), "POST /upload/a%20b.bin HTTP/1.1");
    EXPECT_EQ(headerValue(request, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(bodyOf(request), bytes);
    peer.reply(loop, "200 OK", "", "thanks");
    ASSERT_TRUE(done());
    EXPECT_EQ(stored, "/upload/a b.bin");
}

TEST_F(HTTPClientProtocolTest, UnsupportedRequestsAndBrokenLinksFailAtOnce)
{
    struct Rename : FileSystemJob {
        void start(ProtocolJobManager& manager) override
        {
            FileSystemJob::start(manager);
            protocol()->requestRenameFile("/a", "b");
        }
    };
    // Hands the job over without a login and returns the error as "code message". Starting a job
    // runs it at once, so a refusal comes out of setCurrentJob as an exception, with no need to
    // step the loop.
    const auto message = [&](std::unique_ptr<ProtocolJob> job) {
        listener.events.clear();
        try {
            client->setCurrentJob(std::move(job));
        } catch (const AppException& e) {
            return utf8Of(e.codeText) + " " + utf8Of(e.message);
        }
        return std::string("no error");
    };
    const std::string renamed = message(std::make_unique<Rename>());
    EXPECT_EQ(renamed.substr(0, 4), "134 ");
    // The last 19 characters are ": requestRenameFile"; the wording between the code and this
    // ending is left open.
    EXPECT_EQ(renamed.substr(renamed.size() - 19), ": requestRenameFile");
    std::vector<std::string> listed;
    // A raw line break in the path would end the request line and let the rest pass as a header of
    // its own. The message shows the break escaped, so it cannot split a log line either.
    EXPECT_EQ(message(std::make_unique<ListJob>("/a\r\nHost: evil", listed)),
              "105 Refusing a link with a line break: /a%0D%0AHost: evil");
    // Both failures come before any connection is opened.
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_FALSE(peer.hasPendingConnection());
}

TEST_F(HTTPClientProtocolTest, PagesComeAfterInterimRepliesAndAreCutAtTheirBound)
{
    const std::string page = "<a href='sub/'>s</a>";
    std::vector<std::string> listed;
    run(std::make_unique<ListJob>("/a.html", listed));
    next();
    // Three heads arrive in one go; the two 1xx replies have no body and must not be taken for the
    // answer to the request.
    peer.reply(loop, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\n"
                     "Content-Type: text/html\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events) << testing::PrintToString(logger.lines);
    EXPECT_EQ(listed, std::vector<std::string>{"folder " + address() + "/sub/"});

    // A page that never ends fails once it passes the bound, however much more the server sends.
    client->setListingLimit(128 * 1024);
    listed.clear();
    run(std::make_unique<ListJob>("/endless.html", listed));
    next();
    // The ceiling of 64 MiB is far above the 128 KiB limit: the test asks that sending be refused
    // at all, not at an exact byte.
    EXPECT_LT(feedUntilRefused("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n",
                               std::string(64 * 1024, 'x') + "<a href='more/'>m</a>"),
              std::int64_t{64} << 20);
    // Every block carries a complete link, so an empty list shows that an oversized page is not
    // listed in part.
    EXPECT_TRUE(listed.empty());
}

TEST_F(HTTPClientProtocolTest, AFileDownloadIsCutAtItsBoundNotTheListingBound)
{
    // The 512 KiB file lies between the two limits, eight times the listing limit and half the
    // download limit, so it gets through only if the download limit is the one applied.
    client->setListingLimit(64 * 1024);
    client->setDownloadLimit(1024 * 1024);
    const std::string file(512 * 1024, 'y');
    std::string got;
    run(std::make_unique<FetchJob>("/file.bin", got));
    next();
    peer.reply(loop, "200 OK", "", file);
    ASSERT_TRUE(done()) << testing::PrintToString(logger.lines);
    EXPECT_NE(got.find(file), std::string::npos);

    got.clear();
    run(std::make_unique<FetchJob>("/endless.bin", got));
    next();
    EXPECT_LT(feedUntilRefused("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(64 * 1024, 'x')),
              std::int64_t{64} << 20);
    // The part received before the limit is not passed on as a file.
    EXPECT_TRUE(got.empty());
}

TEST_F(HTTPClientProtocolTest, CredentialsGoOnlyToTheAccountsServer)
{
    // A second peer on the same address but another port, which is enough to make it a different
    // server.
    HTTPExchangePeer other;
    std::vector<std::string> listed;
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.port()) + "/page.html";
    // A listing path may be a full address, which leads the client away from the account's server.
    run(std::make_unique<ListJob>(textFromBytes(elsewhere), listed));
    std::string request;
    ASSERT_TRUE(other.nextRequest(loop, request));
    EXPECT_EQ(requestLine(request), "GET /page.html HTTP/1.1");
    // The login gave a user and password, yet none may be sent here.
    EXPECT_EQ(headerValue(request, "Authorization"), "");
    // A challenge from there is not answered.
    other.reply(loop, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n", "");
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    // No second connection means no second try with credentials.
    EXPECT_FALSE(other.hasPendingConnection());
    EXPECT_TRUE(logger.hasContaining("Invalid username or password") ||
                logger.hasContaining("READER_INVALID_USER_OR_PASSWORD_ERR"));
}

} // namespace
} // namespace pelrano
