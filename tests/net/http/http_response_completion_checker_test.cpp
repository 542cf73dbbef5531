#include "net/http/http_response_completion_checker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"

namespace pelrano {
namespace {

bool complete(const std::string& bytes, bool head = false)
{
    HTTPResponseCompletionChecker checker;
    checker.setHeadRequest(head);
    DataBuffer data;
    data.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return checker.isComplete(data);
}

struct HttpCase {
    const char* name;
    std::string message;
    bool complete;
};

const std::vector<HttpCase>& httpCases()
{
    static const std::vector<HttpCase> cases = {
        {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false},
        {"LF-only header", "HTTP/1.1 200 OK\nContent-Length: 0\n\n", false},
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"length 5, 3 bytes", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc", false},
        {"length 5, 5 bytes", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nabcde", true},
        {"more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcde", true},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", true},
        {"length wins over chunked",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", true},
        {"204 without length", "HTTP/1.1 204 No Content\r\n\r\n", true},
        {"304 with length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", true},
        {"100 continue", "HTTP/1.1 100 Continue\r\n\r\n", true},
        {"request without body", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"request with body", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", false},
        {"body to close", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>", false},
        {"chunked whole", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         true},
        {"chunked before its last CR LF",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", false},
        {"chunked with trailer", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n\r\n",
         true},
        {"trailer not ended", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n", false},
        {"chunked upper case, after gzip",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n0\r\n\r\n", true},
        {"chunked without last size line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false},
        {"chunk 1A", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1A\r\nabcdefghijklmnopqrstuvwxy",
         false},
        {"chunk 1a complete",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
         true},
        {"size with spaces", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 3 \r\nabc\r\n0\r\n\r\n",
         true},
        {"size with extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;name=v\r\nabc\r\n0;x\r\n\r\n", true},
        {"extension waits for data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10;ff\r\nabc",
         false},
        {"empty size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n\r\n", true},
        {"TE without chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false},
    };
    return cases;
}

TEST(HTTPResponseCompletionChecker, AnswersTheCasesTable)
{
    for (const HttpCase& row : httpCases())
        EXPECT_EQ(complete(row.message), row.complete) << row.name;
}

TEST(HTTPResponseCompletionChecker, AnswersDoNotDependOnHowTheBytesAreSplit)
{
    for (const HttpCase& row : httpCases()) {
        SCOPED_TRACE(row.name);
        std::vector<bool> fresh;
        for (std::size_t n = 0; n <= row.message.size(); ++n)
            fresh.push_back(complete(row.message.substr(0, n)));
        for (std::size_t split = 0; split <= row.message.size(); ++split) {
            HTTPResponseCompletionChecker checker;
            DataBuffer data;
            bool done = false;
            // Once a checker found its message whole the user takes it; bytes before that split
            // point are asked byte by byte, the rest in one piece.
            for (std::size_t n = 1; n <= split && !done; ++n) {
                data.appendBytes(row.message.data() + n - 1, 1);
                done = checker.isComplete(data);
                ASSERT_EQ(done, fresh[n]) << "byte " << n;
            }
            if (done)
                continue;
            data.appendBytes(row.message.data() + split,
                             static_cast<std::int64_t>(row.message.size() - split));
            ASSERT_EQ(checker.isComplete(data), fresh.back()) << "rest after " << split;
        }
    }
}

TEST(HTTPResponseCompletionChecker, ResponseWithoutLengthEndsWithTheConnection)
{
    HTTPResponseCompletionChecker checker;
    DataBuffer data;
    data.appendCString("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst part");
    EXPECT_FALSE(checker.isComplete(data));
    EXPECT_TRUE(checker.isWaitingForClose());
    data.appendCString(" and the rest");
    EXPECT_FALSE(checker.isComplete(data)) << "bodies sent until close are not cut at the blank line";
    checker.setConnectionClosed(true);
    EXPECT_TRUE(checker.isComplete(data));
    EXPECT_EQ(checker.completedLength(), -1) << "the whole data is the message";

    HTTPResponseCompletionChecker headChecker;
    headChecker.setHeadRequest(true);
    DataBuffer head;
    head.appendCString("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n");
    EXPECT_TRUE(headChecker.isComplete(head)) << "a reply to HEAD carries no body";

    HTTPResponseCompletionChecker oldStyle(false);
    DataBuffer old;
    old.appendCString("HTTP/1.1 200 OK\r\n\r\nbody");
    EXPECT_TRUE(oldStyle.isComplete(old));
}

TEST(HTTPResponseCompletionChecker, MalformedSizeLinesEndTheWaitAsErrors)
{
    const std::vector<std::string> bodies = {"zz\r\n", "-5\r\n", "ffffffffffffffff\r\n",
                                             std::string(1100, '1')};
    for (const std::string& body : bodies) {
        HTTPResponseCompletionChecker checker;
        DataBuffer data;
        data.appendCString("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        EXPECT_TRUE(checker.isComplete(data)) << body.substr(0, 20);
        EXPECT_TRUE(checker.isMalformed()) << body.substr(0, 20);
    }
    HTTPResponseCompletionChecker checker;
    DataBuffer data;
    data.appendCString("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff");
    EXPECT_FALSE(checker.isComplete(data)) << "a size line still arriving is not judged yet";
}

TEST(HTTPResponseCompletionChecker, BytesAfterTheMessageBelongToTheNext)
{
    HTTPResponseCompletionChecker checker;
    DataBuffer data;
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    data.appendCString((first + "HTTP/1.1 204 No Content\r\n\r\n").c_str());
    EXPECT_TRUE(checker.isComplete(data));
    EXPECT_EQ(checker.completedLength(), static_cast<std::int64_t>(first.size()));

    for (const std::string chunked :
         {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
          "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nA: 1\r\nB: 2\r\n\r\n"}) {
        HTTPResponseCompletionChecker next;
        DataBuffer both;
        both.appendCString((chunked + "GET / HTTP/1.1\r\n\r\n").c_str());
        EXPECT_TRUE(next.isComplete(both));
        EXPECT_EQ(next.completedLength(), static_cast<std::int64_t>(chunked.size()));
    }
}

TEST(HTTPResponseCompletionChecker, RemembersAtMostTenMessages)
{
    HTTPResponseCompletionChecker checker;
    std::vector<std::unique_ptr<DataBuffer>> sources;
    for (int i = 0; i < 11; ++i) {
        sources.push_back(std::make_unique<DataBuffer>());
        sources.back()->appendCString("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab");
        EXPECT_FALSE(checker.isComplete(*sources.back()));
    }
    EXPECT_EQ(checker.findInfo(*sources[0]), nullptr) << "the oldest is dropped";
    EXPECT_NE(checker.findInfo(*sources[10]), nullptr);
    sources[10]->appendCString("cd");
    EXPECT_TRUE(checker.isComplete(*sources[10]));
    EXPECT_EQ(checker.findInfo(*sources[10]), nullptr) << "a finished message is forgotten";

    DataBuffer& refilled = *sources[5];
    refilled.clear();
    refilled.appendCString("HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_FALSE(checker.isComplete(refilled)) << "a shorter source is read again from its start";
    EXPECT_TRUE(checker.isWaitingForClose());
}

} // namespace
} // namespace pelrano
