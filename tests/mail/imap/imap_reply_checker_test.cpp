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

} // namespace
} // namespace pelrano
