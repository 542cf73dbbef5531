/*
 * Checks the objects that decide, from the bytes received so far, whether a server's reply is
 * complete. One table of checker, reply and expected answer is used twice: with the reply handed
 * over whole, and cut at each possible place. The table holds factories instead of checkers,
 * because a checker may remember things between calls and a used one would spoil the next case.
 * The remaining tests look at that memory and at chains, where a checker that does not find the
 * reply complete passes the question to the next.
 */
#include "net/protocol/completion_checkers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "net/http/http_response_completion_checker.h"

namespace pelrano {
namespace {

using Factory = std::function<std::unique_ptr<DataCompletionChecker>()>;

// The reference answer: a new checker sees the bytes in one piece and is asked once, so no earlier
// call can influence it.
bool answerFor(const Factory& make, const std::string& bytes)
{
    auto checker = make();
    DataBuffer data;
    data.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return checker->isComplete(data);
}

// One checker fed the reply in growing pieces must answer, at every length, what a fresh checker
// answers for the same bytes: the answer depends on the bytes so far, never on the split.
void expectSplitIndependent(const Factory& make, const std::string& reply)
{
    // One entry for each prefix length from 0 to the full size, hence the + 1. For ".\r\n" and the
    // dot checker the entries are false, false, false, true.
    std::vector<bool> fresh(reply.size() + 1);
    for (std::size_t n = 0; n <= reply.size(); ++n)
        fresh[n] = answerFor(make, reply.substr(0, n));
    // Byte by byte.
    {
        // This checker and its buffer live through the whole loop, so whatever the checker
        // remembers from shorter data is put to the test at the next length.
        auto checker = make();
        DataBuffer data;
        for (std::size_t n = 0; n <= reply.size(); ++n) {
            // At n = 0 nothing is appended, so the checker is first asked about an empty buffer.
            if (n > 0)
                data.appendBytes(reply.data() + n - 1, 1);
            ASSERT_EQ(checker->isComplete(data), fresh[n])
                << "byte by byte at " << n << " of \"" << reply << "\"";
        }
    }
    // Every split into two pieces.
    for (std::size_t split = 0; split <= reply.size(); ++split) {
        // A split at 0 or at the full size leaves one piece empty. In the latter case the second
        // question comes with unchanged data and must get the same answer again.
        auto checker = make();
        DataBuffer data;
        data.appendBytes(reply.data(), static_cast<std::int64_t>(split));
        ASSERT_EQ(checker->isComplete(data), fresh[split]) << "split " << split << " of \"" << reply << "\"";
        data.appendBytes(reply.data() + split, static_cast<std::int64_t>(reply.size() - split));
        ASSERT_EQ(checker->isComplete(data), fresh[reply.size()])
            << "after split " << split << " of \"" << reply << "\"";
    }
}

// One table row. make builds a new checker or chain at each call, and name identifies the row in
// failure messages.
struct CheckerCase {
    const char* name;
    Factory make;
    std::string reply;
    bool complete;
};

std::vector<CheckerCase> checkerCases()
{
    const Factory dot = [] { return std::make_unique<FindLastLineCompletionChecker>("."); };
    const Factory bye = [] { return std::make_unique<FindLastLineStartsWithCompletionChecker>("* BYE"); };
    // Complete once the last line does not begin with the given prefix. "250-SIZE" keeps the reply
    // open and "250 HELP" ends it, while "250", shorter than the prefix, leaves it open.
    const Factory ehlo = [] { return std::make_unique<FindDifferentLastLineCompletionChecker>("250-"); };
    const Factory three = [] { return std::make_unique<MultiLineCompletionChecker>(3); };
    const Factory single = [] { return std::make_unique<SingleLineCompletionChecker>(); };
    const Factory plus = [] { return std::make_unique<LineStartsWithCompletionChecker>("+"); };
    // The prefix itself spans a line end, so a match has to run over two lines of the reply.
    const Factory twoLinePrefix = [] { return std::make_unique<LineStartsWithCompletionChecker>("a\r\nb"); };
    const Factory emptyPrefix = [] { return std::make_unique<LineStartsWithCompletionChecker>(""); };
    const Factory err = [] { return std::make_unique<FirstLineStartsWithCompletionChecker>("-ERR"); };
    // The dot ends a listing, but an error reply has no dot line. The second checker in the chain
    // completes "-ERR locked" after the head has said no.
    const Factory pop = [] {
        auto head = std::make_unique<FindLastLineCompletionChecker>(".");
        head->setNext(std::make_unique<FirstLineStartsWithCompletionChecker>("-ERR"));
        return head;
    };
    // "550 no" matches neither prefix and completes at the head. "250 OK" matches one, so the
    // question goes to the line counter: one line is too few, and "354 go" as the second completes
    // the reply.
    const Factory pipelined = [] {
        auto head = std::make_unique<FindDifferentLastLineCompletionChecker>("250 ");
        head->addPrefix("354 ");
        head->appendChecker(std::make_unique<MultiLineCompletionChecker>(2));
        return head;
    };
    // A lone LF counts as a line end for the line counter, as in "a\nb\nc\r\n", but the dot
    // checker does not accept ".\n" as the closing line.
    return {
        {"dot: empty", dot, "", false},
        {"dot: only a dot line", dot, ".\r\n", true},
        {"dot: other single line", dot, "+OK 2 messages\r\n", false},
        {"dot: two dots", dot, "+OK\r\n..\r\n", false},
        {"dot: text then dot", dot, "+OK\r\nline\r\n.\r\n", true},
        {"dot: lone LF end", dot, "+OK\r\n.\n", false},
        {"bye: upper case", bye, "a1 OK\r\n* BYE going\r\n", true},
        {"bye: lower case", bye, "a1 OK\r\n* bye going\r\n", false},
        {"ehlo: continuation only", ehlo, "250-SIZE\r\n", false},
        {"ehlo: last line", ehlo, "250-SIZE\r\n250 HELP\r\n", true},
        {"ehlo: error reply", ehlo, "554 no\r\n", true},
        {"ehlo: three bytes", ehlo, "250\r\n", false},
        {"three: three lines", three, "a\r\nb\r\nc\r\n", true},
        {"three: two lines", three, "a\r\nb\r\n", false},
        {"three: lone LFs count", three, "a\nb\nc\r\n", true},
        {"single: several lines", single, "a\r\nb\r\n", true},
        {"single: no CR LF", single, "a\r", false},
        {"plus: first line", plus, "+ go ahead\r\n", true},
        {"plus: later line", plus, "* 1 EXISTS\r\n+ ready\r\n", true},
        {"plus: inside a line", plus, "* a+b\r\n", false},
        {"plus: only the prefix before the end", plus, "x\r\n+\r\n", true},
        {"prefix over a line end", twoLinePrefix, "x\r\na\r\nbc\r\n", true},
        {"empty prefix", emptyPrefix, "abc\r\n", false},
        {"err: error line", err, "-ERR no such message\r\n", true},
        {"err: other first line", err, "+OK\r\n-ERR\r\n", false},
        {"err: partial", err, "-E", false},
        {"err: only CR LF after prefix", err, "-ERR\r\n", true},
        {"pop chain: error", pop, "-ERR locked\r\n", true},
        {"pop chain: listing", pop, "+OK\r\n1 20\r\n.\r\n", true},
        {"pop chain: unfinished", pop, "+OK\r\n1 20\r\n", false},
        {"pipelined: one line per command", pipelined, "250 OK\r\n354 go\r\n", true},
        {"pipelined: error line", pipelined, "550 no\r\n", true},
        {"pipelined: waiting", pipelined, "250 OK\r\n", false},
    };
}

TEST(CompletionCheckers, AnswerTheCasesTable)
{
    for (const CheckerCase& row : checkerCases())
        EXPECT_EQ(answerFor(row.make, row.reply), row.complete) << row.name;
}

TEST(CompletionCheckers, AnswersDoNotDependOnHowTheBytesAreSplit)
{
    for (const CheckerCase& row : checkerCases()) {
        // The messages in expectSplitIndependent() give the position and the reply but not the
        // row, so the trace adds its name.
        SCOPED_TRACE(row.name);
        expectSplitIndependent(row.make, row.reply);
    }
}

TEST(CompletionCheckers, FirstLineCheckerStaysRejected)
{
    FirstLineStartsWithCompletionChecker checker("-ERR");
    DataBuffer data;
    data.appendCString("+OK\r\n");
    EXPECT_FALSE(checker.isComplete(data));
    EXPECT_TRUE(checker.isRejected());
    // A buffer that would match by itself. The rejection caused by "+OK" belongs to the checker,
    // not to the data, and with no next checker to ask the answer stays no.
    DataBuffer other;
    other.appendCString("-ERR x\r\n");
    EXPECT_FALSE(checker.isComplete(other)) << "a rejected checker only passes the question on";

    // An empty prefix does not match every line: it leads to rejection at the first one.
    FirstLineStartsWithCompletionChecker empty("");
    DataBuffer line;
    line.appendCString("x\r\n");
    EXPECT_FALSE(empty.isComplete(line));
    EXPECT_TRUE(empty.isRejected());
}

TEST(CompletionCheckers, SetNextReplacesTheRestAndAppendKeepsIt)
{
    auto head = std::make_unique<FindLastLineCompletionChecker>(".");
    head->setNext(std::make_unique<FirstLineStartsWithCompletionChecker>("-ERR"));
    head->appendChecker(std::make_unique<LineStartsWithCompletionChecker>("* BYE"));
    ASSERT_NE(head->getNext(), nullptr);
    ASSERT_NE(head->getNext()->getNext(), nullptr);
    DataBuffer bye;
    // The last line is not "." and the first is not "-ERR", so a yes can come just from the
    // checker added at the end.
    bye.appendCString("+OK\r\n* BYE\r\n");
    EXPECT_TRUE(head->isComplete(bye)) << "the appended checker is asked at the end";

    head->setNext(std::make_unique<SingleLineCompletionChecker>());
    EXPECT_EQ(head->getNext()->getNext(), nullptr) << "setNext drops the old rest";
    // Null cuts the chain after the head. Had the single-line checker stayed, "+OK\r\n" would be
    // complete and the last expectation would fail.
    head->setNext(nullptr);
    DataBuffer line;
    line.appendCString("+OK\r\n");
    EXPECT_FALSE(head->isComplete(line));
}

TEST(CompletionCheckers, LastLineIsReadFromTheTail)
{
    FindLastLineCompletionChecker checker(".");
    DataBuffer data;
    data.appendCString("one\r\ntwo\r\n");
    DataBuffer line;
    // The last argument is compared with the line's length: "two" has three bytes, so 2 gives the
    // line and 4 gives no. The same line object serves both calls, which makes the clearing
    // visible.
    EXPECT_TRUE(checker.getLastLine(line, data, 2));
    EXPECT_EQ(UString(line).text8(), std::string("two"));
    EXPECT_FALSE(checker.getLastLine(line, data, 4));
    EXPECT_EQ(line.length(), 0) << "the line is cleared also when the answer is no";
}

TEST(CompletionCheckers, ANewDataSourceStartsOver)
{
    SingleLineCompletionChecker checker;
    DataBuffer first;
    first.appendCString("done\r\n");
    EXPECT_TRUE(checker.isComplete(first));
    // The same buffer object is emptied and refilled with less than a line, so the earlier yes
    // must not stick.
    first.clear();
    first.appendCString("x");
    EXPECT_FALSE(checker.isComplete(first));
    MultiLineCompletionChecker two(2);
    DataBuffer a;
    a.appendCString("x\r\ny\r\n");
    EXPECT_TRUE(two.isComplete(a));
    // Were the count carried over from the first buffer, this one line would be the third and the
    // answer a wrong yes.
    DataBuffer b;
    b.appendCString("z\r\n");
    EXPECT_FALSE(two.isComplete(b)) << "another source is counted from its own start";
}

} // namespace
} // namespace pelrano
