#include "mail/imap/imap_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/c_string_list.h"
#include "mail/imap/imap_text.h"
#include "mail/imap/imap_uid_set.h"

namespace pelrano {
namespace {

using namespace std::string_literals;

DataBuffer bufferOf(const std::string& bytes)
{
    DataBuffer data;
    data.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return data;
}

std::string bufferText(DataBuffer& data)
{
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(data.length()));
}

TEST(IMAPReplyTest, FetchItemsAreReadByStructureNotBySearch)
{
    const std::string header = "Subject: FLAGS (x) UID 99\r\n\r\n";
    const std::string body = "line\r\n\0 * BYE\r\nxMevaaa OK\r\n"s;
    DataBuffer data =
        bufferOf("* 12 FETCH (UID 7 FLAGS (\\Seen $Job) BODY[HEADER] {" + std::to_string(header.size()) +
                 "}\r\n" + header + " BODY[] {" + std::to_string(body.size()) + "}\r\n" + body +
                 ")\r\n* 13 fetch (uid 8 BODY[1.2] NIL BODY[TEXT] \"q\\\"x\")\r\n* 14 EXPUNGE\r\n"
                 "xMevaaa OK done\r\n");
    IMAPReply reply(data);
    ASSERT_EQ(reply.responses().size(), 4u);
    EXPECT_EQ(reply.taggedResult("xMevaaa"), "OK done");
    EXPECT_EQ(reply.taggedResult("xMevaab"), "");

    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0].number, 12);
    EXPECT_EQ(fetches[0].find("uid")->text, "7");
    EXPECT_EQ(fetches[0].find("FLAGS")->text, "\\Seen $Job");
    const IMAPFetchItem* headerItem = fetches[0].find("BODY[HEADER]");
    ASSERT_NE(headerItem, nullptr);
    EXPECT_EQ(reply.literalText(headerItem->literal), header);
    DataBuffer copied;
    reply.copyLiteral(copied, fetches[0].find("BODY[]")->literal);
    EXPECT_EQ(bufferText(copied), body);
    EXPECT_EQ(fetches[0].find("BODY"), nullptr);

    EXPECT_EQ(fetches[1].find("UID")->text, "8");
    EXPECT_EQ(fetches[1].find("BODY[1.2]")->kind, IMAPFetchItem::Kind::Nil);
    EXPECT_EQ(fetches[1].find("BODY[TEXT]")->text, "q\"x");
}

// The words of a FLAGS list: a word that no flag can be (quoted with a blank in it, or empty)
// is skipped and the others still count, also when the whole FETCH reply carries it.
TEST(IMAPReplyTest, FlagWordsBecomeBitsAndKeywords)
{
    const struct {
        const char* flags;
        std::uint8_t bits;
        std::vector<std::string> keywords;
    } cases[] = {
        {"\\Seen \\Flagged $Job \\Answered \\Deleted", 5, {"$Job", "\\Answered"}},
        {"\\Draft \"my flag\" $Job", 2, {"$Job"}},
        {"\"a\tb\" \"\" \\Seen", 1, {}},
        {"\"quoted\" \\flagged", 4, {"quoted"}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        std::uint8_t bits = 0;
        CStringList keywords;
        readFetchFlags(c.flags, bits, keywords);
        EXPECT_EQ(bits, c.bits);
        std::vector<std::string> words;
        for (std::int32_t i = 0; i < keywords.count(); ++i)
            words.emplace_back(keywords.get(i));
        EXPECT_EQ(words, c.keywords);
    }

    DataBuffer data = bufferOf("* 3 FETCH (UID 9 FLAGS (\\Seen \"two words\" $Job))\r\nxMevaaa OK\r\n");
    IMAPReply reply(data);
    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].find("UID")->text, "9");
    std::uint8_t bits = 0;
    CStringList keywords;
    readFetchFlags(fetches[0].find("FLAGS")->text, bits, keywords);
    EXPECT_EQ(bits, 1);
    ASSERT_EQ(keywords.count(), 1);
    EXPECT_STREQ(keywords.get(0), "$Job");
}

TEST(IMAPReplyTest, LiteralInsideAListBecomesAQuotedString)
{
    DataBuffer data =
        bufferOf("* 1 FETCH (BODY (\"TEXT\" \"PLAIN\" (\"NAME\" {5}\r\na\"b(c) NIL NIL \"7BIT\" 5 1))\r\n"
                 "xMevaaa OK\r\n");
    IMAPReply reply(data);
    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].find("BODY")->text,
              "\"TEXT\" \"PLAIN\" (\"NAME\" \"a\\\"b(c\") NIL NIL \"7BIT\" 5 1");
}

TEST(IMAPReplyTest, TruncatedAndMalformedRepliesGiveWhatIsThere)
{
    const struct {
        const char* name;
        std::string reply;
        std::size_t fetches;
    } cases[] = {
        {"literal longer than the reply", "* 1 FETCH (BODY[] {345}\r\nshort", 0},
        {"unclosed list", "* 1 FETCH (FLAGS (\\Seen\r\nxMevaaa OK\r\n", 0},
        {"no number", "* FETCH (UID 1)\r\n", 0},
        {"empty", "", 0},
        {"bare CR inside a line", "* 1 FETCH (UID 4\r5)\r\n", 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DataBuffer data = bufferOf(row.reply);
        IMAPReply reply(data);
        EXPECT_EQ(parseFetchResponses(reply).size(), row.fetches);
    }
}

TEST(IMAPReplyTest, SearchNumbersInReplyOrder)
{
    const struct {
        std::string reply;
        std::string numbers;
    } cases[] = {
        {"* SEARCH 2 4\r\n* search 9\r\nxMevaaa OK\r\n", "2 4 9"},
        {"* SEARCH\r\nxMevaaa OK\r\n", ""},
        {"* SEARCH 3 (MODSEQ 917)\r\nxMevaaa OK\r\n", "3"},
        {"* 3 EXISTS\r\nxMevaaa OK SEARCH 5\r\n", ""},
    };
    for (const auto& row : cases) {
        DataBuffer data = bufferOf(row.reply);
        IMAPReply reply(data);
        EXPECT_EQ(parseSearchNumbers(reply), row.numbers) << row.reply;
    }
}

TEST(IMAPUIDSetTest, RunsAndChunks)
{
    const struct {
        const char* uids;
        const char* set;
    } cases[] = {
        {"", ""},         {"7", "7"},         {"7 8", "7,8"}, {"7 8 9", "7:9"},
        {"9 8 7", "7:9"}, {"5 5 6", "5,5,6"}, {"x 0 -3", ""}, {"3 9 1 2 4 10 12", "1:4,9,10,12"},
    };
    for (const auto& row : cases) {
        CStringList list;
        list.appendSplit(row.uids, ' ', nullptr);
        EXPECT_EQ(formatUIDSet(list), row.set) << row.uids;
    }

    CStringList many;
    for (int i = 1; i <= 1200; ++i)
        many.append(std::to_string(i * 2).c_str());
    const std::vector<std::string> chunks = buildUIDSetChunks(many);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2].substr(0, 10), "2002,2004,");
    CStringList exactly;
    for (int i = 1; i <= kMaxUIDsPerCommand; ++i)
        exactly.append(std::to_string(i).c_str());
    EXPECT_EQ(buildUIDSetChunks(exactly), (std::vector<std::string>{"1:500"}));
    exactly.append("501");
    EXPECT_EQ(buildUIDSetChunks(exactly), (std::vector<std::string>{"1:500", "501"}));
}

TEST(IMAPTextTest, TextBetweenMarkers)
{
    const struct {
        const char* text;
        bool found;
        const char* between;
    } cases[] = {
        {"FLAGS (\\Seen \\Answered)", true, "\\Seen \\Answered"},
        {"FLAGS ()", false, ""},
        {"FLAGS (\\Seen", false, ""},
        {") before (", false, ""},
    };
    for (const auto& row : cases) {
        std::string out;
        EXPECT_EQ(textBetween(out, row.text, "(", ")"), row.found) << row.text;
        EXPECT_EQ(out, row.between);
    }
}

TEST(IMAPTextTest, SearchDatesAreEnglishInAnyLocale)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const char* saved = std::setlocale(LC_TIME, nullptr);
    const std::string previous = saved != nullptr ? saved : "C";
    std::setlocale(LC_TIME, "de_DE.UTF-8");
    EXPECT_EQ(formatIMAPDate(1420761600), "09-Jan-2015"); // 2015-01-09
    EXPECT_EQ(formatIMAPDate(1394017200), "05-Mar-2014");
    EXPECT_EQ(sinceCriterion(7, 1710064800), "NOT DELETED SINCE 03-Mar-2024"); // 2024-03-10 10:00
    EXPECT_EQ(sinceCriterion(0, 1710064800), "NOT DELETED SINCE 10-Mar-2024");
    std::setlocale(LC_TIME, previous.c_str());
}

TEST(IMAPTextTest, ListLinesAndFolderNames)
{
    const struct {
        const char* line;
        bool ok;
        const char* delimiter;
        const char* name;
    } cases[] = {
        {"* LIST (\\HasNoChildren) \"/\" \"INBOX\"", true, "/", "INBOX"},
        {"* LIST (\\HasNoChildren) \".\" \"Jobs.Done\"", true, ".", "Jobs/Done"},
        {"* LIST (\\Noselect) NIL Top", true, "NIL", "Top"},
        {"* LIST (\\HasNoChildren) \"/\" \"Entw&APw-rfe\"", true, "/",
         "Entw\xC3\xBC"
         "rfe"},
        {"* LIST (\\HasNoChildren) \"/\" \"a\\\"b\"", true, "/", "a\"b"},
        {"* LIST () \"/\"", false, "/", ""},
        {"* 3 EXISTS", false, "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        std::string delimiter;
        UString name;
        std::string attributes;
        EXPECT_EQ(parseListLine(row.line, delimiter, name, attributes), row.ok);
        if (row.ok) {
            EXPECT_EQ(delimiter, row.delimiter);
            EXPECT_STREQ(name.toMultiByteSafe(65001), row.name);
        }
    }

    UString path;
    const char* utf8 = "Jobs/v1.2/Entw\xC3\xBC"
                       "rfe & Co";
    path.assignBytes(utf8, static_cast<std::int64_t>(std::strlen(utf8)), 65001);
    EXPECT_EQ(encodeFolderName(path, "/"), "Jobs/v1.2/Entw&APw-rfe &- Co");
    EXPECT_EQ(encodeFolderName(path, "."), "Jobs.v1&,w4-2.Entw&APw-rfe &- Co");
    EXPECT_EQ(encodeFolderName(path, ""), "Jobs/v1.2/Entw&APw-rfe &- Co");
    EXPECT_EQ(quoteIMAPString("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

} // namespace
} // namespace pelrano
