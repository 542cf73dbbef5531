#include "mail/imap/imap_reply_checker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"

namespace pelrano {
namespace {

using namespace std::string_literals;

// Feeds the reply in pieces of the given sizes (0: all at once) and returns the length of the
// reply the checker found complete, -1 when it found none.
std::int64_t completeLength(const std::string& reply, unsigned accept, std::size_t piece,
                            std::int64_t literalCap = IMAPReplyChecker::kDefaultLiteralCap)
{
    IMAPReplyChecker checker("xMevab", accept, literalCap, 1000);
    DataBuffer data;
    std::size_t fed = 0;
    while (fed < reply.size()) {
        const std::size_t count = piece == 0 ? reply.size() : std::min(piece, reply.size() - fed);
        data.appendBytes(reply.data() + fed, static_cast<std::int64_t>(count));
        fed += count;
        if (checker.isComplete(data)) {
            const std::int64_t length = checker.completedLength();
            return length >= 0 ? length : data.length();
        }
    }
    return -1;
}

constexpr unsigned kTagOrBye = IMAPReplyChecker::kTagged | IMAPReplyChecker::kBye;

TEST(IMAPReplyCheckerTest, FindsTheEndOfEveryKindOfReply)
{
    const std::string message = "From: a\r\n\r\nxMevab OK fake\r\n* BYE fake\r\n";
    const std::string fetch =
        "* 1 FETCH (BODY[] {" + std::to_string(message.size()) + "}\r\n" + message + ")\r\n";
    const struct {
        const char* name;
        std::string reply;
        unsigned accept;
        std::int64_t length; // -1: not complete
    } cases[] = {
        {"tagged", "* 3 EXISTS\r\nxMevab OK done\r\n", kTagOrBye, 28},
        {"untagged only", "* 3 EXISTS\r\n", kTagOrBye, -1},
        {"other tag", "xMevabc OK\r\n", kTagOrBye, -1},
        {"bye", "* BYE going\r\n", kTagOrBye, 13},
        {"pipelined rest stays", "xMevab OK\r\n* 4 EXISTS\r\n", kTagOrBye, 11},
        {"literal hides its lines", fetch + "xMevab OK\r\n", kTagOrBye,
         static_cast<std::int64_t>(fetch.size()) + 11},
        {"literal not yet whole", fetch.substr(0, fetch.size() - 6), kTagOrBye, -1},
        {"non-synchronising literal", "* 1 FETCH (BODY[] {3+}\r\n\r\n\r)\r\nxMevab OK\r\n", kTagOrBye, 41},
        {"nul bytes in a literal", "* 1 FETCH (BODY[] {4}\r\n\0\0\r\n)\r\nxMevab OK\r\n"s, kTagOrBye, 41},
        {"continuation", "+ go ahead\r\n", IMAPReplyChecker::kContinuation | kTagOrBye, 12},
        {"continuation not asked for", "+ go ahead\r\n", kTagOrBye, -1},
        {"greeting", "* OK ready\r\n", IMAPReplyChecker::kAnyLine, 12},
        {"idle data", "* 5 EXISTS\r\n", IMAPReplyChecker::kUntagged, 12},
        {"lone LF is no line end", "xMevab OK\n", kTagOrBye, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(completeLength(row.reply, row.accept, 0), row.length);
        EXPECT_EQ(completeLength(row.reply, row.accept, 1), row.length);
    }
}

TEST(IMAPReplyCheckerTest, AnySplitGivesTheSameEnd)
{
    std::string body(3000, 'x');
    body += "\r\nxMevab OK inside\r\n";
    const std::string reply = "* 2 FETCH (UID 9 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body +
                              " FLAGS (\\Seen))\r\nxMevab OK\r\n";
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        IMAPReplyChecker checker("xMevab", kTagOrBye);
        DataBuffer data;
        std::size_t fed = 0;
        bool complete = false;
        while (fed < reply.size() && !complete) {
            const std::size_t count = std::min<std::size_t>(1 + random() % 700, reply.size() - fed);
            data.appendBytes(reply.data() + fed, static_cast<std::int64_t>(count));
            fed += count;
            complete = checker.isComplete(data);
            if (complete) {
                ASSERT_EQ(fed, reply.size());
            }
        }
        EXPECT_TRUE(complete);
    }
}

TEST(IMAPReplyCheckerTest, OversizeLiteralOrLineFailsBeforeItsData)
{
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"literal over the cap", "* 1 FETCH (BODY[] {1099511627776}\r\n"},
        {"literal past 63 bits", "* 1 FETCH (BODY[] {99999999999999999999999}\r\n"},
        {"line over the cap", std::string(1200, 'a')},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            completeLength(row.reply, kTagOrBye, 0, 1 << 20);
            ADD_FAILURE() << "no error";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText, UString("138"));
        }
    }
    EXPECT_EQ(completeLength("* 1 FETCH (BODY[] {4}\r\nabcd)\r\nxMevab OK\r\n", kTagOrBye, 1, 4), 41);
}

// Feeds the reply in pieces of `piece` bytes to a checker with a reply cap and a line cap of 1000;
// how many bytes were fed when the checker refused the reply, -1 when it did not.
std::int64_t fedWhenRefused(const std::string& reply, std::size_t piece, std::int64_t replyCap,
                            bool boundByAnnouncedSize)
{
    IMAPReplyChecker checker("xMevab", kTagOrBye, IMAPReplyChecker::kDefaultLiteralCap, 1000);
    checker.setReplyCap(replyCap);
    if (boundByAnnouncedSize)
        checker.boundByAnnouncedSize();
    DataBuffer data;
    for (std::size_t fed = 0; fed < reply.size();) {
        const std::size_t count = std::min(piece, reply.size() - fed);
        data.appendBytes(reply.data() + fed, static_cast<std::int64_t>(count));
        fed += count;
        try {
            if (checker.isComplete(data))
                return -1;
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText, UString("138"));
            return static_cast<std::int64_t>(fed);
        }
    }
    return -1;
}

std::string repeated(const std::string& piece, std::size_t count)
{
    std::string all;
    for (std::size_t i = 0; i < count; ++i)
        all += piece;
    return all;
}

TEST(IMAPReplyCheckerTest, AReplyPastItsBoundFailsAsSoonAsItPasses)
{
    const std::string literal100 = "{100}\r\n" + std::string(100, 'm') + ")\r\n";
    const struct {
        const char* name;
        std::string reply;
        std::int64_t replyCap;
        bool boundByAnnouncedSize;
        std::int64_t refusedBy; // refused once this many bytes are there (a piece more at most); -1: never
    } cases[] = {
        {"endless untagged lines", repeated("* OK x\r\n", 2000), 5000, false, 5000},
        {"endless literals", repeated("* 1 FETCH (BODY[] " + literal100, 100), 5000, false, 5000},
        {"within the cap", repeated("* OK x\r\n", 100) + "xMevab OK\r\n", 5000, false, -1},
        {"endless literals past the announced size",
         "* 1 FETCH (RFC822.SIZE 100 BODY[] " + literal100 + repeated("* 1 FETCH (BODY[] " + literal100, 100),
         1 << 30, true, 2 * 100 + 1000},
        {"a literal larger than the announced size, at its marker",
         "* 1 FETCH (rfc822.size 10 BODY[] {5000}\r\n" + std::string(5000, 'm'), 1 << 30, true, 41},
        {"the message within its announced size",
         "* 1 FETCH (FLAGS (\\Seen) RFC822.SIZE 100 BODY[] " + literal100 + "xMevab OK\r\n", 1 << 30, true,
         -1},
        {"a literal before the announced size, at the size",
         "* 1 FETCH (BODY[HEADER] {5000}\r\n" + std::string(5000, 'm') + " RFC822.SIZE 10)\r\nxMevab OK\r\n",
         1 << 30, true, 5000 + 50},
        {"no bound by size unless asked",
         "* 1 FETCH (RFC822.SIZE 1 BODY[] {3000}\r\n" + std::string(3000, 'm') + ")\r\nxMevab OK\r\n",
         1 << 30, false, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, row.reply.size()}) {
            const std::int64_t fed = fedWhenRefused(row.reply, piece, row.replyCap, row.boundByAnnouncedSize);
            if (row.refusedBy < 0) {
                EXPECT_EQ(fed, -1) << piece;
            } else {
                EXPECT_GT(fed, 0) << piece;
                EXPECT_LE(fed, row.refusedBy + static_cast<std::int64_t>(piece)) << piece;
            }
        }
    }
}

} // namespace
} // namespace pelrano
