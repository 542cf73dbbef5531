#include "mail/reader/email_walk_jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "mail/support/recording_reader.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::ChainEndListener;
using test::RecordingReader;

// Records each header it is handed as "number uid"; keeps the walk going unless told to hold.
class HeaderRecorder : public EmailFetchAllHeadersJob {
public:
    HeaderRecorder(const CStringList* skip, const UString& folder, std::vector<std::string>& seen)
        : EmailFetchAllHeadersJob(skip, folder), m_seen(seen)
    {
    }
    std::int32_t headerFetched(std::int32_t number, const CharString& uid, DataBuffer&, std::int32_t) override
    {
        m_seen.push_back(std::to_string(number) + " " + uid.c_str());
        return hold ? 0 : 1;
    }
    bool hold = false;

private:
    std::vector<std::string>& m_seen;
};

class EmailWalkJobsTest : public testing::Test {
protected:
    EmailWalkJobsTest() { reader.setListener(&listener); }

    template <typename Job> Job& run(std::unique_ptr<Job> job)
    {
        Job& kept = *job;
        job->setNext(std::make_unique<LogoutJob>());
        reader.setCurrentJob(std::move(job));
        return kept;
    }
    HeaderRecorder& runHeaders(const CStringList* skip = nullptr, const UString& folder = UString())
    {
        return run(std::make_unique<HeaderRecorder>(skip, folder, seen));
    }
    void answerUIDs(const char* text)
    {
        CharString uids(text);
        reader.completedMessageUIDs(uids);
    }
    void answerHeader(const char* text = "Subject: x\r\n\r\n")
    {
        DataBuffer header;
        header.appendBytes(text, static_cast<std::int32_t>(std::strlen(text)));
        reader.completedGetHeader(header, 1);
    }
    // The walk is over: the chain went on to the logout.
    bool walkEnded() const { return !reader.requests.empty() && reader.requests.back() == "logout"; }
    std::vector<std::string> requestsAfter(std::size_t first) const
    {
        return {reader.requests.begin() + static_cast<std::ptrdiff_t>(first), reader.requests.end()};
    }

    EventLoop loop;
    ChainEndListener listener;
    RecordingReader reader{loop};
    std::vector<std::string> seen;
};

TEST_F(EmailWalkJobsTest, ListingFollowsTheReadersFeatures)
{
    const struct {
        std::initializer_list<int> features;
        int sinceDays;
        const char* folder;
        std::vector<std::string> requests;
    } cases[] = {
        {{1, 2, 6}, 3, "", {"uids-since 3"}},
        {{2, 6}, 3, "", {"uids"}},
        {{1, 2}, 0, "", {"uids"}},
        {{}, 3, "", {"count"}},
        {{2, 6}, 0, "Jobs", {"folder Jobs"}},
        {{2}, 0, "Jobs", {"uids"}},
    };
    for (const auto& row : cases) {
        RecordingReader fresh(loop);
        fresh.setListener(&listener);
        fresh.setFeatures(row.features);
        auto job = std::make_unique<HeaderRecorder>(nullptr, row.folder, seen);
        job->setSinceDays(row.sinceDays);
        fresh.setCurrentJob(std::move(job));
        EXPECT_EQ(fresh.requests, row.requests) << row.folder << " " << row.sinceDays;
    }
}

TEST_F(EmailWalkJobsTest, SelectedFolderLeadsToTheListing)
{
    reader.setFeatures({2, 6});
    runHeaders(nullptr, "Jobs");
    reader.loggedIn(true);
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"folder Jobs", "uids"}));
}

TEST_F(EmailWalkJobsTest, UIDWalkGoesNewestFirstAndSkipsListedIds)
{
    reader.setFeatures({2});
    CStringList skip;
    skip.append("12");
    runHeaders(&skip);
    answerUIDs("10 11 12 13");
    EXPECT_EQ(reader.requests.back(), "header-uid 13");
    answerHeader();
    EXPECT_EQ(reader.requests.back(), "header-uid 11");
    answerHeader("");
    EXPECT_EQ(reader.requests.back(), "header-uid 10");
    answerHeader();
    EXPECT_TRUE(walkEnded());
    // The empty header of 11 reached no one; an IMAP walk has no numbers.
    EXPECT_EQ(seen, (std::vector<std::string>{"-1 13", "-1 10"}));
}

TEST_F(EmailWalkJobsTest, SkipListHoldingEveryIdFetchesNothing)
{
    reader.setFeatures({2});
    CStringList skip;
    skip.appendSplit("1 2 3", ' ', nullptr);
    runHeaders(&skip);
    answerUIDs("1 2 3");
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"uids", "logout"}));
}

TEST_F(EmailWalkJobsTest, EmptyUIDListingEndsTheWalk)
{
    reader.setFeatures({2});
    runHeaders();
    answerUIDs("");
    EXPECT_TRUE(walkEnded());
}

TEST_F(EmailWalkJobsTest, MaximumCountsSkippedIdsButNotUncountedOnes)
{
    const struct {
        const char* uncounted;
        std::vector<std::string> fetched;
    } cases[] = {
        // 7 and 6 are skipped and count: only 5 more headers fit into the 5.
        {"", {"header-uid 9", "header-uid 8", "header-uid 5"}},
        {"7", {"header-uid 9", "header-uid 8", "header-uid 5", "header-uid 4"}},
        {"7 6", {"header-uid 9", "header-uid 8", "header-uid 5", "header-uid 4", "header-uid 3"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.uncounted);
        RecordingReader fresh(loop);
        fresh.setListener(&listener);
        fresh.setFeatures({2});
        CStringList skip;
        skip.appendSplit("7 6", ' ', nullptr);
        CStringList uncounted;
        uncounted.appendSplit(row.uncounted, ' ', nullptr);
        auto job = std::make_unique<HeaderRecorder>(&skip, "", seen);
        job->setMaxMessages(5);
        job->setUncountedIds(uncounted);
        job->setNext(std::make_unique<LogoutJob>());
        fresh.setCurrentJob(std::move(job));
        CharString uids("1 2 3 4 5 6 7 8 9");
        fresh.completedMessageUIDs(uids);
        for (std::size_t i = 0; i < row.fetched.size(); ++i) {
            DataBuffer header;
            header.appendBytes("H: v\r\n\r\n", 8);
            fresh.completedGetHeader(header, 1);
        }
        std::vector<std::string> expected{"uids"};
        expected.insert(expected.end(), row.fetched.begin(), row.fetched.end());
        expected.push_back("logout");
        EXPECT_EQ(fresh.requests, expected);
    }
}

TEST_F(EmailWalkJobsTest, NumberWalkCountsDownWithinTheMaximum)
{
    HeaderRecorder& job = runHeaders();
    job.setMaxMessages(5);
    reader.completedMessageCount(20);
    for (int number = 20; number >= 16; --number) {
        ASSERT_EQ(reader.requests.back(), "uid " + std::to_string(number));
        const std::string uid = "u" + std::to_string(number);
        reader.completedGetMessageUID(uid.c_str(), 1);
        ASSERT_EQ(reader.requests.back(), "header " + std::to_string(number));
        answerHeader();
    }
    EXPECT_TRUE(walkEnded());
    EXPECT_EQ(seen.front(), "20 u20");
    EXPECT_EQ(seen.back(), "16 u16");
}

TEST_F(EmailWalkJobsTest, CountOfZeroEndsWithoutARequest)
{
    runHeaders();
    reader.completedMessageCount(0);
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"count", "logout"}));
}

TEST_F(EmailWalkJobsTest, UnknownCountWalksUpUntilAUIDIsNotFound)
{
    runHeaders();
    reader.completedMessageCount(-1);
    for (int number = 1; number <= 3; ++number) {
        ASSERT_EQ(reader.requests.back(), "uid " + std::to_string(number));
        const std::string uid = "u" + std::to_string(number);
        reader.completedGetMessageUID(uid.c_str(), 1);
        answerHeader();
    }
    EXPECT_EQ(reader.requests.back(), "uid 4");
    reader.completedGetMessageUID("", 0);
    EXPECT_TRUE(walkEnded());
    EXPECT_EQ(seen, (std::vector<std::string>{"1 u1", "2 u2", "3 u3"}));
}

TEST_F(EmailWalkJobsTest, UnknownCountStopsPastTheMaximum)
{
    HeaderRecorder& job = runHeaders();
    job.setMaxMessages(2);
    reader.completedMessageCount(-1);
    for (int number = 1; number <= 2; ++number) {
        const std::string uid = "u" + std::to_string(number);
        reader.completedGetMessageUID(uid.c_str(), 1);
        answerHeader();
    }
    EXPECT_EQ(requestsAfter(1),
              (std::vector<std::string>{"uid 1", "header 1", "uid 2", "header 2", "logout"}));
}

TEST_F(EmailWalkJobsTest, SinceNumbersAreWalkedFromTheLast)
{
    runHeaders();
    CharString numbers("4 9 x 12");
    reader.completedMessagesSince(numbers);
    EXPECT_EQ(reader.requests.back(), "uid 12");
    reader.completedGetMessageUID("a", 1);
    answerHeader();
    // A field that is no number gives 0, which ends the walk.
    EXPECT_TRUE(walkEnded());
}

TEST_F(EmailWalkJobsTest, POPListingLinesGiveNumbersAndIds)
{
    reader.kind = EMailReader::kProtocolPOP;
    reader.setFeatures({2, 9});
    runHeaders();
    answerUIDs("1 aa\r\n2\r\n3 cc\r\n");
    EXPECT_EQ(reader.requests.back(), "header 3");
    answerHeader();
    // "2" has no space: no UID, skipped.
    EXPECT_EQ(reader.requests.back(), "header 1");
    answerHeader();
    EXPECT_TRUE(walkEnded());
    EXPECT_EQ(seen, (std::vector<std::string>{"3 cc", "1 aa"}));
}

TEST_F(EmailWalkJobsTest, HeldWalkGoesOnWhenTheSubclassSaysSo)
{
    reader.setFeatures({2});
    HeaderRecorder& job = runHeaders();
    job.hold = true;
    answerUIDs("1 2");
    answerHeader();
    EXPECT_EQ(reader.requests.back(), "header-uid 2");
    job.hold = false;
    job.nextMessage();
    EXPECT_EQ(reader.requests.back(), "header-uid 1");
}

TEST_F(EmailWalkJobsTest, RefusedUIDListingFallsBackToNumbersOnlyForPOP)
{
    reader.kind = EMailReader::kProtocolPOP;
    reader.setFeatures({2, 9});
    runHeaders();
    EXPECT_TRUE(reader.reportFailure("-ERR no UIDL", ""));
    EXPECT_EQ(reader.requests.back(), "count");

    RecordingReader imap(loop);
    imap.setListener(&listener);
    imap.setFeatures({2});
    imap.setCurrentJob(std::make_unique<HeaderRecorder>(nullptr, "", seen));
    EXPECT_FALSE(imap.getCurrentJobChecked().handleFailure("NO", ""));
}

TEST_F(EmailWalkJobsTest, DeleteByNumberAsksOnlyThatDeletion)
{
    reader.setFeatures({1, 2, 3, 6});
    auto job = std::make_unique<EmailDeleteJob>(7, "Jobs");
    job->addUID("x");
    run(std::move(job));
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"delete 7"}));
    reader.completedDeleteMessage();
    EXPECT_TRUE(walkEnded());
}

TEST_F(EmailWalkJobsTest, DeleteByUIDsIsOneRequestWhereTheReaderCan)
{
    reader.setFeatures({2, 3, 6});
    auto job = std::make_unique<EmailDeleteJob>("Jobs");
    job->addUID("5");
    job->addUID("9");
    EXPECT_TRUE(job->containsUID("9"));
    EXPECT_FALSE(job->containsUID("95"));
    run(std::move(job));
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"folder Jobs"}));
    reader.loggedIn(false);
    EXPECT_EQ(reader.requests.back(), "delete-uids 5,9");
    reader.completedDeleteMessage();
    EXPECT_TRUE(walkEnded());
}

TEST_F(EmailWalkJobsTest, POPDeleteWalksToTheFirstListedIdAndStops)
{
    reader.kind = EMailReader::kProtocolPOP;
    reader.setFeatures({2, 9});
    auto job = std::make_unique<EmailDeleteJob>("");
    job->addUID("bb");
    job->addUID("aa");
    run(std::move(job));
    answerUIDs("1 aa\r\n2 bb\r\n3 cc\r\n");
    EXPECT_EQ(reader.requests.back(), "delete 2");
    reader.completedDeleteMessage();
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"uids", "delete 2", "logout"}));
}

TEST_F(EmailWalkJobsTest, UnexpectedAnswerEndsTheChain)
{
    reader.setFeatures({2});
    runHeaders();
    EXPECT_THROW(reader.completedMessageStatus(1, 0, 0, nullptr), AppException);
}

} // namespace
} // namespace pelrano
