/*
 * Runs a POP reader against a scripted peer and checks the commands it sends, the answers it hands
 * to jobs and the error texts it reports. A test sets out the peer's expected commands and replies
 * in order, starts the peer, builds a reader on its port and runs a chain of login, an optional
 * job and QUIT. The fixture keeps the listener's events, the log and the lines sent, and the
 * checks after a run read them. Success shows as the absence of a "finished" event, so a run that
 * returns true has merely come to its end.
 */
#include "mail/pop/pop_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/reader/email_walk_jobs.h"
#include "mail/support/imap_script_peer.h"
#include "mail/support/mail_reader_fixture.h"
#include "mail/support/reader_test_jobs.h"
#include "mail/support/recording_reader.h"
#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using namespace std::string_literals;
using test::ChainEndListener;
using test::HeaderList;
using Step = test::IMAPPeerStep;
using test::IMAPScriptPeer;

// Expected messages come from the same language table the reader's texts are held in, so rewording
// an entry there does not break these tests; a reader that picks the wrong key does.
std::string popText(const char* key)
{
    return AppLanguage::lookup(key).text8();
}

// Holds no "<...@...>" timestamp, so a reader greeted with it logs in with USER and PASS and never
// tries APOP.
const char* const kPlainGreeting = "+OK POP3 ready\r\n";

// The PASS step names just the start of the command because the password differs between tests.
// Where the exact password line matters, a test compares the received lines instead.
std::vector<Step> userLogin()
{
    return {{"USER anna", "+OK\r\n"}, {"PASS ", "+OK logged in\r\n"}};
}

// Takes the first list by value and extends that copy, so a table row passed in keeps its own
// steps. The order of the arguments is the order in which the peer expects the commands.
std::vector<Step> popSteps(std::vector<Step> steps, const std::vector<Step>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Login, the steps, and QUIT.
std::vector<Step> popSession(const std::vector<Step>& steps)
{
    // The last value makes the peer close the connection after its reply, the same setting the
    // "closed ..." rows use to cut a reply short.
    return popSteps(popSteps(userLogin(), steps), {{"QUIT", "+OK bye\r\n", false, true}});
}

// Tests that need a special greeting, TLS or a refused login build their own peer and reader; the
// others go through play(), which supplies the greeting, login and QUIT.
class POPReaderTest : public test::MailReaderFixture<POPReader> {
protected:
    std::unique_ptr<POPReader> makeReader(int port, POPReader::Options options = plainOptions())
    {
        return makeMailReader(port, options);
    }
    // Turns STLS off so that scripts need no STLS step before USER. Login in clear still goes
    // through because the peer runs on this machine; tests about remote servers switch that
    // allowance off with setLoopbackIsLocal(false).
    static POPReader::Options plainOptions()
    {
        POPReader::Options options;
        options.stlsAllowed = false;
        return options;
    }

    // A null job gives a session of login and QUIT alone. The default password contains a quote
    // and a backslash, so quoting or escaping it on the way out, as other mail protocols need,
    // would change the PASS line and fail the comparison.
    bool run(POPReader& reader, std::unique_ptr<ProtocolJob> job, const char* password = "s3\"c\\ret")
    {
        // Table tests call this once per row on one listener. Without the reset, a message from an
        // earlier row could satisfy a later row's check.
        listener.events.clear();
        return runChain(reader, std::move(job), "anna", password);
    }
    // Runs the requests against a peer playing the steps after a USER login; returns the answers.
    std::vector<std::string> play(const std::vector<Step>& steps,
                                  std::vector<test::RequestSequence::Request> requests,
                                  POPReader::Options options = plainOptions())
    {
        // The script holds just the commands between login and QUIT, so the requests must cause
        // those commands in that order. A request answered from a cache has no step here.
        IMAPScriptPeer peer(kPlainGreeting, popSession(steps));
        auto reader = makeReader(peer.port(), options);
        std::vector<std::string> seen;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(run(*reader, std::make_unique<test::RequestSequence>(seen, std::move(requests))));
        // The peer is finished before its lines are read, an order the tests with their own peer
        // keep too.
        peer.finish();
        sentLines = peer.received();
        return seen;
    }
    // Looks for the text among what the listener was told. It takes the word "finished", which
    // marks a chain that ended in an error, as well as the error message itself.
    bool finishedWith(const std::string& text) const { return told(text); }

    // Filled by play() alone; a test with its own peer asks that peer for the lines.
    std::vector<std::string> sentLines;
};

// The greeting decides the login. Brackets around text with an at sign lead to APOP, whose
// argument is the MD5 of the timestamp followed directly by the password; the first row is the
// example from RFC 1939. Brackets without an at sign lead to USER and PASS. In the last row the
// eight characters s3"c\ret must arrive unchanged.
TEST_F(POPReaderTest, LoginLadderByGreeting)
{
    const struct {
        const char* name;
        const char* greeting;
        const char* password;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    } cases[] = {
        {"APOP with the greeting's timestamp",
         "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
         "tanstaaf",
         {{"APOP", "+OK maildrop has 1 message\r\n"}},
         {"APOP anna c4c9334bac560ecc979e58001b3e22fb"}},
        {"brackets without an at sign: USER",
         "+OK ready <1896.697170952.dbc>\r\n",
         "pw",
         userLogin(),
         {"USER anna", "PASS pw"}},
        {"password sent byte for byte",
         kPlainGreeting,
         "s3\"c\\ret",
         userLogin(),
         {"USER anna", "PASS s3\"c\\ret"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        IMAPScriptPeer peer(row.greeting, popSteps(row.steps, {{"QUIT", "+OK bye\r\n", false, true}}));
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, nullptr, row.password));
        peer.finish();
        std::vector<std::string> lines = peer.received();
        ASSERT_FALSE(lines.empty());
        // QUIT is checked and taken off here so that the rows list login lines alone.
        EXPECT_EQ(lines.back(), "QUIT");
        lines.pop_back();
        EXPECT_EQ(lines, row.lines);
        EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
        // The password must not reach the log in any row, whether it was sent in clear or went
        // into a digest.
        EXPECT_FALSE(logger.hasContaining(row.password));
    }
    // Checked after the loop because the logger belongs to the fixture and gathers the entries of
    // all rows: the masked APOP line comes from the first, the USER line from the other two. The
    // user name may be logged; the digest is masked.
    EXPECT_TRUE(logger.hasContaining("APOP ****"));
    EXPECT_TRUE(logger.hasContaining("USER anna"));
}

// A refused APOP does not end the login: the reader must go on with USER and PASS and must not try
// APOP again, for which the script has no further step. Four lines are expected, APOP, USER, PASS
// and QUIT, and no error may reach the listener.
TEST_F(POPReaderTest, RefusedAPOPConnectsAgainWithUserAndPass)
{
    IMAPScriptPeer peer("+OK ready <7.1@host>\r\n",
                        {{"APOP anna", "-ERR [AUTH] authentication failed\r\n", false, false, false, true},
                         {"USER anna", "+OK\r\n"},
                         {"PASS pw", "+OK in\r\n"},
                         {"QUIT", "+OK bye\r\n", false, true}});
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, nullptr, "pw"));
    peer.finish();
    const std::vector<std::string> lines = peer.received();
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(listener.events);
    EXPECT_EQ(lines[1], "USER anna");
    EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
}

// Each stage of the login has its own message, so the user can tell a busy server from a wrong
// name or password. The last row's greeting begins with neither +OK nor -ERR and must be reported
// as an unexpected response, not as a server that refused the connection. The scripts have no QUIT
// step because they stop at the refusal.
TEST_F(POPReaderTest, RefusedLoginSteps)
{
    const struct {
        const char* name;
        const char* greeting;
        std::vector<Step> steps;
        std::string message;
    } cases[] = {
        {"greeting refused", "-ERR busy\r\n", {}, popText("READER_SERVER_CONNECT_ERR")},
        {"user refused", kPlainGreeting, {{"USER", "-ERR who\r\n"}}, popText("READER_INVALID_USER_ERR")},
        {"password refused",
         kPlainGreeting,
         {{"USER", "+OK\r\n"}, {"PASS", "-ERR [AUTH] no\r\n"}},
         popText("READER_INVALID_PASSWORD_ERR")},
        {"reply of another protocol",
         "* OK IMAP4rev1 ready\r\n",
         {},
         popText("PROT_UNEXPECTED_RESPONSE_ERR")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        IMAPScriptPeer peer(row.greeting, row.steps);
        auto reader = makeReader(peer.port());
        // True here too, although the login failed; the two checks on the listener tell the
        // failure.
        ASSERT_TRUE(run(*reader, nullptr));
        peer.finish();
        EXPECT_TRUE(finishedWith("finished"));
        EXPECT_TRUE(finishedWith(row.message)) << testing::PrintToString(listener.events);
    }
}

// Default options allow STLS, so it must be the first command, and the user name may follow only
// after the handshake. CAPA is asked again inside TLS because capabilities learned in clear do not
// count there; its refusal must not stop the login.
TEST_F(POPReaderTest, STLSUpgradesTheConnectionBeforeCredentials)
{
    // Makes the peer's certificate acceptable for as long as the object lives, so it is created
    // before the connection and kept to the end of the test.
    test::TrustScope trust(test::testCertificates().caFile);
    IMAPScriptPeer peer(kPlainGreeting,
                        popSteps({{"STLS", "+OK begin TLS\r\n", true}, {"CAPA", "-ERR no CAPA\r\n"}},
                                 popSteps(userLogin(), {{"QUIT", "+OK bye\r\n", false, true}})));
    auto reader = makeReader(peer.port(), POPReader::Options{});
    ASSERT_TRUE(run(*reader, nullptr));
    peer.finish();
    EXPECT_TRUE(peer.handshakeDone());
    const std::vector<std::string> lines = peer.received();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "STLS");
    EXPECT_EQ(lines[1], "CAPA");
    EXPECT_EQ(lines[2], "USER anna");
    EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
}

// Three ways for the upgrade to fail, all of which must stop before USER. In the second row an
// extra +OK arrives in clear behind the STLS reply; taken over into the TLS session, it would pass
// for the answer to the next command. That row trusts the right authority and still expects the
// certificate message.
TEST_F(POPReaderTest, FailedSTLSSendsNoCredentials)
{
    const struct {
        const char* name;
        std::string caFile;
        Step stls;
        std::string message;
    } cases[] = {
        {"certificate of an unknown authority",
         test::testCertificates().otherCaFile,
         {"STLS", "+OK begin TLS\r\n", true},
         popText("ERR_INVALID_CERT")},
        {"bytes injected after the +OK",
         test::testCertificates().caFile,
         {"STLS", "+OK begin TLS\r\n+OK\r\n", true},
         popText("ERR_INVALID_CERT")},
        {"STLS refused",
         test::testCertificates().caFile,
         {"STLS", "-ERR not now\r\n"},
         popText("MAIL_SERVER_NO_ENCRYPTION")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::TrustScope trust(row.caFile);
        // The steps for CAPA and USER are there although they must not be reached: a reader that
        // carried on would get its answers, and its USER line would show up in the checks below.
        IMAPScriptPeer peer(kPlainGreeting,
                            {row.stls, {"CAPA", "+OK\r\nSTLS\r\n.\r\n"}, {"USER", "+OK\r\n"}});
        auto reader = makeReader(peer.port(), POPReader::Options{});
        // The peer stands for a server elsewhere, where nothing may go in clear.
        reader->setLoopbackIsLocal(false);
        ASSERT_TRUE(run(*reader, nullptr));
        peer.finish();
        EXPECT_FALSE(sent(peer.received(), "USER"));
        EXPECT_FALSE(logger.hasContaining("USER"));
        EXPECT_TRUE(finishedWith(row.message)) << testing::PrintToString(listener.events);
    }
}

TEST_F(POPReaderTest, AStalledHandshakeEndsAtTheTimeOut)
{
    // A server that says +OK to STLS and then leaves the handshake unfinished: silent, or with a
    // record cut short. The connection's clock is stepped past the time-out; nothing waits for it.
    test::TrustScope trust(test::testCertificates().caFile);
    // The second string is a TLS record header announcing 0x0040, that is 64 bytes, followed by
    // two of them. The s suffix keeps the zero bytes; as a plain C string it would end after the
    // third byte.
    for (const std::string& stalled : {""s, "\x16\x03\x03\x00\x40\x02\x00"s}) {
        SCOPED_TRACE(stalled.size());
        // Needed because this test does not go through run(), which otherwise clears the events.
        listener.events.clear();
        Step stall{"STLS", "+OK begin TLS\r\n"};
        stall.stallTLS = true;
        stall.stallBytes = stalled;
        IMAPScriptPeer peer(kPlainGreeting, {stall});
        auto reader = makeReader(peer.port(), POPReader::Options{});
        ASSERT_TRUE(runPastAStalledHandshake(*reader)) << testing::PrintToString(listener.events);
        peer.finish();
        EXPECT_TRUE(finishedWith(popText("NET_ERR_TLS_INCOMPLETE")))
            << testing::PrintToString(listener.events);
        EXPECT_FALSE(sent(peer.received(), "USER"));
    }
}

// Without TLS, credentials may go out if the account allows plain login or if the server is on
// this machine; either is enough. The second row shows that APOP gets no exception: its greeting
// offers a timestamp, yet a remote server receives no line at all.
TEST_F(POPReaderTest, WithoutTLSCredentialsGoOnlyWhereTheAccountOrTheMachineAllowsIt)
{
    const struct {
        const char* name;
        const char* greeting;
        std::vector<Step> steps;
        bool stlsAllowed;
        bool plainLoginAllowed;
        bool loopbackIsLocal;
        std::vector<std::string> lines;
    } cases[] = {
        {"STLS refused, remote",
         kPlainGreeting,
         {{"STLS", "-ERR no TLS here\r\n"}},
         true,
         false,
         false,
         {"STLS"}},
        {"STLS switched off, remote, APOP offered", "+OK ready <1.2@host>\r\n", {}, false, false, false, {}},
        {"STLS refused, plain-text login allowed",
         kPlainGreeting,
         popSteps({{"STLS", "-ERR no TLS here\r\n"}}, userLogin()),
         true,
         true,
         false,
         {"STLS", "USER anna", "PASS s3\"c\\ret"}},
        {"server on this machine",
         kPlainGreeting,
         userLogin(),
         false,
         false,
         true,
         {"USER anna", "PASS s3\"c\\ret"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Derived from the expected lines: a login has at least USER and PASS, while the refused
        // rows expect one line (STLS) or none. The value also decides whether the script gets a
        // QUIT step and whether the error message must appear.
        const bool logsIn = row.lines.size() > 1;
        IMAPScriptPeer peer(row.greeting,
                            logsIn ? popSteps(row.steps, {{"QUIT", "+OK bye\r\n", false, true}}) : row.steps);
        POPReader::Options options;
        options.stlsAllowed = row.stlsAllowed;
        auto reader = makeReader(peer.port(), options);
        reader->setPlainLoginAllowed(row.plainLoginAllowed);
        reader->setLoopbackIsLocal(row.loopbackIsLocal);
        ASSERT_TRUE(run(*reader, nullptr));
        peer.finish();
        std::vector<std::string> lines = peer.received();
        if (logsIn && !lines.empty() && lines.back() == "QUIT")
            lines.pop_back();
        EXPECT_EQ(lines, row.lines);
        // Compares two truth values, so the message must appear in the refused rows and must be
        // absent in the others.
        EXPECT_EQ(finishedWith(popText("MAIL_SERVER_NO_ENCRYPTION")), !logsIn)
            << testing::PrintToString(listener.events);
    }
}

// One UIDL serves the whole walk, and the headers are then fetched from the highest number down:
// TOP 2 before TOP 1. Ids and headers must stay paired, so "bbb" goes with message 2.
TEST_F(POPReaderTest, WalkListsWithUIDLAndFetchesHeadersWithTop)
{
    IMAPScriptPeer peer(kPlainGreeting, popSession({
                                            {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"},
                                            {"TOP 2 0", "+OK\r\nA: 2\r\n\r\n.\r\n"},
                                            {"TOP 1 0", "+OK\r\nA: 1\r\n\r\n.\r\n"},
                                        }));
    auto reader = makeReader(peer.port());
    std::vector<std::string> seen;
    ASSERT_TRUE(run(*reader, std::make_unique<HeaderList>(seen)));
    peer.finish();
    EXPECT_EQ(seen, (std::vector<std::string>{"bbb:A: 2\r\n\r\n", "aaa:A: 1\r\n\r\n"}));
}

TEST_F(POPReaderTest, WalkPassesOverUIDLLinesWithNumbersPast32Bits)
{
    // 99999999999 cut to 32 bits is 1215752191: no such command may be sent.
    IMAPScriptPeer peer(kPlainGreeting, popSession({
                                            {"UIDL", "+OK\r\n1 aaa\r\n99999999999 big\r\n.\r\n"},
                                            {"TOP 1 0", "+OK\r\nA: 1\r\n\r\n.\r\n"},
                                        }));
    auto reader = makeReader(peer.port());
    std::vector<std::string> seen;
    ASSERT_TRUE(run(*reader, std::make_unique<HeaderList>(seen)));
    peer.finish();
    EXPECT_EQ(seen, (std::vector<std::string>{"aaa:A: 1\r\n\r\n"}));
    EXPECT_FALSE(sent(peer.received(), "1215752191"));
    // A malformed line is counted in the log and skipped; it neither ends the walk nor hides
    // message 1.
    EXPECT_TRUE(logger.hasContaining("UIDL lines refused as malformed: 1"));
}

// When the full listing is refused, the walk takes the number of messages from STAT, here 1 of 120
// octets, and asks for the id message by message. A direct requestMessageUIDs has no such detour:
// a refusal there is an error, as a later table checks.
TEST_F(POPReaderTest, RefusedUIDLWalksByNumber)
{
    IMAPScriptPeer peer(kPlainGreeting, popSession({
                                            {"UIDL", "-ERR not supported\r\n"},
                                            {"STAT", "+OK 1 120\r\n"},
                                            {"UIDL 1", "+OK 1 one\r\n"},
                                            {"TOP 1 0", "+OK\r\nA: 1\r\n\r\n.\r\n"},
                                        }));
    auto reader = makeReader(peer.port());
    std::vector<std::string> seen;
    ASSERT_TRUE(run(*reader, std::make_unique<HeaderList>(seen)));
    peer.finish();
    EXPECT_EQ(seen, (std::vector<std::string>{"one:A: 1\r\n\r\n"}));
}

// After one refused TOP the reader uses RETR at once for messages 2 and 3, for the status request
// as well. A header request answered by RETR hands over the body too.
TEST_F(POPReaderTest, RefusedTopGivesWayToRetrForGood)
{
    const std::string whole = "+OK\r\nA: 1\r\n\r\n" + std::string(21, 'b') + "\r\n.\r\n";
    const std::vector<std::string> seen = play(
        {
            {"TOP 1 0", "-ERR no TOP\r\n"},
            {"RETR 1", whole},
            {"RETR 2", "+OK\r\nA: 2\r\n\r\nshort\r\n.\r\n"},
            {"RETR 3", "+OK\r\nA: 3\r\n\r\n.\r\n"},
        },
        {[](EMailReader& r) { r.requestGetHeader(1); }, [](EMailReader& r) { r.requestGetHeader(2); },
         [](EMailReader& r) { r.requestMessageStatus(3); }});
    // substr cuts the 5 bytes of "+OK\r\n" and the 3 of ".\r\n", 8 together, which leaves 31 of 39
    // bytes. The number after "header" is part of the check: 3 for the reply with 21 letters of
    // body, 1 for the one with five.
    EXPECT_EQ(seen, (std::vector<std::string>{"header 3:" + whole.substr(5, whole.size() - 8),
                                              "header 1:A: 2\r\n\r\nshort\r\n", "status 1 0 0"}));
    EXPECT_FALSE(sent(sentLines, "TOP 2"));
    EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
}

// Six requests cause two commands. The message fetched by RETR 1 also answers its header, its
// status and a second request for the whole; TOP 2 is sent once for two requests. A header taken
// from a cached message stops at the empty line, and "..x" is handed over as ".x".
TEST_F(POPReaderTest, CachesAnswerRepeatedRequests)
{
    const std::vector<std::string> seen = play(
        {{"RETR 1", "+OK 40 octets\r\nA: 1\r\n\r\n..x\r\n.\r\n"}, {"TOP 2 0", "+OK\r\nB: 2\r\n\r\n.\r\n"}},
        {[](EMailReader& r) { r.requestGetMessage(1, EMailReader::kMessageWhole); },
         [](EMailReader& r) { r.requestGetHeader(1); },
         [](EMailReader& r) { r.requestGetMessage(1, EMailReader::kMessageWhole); },
         [](EMailReader& r) { r.requestMessageStatus(1); }, [](EMailReader& r) { r.requestGetHeader(2); },
         [](EMailReader& r) { r.requestGetHeader(2); }});
    EXPECT_EQ(seen, (std::vector<std::string>{"message 3:A: 1\r\n\r\n.x\r\n", "header 1:A: 1\r\n\r\n",
                                              "message 3:A: 1\r\n\r\n.x\r\n", "status 1 0 0",
                                              "header 1:B: 2\r\n\r\n", "header 1:B: 2\r\n\r\n"}));
    EXPECT_EQ(sentLines,
              (std::vector<std::string>{"USER anna", "PASS s3\"c\\ret", "RETR 1", "TOP 2 0", "QUIT"}));
}

// A message without content is still an answer: the job receives zero bytes and no error.
TEST_F(POPReaderTest, EmptyMessageIsEmptyData)
{
    const std::vector<std::string> seen =
        play({{"RETR 4", "+OK\r\n.\r\n"}},
             {[](EMailReader& r) { r.requestGetMessage(4, EMailReader::kMessageWhole); }});
    EXPECT_EQ(seen, (std::vector<std::string>{"message 3:"}));
}

TEST_F(POPReaderTest, UniqueIdsFromUIDLOrFromTheMessage)
{
    const std::string noIds = "Subject: " + std::string(120, 's') + "\r\n\r\nbody\r\n";
    DataBuffer prefix;
    // The subject line alone is longer than 100 bytes, so the digest covers "Subject: " and 91
    // letters. The test works out the expected id itself from that prefix.
    prefix.appendBytes(noIds.data(), 100);
    UString digest;
    prefix.md5Hex(digest);
    // The id comes from UIDL, or else from Message-ID, then Date, then a digest of the message's
    // start. A refused UIDL is asked again for the next message, whereas the refused TOP 3 makes
    // message 4 go straight to RETR.
    const std::vector<std::string> seen = play(
        {
            {"UIDL 1", "+OK 1 abc\r\n"},
            {"UIDL 2", "-ERR no\r\n"},
            {"TOP 2 0", "+OK\r\nMessage-ID: <m@x>\r\n\r\n.\r\n"},
            {"UIDL 3", "-ERR no\r\n"},
            {"TOP 3 0", "-ERR no TOP\r\n"},
            {"RETR 3", "+OK\r\nDate: Tue, 2 Jan 2024 08:00:00 +0100\r\n\r\nx\r\n.\r\n"},
            {"UIDL 4", "-ERR no\r\n"},
            {"RETR 4", "+OK\r\n" + noIds + ".\r\n"},
        },
        {[](EMailReader& r) { r.requestGetMessageUID(1); }, [](EMailReader& r) { r.requestGetMessageUID(2); },
         [](EMailReader& r) { r.requestGetMessageUID(3); }, [](EMailReader& r) { r.requestGetMessageUID(4); },
         [](EMailReader& r) { r.requestGetMessage(4, EMailReader::kMessageWhole); }});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"uid 1:abc", "uid 1:<m@x>", "uid 1:Tue, 2 Jan 2024 08:00:00 +0100",
                                        "uid 1:" + std::string(digest.text8()), "message 3:" + noIds}));
    EXPECT_EQ(sentLines.back(), "QUIT");
    EXPECT_EQ(sentLines[sentLines.size() - 2], "RETR 4"); // the message came from the cache
}

// A message marked for deletion gets an empty id without a command, since a POP server no longer
// answers for it. In the status entries, the second number is 1 for multipart/mixed and 0 for
// multipart/alternative.
TEST_F(POPReaderTest, DeletionCountAndStatus)
{
    const std::string mixed = "+OK\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n.\r\n";
    const std::string alternative = "+OK\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n.\r\n";
    const std::vector<std::string> seen = play(
        {{"STAT", "+OK 7 2100\r\n"},
         {"DELE 2", "+OK marked\r\n"},
         {"TOP 5 0", mixed},
         {"TOP 6 0", alternative}},
        {[](EMailReader& r) { r.requestMessageCount(); }, [](EMailReader& r) { r.requestDeleteMessage(2); },
         [](EMailReader& r) { r.requestGetMessageUID(2); }, [](EMailReader& r) { r.requestMessageStatus(5); },
         [](EMailReader& r) { r.requestMessageStatus(6); }});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"count 7", "deleted", "uid 1:", "status 1 1 0", "status 1 0 0"}));
    EXPECT_FALSE(sent(sentLines, "UIDL 2"));
}

// Whatever goes wrong after login, the job must get no answer, not even the part of a message that
// did arrive, and the listener must get the matching text. A connection closed in the body, in the
// status line or before the reply gives the same message. The long status line has 1100004 bytes
// and no line end, so the 1 MiB limit (1048576) must act while the line is still open.
TEST_F(POPReaderTest, RefusalsAndOversizeRepliesEndTheRequest)
{
    POPReader::Options capped = plainOptions();
    capped.replyCap = 4096;
    const struct {
        const char* name;
        Step step;
        test::RequestSequence::Request request;
        std::string message;
    } cases[] = {
        {"DELE refused",
         {"DELE 3", "-ERR locked\r\n"},
         [](EMailReader& r) { r.requestDeleteMessage(3); },
         popText("POP_DELETE_REFUSED")},
        {"RETR refused",
         {"RETR 3", "-ERR gone\r\n"},
         [](EMailReader& r) { r.requestGetMessage(3, EMailReader::kMessageWhole); },
         popText("READER_MSG_STATUS_ERR")},
        {"UIDL refused",
         {"UIDL", "-ERR no\r\n"},
         [](EMailReader& r) { r.requestMessageUIDs(); },
         "Error fetching all ids"},
        {"RETR over the cap",
         {"RETR 3", "+OK\r\n" + std::string(8000, 'a') + "\r\n.\r\n"},
         [](EMailReader& r) { r.requestGetMessage(3, EMailReader::kMessageWhole); },
         popText("POP_REPLY_TOO_LARGE")},
        {"status line over 1 MiB",
         {"TOP 3 0", "+OK " + std::string(1100000, 'a'), false, false, true},
         [](EMailReader& r) { r.requestGetHeader(3); },
         popText("POP_REPLY_TOO_LARGE")},
        {"closed in the middle of RETR",
         {"RETR 3", "+OK\r\nFrom: a\r\n\r\npart of the bo", false, true},
         [](EMailReader& r) { r.requestGetMessage(3, EMailReader::kMessageWhole); },
         popText("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
        {"closed inside RETR's status line",
         {"RETR 3", "+OK 120 oct", false, true},
         [](EMailReader& r) { r.requestGetMessage(3, EMailReader::kMessageWhole); },
         popText("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
        {"reset in the middle of RETR",
         {.expect = "RETR 3", .reply = "+OK\r\nFrom: a\r\n\r\n" + std::string(200000, 'x'), .reset = true},
         [](EMailReader& r) { r.requestGetMessage(3, EMailReader::kMessageWhole); },
         popText("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
        {"closed before RETR's answer",
         {"RETR 3", "", false, true},
         [](EMailReader& r) { r.requestGetMessage(3, EMailReader::kMessageWhole); },
         popText("ERR_CONNECTION_DROPPED_UNEXPECTEDLY")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        IMAPScriptPeer peer(kPlainGreeting, popSteps(userLogin(), {row.step}));
        POPReader::Options options = plainOptions();
        // The row's name switches on the 4096 byte cap, so it must be changed here and in the
        // table together. The 8000 byte body then exceeds the cap, while the other rows keep the
        // default.
        if (std::string(row.name) == "RETR over the cap")
            options = capped;
        auto reader = makeReader(peer.port(), options);
        std::vector<std::string> seen;
        ASSERT_TRUE(run(*reader, std::make_unique<test::RequestSequence>(
                                     seen, std::vector<test::RequestSequence::Request>{row.request})));
        peer.finish();
        EXPECT_TRUE(seen.empty()) << testing::PrintToString(seen);
        EXPECT_TRUE(finishedWith("finished"));
        EXPECT_TRUE(finishedWith(row.message)) << testing::PrintToString(listener.events);
    }
}

// No peer is started and the port is a mere placeholder: these calls must throw at once, before a
// connection is needed. The name in each row is also looked for in the error message.
TEST_F(POPReaderTest, RequestsByUIDOrDateAreNotImplemented)
{
    auto reader = makeReader(1);
    const struct {
        const char* name;
        std::function<void(POPReader&)> call;
    } cases[] = {
        {"requestMessagesSince", [](POPReader& r) { r.requestMessagesSince(3); }},
        {"requestMessageUIDsSince", [](POPReader& r) { r.requestMessageUIDsSince(3); }},
        {"requestGetHeaderByUID", [](POPReader& r) { r.requestGetHeaderByUID(UString("a")); }},
        {"requestGetMessageByUID", [](POPReader& r) { r.requestGetMessageByUID(UString("a"), 3); }},
        {"requestMessageStatusByUID", [](POPReader& r) { r.requestMessageStatusByUID(UString("a")); }},
        {"requestDeleteMessageByUID", [](POPReader& r) { r.requestDeleteMessageByUID(CStringList()); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            row.call(*reader);
            ADD_FAILURE() << "no error";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText, UString("134"));
            EXPECT_NE(std::string(error.message.text8()).find(row.name), std::string::npos);
        }
    }
    // The features announced must agree with the refusals above, so that a caller who asks first
    // does not run into them.
    EXPECT_TRUE(reader->supportsFeature(EMailReader::kFeatureAllUIDs));
    EXPECT_FALSE(reader->supportsFeature(EMailReader::kFeatureSinceSearch));
    EXPECT_FALSE(reader->supportsFeature(EMailReader::kFeatureFolders));
    EXPECT_EQ(reader->mailProtocolKind(), EMailReader::kProtocolPOP);
    DataBuffer reply;
    try {
        // 999 stands for a state the reader does not know; a reply for it must raise an error with
        // its own code and not be dropped.
        reader->processResponse(999, UString("+OK"), reply, false);
        ADD_FAILURE() << "no error";
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText, UString("105"));
    }
}

} // namespace
} // namespace pelrano
