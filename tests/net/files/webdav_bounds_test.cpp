#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/files/http_file_system_protocol.h"
#include "net/files/webdav_protocol.h"
#include "net/http/http_response_completion_checker.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/http_exchange_peer.h"
#include "net/support/http_helpers.h"
#include "net/support/recording_file_jobs.h"
#include "net/support/webdav_exchange.h"
#include "platform/support/loop_helpers.h"

// What a WebDAV client takes of a reply: interim replies passed over, and every reply held to its
// bounds however much the server sends.
namespace pelrano {
namespace {

using test::fileProps;
using test::finalListingReply;
using test::headerValue;
using test::NamesJob;
using test::requestLine;
using test::response;

class WebDAVBoundsTest : public testing::Test, public test::WebDAVExchange {};

const std::string kOneFileListing = test::oneFileListing();

TEST_F(WebDAVBoundsTest, InterimRepliesBeforeTheListingArePassedOver)
{
    struct Case {
        const char* name;
        std::vector<std::string> parts; // sent one after the other on the request's connection
    };
    const std::vector<Case> cases = {
        {"100 then 207", {"HTTP/1.1 100 Continue\r\n\r\n" + finalListingReply()}},
        {"100, 102 and 103 then 207",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
          "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
          finalListingReply()}},
        {"100 alone, 207 later", {"HTTP/1.1 100 Continue\r\n\r\n", finalListingReply()}},
        {"100 split in its head",
         {"HTTP/1.1 100 Cont", "inue\r\n\r\nHTTP/1.1 207", finalListingReply().substr(12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dav = open("/dav/");
        std::vector<std::string> names;
        run(*dav, std::make_unique<NamesJob>("docs/", names), "/dav/");
        EXPECT_EQ(requestLine(next()), "PROPFIND /dav/docs/ HTTP/1.1");
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const bool last = i + 1 == c.parts.size();
            peer.reply(loop, c.parts[i], !last);
            // Each part is read on its own before the next is sent.
            if (!last)
                test::stepUntilIdle(loop);
        }
        EXPECT_TRUE(done()) << testing::PrintToString(listener.events)
                            << testing::PrintToString(logger.lines);
        EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
        listener.events.clear();
    }
}

// Interim replies by the thousand before a download that is spooled: the body arrives whole; past
// the count bound the download fails in words, and nothing of it is handed over.
TEST_F(WebDAVBoundsTest, ManyInterimRepliesBeforeASpooledDownload)
{
    std::string file(1 << 20, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 13 + i / 509);
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) +
                              "\r\nConnection: close\r\n\r\n" + file;
    for (const std::int32_t interim :
         {5000, HTTPFileSystemProtocol::kMaxInterimReplies, HTTPFileSystemProtocol::kMaxInterimReplies + 1}) {
        SCOPED_TRACE(interim);
        auto dav = open("/dav/");
        std::string body;
        run(*dav, std::make_unique<test::RecordingFetchJob>("big.bin", body), "/dav/");
        EXPECT_EQ(requestLine(next()), "GET /dav/big.bin HTTP/1.1");
        std::string reply;
        for (std::int32_t i = 0; i < interim; ++i)
            reply += i % 2 == 0 ? "HTTP/1.1 102 Processing\r\n\r\n"
                                : "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload; as=style\r\n"
                                  "Link: </script.js>; rel=preload; as=script\r\n\r\n";
        // The interim replies arrive on their own, with the start of the final reply's head
        // behind them: what they took in memory is still in front of the reply when its body comes.
        peer.reply(loop, reply + final.substr(0, 10), true);
        test::stepUntilIdle(loop);
        peer.reply(loop, final.substr(10));
        EXPECT_TRUE(done()) << testing::PrintToString(listener.events);
        const bool refused = interim > HTTPFileSystemProtocol::kMaxInterimReplies;
        EXPECT_EQ(logger.hasContaining("more interim replies than allowed"), refused)
            << testing::PrintToString(logger.lines);
        EXPECT_FALSE(logger.hasContaining("no file")) << testing::PrintToString(logger.lines);
        EXPECT_TRUE(body == (refused ? std::string() : file)) << body.size() << " bytes";
        logger.lines.clear();
        listener.events.clear();
    }
}

TEST_F(WebDAVBoundsTest, AListingReplyIsCutAtItsBound)
{
    constexpr std::int64_t kBound = 256 * 1024;
    const std::string entry =
        response("D:", "/dav/docs/some-file-with-a-long-name.txt", fileProps("D:", "5"));
    std::string entries;
    while (entries.size() < 64 * 1024)
        entries += entry;
    char chunkSize[2 * sizeof(std::size_t) + 1]; // any size in hex, and the NUL
    std::snprintf(chunkSize, sizeof chunkSize, "%zx", entries.size());
    const std::string chunk = std::string(chunkSize) + "\r\n" + entries + "\r\n";
    const std::string start = "<D:multistatus xmlns:D=\"DAV:\">";
    struct Case {
        const char* name;
        std::string head;
        std::string block; // sent again and again after the head
    };
    const std::vector<Case> cases = {
        {"endless, running to the close", "HTTP/1.1 207 Multi-Status\r\nConnection: close\r\n\r\n" + start,
         entries},
        {"endless chunks", "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n", chunk},
        {"a gigabyte announced", "HTTP/1.1 207 Multi-Status\r\nContent-Length: 1073741824\r\n\r\n" + start,
         entries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dav = open("/dav/");
        dav->setListingLimit(kBound);
        std::vector<std::string> names;
        run(*dav, std::make_unique<NamesJob>("docs/", names), "/dav/");
        EXPECT_EQ(requestLine(next()), "PROPFIND /dav/docs/ HTTP/1.1");
        // However much the server would send, the client stops soon after the bound.
        EXPECT_LT(feedUntilRefused(c.head, c.block), std::int64_t{64} << 20);
        EXPECT_TRUE(names.empty());
        // The job's failure names the bound it passed, in the words of the limits file.
        EXPECT_THAT(listener.events,
                    testing::Contains(
                        "message:The server's reply is larger than allowed (folder-listing-bytes 262144)"));
        listener.events.clear();
    }
}

// A download counts its bytes in 64 bits: an endless body runs past 2 GiB to the download bound
// and is refused there, in words that name the bound.
TEST_F(WebDAVBoundsTest, AnEndlessDownloadRunsPastTwoGibibytesToItsBound)
{
    constexpr std::int64_t kBound = (std::int64_t{2} << 30) + (std::int64_t{16} << 20);
    const std::string block(1 << 20, 'x');
    const struct {
        const char* name;
        std::string head;
        std::string block; // sent again and again after the head
    } cases[] = {
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "100000\r\n" + block + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dav = open("/dav/");
        dav->setDownloadLimit(kBound);
        std::string body;
        run(*dav, std::make_unique<test::RecordingFetchJob>("endless.bin", body), "/dav/");
        EXPECT_EQ(requestLine(next()), "GET /dav/endless.bin HTTP/1.1");
        const std::int64_t sent = feedUntilRefused(c.head, c.block, kBound + (std::int64_t{64} << 20));
        EXPECT_GT(sent, kBound);
        EXPECT_LT(sent, kBound + (std::int64_t{64} << 20));
        EXPECT_THAT(listener.events, testing::Contains("message:The server's reply is larger than allowed "
                                                       "(file-download-bytes " +
                                                       std::to_string(kBound) + ")"));
        EXPECT_TRUE(body.empty());
        listener.events.clear();
    }
}

TEST_F(WebDAVBoundsTest, AReplyHeadIsCutAtTheHeadBounds)
{
    std::string shortFields;
    while (shortFields.size() < 64 * 1024)
        shortFields += "X-F: v\r\n";
    struct Case {
        const char* name;
        std::string head;
        std::string block; // sent again and again after the head
    };
    const std::vector<Case> cases = {
        {"an endless head line", "HTTP/1.1 207 Multi-Status\r\nX-Long: ", std::string(64 * 1024, 'a')},
        {"millions of short fields", "HTTP/1.1 207 Multi-Status\r\n", shortFields},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dav = open("/dav/");
        std::vector<std::string> names;
        run(*dav, std::make_unique<NamesJob>("docs/", names), "/dav/");
        next();
        // The client stops reading soon after the head's bound: nothing near the 3,000,000
        // fields of 24 MB is taken in, nor spooled.
        EXPECT_LT(feedUntilRefused(c.head, c.block), std::int64_t{16} << 20);
        EXPECT_TRUE(names.empty());
    }

    // A whole head of small size but more fields than a head may have is refused too; one at the
    // bound is read.
    for (const std::int32_t fields :
         {HTTPResponseCompletionChecker::kMaxHeadFields, HTTPResponseCompletionChecker::kMaxHeadFields + 1}) {
        SCOPED_TRACE(fields);
        auto dav = open("/dav/");
        std::vector<std::string> names;
        run(*dav, std::make_unique<NamesJob>("docs/", names), "/dav/");
        next();
        std::string head =
            "HTTP/1.1 207 Multi-Status\r\nContent-Length: " + std::to_string(kOneFileListing.size()) +
            "\r\nConnection: close\r\n";
        for (std::int32_t i = 2; i < fields; ++i)
            head += "a:\r\n";
        peer.reply(loop, head + "\r\n" + kOneFileListing);
        EXPECT_TRUE(done()) << testing::PrintToString(logger.lines);
        const bool refused = fields > HTTPResponseCompletionChecker::kMaxHeadFields;
        EXPECT_EQ(logger.hasContaining("The server's reply is larger than allowed"), refused);
        EXPECT_EQ(names, refused ? std::vector<std::string>{} : std::vector<std::string>{"a.txt"});
        logger.lines.clear();
        listener.events.clear();
    }
}

TEST_F(WebDAVBoundsTest, RequestsAskForTheBodyAsItIsAndACompressedOneIsRefused)
{
    auto dav = open("/dav/");
    std::string body;
    run(*dav, std::make_unique<test::RecordingFetchJob>("doc.txt", body), "/dav/");
    const std::string request = next();
    EXPECT_EQ(headerValue(request, "Accept-Encoding"), "identity");
    // The server compresses all the same: the job fails, and the compressed bytes are never
    // handed on as the file.
    peer.reply(loop, "200 OK", "Content-Encoding: gzip\r\n", test::gzippedText());
    EXPECT_TRUE(done()) << testing::PrintToString(logger.lines);
    EXPECT_TRUE(body.empty()) << body;
    EXPECT_TRUE(logger.hasContaining("compressed")) << testing::PrintToString(logger.lines);
}

TEST_F(WebDAVBoundsTest, AFileDownloadIsCutAtItsBound)
{
    constexpr std::int64_t kBound = 2 * 1024 * 1024;
    const std::string block(64 * 1024, 'x');
    const std::string chunk = "10000\r\n" + block + "\r\n";
    struct Case {
        const char* name;
        std::string head;
        std::string block; // sent again and again after the head
    };
    const std::vector<Case> cases = {
        {"endless, running to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", block},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk},
        {"a terabyte announced", "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n", block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dav = open("/dav/");
        dav->setDownloadLimit(kBound);
        std::string body;
        run(*dav, std::make_unique<test::RecordingFetchJob>("big.bin", body), "/dav/");
        EXPECT_EQ(requestLine(next()), "GET /dav/big.bin HTTP/1.1");
        // However much the server would send, the client stops soon after the bound and keeps
        // nothing of it.
        EXPECT_LT(feedUntilRefused(c.head, c.block), std::int64_t{64} << 20);
        EXPECT_TRUE(body.empty());
    }

    // A file of the bound's size arrives whole, though it is far past the listing bound.
    auto dav = open("/dav/");
    dav->setListingLimit(64 * 1024);
    dav->setDownloadLimit(kBound);
    std::string body;
    run(*dav, std::make_unique<test::RecordingFetchJob>("big.bin", body), "/dav/");
    next();
    const std::string file(static_cast<std::size_t>(kBound), 'y');
    peer.reply(loop, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) +
                         "\r\nConnection: close\r\n\r\n" + file);
    EXPECT_TRUE(done()) << testing::PrintToString(logger.lines);
    EXPECT_TRUE(body == file) << body.size() << " bytes";
}

} // namespace
} // namespace pelrano
