/*
 * Checks how the reader searches for messages and reads or sets their flags, against a scripted
 * IMAP peer. Most tests pair a search step with the fetch steps that its result must lead to, so a
 * wrong set of numbers or a wrong chunk breaks the script. The answer comes back as one string in
 * seen, where a message with flags reads "uid:bits:words", for example "5:5:$Forwarded,\Answered".
 * The greeting and the flags of the SELECT reply can be changed per run, because the form of the
 * flagged search depends on both.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/search/search_field.h"
#include "core/search/searchable_object.h"
#include "mail/support/imap_reader_fixture.h"
#include "mail/support/reader_test_jobs.h"

namespace pelrano {
namespace {

using test::AnswerJob;
using test::IMAPPeerStep;
using test::IMAPScriptPeer;
using test::kPeerGreeting;
using test::loginSteps;
using test::plus;

// Both ends are included: uidsFrom(1, 501) gives 501 entries.
std::unique_ptr<CStringList> uidsFrom(int first, int last)
{
    auto uids = std::make_unique<CStringList>();
    for (int i = first; i <= last; ++i)
        uids->append(std::to_string(i).c_str());
    return uids;
}

// "* n FETCH (UID u FLAGS (...))" for each UID from first to last.
std::string flagLines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " FLAGS (\\Seen))\r\n";
    return text;
}

// Holds the results of the latest runRequest; another run in the same test replaces them.
class IMAPFlagSearchTest : public test::IMAPReaderTest {
protected:
    // Exceptions thrown by the request are not caught here, so it suits requests that the reader
    // accepts.
    void runRequest(std::vector<IMAPPeerStep> steps, std::function<void(IMAPReader&)> request,
                    const char* selectFlags = nullptr, const char* greeting = kPeerGreeting)
    {
        seen.clear();
        listener.events.clear();
        // The third login step is the SELECT, so its reply decides which keywords the reader knows
        // for the folder. A change in the order of loginSteps() would put the FLAGS line behind
        // another command.
        std::vector<IMAPPeerStep> login = loginSteps();
        if (selectFlags != nullptr)
            login[2].reply =
                std::string("* FLAGS (") + selectFlags + ")\r\n* 3 EXISTS\r\n$T OK [READ-WRITE] Selected\r\n";
        IMAPScriptPeer peer(greeting, plus(login, steps));
        auto reader = makeReader(peer.port());
        // EXPECT rather than ASSERT, so that the peer is finished and lines is filled even when
        // the run fails, and the messages below can print them.
        EXPECT_TRUE(run(*reader, std::make_unique<AnswerJob>(seen, [&](AnswerJob& self) {
            request(*static_cast<IMAPReader*>(self.reader()));
        })));
        peer.finish();
        lines = peer.received();
    }

    std::vector<std::string> seen;
    std::vector<std::string> lines;
};

TEST_F(IMAPFlagSearchTest, UnreadSearchAndMarking)
{
    runRequest({{"UID SEARCH NOT SEEN", "* SEARCH 4 9\r\n$T OK\r\n"}},
               [](IMAPReader& r) { r.requestGetUnreadEmailUIDs(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"unread 4 9"}));

    // An empty search result is an answer, not an error: the text ends after the space.
    runRequest({{"UID SEARCH NOT SEEN", "* SEARCH\r\n$T OK\r\n"}},
               [](IMAPReader& r) { r.requestGetUnreadEmailUIDs(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"unread "}));

    // 1 marks as unread and takes \Seen away; 0 marks as read and adds it.
    for (const int unread : {1, 0}) {
        runRequest(
            {{unread != 0 ? "UID STORE 1:3 -FLAGS (\\Seen)" : "UID STORE 1:3 +FLAGS (\\Seen)", "$T OK\r\n"}},
            [unread](IMAPReader& r) {
                // The list goes in unsorted as 3, 1, 2 and is expected as 1:3, so it must be
                // sorted before ranges are formed. It is local to the lambda and gone once the
                // call returns.
                CStringList uids;
                for (const char* uid : {"3", "1", "2"})
                    uids.append(uid);
                r.requestSetUnreadEmailUIDs(&uids, unread);
            });
        EXPECT_EQ(seen, (std::vector<std::string>{"marked"})) << testing::PrintToString(listener.events);
    }
}

TEST_F(IMAPFlagSearchTest, FlaggedSearchWithTheFolderKeywords)
{
    // OR takes exactly two keys, so five conditions need four nested ORs. Of the folder's flags,
    // \Seen is no keyword and "bad word" cannot stand as one, which leaves $Forwarded and Junk.
    // The EXISTS between the fetch lines is passed over, and FLAGS may come before UID.
    runRequest(
        {{"UID SEARCH OR (OR (OR (OR FLAGGED ANSWERED) NOT SEEN) KEYWORD $Forwarded) KEYWORD Junk",
          "* SEARCH 5 12\r\n$T OK\r\n"},
         {"UID FETCH 5,12 (FLAGS)",
          "* 1 FETCH (UID 5 FLAGS (\\Seen \\Flagged $Forwarded \\Answered))\r\n* 4 EXISTS\r\n"
          "* 2 FETCH (FLAGS () UID 12)\r\n$T OK\r\n"}},
        [](IMAPReader& r) { r.requestGetFlaggedEmails(); }, "\\Seen $Forwarded Junk \"bad word\"");
    // UID 5 has 1 for \Seen plus 4 for \Flagged, which makes 5. \Answered has no bit here and is
    // listed as a word, in the order of the reply. UID 12 has no flags, hence 0 and no words.
    EXPECT_EQ(seen, (std::vector<std::string>{"flags 5:5:$Forwarded,\\Answered 12:0:"}))
        << testing::PrintToString(lines);
}

TEST_F(IMAPFlagSearchTest, RefusedKeywordSearchIsRepeatedPlainlyOnce)
{
    // After the BAD the keywords are left out and the other three conditions stay. The second
    // search finds nothing, so no UID FETCH follows and the answer is a bare "flags".
    runRequest(
        {{"KEYWORD Junk", "$T BAD Unknown keyword\r\n"},
         {"UID SEARCH OR (OR FLAGGED ANSWERED) NOT SEEN", "* SEARCH\r\n$T OK\r\n"}},
        [](IMAPReader& r) { r.requestGetFlaggedEmails(); }, "Junk");
    EXPECT_EQ(seen, (std::vector<std::string>{"flags"})) << testing::PrintToString(lines);
}

// Microsoft's consumer mail service, known by its greeting, gets two plain searches in one write
// while the folder has no keywords; the keyword form still wins when it has some.
TEST_F(IMAPFlagSearchTest, FlaggedSearchFormFollowsTheServer)
{
    const char* const outlook = "* OK The Microsoft Exchange IMAP4 service of OUTLOOK.COM is ready\r\n";
    // The results 4 7 and 7 9 are merged into 4,7,9, so UID 7 is fetched once. Unlike the combined
    // form, this pair does not ask for unseen messages.
    const std::vector<IMAPPeerStep> twoSearches = {
        {"UID SEARCH Flagged", "* SEARCH 4 7\r\n$T OK\r\n"},
        {"UID SEARCH Answered", "* SEARCH 7 9\r\n$T OK\r\n"},
        {"UID FETCH 4,7,9 (FLAGS)",
         "* 1 FETCH (UID 4 FLAGS (\\Flagged))\r\n* 2 FETCH (UID 7 FLAGS "
         "(\\Flagged \\Answered))\r\n* 3 FETCH (UID 9 FLAGS (\\Answered))\r\n$T OK\r\n"}};
    // UID 7 shows both findings: 4 for \Flagged and \Answered as a word.
    const std::string fetched = "flags 4:4: 7:4:\\Answered 9:0:\\Answered";
    struct Case {
        const char* name;
        const char* greeting;
        const char* selectFlags;
        std::vector<IMAPPeerStep> steps;
        std::string seen;
        bool twoSearchesSent;
    };
    // In the second row the folder has the keyword Junk, so the combined form goes first even to
    // this server, and its refusal leads to the pair of searches. In the third, "8 8" must shrink
    // to a single fetch of 8.
    const Case cases[] = {
        {"two searches, numbers taken once", outlook, nullptr, twoSearches, fetched, true},
        {"keyword form wins, refusal repeats as two searches", outlook, "\\Seen Junk",
         plus({{"UID SEARCH OR (OR (OR FLAGGED ANSWERED) NOT SEEN) KEYWORD Junk", "$T BAD no keywords\r\n"}},
              twoSearches),
         fetched, true},
        {"keyword form finds a number once",
         outlook,
         "Junk",
         {{"KEYWORD Junk", "* SEARCH 8 8\r\n$T OK\r\n"},
          {"UID FETCH 8 (FLAGS)", "* 1 FETCH (UID 8 FLAGS ())\r\n$T OK\r\n"}},
         "flags 8:0:",
         false},
        {"other server",
         kPeerGreeting,
         nullptr,
         {{"UID SEARCH OR (OR FLAGGED ANSWERED) NOT SEEN", "* SEARCH 8\r\n$T OK\r\n"},
          {"UID FETCH 8 (FLAGS)", "* 1 FETCH (UID 8 FLAGS ())\r\n$T OK\r\n"}},
         "flags 8:0:",
         false},
    };
    for (const Case& c : cases) {
        runRequest(
            c.steps, [](IMAPReader& r) { r.requestGetFlaggedEmails(); }, c.selectFlags, c.greeting);
        EXPECT_EQ(seen, (std::vector<std::string>{c.seen})) << c.name << testing::PrintToString(lines);
        // Tells the two forms apart by the wire, since rows of either form could give the same
        // answer.
        EXPECT_EQ(sent(lines, "UID SEARCH Flagged"), c.twoSearchesSent) << c.name;
    }
}

TEST_F(IMAPFlagSearchTest, FlaggedSearchFetchesInBatchesOfAHundred)
{
    std::string found = "* SEARCH";
    for (int i = 1; i <= 250; ++i)
        found += " " + std::to_string(i);
    // 250 results make batches of 100, 100 and 50. These fetches list the numbers with commas,
    // where the fetch for a caller's UID list uses ranges.
    runRequest({{"UID SEARCH", found + "\r\n$T OK\r\n"},
                {"UID FETCH 1,2,3,", flagLines(1, 100) + "$T OK\r\n"},
                {"UID FETCH 101,", flagLines(101, 200) + "$T OK\r\n"},
                {"UID FETCH 201,", flagLines(201, 250) + "$T OK\r\n"}},
               [](IMAPReader& r) { r.requestGetFlaggedEmails(); });
    ASSERT_EQ(seen.size(), 1u);
    // Every message adds one space in front of its entry, so the spaces count the messages.
    EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), ' '), 250);
    // Pins the end of the second batch: 200 must be its last number.
    EXPECT_TRUE(sent(lines, ",200 (FLAGS)"));
}

TEST_F(IMAPFlagSearchTest, FlagsOfAUIDListAreParsedOffTheLoop)
{
    // This path cuts at 500, so 501 UIDs leave a single number for the second command.
    runRequest({{"UID FETCH 1:500 (FLAGS)", flagLines(1, 500) + "$T OK\r\n"},
                {"UID FETCH 501 (FLAGS)", "* 501 FETCH (UID 501 FLAGS (\\Draft $Job))\r\n$T OK\r\n"}},
               [](IMAPReader& r) {
                   // Freed when the lambda returns, which is before the second command is
                   // answered.
                   auto uids = uidsFrom(1, 501);
                   r.requestGetMessageFlagsByUIDs(uids.get());
               });
    ASSERT_EQ(seen.size(), 1u) << testing::PrintToString(listener.events);
    EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), ' '), 501);
    // UID 1 has just \Seen, so its bits are 1 and its word part is empty.
    EXPECT_NE(seen[0].find(" 1:1: "), std::string::npos);
    // The last 11 characters are the entry of the second chunk, with 2 for \Draft and $Job as a
    // word. Its place at the end shows that the chunks keep their order.
    EXPECT_EQ(seen[0].substr(seen[0].size() - 11), " 501:2:$Job");
}

TEST_F(IMAPFlagSearchTest, RefusedFlagFetchFailsTheRequest)
{
    // Unlike a refused keyword search, a refused fetch is not repeated; one NO ends the request
    // with an error.
    runRequest({{"UID FETCH 1:3 (FLAGS)", "$T NO busy\r\n"}}, [](IMAPReader& r) {
        auto uids = uidsFrom(1, 3);
        r.requestGetMessageFlagsByUIDs(uids.get());
    });
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(finishedWith(test::translated("READER_GENERAL_ERR")));
}

std::unique_ptr<SearchField> criterion(const char* code, std::int8_t comparison, const UString& value)
{
    auto field = std::make_unique<SearchField>(kSearchText);
    // Packs the first two letters into one number, the first in the high byte: "su" is 0x73 and
    // 0x75, so 0x7375. The code must have at least two characters.
    field->setFieldCode(static_cast<std::uint16_t>((code[0] << 8) | code[1]));
    field->setComparison(comparison);
    field->setValue(value);
    return field;
}

TEST_F(IMAPFlagSearchTest, CriteriaSearchSendsLiteralsInOneCommand)
{
    List<SearchField> criteria(true, 10);
    // release() gives up the pointer, so from here on the list holds the field.
    criteria.append(criterion("su", CONTAINS, UString("line\r\nbreak")).release());
    criteria.append(criterion("fr", CONTAINS, UString(u"J\u00fcrgen")).release());
    // A quoted string cannot hold a line break, so the subject goes as a literal of 4 + 2 + 5 = 11
    // bytes. The name has six letters but seven bytes in UTF-8, and the literal's number must
    // count bytes.
    runRequest({{"UID SEARCH CHARSET UTF-8 SUBJECT {11}line\r\nbreak FROM {7}J\xc3\xbcrgen",
                 "* SEARCH 7\r\n$T OK\r\n"}},
               [&](IMAPReader& r) { r.requestSearchUIDs(criteria, 1); });
    EXPECT_EQ(seen, (std::vector<std::string>{"uids 7"})) << testing::PrintToString(logger.lines);
    // The peer records a command with its literals as one entry, so a second entry with SEARCH
    // would mean a second command.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("SEARCH") != std::string::npos; }),
              1);
}

TEST_F(IMAPFlagSearchTest, RefusedCriteriaSearchFails)
{
    List<SearchField> criteria(true, 10);
    criteria.append(criterion("su", CONTAINS, UString("x")).release());
    // Plain ASCII goes in quotes, still under CHARSET UTF-8. BADCHARSET does not lead to another
    // try with a different charset.
    runRequest({{"UID SEARCH CHARSET UTF-8 SUBJECT \"x\"", "$T NO [BADCHARSET (US-ASCII)] no\r\n"}},
               [&](IMAPReader& r) { r.requestSearchUIDs(criteria, 1); });
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(finishedWith(test::translated("READER_GENERAL_ERR")))
        << testing::PrintToString(listener.events);
}

TEST_F(IMAPFlagSearchTest, MessageIdListing)
{
    // Builds one fetch reply whose header is a literal; its length is taken from the bytes, so the
    // two cannot drift apart.
    const auto field = [](int number, int uid, const char* item, const std::string& bytes) {
        return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(uid) + " " + item + " {" +
               std::to_string(bytes.size()) + "}\r\n" + bytes + ")\r\n";
    };
    const char* const item = "BODY[HEADER.FIELDS (MESSAGE-ID)]";
    // A missing header, a quoted field name, an unasked flag update, a folded value and a UID
    // that comes twice.
    runRequest({{"UID SEARCH NOT DELETED", "* SEARCH 1 2 3 4\r\n$T OK\r\n"},
                {"UID FETCH 1:4 (UID BODY.PEEK[HEADER.FIELDS (Message-ID)])",
                 field(1, 1, item, "Message-ID: <a@x>\r\n\r\n") +
                     field(2, 2, "BODY[HEADER.FIELDS (\"Message-ID\")]", "\r\n") +
                     "* 3 FETCH (FLAGS (\\Seen))\r\n" + field(3, 3, item, "Message-Id:\r\n <c@x>\r\n\r\n") +
                     field(4, 1, item, "Message-ID: <d@x>\r\n\r\n") + "$T OK\r\n"}},
               [](IMAPReader& r) { r.requestGetAllUIDsAndMessageIds(); });
    // UID 1 keeps its first value and <d@x> is dropped. UID 2 is listed with an empty value, the
    // folded value of UID 3 is joined, and UID 4 is missing because no reply named it.
    EXPECT_EQ(seen, (std::vector<std::string>{"pairs 1=<a@x> 2= 3=<c@x>"}))
        << testing::PrintToString(logger.lines);
}

TEST_F(IMAPFlagSearchTest, MessageIdListingInChunks)
{
    std::string found = "* SEARCH";
    for (int i = 1; i <= 1200; ++i)
        found += " " + std::to_string(i);
    // Replies for one UID range, closed by the tagged OK, so each script step is a complete
    // answer.
    const auto chunk = [](int first, int last) {
        std::string text;
        for (int i = first; i <= last; ++i) {
            const std::string field = "Message-ID: <" + std::to_string(i) + ">\r\n\r\n";
            text += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) +
                    " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + std::to_string(field.size()) + "}\r\n" + field +
                    ")\r\n";
        }
        return text + "$T OK\r\n";
    };
    runRequest({{"UID SEARCH NOT DELETED", found + "\r\n$T OK\r\n"},
                {"UID FETCH 1:500 ", chunk(1, 500)},
                {"UID FETCH 501:1000 ", chunk(501, 1000)},
                {"UID FETCH 1001:1200 ", chunk(1001, 1200)}},
               [](IMAPReader& r) { r.requestGetAllUIDsAndMessageIds(); });
    ASSERT_EQ(seen.size(), 1u) << testing::PrintToString(listener.events);
    // The ids hold no "=", so the signs count the pairs.
    EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), '='), 1200);
    EXPECT_EQ(seen[0].substr(seen[0].size() - 12), " 1200=<1200>");

    // An empty folder must end after the search, as a fetch would have no UIDs to name.
    runRequest({{"UID SEARCH NOT DELETED", "* SEARCH\r\n$T OK\r\n"}},
               [](IMAPReader& r) { r.requestGetAllUIDsAndMessageIds(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"pairs"}));
    EXPECT_FALSE(sent(lines, "UID FETCH"));
}

} // namespace
} // namespace pelrano
