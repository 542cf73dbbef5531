/*
 * Tests ProtocolTalker at two levels: some tests push bytes straight into handleData, others run a
 * conversation with a scripted or TLS peer on a loopback port. In both, a response is armed with a
 * step number, a table and perhaps a completion checker; arriving bytes are collected until the
 * checker is content, and the status word then picks a table row that decides between processing
 * and failure. TestTalker records the outcomes in `processed`, `invalid` and `reports`, and its
 * onResponse hook lets a test send the next command, or destroy the talker, from inside the
 * handling. The fixture shares one event loop, one log and a clock that moves only when a test
 * advances it.
 */
#include "net/protocol/protocol_talker.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "core/threads/life_token.h"
#include "net/http/http_response_completion_checker.h"
#include "net/http/http_text.h"
#include "net/protocol/completion_checkers.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::FakeClock;
using test::RecordingLogger;
using test::ScriptedPeer;
using test::TestTalker;

// Rows are tried in order and the second field is the kind: 0 processes the answer, 1 fails it, 2
// reports it as invalid and processes it all the same. Here 220 passes, and whatever else arrives
// falls to the null code, which matches any status, and fails.
constexpr ResponseTableEntry kGreeting[] = {
    {"220", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};
constexpr ResponseTableEntry kAnyReply[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
constexpr ResponseTableEntry kHello[] = {{"250", 0, 0, nullptr}, kResponseTableEnd};
// Kind 2 keeps the conversation alive after a refusal: 535 matches "5*", is reported under the
// key, and still reaches processResponse, which can then send QUIT.
constexpr ResponseTableEntry kAuth[] = {
    {"235", 0, 0, nullptr}, {"5*", 2, 0, "TEST_AUTH_FAILED"}, kResponseTableEnd};

class ProtocolTalkerTest : public testing::Test {
protected:
    // With the fake clock in place, the durations in the statistics tests are exact numbers
    // instead of measured ones.
    ProtocolTalkerTest() { talker.setClock(clock); }

    // Hands bytes to the talker as one arrival, without a socket; each call counts as one read in
    // the statistics.
    void feed(const std::string& bytes)
    {
        talker.handleData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // Connects the talker to the scripted peer and waits until both ends are up.
    bool connect(ScriptedPeer& peer, const ResponseTableEntry* table)
    {
        talker.setServer("127.0.0.1", peer.port(), false, false);
        talker.connect(table, nullptr, 1, true);
        // The order matters: the peer must accept first, and a failed accept skips the wait for
        // the talker.
        return peer.accept(loop) && test::stepUntil(loop, [&] { return talker.isConnected(); });
    }
    bool logged(const std::string& part) const { return logger.hasContaining(part); }

    EventLoop loop;
    RecordingLogger logger;
    FakeClock clock;
    TestTalker talker{loop, &logger};
};

TEST_F(ProtocolTalkerTest, RunsAThreeStepConversationWithAScriptedPeer)
{
    ScriptedPeer peer;
    StringList secrets;
    secrets.append(new UString("s3cret"));
    secrets.append(new UString(""));
    // The hook drives the whole dialogue: the answer to step 1 sends EHLO as step 3, that answer
    // sends AUTH as step 4, and that one sends QUIT as step 2. Step numbers are labels, not a
    // sequence.
    talker.onResponse = [&](TestTalker& self, const test::ProcessedResponse& response) {
        if (response.step == 1)
            self.sendCommand("EHLO ", "me", 3, kHello,
                             std::make_unique<FindDifferentLastLineCompletionChecker>("250-"), nullptr);
        else if (response.step == 3)
            self.sendCommand("AUTH PLAIN ", "s3cret s3cret", 4, kAuth, nullptr, &secrets);
        else if (response.step == 4)
            self.sendCommand("QUIT", nullptr, 2, nullptr, nullptr, nullptr);
    };
    ASSERT_TRUE(connect(peer, kGreeting));
    EXPECT_TRUE(
        logged("Connecting to 127.0.0.1:" + std::to_string(peer.port()) + " protocol=TEST SSL=OFF ICs=OFF"));

    peer.send(loop, "220 ready\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "EHLO me\r\n"));
    // This line starts with "250-", so the checker keeps the response open; the next one starts
    // with "250 " and completes it. The status word is still taken from the first line, which is
    // why it reads "250-hello" below.
    peer.send(loop, "250-hello\r\n");
    peer.send(loop, "250 SIZE 100\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "AUTH PLAIN s3cret s3cret\r\n")) << "the secret is sent in full";
    peer.send(loop, "535 no\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "QUIT\r\n"));
    peer.send(loop, "221 bye\r\n");
    // The log is the only sign that the QUIT answer has arrived, as it leaves no entry in
    // `processed`. Closing the peer before that could be taken for a dropped connection.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return logged("R: 221 bye"); }));
    peer.closePeer();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !talker.isConnectionOpen(); }));

    ASSERT_EQ(talker.processed.size(), 3u) << "the log-out answer has no table and is not dispatched";
    EXPECT_EQ(talker.processed[0].status, "220");
    EXPECT_EQ(talker.processed[1].status, "250-hello");
    EXPECT_EQ(talker.processed[1].response, "250-hello\r\n250 SIZE 100\r\n") << "complete at its last line";
    EXPECT_EQ(talker.processed[2].step, 4);
    EXPECT_TRUE(talker.processed[2].failed) << "kind 2: logged as invalid, then processed";
    ASSERT_EQ(talker.invalid.size(), 1u);
    EXPECT_EQ(talker.invalid[0].key, "TEST_AUTH_FAILED");
    EXPECT_FALSE(talker.invalid[0].fatal);

    // The password occurs twice in the command, and both places are masked.
    EXPECT_TRUE(logged("S: AUTH PLAIN **** ****\r\nStep=4"));
    EXPECT_FALSE(logged("s3cret")) << "no log line shows the password";
    EXPECT_EQ(talker.getLastCommand().text8(), std::string("QUIT"));
    EXPECT_TRUE(logged(AppLanguage::lookup("USER_CONNECTED").text8()));
    EXPECT_TRUE(logged(AppLanguage::lookup("USER_LOGGING_OUT").text8()));
    EXPECT_FALSE(logged("Connection Dropped")) << "the close came after the answer";
}

TEST_F(ProtocolTalkerTest, CommandsGoOutAsTheBytesTheirBuilderMade)
{
    // UTF-8 whose characters all lie below U+0100, UTF-8 beyond it, and bytes that are no UTF-8.
    const std::vector<std::string> arguments = {"\"J\xc3\xa4ger\" \"w\xc3\xb6rd\xc3\x9f\xc3\xa9\\\\\\\"\"",
                                                "\xe2\x82\xac \xf0\x9f\x94\x91", "\xf6\xe9"};
    for (const std::string& argument : arguments) {
        SCOPED_TRACE(argument);
        ScriptedPeer peer;
        StringList secrets;
        secrets.append(new UString(argument.c_str()));
        // The hook refers to this round's argument and secrets, so it is set anew each time,
        // before the connection that will call it.
        talker.onResponse = [&](TestTalker& self, const test::ProcessedResponse& response) {
            if (response.step == 1)
                self.sendCommand("LOGIN ", argument.c_str(), 3, kHello, nullptr, &secrets);
        };
        ASSERT_TRUE(connect(peer, kGreeting));
        peer.send(loop, "220 ready\r\n");
        ASSERT_TRUE(peer.receiveUntil(loop, "LOGIN " + argument + "\r\n"));
        // receiveUntil shows only that the text occurs; equality also rules out extra or
        // re-encoded bytes.
        EXPECT_EQ(peer.received(), "LOGIN " + argument + "\r\n");
        EXPECT_TRUE(logged("S: LOGIN ****"));
        peer.closePeer();
        // The same talker connects again in the next round, so its old connection has to be gone
        // first.
        ASSERT_TRUE(test::stepUntil(loop, [&] { return !talker.isConnectionOpen(); }));
    }
}

TEST_F(ProtocolTalkerTest, InvalidGreetingFailsAndClosesTheConnection)
{
    ScriptedPeer peer;
    ASSERT_TRUE(connect(peer, kGreeting));
    // 554 misses the 220 row and lands on the catch-all of kind 1, so processResponse is not
    // called and the talker closes the connection itself. That close must not be logged as a drop.
    peer.send(loop, "554 go away\r\n");
    EXPECT_TRUE(peer.waitForEnd(loop)) << "the talker closed the connection";
    EXPECT_TRUE(talker.isAborted());
    EXPECT_TRUE(talker.processed.empty());
    ASSERT_EQ(talker.invalid.size(), 1u);
    EXPECT_TRUE(talker.invalid[0].fatal);
    EXPECT_TRUE(logged("I:    userMsg="));
    EXPECT_TRUE(logged("status=[554]"));
    EXPECT_FALSE(logged("Connection Dropped"));
}

TEST_F(ProtocolTalkerTest, ConnectionEndingBeforeTheAnswerIsReportedAsDropped)
{
    ScriptedPeer peer;
    // The NOOP stays unanswered, and this pending answer is what makes the close an unexpected
    // one. In the three-step conversation the peer closes too, but after the last answer, and no
    // drop is logged.
    talker.onResponse = [](TestTalker& self, const test::ProcessedResponse&) {
        self.sendCommand("NOOP", nullptr, 3, kHello, nullptr, nullptr);
    };
    ASSERT_TRUE(connect(peer, kGreeting));
    peer.send(loop, "220 ready\r\n");
    ASSERT_TRUE(peer.receiveUntil(loop, "NOOP\r\n"));
    peer.closePeer();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return logged("E: Connection Dropped"); }));
    EXPECT_TRUE(logged(AppLanguage::lookup("ERR_CONNECTION_DROPPED_UNEXPECTEDLY").text8()));
}

TEST_F(ProtocolTalkerTest, RefusedConnectIsAStatusNotADrop)
{
    talker.setServer("127.0.0.1", test::closedLoopbackPort(), false, false);
    talker.connect(kGreeting, nullptr, 1, false);
    ASSERT_TRUE(
        test::stepUntil(loop, [&] { return logged(AppLanguage::lookup("ERROR_CONNECTING").text8()); }));
    // No answer was under way when the connect failed, so the error is reported as a connecting
    // problem alone.
    EXPECT_FALSE(logged("Connection Dropped"));
}

TEST_F(ProtocolTalkerTest, SendingWithoutAConnectionRaises130)
{
    try {
        talker.sendCommand("NOOP", nullptr, 3, kHello, nullptr, nullptr);
        // FAIL returns from the test and throws no AppException, so the catch below cannot swallow
        // it.
        FAIL() << "no exception";
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText.text8(), std::string("130"));
    }
    EXPECT_TRUE(logged("S: NOOP")) << "arming and logging happened before the write";
}

// One row of the matching test: a table, an answer, and which of the two handlers must run.
// failedFlag is looked at only when `processed` is true, since it is the flag processResponse
// receives.
struct TableCase {
    const char* name;
    std::vector<ResponseTableEntry> table; // without the end entry
    std::string answer;
    bool processed;
    bool failedFlag;
    const char* invalidKey; // null: no invalid-response call
};

TEST_F(ProtocolTalkerTest, MatchesAnswersAgainstTheTable)
{
    // Consulted when the matching row has no key of its own: status 550 on a catch-all yields
    // TEST_SMTP_550, while a row with TEST_OWN keeps that key. If no row matches, the key is
    // PROT_UNEXPECTED_RESPONSE_ERR.
    static constexpr ErrorTableEntry kErrors[] = {{"550", "TEST_SMTP_550"}, {nullptr, nullptr}};
    // A plain code matches anywhere in the status word, so "5" accepts 250. A trailing star turns
    // it into a prefix test, so "5*" accepts 550 and refuses 250. A lone star is taken literally
    // and therefore does not match 250; the catch-all is the null code instead. A matching row of
    // an unknown kind such as 7 ends the search with neither handler called.
    const std::vector<TableCase> cases = {
        {"exact code", {{"250", 0, 0, nullptr}}, "250 ok\r\n", true, false, nullptr},
        {"contained code", {{"5", 0, 0, nullptr}}, "250 ok\r\n", true, false, nullptr},
        {"prefix with star", {{"5*", 0, 0, nullptr}}, "550 no\r\n", true, false, nullptr},
        {"prefix with star, no match",
         {{"5*", 0, 0, nullptr}},
         "250 ok\r\n",
         false,
         false,
         "PROT_UNEXPECTED_RESPONSE_ERR"},
        {"star alone needs a star",
         {{"*", 0, 0, nullptr}},
         "250 ok\r\n",
         false,
         false,
         "PROT_UNEXPECTED_RESPONSE_ERR"},
        {"case ignored",
         {{"-err", 1, 0, "TEST_BAD_PASSWORD"}},
         "-ERR denied\r\n",
         false,
         false,
         "TEST_BAD_PASSWORD"},
        {"processed error", {{"451", 2, 0, nullptr}}, "451 later\r\n", true, true, ""},
        {"catch-all takes the error table",
         {{"250", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}},
         "550 x\r\n",
         false,
         false,
         "TEST_SMTP_550"},
        {"own key wins", {{"550", 1, 0, "TEST_OWN"}}, "550 x\r\n", false, false, "TEST_OWN"},
        {"only the end entry", {}, "250 ok\r\n", false, false, "PROT_UNEXPECTED_RESPONSE_ERR"},
        {"other kind does nothing", {{"250", 7, 0, nullptr}}, "250 ok\r\n", false, false, nullptr},
    };
    for (const TableCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new talker for each row, so the recorded calls start out empty and can be counted
        // exactly.
        TestTalker subject(loop, &logger, kErrors);
        std::vector<ResponseTableEntry> table = row.table;
        // The end entry stops the search, and without it the scan would run past the last row. The
        // local table also has to stay alive until handleData returns, because expectResponse is
        // given just a pointer to it.
        table.push_back(kResponseTableEnd);
        subject.expectResponse(3, table.data(), nullptr);
        subject.handleData(row.answer.data(), static_cast<std::int32_t>(row.answer.size()));
        ASSERT_EQ(subject.processed.size(), row.processed ? 1u : 0u);
        if (row.processed) {
            EXPECT_EQ(subject.processed[0].failed, row.failedFlag);
        }
        if (row.invalidKey == nullptr) {
            EXPECT_TRUE(subject.invalid.empty());
        } else {
            ASSERT_EQ(subject.invalid.size(), 1u);
            EXPECT_EQ(subject.invalid[0].key, row.invalidKey);
        }
    }
}

TEST_F(ProtocolTalkerTest, WithoutATableTheAnswerIsOnlyLogged)
{
    // A null table means that the answer is read and logged but neither accepted nor refused, as
    // with the answer to QUIT.
    talker.expectResponse(2, nullptr, nullptr);
    feed("221 bye\r\n");
    EXPECT_TRUE(talker.processed.empty());
    EXPECT_TRUE(talker.invalid.empty());
    EXPECT_TRUE(logged("R: 221 bye\r\nStep=2"));
}

TEST_F(ProtocolTalkerTest, StatusWordIsTheFirstWord)
{
    // Only a space ends the word: "250-SIZE" stays whole, and a text without a space is returned
    // as it is. A space at the very start does not end it, so " lead" comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"+OK ready", "+OK"},     {"+OK", "+OK"},     {"220 server ready", "220"},
        {"250-SIZE", "250-SIZE"}, {"* OK done", "*"}, {" lead", " lead"},
    };
    for (const auto& [text, word] : cases) {
        UString out;
        talker.getStatusWord(out, UString(text.c_str()));
        EXPECT_EQ(out.text8(), word) << text;
    }
}

TEST_F(ProtocolTalkerTest, TalkerDeletedInsideItsResponseHandlingIsNotTouchedAgain)
{
    static constexpr ResponseTableEntry kAny[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
    auto* doomed = new TestTalker(loop, &logger);
    // Taken while the talker is alive and held outside it, so the test can ask about its end
    // without touching freed memory.
    const LifeWatch life = doomed->lifeWatch();
    doomed->expectResponse(3, kAny, std::make_unique<HTTPResponseCompletionChecker>());
    doomed->onResponse = [](TestTalker& self, const test::ProcessedResponse&) { delete &self; };
    // Two complete responses in one arrival: when the handler of the first deletes the talker,
    // bytes of the second are still waiting. The code that called the handler has to notice the
    // deletion and stop before it reads any member again.
    const std::string two =
        "HTTP/1.1 250 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 250 OK\r\nContent-Length: 0\r\n\r\n";
    doomed->handleData(two.data(), static_cast<std::int32_t>(two.size()));
    EXPECT_TRUE(life.ended()) << "and AddressSanitizer saw no use after the delete";
}

// What a response handler does after deleting its talker: the talker's own code must still see
// it gone when the handler goes on to build and destroy many more talkers, or builds a new one
// in the very memory the deleted one held.
TEST_F(ProtocolTalkerTest, TalkerDeletedInItsHandlerStaysDeletedWhateverComesAfter)
{
    static constexpr ResponseTableEntry kAny[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
    const std::string two =
        "HTTP/1.1 250 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 250 OK\r\nContent-Length: 0\r\n\r\n";
    {
        SCOPED_TRACE("then 150 other talkers come and go");
        auto* doomed = new TestTalker(loop, &logger);
        const LifeWatch life = doomed->lifeWatch();
        doomed->expectResponse(3, kAny, std::make_unique<HTTPResponseCompletionChecker>());
        doomed->onResponse = [this](TestTalker& self, const test::ProcessedResponse&) {
            EventLoop& own = loop; // the handler goes with its talker
            // This also destroys onResponse and the closure now running, so from here on only
            // locals may be used; `own` was copied out of the captures for that reason.
            delete &self;
            for (int i = 0; i < 150; ++i)
                std::make_unique<TestTalker>(own, nullptr).reset();
        };
        doomed->handleData(two.data(), static_cast<std::int32_t>(two.size()));
        EXPECT_TRUE(life.ended()) << "and AddressSanitizer saw no use after the delete";
    }
    {
        SCOPED_TRACE("then a new talker is built where it was");
        // Both talkers are built in this array, so old and new share one address and comparing
        // pointers cannot tell them apart. Only the life watch can. The alignas is needed because
        // a plain byte array may not be aligned for a TestTalker.
        alignas(TestTalker) unsigned char room[sizeof(TestTalker)];
        auto* doomed = new (room) TestTalker(loop, &logger);
        const LifeWatch life = doomed->lifeWatch();
        doomed->expectResponse(3, kAny, std::make_unique<HTTPResponseCompletionChecker>());
        TestTalker* reborn = nullptr;
        doomed->onResponse = [&](TestTalker& self, const test::ProcessedResponse&) {
            EventLoop& own = loop; // the handler goes with its talker
            TestTalker*& made = reborn;
            // The destructor is called by hand because the memory belongs to the array; delete
            // would try to free it.
            self.~TestTalker();
            made = new (&self) TestTalker(own, nullptr);
            // Opens step 7 in the new talker as a tripwire. If the old talker's code ran on at
            // this address and closed a step, a report would turn up in `reports`, which must stay
            // empty.
            made->setStatisticsStep(7);
            made->reports.clear(); // its own first step, closed by the new one
        };
        doomed->handleData(two.data(), static_cast<std::int32_t>(two.size()));
        ASSERT_NE(reborn, nullptr);
        EXPECT_TRUE(life.ended());
        EXPECT_TRUE(reborn->lifeWatch().alive());
        EXPECT_TRUE(reborn->reports.empty())
            << "the old talker's processing did not close the new one's step";
        // Nothing owns the object in the array, so it has to be destroyed explicitly.
        reborn->~TestTalker();
    }
}

TEST_F(ProtocolTalkerTest, PipelinedResponsesInOneArrivalAreEachProcessed)
{
    static constexpr ResponseTableEntry kAny[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
    talker.expectResponse(3, kAny, std::make_unique<HTTPResponseCompletionChecker>());
    // Step 4 is armed from inside the handling of step 3, while the bytes of the second response
    // are already waiting. Arming must keep those bytes, or the 204 would be lost.
    talker.onResponse = [](TestTalker& self, const test::ProcessedResponse& response) {
        if (response.step == 3)
            self.expectResponse(4, kAny, std::make_unique<HTTPResponseCompletionChecker>());
    };
    // One arrival holds a 200 with the three body bytes "abc", a 204 that ends with its header,
    // and "HTTP/1.1 2", the 10 bytes that must stay in the buffer.
    feed("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcHTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 2");
    ASSERT_EQ(talker.processed.size(), 2u);
    EXPECT_EQ(talker.processed[0].response, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(talker.processed[1].response, "HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_EQ(talker.getResponseBuffer().length(), 10) << "the start of a third response waits";
}

TEST_F(ProtocolTalkerTest, ResponseRunningToTheCloseIsProcessedAtTheClose)
{
    ScriptedPeer peer;
    static constexpr ResponseTableEntry kAny[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
    ASSERT_TRUE(connect(peer, kAny));
    // Replaces the step 1 response that connect has armed, so it has to come after the connection
    // is up and before the peer sends.
    talker.expectResponse(3, kAny, std::make_unique<HTTPResponseCompletionChecker>());
    // There is no Content-Length, so only the end of the connection can mark the end of the body.
    // The checker cannot call the response complete before that, and the close must count as
    // completion instead of a drop.
    peer.send(loop, "HTTP/1.0 200 OK\r\n\r\nbody until");
    peer.send(loop, " the end");
    peer.closePeer();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !talker.processed.empty(); }));
    EXPECT_EQ(talker.processed[0].response, "HTTP/1.0 200 OK\r\n\r\nbody until the end");
    EXPECT_FALSE(logged("Connection Dropped"));
}

TEST_F(ProtocolTalkerTest, LargeResponsesSpillToTheSpoolFile)
{
    static constexpr ResponseTableEntry kAny[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
    talker.expectResponse(3, kAny, std::make_unique<FindLastLineCompletionChecker>("."));
    const std::string line(999, 'x');
    std::string all = "+OK\r\n";
    // 1200 lines of 1001 bytes, plus 5 for the status line and 3 for the final dot, make 1,201,208
    // bytes. Fed in pieces of 10,000 they take 121 calls, and piece borders fall inside lines.
    for (int i = 0; i < 1200; ++i)
        all += line + "\r\n";
    all += ".\r\n";
    for (std::size_t at = 0; at < all.size(); at += 10000)
        feed(all.substr(at, 10000));
    ASSERT_EQ(talker.processed.size(), 1u);
    EXPECT_EQ(talker.processed[0].response.size(), all.size());
    // Compared inside EXPECT_TRUE so that a failure does not print more than a megabyte of text.
    EXPECT_TRUE(talker.processed[0].response == all);
}

TEST_F(ProtocolTalkerTest, ASpooledResponseOutlivesTheArmingOfTheNext)
{
    // The protocol arms its next response (which empties the talker's buffers) before it reads
    // the one it was given, as a job's completion that starts the next request does.
    class ArmingTalker : public TestTalker {
    public:
        using TestTalker::TestTalker;
        void processResponse(std::int32_t, const UString&, DataSource& response, bool) override
        {
            // Arming comes before the read on purpose: `response` must keep its content although
            // the talker's own buffers have just been emptied.
            expectResponse(4, kAnyReply, std::make_unique<FindLastLineCompletionChecker>("."));
            seen = bytesOf(response, 0, response.length());
        }
        std::string seen;
    };
    ArmingTalker arming(loop, &logger);
    arming.setClock(clock);
    // Covers both ways of storing a response: 3 lines make 3,011 bytes, while 1200 lines make
    // 1,201,208, the size that goes to the spool file in the test before. The letter changes from
    // line to line, so misplaced blocks would show.
    for (const int lines : {3, 1200}) {
        // The handler left step 4 armed in the round before; this puts the talker back to step 3.
        arming.expectResponse(3, kAnyReply, std::make_unique<FindLastLineCompletionChecker>("."));
        std::string all = "+OK\r\n";
        for (int i = 0; i < lines; ++i)
            all += std::string(999, static_cast<char>('a' + i % 26)) + "\r\n";
        all += ".\r\n";
        for (std::size_t at = 0; at < all.size(); at += 10000)
            arming.handleData(all.data() + at,
                              static_cast<std::int32_t>(std::min<std::size_t>(10000, all.size() - at)));
        EXPECT_EQ(arming.seen.size(), all.size()) << lines;
        EXPECT_TRUE(arming.seen == all) << lines;
        // The step armed inside the handler must survive the end of the processing that called it.
        EXPECT_EQ(arming.getStep(), 4);
    }
}

TEST_F(ProtocolTalkerTest, AResponseGivenRoomIsReadStraightIntoIt)
{
    // The protocol makes room for a large response whose length it has read (a message behind
    // its size): the connection reads into that room, the protocol is handed that very block,
    // and the bytes of the next response that came with it are kept.
    class ReservingTalker : public TestTalker {
    public:
        using TestTalker::TestTalker;
        void reserve(std::int64_t bytes) { reserveResponse(bytes); }
        // Kept in memory up to here, as a protocol that reads large responses into memory does.
        std::int64_t responseCacheLimit() const override { return 16 * 1024 * 1024; }
        void processResponse(std::int32_t step, const UString& status, DataSource& response,
                             bool failed) override
        {
            auto* buffer = dynamic_cast<DataBuffer*>(&response);
            // Notes where the response lies in memory, or null if it is no DataBuffer, so that
            // `blocks` and `processed` keep the same indexes. It is done before the base call,
            // whose onResponse hook may arm the next step.
            blocks.push_back(buffer != nullptr ? reinterpret_cast<const char*>(buffer->data()) : nullptr);
            TestTalker::processResponse(step, status, response, failed);
        }
        void handleData(const char* bytes, std::int32_t count) override
        {
            std::int64_t room = 0;
            // Equal addresses mean that the connection has read straight into the reserved room.
            // The question must be asked before the base call, because taking in the bytes changes
            // what room is left.
            if (count > 0 && bytes == directReadRoom(room))
                ++inPlace;
            TestTalker::handleData(bytes, count);
        }
        std::vector<const char*> blocks;
        int inPlace = 0;
    };
    ReservingTalker reserving(loop, &logger);
    reserving.setClock(clock);
    ScriptedPeer peer;
    reserving.setServer("127.0.0.1", peer.port(), false, false);
    reserving.connect(kAnyReply, nullptr, 1, true);
    ASSERT_TRUE(peer.accept(loop) && test::stepUntil(loop, [&] { return reserving.isConnected(); }));
    peer.send(loop, "+OK ready\r\n");
    ASSERT_TRUE(test::stepUntil(loop, [&] { return reserving.processed.size() == 1; }));

    reserving.expectResponse(3, kAnyReply, std::make_unique<HTTPResponseCompletionChecker>());
    reserving.onResponse = [](TestTalker& self, const test::ProcessedResponse& response) {
        if (response.step == 3)
            self.expectResponse(4, kAnyReply, std::make_unique<HTTPResponseCompletionChecker>());
    };
    std::string payload;
    // Each line has 64 bytes, so the loop stops at exactly 2,000,000 after 31,250 lines.
    for (int i = 0; payload.size() < 2000000; ++i)
        payload += std::string(62, static_cast<char>('a' + i % 26)) + "\r\n";
    const std::string body =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload;
    // Must follow expectResponse, which empties the buffers. The extra 100 bytes leave space for
    // the 27 bytes of the next response, so these can land in the same room and have to be carried
    // over.
    reserving.reserve(static_cast<std::int64_t>(body.size()) + 100);
    std::int64_t room = 0;
    // The address is kept before a byte arrives; finding the same address in `blocks` later proves
    // that the block was neither copied nor moved.
    const char* start = reserving.directReadRoom(room);
    ASSERT_NE(start, nullptr);
    EXPECT_GE(room, static_cast<std::int64_t>(body.size()));
    const std::string next = "HTTP/1.1 204 No Content\r\n\r\n";
    const std::string all = body + next;
    // The seventh and last piece holds the end of the body together with the whole 204 response,
    // so the border between the two lies inside one send.
    for (std::size_t at = 0; at < all.size(); at += 300000)
        peer.send(loop, all.substr(at, 300000));
    // Three entries: the greeting at index 0, the large response at 1 and the 204 at 2.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return reserving.processed.size() == 3; }));
    EXPECT_TRUE(reserving.processed[1].response == body);
    EXPECT_GT(reserving.inPlace, 0) << "the connection read into the room";
    EXPECT_EQ(reserving.blocks[1], start) << "handed over, never copied";
    EXPECT_EQ(reserving.processed[2].response, next);
    EXPECT_EQ(reserving.directReadRoom(room), nullptr) << "the next response has no room made";
}

TEST_F(ProtocolTalkerTest, DumpAndPreviewHaveTheirExactLengths)
{
    const auto dump = [](std::int64_t size) {
        DataBuffer data;
        std::string bytes(static_cast<std::size_t>(size), 'a');
        if (size > 0)
            bytes.back() = 'z';
        data.appendBytes(bytes.data(), size);
        UString out;
        appendResponseDump(out, data);
        return std::string(out.text8());
    };
    EXPECT_EQ(dump(0), "\n[len=0]");
    EXPECT_EQ(dump(1500), std::string(1499, 'a') + "z\n[len=1500]");
    // The dump quotes up to 2000 bytes from each end. With 3000 bytes the tail is just the
    // remaining 1000, so nothing is shown twice; with 10,000 bytes the 6000 in the middle are left
    // out.
    EXPECT_EQ(dump(3000), std::string(2000, 'a') + "\n[...]\n" + std::string(999, 'a') + "z\n[len=3000]");
    EXPECT_EQ(dump(10000), std::string(2000, 'a') + "\n[...]\n" + std::string(1999, 'a') + "z\n[len=10000]");

    // One size below the preview limit of 2000 and one above it: 5 bytes are shown whole, 3000 are
    // cut. Unlike the dump, the preview has no tail and no length mark.
    for (const std::int64_t size : {std::int64_t{5}, std::int64_t{3000}}) {
        DataBuffer data;
        const std::string bytes(static_cast<std::size_t>(size), 'b');
        data.appendBytes(bytes.data(), size);
        UString preview;
        talker.dataPreviewText(preview, data);
        EXPECT_EQ(preview.length(), std::min<std::int64_t>(size, 2000));
        talker.logSentData(data, nullptr);
        EXPECT_TRUE(
            logged("S: " + std::string(static_cast<std::size_t>(std::min<std::int64_t>(size, 2000)), 'b') +
                   "\r\nStep="));
    }
}

// A hostile reply far longer than a quote is quoted by its head, tail and size in every failure
// path: the log lines and the failure text stay a few KB whatever the reply's length.
TEST_F(ProtocolTalkerTest, AFailureQuotesALongReplyWithoutCopyingIt)
{
    // 4 MiB of filler with a status before it, 4,194,310 bytes in all, so a single full copy in
    // the log would be unmistakable.
    const std::string reply = "554 " + std::string(4 << 20, 'x') + "\r\n";
    const std::vector<std::function<void(DataSource&)>> paths = {
        [&](DataSource& data) {
            talker.handleInvalidResponse(UString("554"), data, UString("context"), "TEST_KEY", true);
        },
        [&](DataSource& data) { talker.failWithResponse(UString("Refused"), data); },
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        // Without this the second path would be judged by the lines of the first.
        logger.lines.clear();
        DataBuffer data;
        data.appendBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
        paths[i](data);
        ASSERT_FALSE(logger.lines.empty());
        std::size_t longest = 0;
        for (const std::string& line : logger.lines)
            longest = std::max(longest, line.size());
        // The limit leaves room for a quoted head and tail plus the text around them.
        EXPECT_LT(longest, std::size_t{4 * ProtocolTalker::kDumpPart}) << "no line copies the reply";
        EXPECT_TRUE(logged("[len=" + std::to_string(reply.size()) + "]")) << "the size is said";
        EXPECT_TRUE(logged("554 xxx")) << "the head is quoted";
    }
}

// A reply whose body goes on from a file is logged by its head: the file is not read for the line.
TEST_F(ProtocolTalkerTest, PreviewOfAReplyGoingOnFromAFileIsItsHead)
{
    test::TempFolder folder;
    const std::string path = folder.file("body");
    test::writeWholeFile(path, std::string(4000, 'f'));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n";
    // Three parts in a row: the head in memory, 4000 bytes from a file, and a short tail in
    // memory. The preview stops at the file, so the tail is not shown either, although it could be
    // had without a read.
    DataCollection reply;
    reply.appendBytes(head.data(), static_cast<std::int64_t>(head.size()));
    DataFdSource body(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 4000);
    reply.appendSource(body);
    DataBuffer tail;
    tail.appendBytes("after", 5);
    reply.appendSource(tail);

    UString preview;
    talker.dataPreviewText(preview, reply);
    EXPECT_EQ(std::string(preview.text8()), head);
    talker.logSentData(reply, nullptr);
    // In the log the reply's own line ends are escaped, and the one real line end belongs to the
    // log entry. getLastCommand, in contrast, returns the head with its raw line ends.
    EXPECT_TRUE(logged("S: HTTP/1.1 200 OK\\r\\nContent-Length: 4000\\r\\n\\r\\n\r\nStep="));
    EXPECT_EQ(std::string(talker.getLastCommand().text8()), head);

    // Once the head is consumed nothing is left to show without a read.
    reply.removeFromStart(static_cast<std::int64_t>(head.size()));
    // A marker value: the call must leave its output untouched when there is nothing to show.
    preview = "kept";
    talker.dataPreviewText(preview, reply);
    EXPECT_EQ(std::string(preview.text8()), "kept");
}

TEST_F(ProtocolTalkerTest, GreetingIsLoggedWholeOnlyWhenShort)
{
    static constexpr ResponseTableEntry kAny[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
    // 11 + 980 + 2 gives 993 bytes, which are logged whole; the longer greeting further down has
    // 1003, and only its first line is logged.
    const std::string shortGreeting = "220-first\r\n" + std::string(980, 'g') + "\r\n";
    ASSERT_EQ(shortGreeting.size(), 993u);
    // Both lines must be collected before the answer is processed, or the log would hold the first
    // line in either case.
    talker.expectResponse(1, kAny, std::make_unique<MultiLineCompletionChecker>(2));
    feed(shortGreeting);
    EXPECT_TRUE(logged("R: 220-first\\r\\n" + std::string(980, 'g'))) << "whole, with its line ends escaped";

    const std::string longGreeting = "220-first\r\n" + std::string(990, 'g') + "\r\n";
    talker.expectResponse(1, kAny, std::make_unique<MultiLineCompletionChecker>(2));
    // Clears the whole-greeting entry so that the next check can only be met by the longer one.
    logger.lines.clear();
    feed(longGreeting);
    EXPECT_TRUE(logged("R: 220-first\r\nStep=1"));
}

TEST_F(ProtocolTalkerTest, ControlCharactersInReceivedLinesAreEscaped)
{
    talker.expectResponse(3, kHello, nullptr);
    // The reply brings a control sequence and a tab with a "Step=9" of its own. Once escaped, they
    // cannot be mistaken for the log's real field, which follows on a new line and says 3.
    feed("250 \x1b[2Jok\tStep=9\r\n");
    EXPECT_TRUE(logged("R: 250 \\x1b[2Jok\\tStep=9\r\nStep=3"));
}

TEST_F(ProtocolTalkerTest, ErrorReportsFollowTheirForms)
{
    talker.reportErrorText(UString("Failed"), AppException(130, UString("Not connected"), ""));
    EXPECT_TRUE(logged("Failed\r\n130 Not connected 130"));
    logger.lines.clear();
    // Code -1 stands for an abort, and both report forms must skip it. The log was cleared just
    // before, so a single line from either call would fail the check.
    talker.reportErrorText(UString("Failed"), AppException(-1, UString(), ""));
    talker.reportErrorWithDetail(UString("Failed"), AppException(-1, UString(), ""));
    EXPECT_TRUE(logger.lines.empty()) << "the abort is reported nowhere";
    talker.reportErrorWithDetail(UString("Step failed"), AppException(105, UString("boom"), ""));
    EXPECT_TRUE(logged("Step failed\r\nboom 105"));
    EXPECT_TRUE(talker.isAborted()) << "a reported status is an error status";
}

TEST_F(ProtocolTalkerTest, AbortOutsideProcessingReportsThenThrows)
{
    // No response is being processed here, so the exception reaches the caller. The error state
    // must be set before the throw, as the next line still finds it.
    EXPECT_THROW(talker.abort(), AppException);
    EXPECT_TRUE(talker.isAborted());
}

TEST_F(ProtocolTalkerTest, AWritePast4GiBEndsOnlyWhenItsLastByteIsWritten)
{
    // 10 bytes of a write of 4 GiB + 10: their low 32 bits are equal, the counts are not.
    const std::int64_t total = (std::int64_t{1} << 32) + 10;
    talker.setStatisticsStep(1);
    clock.advance(40);
    // Taking this for the end of the write would count the next 10 ms as server time, giving 35 at
    // the bottom instead of 25.
    talker.handleWriteProgress(10, total);
    clock.advance(10);
    talker.handleWriteProgress(total, total);
    EXPECT_EQ(talker.networkStat().writeDurationMillis, 50);
    clock.advance(25);
    feed("220 x\r\n");
    EXPECT_EQ(talker.networkStat().serverProcessingDuration, 25) << "from the end of the whole write";
}

TEST_F(ProtocolTalkerTest, StatisticsReportEachStepOnce)
{
    EXPECT_EQ(talker.networkStat().step, -1);
    talker.setStatisticsStep(1);
    // No report yet: a step is reported when the next one begins, and before step 1 there was
    // none, which the -1 above shows.
    EXPECT_TRUE(talker.reports.empty());
    clock.advance(40);
    talker.handleWriteProgress(5, 10);
    EXPECT_EQ(talker.networkStat().writeDurationMillis, 40);
    clock.advance(10);
    talker.handleWriteProgress(10, 10);
    EXPECT_EQ(talker.networkStat().writeDurationMillis, 50);
    clock.advance(25);
    feed("220 x");
    EXPECT_EQ(talker.networkStat().serverProcessingDuration, 25)
        << "from the end of the write to the first byte";
    clock.advance(5);
    feed("y\r\n");
    EXPECT_EQ(talker.networkStat().serverProcessingDuration, 25) << "later arrivals do not change it";
    // 5 bytes from the first arrival and 3 from the second.
    EXPECT_EQ(talker.networkStat().readSize, 8);
    EXPECT_EQ(talker.networkStat().readCount, 2);
    talker.setStatisticsStep(2);
    // Starting step 2 closes step 1 and starting step 3 closes step 2. Step 3 itself is still
    // open, so the reports are 1 and 2.
    talker.setStatisticsStep(3);
    EXPECT_EQ(talker.reports, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(ProtocolTalkerTest, ByteCountersOfOneStepPassTwoGibibytes)
{
    // One step that reads more than 2^31 bytes (a large download): the read counter keeps the
    // whole count. Each piece is read straight into room made for it and let go of at once as a
    // response of its own, so nothing grows and nothing is copied.
    class CountingTalker : public TestTalker {
    public:
        using TestTalker::TestTalker;
        // Must lie above the 64 MiB of one piece, so that the room for it can be made in memory.
        std::int64_t responseCacheLimit() const override { return std::int64_t{128} << 20; }
        // Drops each piece as soon as it is complete, so memory use stays at about one piece while
        // the counter runs on.
        void processStep(DataSource&) override { clearBuffers(); }
        // Plays the part of the connection: it asks for room and passes that same address to
        // handleData, as a direct read would. It returns false if the room is missing or too
        // small, and the caller's message then names the piece.
        bool readPiece(std::int64_t bytes)
        {
            reserveResponse(bytes);
            std::int64_t room = 0;
            char* at = directReadRoom(room);
            if (at == nullptr || room < bytes)
                return false;
            handleData(at, static_cast<std::int32_t>(bytes));
            return true;
        }
    };
    CountingTalker counting(loop, &logger);
    counting.setClock(clock);
    // A first response sets the collecting buffer to the talker's own memory limit.
    counting.handleData("+OK\r\n", 5);
    // Set after the first reply, so its 5 bytes do not count and the total can be compared
    // exactly.
    counting.setStatisticsStep(3);
    constexpr std::int64_t kPiece = std::int64_t{64} << 20;
    // 32 pieces of 64 MiB would be exactly 2^31 bytes; the 33rd takes the count to 2,214,592,512,
    // past what a signed 32-bit counter holds.
    constexpr std::int64_t kPieces = 33;
    for (std::int64_t i = 0; i < kPieces; ++i)
        ASSERT_TRUE(counting.readPiece(kPiece)) << i;
    EXPECT_EQ(counting.networkStat().readSize, kPieces * kPiece);
    EXPECT_GT(counting.networkStat().readSize, std::int64_t{1} << 31);
    EXPECT_EQ(counting.networkStat().readCount, kPieces);
}

// Each line is one reply; what follows it is the next one's.
class OneLineReplies : public DataCompletionChecker {
public:
    bool isComplete(DataSource& data) override
    {
        m_end = data.offset("\r\n", 2, 0, nullptr, -1);
        return m_end >= 0;
    }
    // The length includes the line end: in "220 go ahead\r\n" the break is at 12, so 14 bytes
    // belong to this reply. It means something only after isComplete has returned true.
    std::int64_t completedLength() const override { return m_end + 2; }

private:
    std::int64_t m_end = -1;
};

TEST_F(ProtocolTalkerTest, ARepliesInjectedBeforeTheTLSHandshakeIsNeverSeen)
{
    test::TrustScope trust(test::testCertificates().caFile);
    test::TlsPeer peer(true, "250 injected\r\n"); // after the go-ahead, in the same packet
    talker.onResponse = [&](TestTalker& self, const test::ProcessedResponse& response) {
        if (response.step == 1) {
            // The one-line checker matters here: it ends the answer at "220 go ahead" and leaves
            // the injected line behind as a separate reply, instead of letting both pass as one.
            self.sendCommand("STARTTLS", nullptr, 2, kAnyReply, std::make_unique<OneLineReplies>(), nullptr);
        } else if (response.step == 2) {
            // TLS starts inside the handling of the go-ahead and before the next command, so that
            // "secured" travels encrypted. Whatever plain text is still waiting at this point has
            // to be dropped.
            static_cast<TCPConnectionImpl*>(self.getConnection())->startTLS();
            // The catch-all table would accept any line as step 3, so an injected reply that
            // survived would appear as processed[2] in place of the echo.
            self.sendCommand("secured", nullptr, 3, kAnyReply, std::make_unique<OneLineReplies>(), nullptr);
        }
    };
    talker.setServer("localhost", peer.port(), false, false);
    talker.connect(kGreeting, std::make_unique<OneLineReplies>(), 1, true);
    // An abort ends the wait as well, so a failed handshake shows up in the count below without
    // waiting for the time limit.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return talker.processed.size() >= 3 || talker.isAborted(); }));
    ASSERT_EQ(talker.processed.size(), 3u);
    EXPECT_EQ(talker.processed[1].response, "220 go ahead\r\n");
    EXPECT_EQ(talker.processed[2].response, "secured\r\n") << "the peer's echo over TLS";
    talker.closeConnection();
    peer.finish();
    EXPECT_TRUE(peer.handshakeDone());
}

} // namespace
} // namespace pelrano
