/*
 * Runs an IMAP reader over a socket against a scripted peer and checks what was sent, what was
 * handed on and how the chain ended. A test writes the peer's steps, each an expected command and
 * its reply, where $T takes the place of that command's tag. It then runs the login chain, usually
 * with a job behind it that makes one request, and compares the listener's events, the log and the
 * lines the peer received. Those lines are read only after peer.finish(). The listener is shared
 * by the rows of a table, so the loops over rows clear its events first, or a row could pass on an
 * earlier row's error.
 */
#include "mail/imap/imap_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/threads/life_token.h"
#include "core/threads/mev_callback.h"
#include "mail/imap/imap_reply_checker.h"
#include "mail/reader/email_walk_jobs.h"
#include "mail/support/imap_reader_fixture.h"
#include "mail/support/imap_script_peer.h"
#include "mail/support/reader_test_jobs.h"
#include "mail/support/recording_reader.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using namespace std::string_literals;
using test::ChainEndListener;
using test::HeaderList;
using test::IMAPPeerStep;
using test::IMAPReaderTest;
using test::IMAPScriptPeer;
using test::IMAPStartTLSTest;
using test::kPeerGreeting;
using test::loginSteps;
using test::MessageJob;
using test::plus;
using test::SummariesJob;

// Deletes a list of UIDs in one request.
class DeleteListJob : public EmailReaderJob {
public:
    // The UIDs run from 1 to count without a gap, so the request can be written as ranges such as
    // 1:500.
    explicit DeleteListJob(int count) : m_count(count) {}
    void start(ProtocolJobManager& manager) override
    {
        // The base start comes first, and reader() is asked for only after it, as in the other job
        // of this kind below; keep that order when adding a job.
        EmailReaderJob::start(manager);
        CStringList uids;
        for (int i = 1; i <= m_count; ++i)
            uids.append(std::to_string(i).c_str());
        reader()->requestDeleteMessageByUID(uids);
    }
    // The one point where this job ends: it counts no chunks itself, so a deletion split over
    // several commands relies on the reader to report when the whole list is done.
    void completedDeleteMessage() override { complete(); }

private:
    int m_count;
};

// Lists the UIDs with a one-second wait for the reply.
class ImpatientSearchJob : public EmailReaderJob {
public:
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        // Set before the request goes out, so that the wait for the search reply already runs
        // under the one second.
        manager.setTimeout(1);
        reader()->requestMessageUIDs();
    }
};

// A body structure nested 80 levels deep: more than the summary parser takes.
std::string deepBodyStructure()
{
    std::string deep;
    for (int i = 0; i < 80; ++i)
        deep += "(";
    deep += "\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1";
    // Each round closes one level and names the kind of the list around it. The last "MIXED"
    // therefore stands outside the 80 parentheses, and a caller has to wrap the result in one more
    // pair, as in BODY ( ... ), to get a well-formed structure.
    for (int i = 0; i < 80; ++i)
        deep += ") \"MIXED\"";
    return deep;
}

// The digits are a-z, A-Z, 0-9 for 0 to 61, the highest place first, and the text is filled up on
// the right with Z to three characters. So 62 is 1 and 0, "ba", plus one Z; 10000 is 2*62*62 +
// 37*62 + 18, which gives c, L, s. Zero yields no digit at all and is filling only. Because Z is
// also the digit 51, the filling cannot be told from a digit by looking at it.
TEST_F(IMAPReaderTest, TagsAreBase62AfterThePrefix)
{
    const struct {
        std::uint32_t number;
        const char* tag;
    } cases[] = {{0, "xMevZZZ"}, {61, "xMev9ZZ"}, {62, "xMevbaZ"}, {10000, "xMevcLs"}};
    for (const auto& row : cases)
        EXPECT_EQ(IMAPReader::formatTag(row.number), row.tag);
}

TEST_F(IMAPReaderTest, ReplyCodeWithoutAHandlerIsAnError)
{
    // The handler is called directly and the reader is never run, so no peer listens and the port
    // is only a filler.
    auto reader = makeReader(1);
    DataBuffer reply;
    try {
        reader->processResponse(999, UString("OK"), reply, false);
        // Without this line the test would pass when nothing is thrown, because the checks stand
        // only in the catch block.
        ADD_FAILURE() << "no error";
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText, UString("105"));
        EXPECT_EQ(error.message, UString("processResponse"));
    }
}

// The search names 4 and then 6, and the script expects the fetch of 6 first, so the order is
// turned round by the reader. The two replies also differ in shape: the UID comes before the
// header in one and after the literal in the other, and both must be matched to their message.
TEST_F(IMAPReaderTest, LoginListsAndFetchesHeadersNewestFirst)
{
    IMAPScriptPeer peer(
        kPeerGreeting,
        plus(loginSteps(), {
                               {"UID SEARCH NOT DELETED", "* SEARCH 4 6\r\n$T OK\r\n"},
                               {"UID FETCH 6 (RFC822.SIZE BODY.PEEK[HEADER])",
                                "* 2 FETCH (UID 6 BODY[HEADER] {9}\r\nA: 6\r\n\r\n\0)\r\n$T OK\r\n"s},
                               {"UID FETCH 4 (RFC822.SIZE BODY.PEEK[HEADER])",
                                "* 1 FETCH (BODY[HEADER] {8}\r\nA: 4\r\n\r\n UID 4)\r\n$T OK\r\n"},
                           }));
    auto reader = makeReader(peer.port());
    // The first literal is nine bytes: "A: 6", two line ends and a zero byte. The s suffix on the
    // reply and on the expected text keeps that zero byte; a plain C string would stop there and
    // drop the rest of the reply.
    std::vector<std::string> seen;
    ASSERT_TRUE(run(*reader, std::make_unique<HeaderList>(seen)));
    peer.finish();
    EXPECT_EQ(seen, (std::vector<std::string>{"6:A: 6\r\n\r\n\0"s, "4:A: 4\r\n\r\n"}));
    // Three, though the search named two messages: the count comes from the mailbox's EXISTS line
    // in the login steps, not from the search.
    EXPECT_EQ(reader->messageCount(), 3);
    const std::vector<std::string> lines = peer.received();
    // Stops the test before the indexing below would read past the end of a short list.
    ASSERT_GE(lines.size(), 3u);
    // The user name goes out bare because it needs no quoting, while the password holds a quote
    // and so is sent quoted with that quote escaped.
    EXPECT_EQ(lines[0], "xMevbZZ LOGIN anna \"s3cret\\\"x\"");
    EXPECT_TRUE(sent(lines, "CLOSE"));
    EXPECT_TRUE(sent(lines, "LOGOUT"));
    EXPECT_FALSE(sent(lines, "CAPABILITY")); // the login reply named them
    // The log has the same command with the password masked, so the wire and the log must be
    // checked separately.
    EXPECT_TRUE(logger.hasContaining("LOGIN anna \"****\""));
    EXPECT_FALSE(logger.hasContaining("s3cret"));
}

TEST_F(IMAPReaderTest, FailuresOfTheLoginRoad)
{
    // The error text has two sources. Most rows expect a translated message of the reader's own;
    // the pipelined refusal expects the server's words, "NO no list", without the tag. In that row
    // LOGIN succeeds and it is LIST that fails, while SELECT and CAPABILITY are already under way
    // and still get their answers.
    const struct {
        const char* name;
        const char* greeting;
        std::vector<IMAPPeerStep> steps;
        std::string message;
    } cases[] = {
        {"greeting NO", "* NO not today\r\n", {}, test::translated("READER_SERVER_CONNECT_ERR")},
        {"login refused",
         kPeerGreeting,
         {{"LOGIN", "$T NO [AUTHENTICATIONFAILED] Bad\r\n"}},
         test::translated("READER_INVALID_USER_OR_PASSWORD_ERR")},
        {"login disabled",
         "* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready\r\n",
         {},
         test::translated("NO_MORE_AUTH_OPTIONS")},
        {"bye to the login",
         kPeerGreeting,
         {{"LOGIN", "* BYE shutting down\r\n"}},
         test::translated("PROT_UNEXPECTED_RESPONSE_ERR")},
        {"pipelined NO",
         kPeerGreeting,
         {{"LOGIN", "$T OK done\r\n"},
          {"LIST", "$T NO no list\r\n"},
          {"SELECT", "$T OK\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"}},
         "NO no list"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(row.greeting, row.steps);
        auto reader = makeReader(peer.port());
        // No job follows the login, so whatever ends the chain comes from the login itself.
        ASSERT_TRUE(run(*reader, nullptr));
        EXPECT_TRUE(finishedWith(row.message)) << testing::PrintToString(listener.events);
        EXPECT_TRUE(finishedWith("finished"));
    }
}

TEST_F(IMAPReaderTest, RefusedCramMD5GoesOnToLogin)
{
    // The client's answer to the challenge is a bare line with no tag, hence the step with an
    // empty expectation. Its refusal has to carry the tag of the AUTHENTICATE command before it,
    // which is why it is written with $P and not $T.
    IMAPScriptPeer peer("* OK [CAPABILITY IMAP4rev1 AUTH=CRAM-MD5] ready\r\n",
                        plus({{"AUTHENTICATE CRAM-MD5", "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2U+\r\n"},
                              {"", "$P NO wrong\r\n"}},
                             loginSteps()));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
    peer.finish();
    const std::vector<std::string> lines = peer.received();
    // The three lines are the AUTHENTICATE command, the answer to the challenge, and the LOGIN
    // tried after the refusal.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("YW5uYS"), std::string::npos); // Base64 of "anna ..."
    EXPECT_NE(lines[2].find("LOGIN anna"), std::string::npos);
    EXPECT_TRUE(finishedWith("done"));
    // A refused mechanism is not an error as long as another one works: the chain ends with "done"
    // and no "finished" is heard.
    EXPECT_FALSE(finishedWith("finished"));
}

TEST_F(IMAPReaderTest, PipelineFallbacks)
{
    // After LOGIN the reader sends LIST, SELECT and CAPABILITY together. In the first row SELECT
    // never gets its tagged line, so the next one to come is CAPABILITY's, and the reader starts
    // over with one command at a time. In the second row all are answered, but LIST brings no
    // data, so the second round asks with "%" instead of an empty pattern. Both rows repeat
    // CAPABILITY, LIST and SELECT in that order.
    const struct {
        const char* name;
        std::vector<IMAPPeerStep> steps;
        const char* logLine;
        const char* listLine;
    } cases[] = {
        {"no SELECT line",
         {{"LOGIN", "$T OK done\r\n"},
          {"LIST", "* LIST () \"/\" \"\"\r\n$T OK\r\n"},
          {"SELECT", ""},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
          {"LIST \"\" \"\"", "$T OK\r\n"},
          {"SELECT INBOX", "* 2 EXISTS\r\n$T OK\r\n"}},
         "Pipelining commands failed",
         "LIST \"\" \"\""},
        {"LIST without data",
         {{"LOGIN", "$T OK done\r\n"},
          {"LIST", "$T OK\r\n"},
          {"SELECT", "* 2 EXISTS\r\n$T OK\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
          {"LIST \"\" \"%\"", "* LIST () \"/\" INBOX\r\n$T OK\r\n"},
          {"SELECT INBOX", "* 2 EXISTS\r\n$T OK\r\n"}},
         "Using Dovecot fix",
         "LIST \"\" \"%\""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(kPeerGreeting, row.steps);
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
        peer.finish();
        // The log is not cleared between rows; this works because each row looks for a text the
        // other does not cause.
        EXPECT_TRUE(logger.hasContaining(row.logLine));
        EXPECT_TRUE(sent(peer.received(), row.listLine));
        // In the first row only the repeated SELECT gives a count, so 2 shows that the second
        // round was used.
        EXPECT_EQ(reader->messageCount(), 2);
        // The wildcard stays for every later login on the reader.
        EXPECT_EQ(reader->usesListWildcard(), std::string(row.listLine).find('%') != std::string::npos);
        EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
    }
}

TEST_F(IMAPReaderTest, BrokenRepliesEndTheRequestWithAClearError)
{
    // The closed and reset rows send less than they announce, for example 1500000 of 3000000
    // bytes, once for a small literal and otherwise for large ones. The huge literal sends only
    // its marker, 1099511627776 bytes or 2 to the power of 40, so its error has to come from the
    // announced size and not from data received.
    const struct {
        const char* name;
        IMAPPeerStep fetch;
        std::string message;
    } cases[] = {
        {"closed mid-literal",
         {"UID FETCH", "* 1 FETCH (BODY[] {100}\r\nFrom: a\r\n", false, true},
         test::translated("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
        {"closed inside a large literal",
         {"UID FETCH", "* 1 FETCH (BODY[] {3000000}\r\n" + std::string(1500000, 'x'), false, true},
         test::translated("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
        {"reset inside a large literal",
         {.expect = "UID FETCH",
          .reply = "* 1 FETCH (BODY[] {3000000}\r\n" + std::string(1500000, 'x'),
          .reset = true},
         test::translated("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
        {"huge literal",
         {"UID FETCH", "* 1 FETCH (BODY[] {1099511627776}\r\n", false, false, true},
         test::translated("IMAP_REPLY_TOO_LARGE")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {row.fetch}));
        auto reader = makeReader(peer.port());
        std::string data;
        int kind = -1;
        ASSERT_TRUE(run(*reader, std::make_unique<MessageJob>("9", EMailReader::kMessageWhole, data, kind)));
        EXPECT_TRUE(finishedWith("finished"));
        EXPECT_TRUE(finishedWith(row.message)) << testing::PrintToString(listener.events);
        // The value set before the run is still there, so the job was handed no part of the broken
        // message.
        EXPECT_EQ(kind, -1);
    }
}

// A reader that keeps the most bytes a reply under way held.
class WatchedIMAPReader : public IMAPReader {
public:
    using IMAPReader::IMAPReader;
    // The value is noted before the base class sees it, so that the progress which makes the
    // reader give up is counted too.
    void handleReadProgress(std::int64_t received) override
    {
        most = std::max(most, received);
        IMAPReader::handleReadProgress(received);
    }
    std::int64_t most = 0;
};

TEST_F(IMAPReaderTest, AnEndlessReplyIsCutAtItsBound)
{
    const std::string literal = "{100000}\r\n" + std::string(100000, 'm') + ")\r\n";
    // Builds a step whose reply is sent once and whose repeat text then follows over and over. An
    // empty reply means the stream consists of the repeated text alone.
    const auto endless = [](const char* expect, std::string reply, std::string repeat) {
        IMAPPeerStep step{expect, std::move(reply)};
        step.repeat = std::move(repeat);
        return step;
    };
    // 1048576 bytes. One repeat of the literal is 100031 bytes with its text around it, so ten
    // come to 1000310 and stay within the bound, and the eleventh crosses it.
    constexpr std::int64_t kSmallBound = 1 << 20;
    // The first two rows are held by the cap from the options. The last keeps the default cap and
    // is held by the size named in the first reply: twice 100000 plus the line cap. Its repeats
    // name no size, so the first one must be remembered for the whole reply.
    const struct {
        const char* name;
        std::vector<IMAPPeerStep> steps;
        std::int64_t replyCap;
        std::int64_t bound;
    } cases[] = {
        {"untagged lines after LOGIN", {endless("LOGIN", "", "* OK x\r\n")}, kSmallBound, kSmallBound},
        {"endless literals", plus(loginSteps(), {endless("UID FETCH 9", "", "* 1 FETCH (BODY[] " + literal)}),
         kSmallBound, kSmallBound},
        {"endless literals past the size the server announced",
         plus(loginSteps(),
              {endless("UID FETCH 9 (FLAGS RFC822.SIZE BODY.PEEK[])",
                       "* 1 FETCH (RFC822.SIZE 100000 BODY[] " + literal, "* 1 FETCH (BODY[] " + literal)}),
         IMAPReader::Options().replyCap, 2 * 100000 + IMAPReplyChecker::kDefaultLineCap},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(kPeerGreeting, row.steps);
        IMAPReader::Options options;
        options.replyCap = row.replyCap;
        // Built by hand because the subclass is needed, so the listener and the tag counter have
        // to be set here as well.
        WatchedIMAPReader reader(loop, &logger, "localhost", static_cast<std::uint16_t>(peer.port()),
                                 options);
        reader.setListener(&listener);
        reader.setTagCounter(0);
        std::string data;
        int kind = -1;
        ASSERT_TRUE(run(reader, std::make_unique<MessageJob>("9", EMailReader::kMessageWhole, data, kind)));
        peer.finish();
        EXPECT_TRUE(finishedWith(test::translated("IMAP_REPLY_TOO_LARGE")))
            << testing::PrintToString(listener.events);
        EXPECT_EQ(kind, -1);
        // Held, in memory or in a spool file, no more than the bound and one read: a read of
        // the socket's bytes, or one into the room made for a literal within the bound (room that
        // may be as large again).
        EXPECT_LE(reader.most, 2 * row.bound + TCPConnection::kReadPassLimit);
        // The peer stops by itself at kMostRepeated. Less than that means the reader ended the
        // stream and did not merely outlast it.
        EXPECT_LT(peer.streamed(), IMAPScriptPeer::kMostRepeated) << "the connection was closed";
    }
}

// A header fetch asks for the message's size and is held to it, whichever comes first: a
// "header" far past the size fails the fetch and is never handed on.
TEST_F(IMAPReaderTest, AHeaderFetchIsBoundByTheAnnouncedSize)
{
    // The literal is the same in all rows and only the announced size changes, so the size alone
    // decides between refusal and success.
    const std::string header = "{2000000}\r\n" + std::string(2000000, 'h');
    // With the size last, the whole header has been received before the limit is known, and it
    // must still be refused. The row that passes announces exactly the 2000000 bytes of the
    // header: equal is allowed, and the protocol text around the literal does not count against
    // it.
    const struct {
        const char* name;
        std::string reply;
        bool refused;
    } cases[] = {
        {"size first", "* 2 FETCH (UID 6 RFC822.SIZE 1000 BODY[HEADER] " + header + ")\r\n$T OK\r\n", true},
        {"size after the header",
         "* 2 FETCH (UID 6 BODY[HEADER] " + header + " RFC822.SIZE 1000)\r\n$T OK\r\n", true},
        {"within the size", "* 2 FETCH (UID 6 BODY[HEADER] " + header + " RFC822.SIZE 2000000)\r\n$T OK\r\n",
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(kPeerGreeting,
                            plus(loginSteps(), {
                                                   {"UID SEARCH NOT DELETED", "* SEARCH 6\r\n$T OK\r\n"},
                                                   {"UID FETCH 6 (RFC822.SIZE BODY.PEEK[HEADER])", row.reply},
                                               }));
        auto reader = makeReader(peer.port());
        std::vector<std::string> seen;
        ASSERT_TRUE(run(*reader, std::make_unique<HeaderList>(seen)));
        peer.finish();
        EXPECT_EQ(finishedWith(test::translated("IMAP_REPLY_TOO_LARGE")), row.refused)
            << testing::PrintToString(listener.events);
        // A refused header must not reach the job at all, not even cut short.
        EXPECT_EQ(seen.size(), row.refused ? 0u : 1u);
    }
}

// The messages contain a zero byte, a line like a server's BYE, one like a tagged reply and a
// closing parenthesis. The end can therefore be found only by counting the announced bytes; a
// search for a line or a parenthesis would cut the message short.
TEST_F(IMAPReaderTest, WholeMessageKeepsEveryByte)
{
    // A short message, and ones large enough that the reply gets its room when the literal's
    // marker is seen (read straight into it, the message cut out without a copy), the last one
    // longer than the stretch whose pages a worker brings in ahead of the reads.
    const auto large = [](std::size_t size) {
        std::string text = "From: a\r\n\r\n";
        // Lines are 72 bytes, and one in a thousand holds a zero byte and a BYE. The text ends up
        // somewhat longer than the size asked for, which is why the script takes its numbers from
        // message.size().
        for (int i = 0; text.size() < size; ++i)
            text +=
                std::string(70, static_cast<char>('a' + i % 26)) + (i % 1000 == 7 ? "\0* BYE\r\n"s : "\r\n"s);
        return text + "xMevfZZ OK\r\n)\r\n";
    };
    for (const std::string& message :
         {"From: a\r\n\r\n\0\0* BYE\r\nxMevfZZ OK\r\n)\r\n"s, large(3000000), large(20000000)}) {
        SCOPED_TRACE(message.size());
        listener.events.clear();
        IMAPScriptPeer peer(
            kPeerGreeting,
            plus(loginSteps(),
                 {{"UID FETCH 9 (FLAGS RFC822.SIZE BODY.PEEK[])",
                   "* 1 FETCH (FLAGS (\\Seen) RFC822.SIZE " + std::to_string(message.size()) + " BODY[] {" +
                       std::to_string(message.size()) + "}\r\n" + message + " UID 9)\r\n$T OK\r\n"}}));
        auto reader = makeReader(peer.port());
        std::string data;
        int kind = -1;
        ASSERT_TRUE(run(*reader, std::make_unique<MessageJob>("9", EMailReader::kMessageWhole, data, kind)));
        EXPECT_EQ(kind, EMailReader::kMessageWhole);
        // Compared inside EXPECT_TRUE so that a failure does not print up to twenty million bytes.
        EXPECT_TRUE(data == message);
    }
}

// The structure is a list of two parts, plain text first and HTML second, so the HTML is part 2
// and the next command asks for BODY[2] together with the header. Moving the parts in the first
// reply means changing the section number in the second step too.
TEST_F(IMAPReaderTest, StructureFirstFetchesTheHtmlPart)
{
    IMAPScriptPeer peer(
        kPeerGreeting,
        plus(loginSteps(),
             {{"UID FETCH 5 (BODY)",
               "* 1 FETCH (UID 5 BODY ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 3 1)"
               "(\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 12 1) \"ALTERNATIVE\"))\r\n$T "
               "OK\r\n"},
              {"UID FETCH 5 (RFC822.SIZE BODY[2] BODY.PEEK[HEADER])",
               "* 1 FETCH (UID 5 BODY[2] {12}\r\n<p>hello</p> BODY[HEADER] {16}\r\nSubject: greet\r\n)\r\n$T "
               "OK\r\n"}}));
    auto reader = makeReader(peer.port());
    std::string data;
    int kind = -1;
    ASSERT_TRUE(run(*reader, std::make_unique<MessageJob>("5", EMailReader::kMessageRebuilt, data, kind)));
    EXPECT_EQ(kind, EMailReader::kMessageRebuilt);
    // The message is put together from the header and the one part, so the test looks for both
    // pieces and does not compare the whole text.
    EXPECT_NE(data.find("Subject: greet"), std::string::npos) << data;
    EXPECT_NE(data.find("<p>hello</p>"), std::string::npos) << data;
}

// 501 is the smallest count that needs a second command: 500 UIDs fit in the first, written as
// 1:500, and the last goes out alone as 501.
TEST_F(IMAPReaderTest, LongDeletionGoesOutInChunks)
{
    IMAPScriptPeer peer(kPeerGreeting,
                        plus(loginSteps(), {{"UID STORE 1:500 +FLAGS (\\Deleted)", "$T OK\r\n"},
                                            {"UID STORE 501 +FLAGS (\\Deleted)", "$T OK\r\n"}}));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, std::make_unique<DeleteListJob>(501)));
    EXPECT_FALSE(finishedWith("finished"));
}

// The middle FETCH line has flags but neither a UID nor a body, as a server may send for a change
// of flags. It must not become a summary, so only two are expected from three lines.
TEST_F(IMAPReaderTest, SummariesAreParsedOffTheLoop)
{
    IMAPScriptPeer peer(
        kPeerGreeting,
        plus(loginSteps(), {{"UID FETCH 3,4 (FLAGS BODY BODY.PEEK[HEADER])",
                             "* 1 FETCH (UID 3 FLAGS (\\Seen) BODY (\"TEXT\" \"PLAIN\" NIL NIL NIL "
                             "\"7BIT\" 3 1) BODY[HEADER] {5}\r\nA: 1\n)\r\n* 2 FETCH (FLAGS (\\Deleted))\r\n"
                             "* 3 FETCH (UID 4 FLAGS () BODY ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1)"
                             "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 9) \"MIXED\")"
                             " BODY[HEADER] {0}\r\n)\r\n$T OK\r\n"}}));
    auto reader = makeReader(peer.port());
    std::vector<std::string> seen;
    ASSERT_TRUE(run(*reader, std::make_unique<SummariesJob>(seen, "3 4")));
    // Message 3 is seen, has no attachment and five header bytes; message 4 is unseen, has a PDF
    // part and an empty header, sent as a {0} literal.
    EXPECT_EQ(seen, (std::vector<std::string>{"3:1:0:5", "4:0:1:0"}));
}

TEST_F(IMAPReaderTest, FailedSummaryParsingIsReported)
{
    const std::string deep = deepBodyStructure();
    IMAPScriptPeer peer(kPeerGreeting,
                        plus(loginSteps(), {{"UID FETCH 3,4 (FLAGS BODY BODY.PEEK[HEADER])",
                                             "* 1 FETCH (UID 3 BODY (" + deep +
                                                 ") BODY[HEADER] {5}\r\nA: 1\n)\r\n$T OK\r\n"}}));
    auto reader = makeReader(peer.port());
    std::vector<std::string> seen;
    ASSERT_TRUE(run(*reader, std::make_unique<SummariesJob>(seen, "3 4")));
    // The parser's failure drops the summary as a whole, and the job gets nothing before the error
    // is reported.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(finishedWith(test::translated("READER_GENERAL_ERR")))
        << testing::PrintToString(listener.events);
    EXPECT_TRUE(finishedWith("finished"));
}

// The reader deleted by its listener where the listener may delete it (allJobsDone; it hears of
// no connection error in these), on the login road, in a pipelined refusal, in summaries parsed off the loop
// and in a reply cut short: nothing of it is touched again (AddressSanitizer), and the listener hears nothing
// more from it.
TEST_F(IMAPReaderTest, DeletedByItsListenerTheReaderIsNotTouchedAgain)
{
    const std::string deep = deepBodyStructure();
    const struct {
        const char* name;
        const char* greeting;
        std::vector<IMAPPeerStep> steps;
        bool summaries;
    } conversations[] = {
        {"greeting NO", "* NO not today\r\n", {}, false},
        {"login refused", kPeerGreeting, {{"LOGIN", "$T NO [AUTHENTICATIONFAILED] Bad\r\n"}}, false},
        {"pipelined NO",
         kPeerGreeting,
         {{"LOGIN", "$T OK done\r\n"},
          {"LIST", "$T NO no list\r\n"},
          {"SELECT", "$T OK\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"}},
         false},
        {"summaries unreadable", kPeerGreeting,
         plus(loginSteps(),
              {{"UID FETCH 3,4 (FLAGS BODY BODY.PEEK[HEADER])",
                "* 1 FETCH (UID 3 BODY (" + deep + ") BODY[HEADER] {5}\r\nA: 1\n)\r\n$T OK\r\n"}}),
         true},
        {"reply cut short", kPeerGreeting,
         plus(loginSteps(), {{"UID FETCH 3,4 (FLAGS BODY BODY.PEEK[HEADER])",
                              "* 1 FETCH (UID 3 BODY[HEADER] {500}\r\nA: 1\n", false, true}}),
         true},
    };
    std::vector<std::string> reached;
    for (const auto& talk : conversations) {
        for (const char* kind : {"done"}) {
            SCOPED_TRACE(std::string(talk.name) + " deleted at " + kind);
            listener.events.clear();
            IMAPScriptPeer peer(talk.greeting, talk.steps);
            // Released from its owner because the listener deletes it; from here on each path
            // below has to delete it exactly once.
            IMAPReader* reader = makeReader(peer.port()).release();
            // Taken while the reader lives, as the pointer itself cannot tell later whether it was
            // deleted.
            const LifeWatch life = reader->lifeWatch();
            std::vector<std::string> heard;
            bool fromLoop = false;
            listener.onCall = [&](const std::string& call) {
                heard.push_back(call);
                // The call is noted before the delete, so it is the last entry if the reader then
                // stays silent. The alive() check prevents a second delete, and fromLoop holds it
                // back while setCurrentJob is still running on the reader.
                if (fromLoop && life.alive() && call == kind)
                    delete reader;
            };
            std::vector<std::string> seen;
            reader->setCurrentJob(test::loginChain(
                "anna", "s3cret", talk.summaries ? std::make_unique<SummariesJob>(seen, "3 4") : nullptr));
            fromLoop = true;
            // Waits for either end: the reader is gone, or "done" was the last call heard. Pending
            // callbacks are run in each round, since parsed summaries come back from another
            // thread.
            EXPECT_TRUE(test::stepUntil(loop, [&] {
                runPendingCallbacks(0);
                return life.ended() || (!heard.empty() && heard.back() == "done");
            }));
            peer.finish();
            // The function holds references to locals of this round, so it must be gone before the
            // round ends.
            listener.onCall = nullptr;
            if (life.alive()) {
                delete reader;
                continue; // this conversation makes no such call
            }
            reached.emplace_back(kind);
            EXPECT_EQ(heard.back(), kind)
                << "nothing heard after the delete: " << testing::PrintToString(heard);
        }
    }
    // Rows in which the reader outlived the conversation are skipped above, so without this check
    // the test could pass with no delete ever having taken place.
    for (const char* kind : {"done"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), kind), reached.end()) << kind << " never reached";
}

TEST_F(IMAPReaderTest, SelectReplyGivesCountAndFolderFlags)
{
    // PERMANENTFLAGS wins over FLAGS whether it comes after or before it. A repeated word keeps
    // its first place: \Seen, $Job, \Seen gives "\Seen,$Job". Without an EXISTS line the count is
    // 0, and of several the last one holds.
    const struct {
        const char* name;
        std::string untagged;
        std::int32_t count;
        const char* flags;
    } cases[] = {
        {"count", "* 23 EXISTS\r\n", 23, ""},
        {"no count", "* OK [UIDVALIDITY 1]\r\n", 0, ""},
        {"last count wins", "* 5 EXISTS\r\n* 6 EXISTS\r\n", 6, ""},
        {"permanent flags replace",
         "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen)\r\n"
         "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n",
         0, "\\Deleted,\\Seen,\\*"},
        {"flags after permanent ignored", "* OK [PERMANENTFLAGS (\\Seen)] x\r\n* FLAGS (\\Draft)\r\n", 0,
         "\\Seen"},
        {"repeated word once", "* FLAGS (\\Seen $Job \\Seen)\r\n", 0, "\\Seen,$Job"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        std::vector<IMAPPeerStep> steps = loginSteps();
        // Index 2 is the SELECT step, so this depends on the order in loginSteps(). The tagged OK
        // is added here, and the rows give only the untagged lines before it.
        steps[2].reply = row.untagged + "$T OK [READ-WRITE] Selected\r\n";
        IMAPScriptPeer peer(kPeerGreeting, steps);
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
        EXPECT_EQ(reader->messageCount(), row.count);
        CharString flags;
        reader->folderFlags().join(flags, ",");
        EXPECT_STREQ(flags.c_str(), row.flags);
    }
}

// The search is never answered, so only the job's own one-second limit can end the chain.
TEST_F(IMAPReaderTest, ReplyTimeOutEndsTheChain)
{
    IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"UID SEARCH", "", false, false, true}}));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, std::make_unique<ImpatientSearchJob>()));
    EXPECT_TRUE(finishedWith("finished"));
    EXPECT_TRUE(finishedWith(test::translated("NET_ERR_TIMEOUT"))) << testing::PrintToString(listener.events);
}

TEST_F(IMAPReaderTest, AUserNameBeyondASCIIIsLoggedAsItWasSent)
{
    IMAPScriptPeer peer(kPeerGreeting, loginSteps());
    auto reader = makeReader(peer.port());
    // The escapes are the UTF-8 bytes of the two umlauts. A hex escape takes in every hex digit
    // that follows; it ends here only because r and s are none, so a name with a letter from a to
    // f in that place needs a split literal.
    ASSERT_TRUE(
        runChain(*reader, std::make_unique<NothingJob>(), "j\xc3\xbcrgen@example.test", "p\xc3\xa4ss"));
    peer.finish();
    EXPECT_TRUE(sent(peer.received(), "LOGIN \"j\xc3\xbcrgen@example.test\" \"p\xc3\xa4ss\""));
    // The user name has the same bytes in the log as on the wire, and only the password is
    // replaced.
    EXPECT_TRUE(logger.hasContaining("LOGIN \"j\xc3\xbcrgen@example.test\" \"****\""))
        << testing::PrintToString(logger.lines);
}

TEST_F(IMAPStartTLSTest, UpgradesAndLogsInOverTLS)
{
    // The test authority is trusted only while this object lives, so it has to be created before
    // the run and outlast it.
    test::TrustScope trust(test::testCertificates().caFile);
    IMAPScriptPeer peer(kOffersTLS, upgradeSteps());
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
    peer.finish();
    EXPECT_TRUE(peer.handshakeDone());
    EXPECT_TRUE(sent(peer.received(), "LOGIN anna"));
    EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
}

TEST_F(IMAPStartTLSTest, FailedUpgradeSendsNoCredentials)
{
    // A row with a refusal replaces the whole script by that one step. The injected bytes reach
    // the reader in the clear right behind the OK; they must end the upgrade and not be taken for
    // the server's capabilities, although the authority is a trusted one in that row.
    const struct {
        const char* name;
        std::string caFile;
        std::string injected;
        const char* refusal;
        const char* messageKey;
    } cases[] = {
        {"certificate of an unknown authority", test::testCertificates().otherCaFile, "", nullptr,
         "ERR_INVALID_CERT"},
        {"bytes injected after the OK", test::testCertificates().caFile,
         "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n", nullptr, "ERR_INVALID_CERT"},
        {"STARTTLS refused", test::testCertificates().caFile, "", "$T NO not now\r\n",
         "MAIL_SERVER_REFUSED_TLS"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        test::TrustScope trust(row.caFile);
        std::vector<IMAPPeerStep> steps = upgradeSteps(row.injected);
        if (row.refusal != nullptr)
            steps = {{"STARTTLS", row.refusal}};
        IMAPScriptPeer peer(kOffersTLS, steps);
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
        peer.finish();
        // Matches any LOGIN line, whatever the user name, so it also catches an attempt made in
        // the clear after the failed upgrade.
        EXPECT_FALSE(sent(peer.received(), "LOGIN"));
        EXPECT_TRUE(finishedWith(test::translated(row.messageKey)))
            << testing::PrintToString(listener.events);
    }
}

TEST_F(IMAPStartTLSTest, AStalledHandshakeEndsAtTheTimeOut)
{
    // A server that says OK and then leaves the handshake unfinished: silent, or with a record cut
    // short. The connection's clock is stepped past the time-out; nothing waits for it.
    test::TrustScope trust(test::testCertificates().caFile);
    // The s suffix keeps the zero bytes: as a plain C string the second text would end after three
    // of its seven bytes.
    for (const std::string& stalled : {""s, "\x16\x03\x03\x00\x40\x02\x00"s}) {
        SCOPED_TRACE(stalled.size());
        listener.events.clear();
        IMAPPeerStep stall{"STARTTLS", "$T OK Begin TLS\r\n"};
        stall.stallTLS = true;
        stall.stallBytes = stalled;
        IMAPScriptPeer peer(kOffersTLS, {stall});
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(runPastAStalledHandshake(*reader)) << testing::PrintToString(listener.events);
        peer.finish();
        EXPECT_TRUE(finishedWith(test::translated("NET_ERR_TLS_INCOMPLETE")))
            << testing::PrintToString(listener.events);
        EXPECT_FALSE(sent(peer.received(), "LOGIN"));
    }
}

// The server offers STARTTLS, but the option is off, so the reader logs the fact and the login
// steps follow at once. The option does not permit a login in the clear by itself, as the second
// row of the next test shows.
TEST_F(IMAPStartTLSTest, SwitchedOffGoesOnInTheClear)
{
    IMAPScriptPeer peer("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n", loginSteps());
    IMAPReader::Options options;
    options.startTlsAllowed = false;
    auto reader = makeReader(peer.port(), options);
    ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
    EXPECT_TRUE(logger.hasContaining("TLS requested but disabled in account settings"));
    EXPECT_FALSE(finishedWith("finished"));
}

TEST_F(IMAPStartTLSTest, WithoutTLSCredentialsGoOnlyWhereTheAccountOrTheMachineAllowsIt)
{
    const char* kCramAndTLS = "* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=CRAM-MD5] ready\r\n";
    // The login goes through exactly when plainLoginAllowed or loopbackIsLocal is set;
    // startTlsAllowed makes no difference to that without an encrypted connection.
    const struct {
        const char* name;
        const char* greeting;
        bool startTlsAllowed;
        bool plainLoginAllowed;
        bool loopbackIsLocal;
        bool logsIn;
    } cases[] = {
        {"remote server without STARTTLS", kPeerGreeting, true, false, false, false},
        {"remote server, STARTTLS switched off", kCramAndTLS, false, false, false, false},
        {"plain-text login allowed", kPeerGreeting, true, true, false, true},
        {"server on this machine", kPeerGreeting, true, false, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(row.greeting, loginSteps());
        IMAPReader::Options options;
        options.startTlsAllowed = row.startTlsAllowed;
        auto reader = makeReader(peer.port(), options);
        reader->setPlainLoginAllowed(row.plainLoginAllowed);
        // The peer always runs on this machine. With false the reader treats it as a remote
        // server, which is how the remote rows can be tested at all.
        reader->setLoopbackIsLocal(row.loopbackIsLocal);
        ASSERT_TRUE(run(*reader, std::make_unique<NothingJob>()));
        peer.finish();
        const std::vector<std::string> lines = peer.received();
        EXPECT_EQ(sent(lines, "LOGIN anna"), row.logsIn);
        // The second row's server offers CRAM-MD5, and even that is not tried: the refusal covers
        // every kind of login, not only those that send the password itself.
        EXPECT_FALSE(sent(lines, "AUTHENTICATE"));
        EXPECT_EQ(sent(lines, "s3cret"), row.logsIn);
        EXPECT_EQ(finishedWith(test::translated("MAIL_SERVER_NO_ENCRYPTION")), !row.logsIn)
            << testing::PrintToString(listener.events);
    }
}

} // namespace
} // namespace pelrano
