#include "mail/reader/email_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/c_key_value_list.h"
#include "core/search/search_field.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/reader/email_reader_job.h"
#include "mail/support/recording_reader.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::ChainEndListener;
using test::RecordingReader;

// A reader job that records what reached it and asks for nothing.
class NoticeJob : public EmailReaderJob {
public:
    explicit NoticeJob(std::vector<std::string>& seen) : m_seen(seen) {}
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        m_seen.push_back("started");
    }
    void loggedIn() override { m_seen.push_back("loggedIn"); }
    void completedFolderList(List<EmailFolderInfo>& folders) override
    {
        m_seen.push_back("folders " + std::to_string(folders.count()));
    }

private:
    std::vector<std::string>& m_seen;
};

class EmailReaderTest : public testing::Test {
protected:
    EmailReaderTest() { reader.setListener(&listener); }

    void run(std::unique_ptr<ProtocolJob> first, std::unique_ptr<ProtocolJob> second = nullptr)
    {
        auto logout = std::make_unique<LogoutJob>();
        if (second) {
            second->setNext(std::move(logout));
            first->setNext(std::move(second));
        } else {
            first->setNext(std::move(logout));
        }
        reader.setCurrentJob(std::move(first));
    }

    static std::string notImplementedText(const char* name)
    {
        UString text = AppLanguage::lookup("NOT_IMPLEMENTED");
        text += ": ";
        text += name;
        return text.text8();
    }

    EventLoop loop;
    ChainEndListener listener;
    RecordingReader reader{loop};
    std::vector<std::string> seen;
};

TEST_F(EmailReaderTest, LoginJobLogsInAndTheChainGoesOnToLogout)
{
    run(std::make_unique<EmailReaderLoginJob>("anna", "s3cret"), std::make_unique<NoticeJob>(seen));
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"login anna s3cret"}));
    EXPECT_EQ(reader.userName(), UString("anna"));
    EXPECT_TRUE(seen.empty());

    reader.loggedIn(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"started"}));
    reader.getCurrentJobChecked().complete();
    EXPECT_EQ(reader.requests.back(), "logout");
}

TEST_F(EmailReaderTest, UnsupportedRequestsRaiseNotImplementedWithTheirNames)
{
    run(std::make_unique<NoticeJob>(seen));
    CStringList uids;
    DataBuffer data;
    List<SearchField> criteria(true);
    CharString uidSet("1:3");
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"requestGetMessageSummariesByUIDs", [&] { reader.requestGetMessageSummariesByUIDs(&uids); }},
        {"requestGetAllUIDsAndMessageIds", [&] { reader.requestGetAllUIDsAndMessageIds(); }},
        {"requestCreateFolder", [&] { reader.requestCreateFolder("Jobs", ""); }},
        {"requestRenameFolder", [&] { reader.requestRenameFolder("Jobs", "", "Old"); }},
        {"requestDeleteFolder", [&] { reader.requestDeleteFolder("Jobs", ""); }},
        {"requestUploadMessage", [&] { reader.requestUploadMessage("Jobs", "", data, uids); }},
        {"requestMoveMessageUIDsToFolder", [&] { reader.requestMoveMessageUIDsToFolder(uids, "Jobs", ""); }},
        {"requestCopyMessageUIDsToFolder", [&] { reader.requestCopyMessageUIDsToFolder(uids, "Jobs", ""); }},
        {"requestGetUnreadEmailUIDs", [&] { reader.requestGetUnreadEmailUIDs(); }},
        {"requestSetUnreadEmailUIDs", [&] { reader.requestSetUnreadEmailUIDs(&uids, 1); }},
        {"requestGetFlaggedEmails", [&] { reader.requestGetFlaggedEmails(); }},
        {"requestChangeFlagsByUID", [&] { reader.requestChangeFlagsByUID(uidSet, uids, uids); }},
        {"requestGetMessageFlagsByUIDs", [&] { reader.requestGetMessageFlagsByUIDs(&uids); }},
        {"requestSearchUIDs", [&] { reader.requestSearchUIDs(criteria, 0); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText, UString("134"));
            EXPECT_EQ(error.message.text8(), notImplementedText(row.name));
        }
    }
    EXPECT_TRUE(reader.requests.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"started"}));
}

TEST_F(EmailReaderTest, BaseFolderChangeTakesOnlyTheInbox)
{
    reader.recordFolderChange = false;
    run(std::make_unique<NoticeJob>(seen));
    reader.requestChangeFolder("inbox", "");
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "loggedIn"}));
    try {
        reader.requestChangeFolder("Sent", "");
        ADD_FAILURE() << "no exception";
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText, UString("134"));
        EXPECT_EQ(error.message.text8(), notImplementedText("requestChangeFolder Sent"));
    }
}

TEST_F(EmailReaderTest, BaseFolderListIsEmptyAndAnsweredBeforeItReturns)
{
    run(std::make_unique<NoticeJob>(seen));
    reader.requestFolderList("", "*");
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "folders 0"}));
}

TEST_F(EmailReaderTest, AnswersAJobDidNotAskForFailAndNoticesDoNothing)
{
    CharString text("1 2");
    DataBuffer data;
    CKeyValueList pairs;
    List<EmailFolderInfo> folders(true);
    const struct {
        const char* name;
        std::function<void()> call;
    } unexpected[] = {
        {"delete", [&] { reader.completedDeleteMessage(); }},
        {"count", [&] { reader.completedMessageCount(3); }},
        {"status", [&] { reader.completedMessageStatus(1, 0, 0, nullptr); }},
        {"message", [&] { reader.completedGetMessage(data, EMailReader::kMessageWhole); }},
        {"uid", [&] { reader.completedGetMessageUID("7", 1); }},
        {"header", [&] { reader.completedGetHeader(data, 1); }},
        {"since", [&] { reader.completedMessagesSince(text); }},
        {"uids since", [&] { reader.completedMessageUIDsSince(text); }},
        {"uids", [&] { reader.completedMessageUIDs(text); }},
        {"message ids", [&] { reader.completedGetAllUIDsAndMessageIds(pairs); }},
        {"upload", [&] { reader.completedUploadMessage(text); }},
        {"move", [&] { reader.completedMoveMessageUIDsToFolder(); }},
        {"copy", [&] { reader.completedCopyMessageUIDsToFolder(); }},
        {"other", [&] { reader.completedOtherRequest(); }},
    };
    run(std::make_unique<EmailReaderLoginJob>("u", "p"));
    for (const auto& row : unexpected) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText, UString("105"));
        }
    }

    CStringList exists;
    CStringList expunged;
    reader.completedGetMessageSummaries(nullptr);
    reader.completedCreateFolder();
    reader.completedRenameFolder();
    reader.completedDeleteFolder();
    reader.completedGetUnreadEmailUIDs(text);
    reader.completedSetUnreadEmailUIDs();
    reader.completedGetMessageFlags(nullptr);
    reader.completedChangeFlagsByUID();
    reader.completedSearchUIDs(text);
    EmailReaderJob& job = reader.getCurrentReaderJob();
    job.completedFolderFlags(exists, 0);
    job.idleSupportKnown(true);
    job.idleStarted();
    job.idleNotification(exists, expunged);
    job.idleStopped();
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"login u p"}));
}

TEST_F(EmailReaderTest, CompletionWithoutAReaderJobIsUnexpected)
{
    try {
        reader.completedMessageCount(1);
        ADD_FAILURE() << "no exception without a job";
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText, UString("105"));
    }
    run(std::make_unique<NothingJob>());
    EXPECT_EQ(reader.requests, (std::vector<std::string>{"logout"}));
    try {
        reader.completedMessageCount(1);
        ADD_FAILURE() << "no exception for a job of another kind";
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText, UString("105"));
    }
}

TEST_F(EmailReaderTest, FeaturesAndRecordDefaults)
{
    for (int feature : {0, 1, 2, 6, 9, 10})
        EXPECT_FALSE(reader.EMailReader::supportsFeature(static_cast<std::uint8_t>(feature))) << feature;
    EXPECT_EQ(EmailFolderInfo().flags, EmailFolderInfo::kSelectable);
    EMailReaderMessageSummary summary;
    EXPECT_EQ(summary.flagBits, 0);
    EXPECT_EQ(summary.hasAttachments, 0);
    EXPECT_TRUE(summary.keywords.isEmpty());
}

} // namespace
} // namespace pelrano
