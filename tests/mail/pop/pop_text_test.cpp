/*
 * Checks the text rules beneath the POP reader on plain buffers, with no connection. They cover
 * where a reply ends, what remains of it once status line and dot stuffing are gone, which UIDL
 * lines count, how the APOP digest is made and which id a message gets when the server supplies
 * none. Most tests are tables of input and expected result; those for the reply checker also feed
 * one reply in many different pieces.
 */
#include "mail/pop/pop_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "mail/pop/pop_reply_checker.h"

namespace pelrano {
namespace {

using namespace std::string_literals;

std::string bodyOf(const std::string& reply)
{
    DataBuffer in;
    in.appendBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
    DataBuffer out;
    appendPOPReplyBody(in, out);
    // Built from pointer and length, so that zero bytes in a body reach the comparison.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length()));
}

// The status line and the final dot line go, and a line that starts with a dot loses one: "..x"
// becomes ".x" and "..." becomes "..". Dots inside a line stay. Input without a line end has no
// status line to remove and comes back unchanged.
TEST(POPReplyBody, StripsStatusTerminatorAndStuffing)
{
    const struct {
        const char* name;
        std::string reply;
        std::string body;
    } cases[] = {
        {"stuffed lines", "+OK 40 octets\r\nA: 1\r\n\r\n..x\r\n...\r\n.\r\n", "A: 1\r\n\r\n.x\r\n..\r\n"},
        {"empty content", "+OK\r\n.\r\n", ""},
        {"stuffed first line", "+OK\r\n..only\r\n.\r\n", ".only\r\n"},
        {"dot inside a line", "+OK\r\na..b\r\n.\r\n", "a..b\r\n"},
        {"no status line end", "abc", "abc"},
        {"a UIDL listing", "+OK\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n.\r\n",
         "1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n"},
        {"NUL bytes are data", "+OK\r\na\0b\r\n.\r\n"s, "a\0b\r\n"s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bodyOf(row.reply), row.body);
    }
}

TEST(POPReplyBody, LargeBodyUnstuffsAcrossChunkEdges)
{
    // Stuffed lines placed so that LF, dot and dot straddle the reader's chunk edges.
    std::string content;
    std::string expected;
    while (content.size() < 1200000) {
        // The filler grows and shrinks between 1 and 97 letters with the length reached so far (1,
        // then 8, then 22), so the dots fall at ever different offsets.
        const std::string filler(static_cast<std::size_t>(1 + content.size() % 97), 'x');
        content += filler + "\r\n..\r\n";
        expected += filler + "\r\n.\r\n";
    }
    EXPECT_EQ(bodyOf("+OK\r\n" + content + ".\r\n"), expected);
}

// Feeds the reply to a checker in the given pieces; the offset where it completed, -1 when not.
std::int64_t completeAt(POPReplyChecker& checker, const std::string& reply, std::mt19937* random)
{
    // The checker is handed the whole buffer each time, not just the new piece, and remembers its
    // progress between calls. Its own length is returned because the last piece may reach past the
    // end of the reply: "+OK 2 320\r\nnext" ends at 11 of 15 bytes.
    DataBuffer data;
    std::size_t at = 0;
    while (at < reply.size()) {
        // One byte at a time without a generator, otherwise 1 to 9 bytes, cut to what is left.
        std::size_t piece = 1;
        if (random != nullptr)
            piece = 1 + (*random)() % 9;
        piece = std::min(piece, reply.size() - at);
        data.appendBytes(reply.data() + at, static_cast<std::int64_t>(piece));
        at += piece;
        if (checker.isComplete(data))
            return checker.completedLength();
    }
    return -1;
}

TEST(POPReplyChecker, EndsRepliesAlikeInAnySplit)
{
    const struct {
        const char* name;
        bool multiLine;
        std::string reply;
        std::int64_t end;
    } cases[] = {
        {"one line", false, "+OK 2 320\r\nnext", 11},
        {"one line refusal", false, "-ERR no\r\n", 9},
        {"multi-line ends at the dot line", true, "+OK\r\nA\r\n..\r\n.\r\nnext", 15},
        {"dot and text is no end", true, "+OK\r\n.x\r\n..\r\n", -1},
        {"refusal ends a multi-line reply", true, "-ERR no such message\r\n", 22},
        {"refusal in lower case", true, "-err no\r\n", 9},
        {"-ERR later in the body is data", true, "+OK\r\n-ERR\r\n", -1},
        {"bare LF is no line end", true, "+OK\n.\n", -1},
    };
    // A fixed seed gives the same splits on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        POPReplyChecker byByte(row.multiLine);
        EXPECT_EQ(completeAt(byByte, row.reply, nullptr), row.end);
        for (int round = 0; round < 20; ++round) {
            // A checker holds the state of a single reply, hence a new one for each round.
            POPReplyChecker split(row.multiLine);
            EXPECT_EQ(completeAt(split, row.reply, &random), row.end);
        }
    }
}

// The first reply has 110 bytes against a cap of 64. The second is a status line of 44 bytes
// without an end against a line cap of 32: waiting for its line end would let it grow on. Both
// raise the same code and message.
TEST(POPReplyChecker, OversizeRepliesAndLinesRaiseBeforeTheyEnd)
{
    const struct {
        const char* name;
        std::int64_t replyCap;
        std::int64_t lineCap;
        std::string reply;
    } cases[] = {
        {"reply over the cap", 64, 1024, "+OK\r\n" + std::string(100, 'a') + "\r\n.\r\n"},
        {"status line over the cap", 1 << 20, 32, "+OK " + std::string(40, 'a')},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        POPReplyChecker checker(true, row.replyCap, row.lineCap);
        DataBuffer data;
        data.appendBytes(row.reply.data(), static_cast<std::int64_t>(row.reply.size()));
        try {
            checker.isComplete(data);
            ADD_FAILURE() << "no error";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText, UString("138"));
            EXPECT_EQ(error.message, AppLanguage::lookup("POP_REPLY_TOO_LARGE"));
        }
    }
}

// The line cap of 64 applies to the status line, not to the body: two lines of 5000 letters pass,
// and the 10012 byte reply is held to the reply cap alone.
TEST(POPReplyChecker, BodyLinesLongerThanTheLineCapEndWithinTheReplyCap)
{
    const std::string longLine(5000, 'x');
    const std::string reply = "+OK\r\n" + longLine + "\r\n" + longLine + "\r\n.\r\n";
    std::mt19937 random(7);
    POPReplyChecker byByte(true, 1 << 20, 64);
    EXPECT_EQ(completeAt(byByte, reply, nullptr), static_cast<std::int64_t>(reply.size()));
    POPReplyChecker split(true, 1 << 20, 64);
    EXPECT_EQ(completeAt(split, reply, &random), static_cast<std::int64_t>(reply.size()));
}

// 2147483647 is the largest number kept; one more is refused, as are zero, signs, a missing id and
// a second space. Kept lines come out with CRLF even if they came in with a bare LF.
TEST(POPUIDLListing, KeepsOnlyLinesWithA31BitNumberAndAnId)
{
    const struct {
        const char* listing;
        const char* kept;
        std::int32_t refused;
    } cases[] = {
        {"1 a\r\n2 b\r\n", "1 a\r\n2 b\r\n", 0},
        {"2147483647 top\n", "2147483647 top\r\n", 0},
        {"2147483648 past\r\n99999999999 wrapped\r\n", "", 2},
        {"999999999999999999999999 long\r\n3 c\r\n", "3 c\r\n", 1},
        {"0 zero\r\n-1 minus\r\n+4 plus\r\n5\r\n6 \r\n7  two\r\nx8 y\r\n", "", 7},
        {"", "", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.listing);
        // Starts at -1 so that a function that never sets the count fails even where 0 is
        // expected.
        std::int32_t refused = -1;
        EXPECT_EQ(popValidUIDLLines(row.listing, &refused), row.kept);
        EXPECT_EQ(refused, row.refused);
    }
}

// The at sign may stand anywhere in the greeting, as "a@b <>" shows, and the first pair of
// brackets wins.
TEST(POPGreeting, TimestampRules)
{
    const struct {
        const char* greeting;
        const char* previous;
        const char* timestamp;
    } cases[] = {
        {"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "", "<1896.697170952@dbc.mtview.ca.us>"},
        {"+OK ready <1896.697170952.dbc>", "", ""},    // no at sign: no APOP
        {"+OK a@b > x <y>", "", ""},                   // ">" before "<"
        {"+OK a@b <>", "", "<>"},                      // one position after is enough
        {"+OK a@b no brackets", "<old@x>", "<old@x>"}, // keeps the previous one
        {"+OK <first@x> <second@y>", "", "<first@x>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.greeting);
        EXPECT_EQ(popGreetingTimestamp(row.greeting, row.previous), row.timestamp);
    }
}

TEST(POPGreeting, APOPDigestOfTheTimestampAndPassword)
{
    // RFC 1939's example.
    EXPECT_EQ(apopDigest("<1896.697170952@dbc.mtview.ca.us>", UString("tanstaaf")),
              "c4c9334bac560ecc979e58001b3e22fb");
    // A password beyond ASCII: one byte per character for an ASCII timestamp, UTF-8 for a UTF-8 one.
    const UString password(u"p\u00e4ss");
    // The same password enters the digest as four bytes here and as five below, so the two results
    // differ by more than the timestamp.
    EXPECT_EQ(apopDigest("<1@x>", password), "1666dd5e37addc2d2928ea1e9aef675e");
    EXPECT_EQ(apopDigest("<\xc3\xa4@x>", password), "3ee64854e3709f1953961f12903dcf65");
}

// Preference decides, not position: in the first row Date comes before Message-ID, and the
// Message-ID is still taken.
TEST(POPDerivedUID, MessageIdThenDateThenDigest)
{
    const std::string noIds = "Subject: " + std::string(200, 'z') + "\r\n\r\nbody\r\n";
    DataBuffer prefix;
    prefix.appendBytes(noIds.data(), 100);
    UString digest;
    prefix.md5Hex(digest);
    const struct {
        const char* name;
        std::string message;
        std::string uid;
    } cases[] = {
        {"Message-ID", "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <a@b>\r\n\r\nx\r\n", "<a@b>"},
        {"Date", "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nSubject: s\r\n\r\nx\r\n",
         "Mon, 1 Jan 2024 10:00:00 +0000"},
        {"MD5 of the first 100 bytes", noIds, digest.text8()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DataBuffer data;
        data.appendBytes(row.message.data(), static_cast<std::int64_t>(row.message.size()));
        EXPECT_EQ(popDerivedUID(data), row.uid);
        // Working out the id must not consume the message, which is still to be handed over whole.
        EXPECT_EQ(data.length(), static_cast<std::int64_t>(row.message.size()));
    }
}

} // namespace
} // namespace pelrano
