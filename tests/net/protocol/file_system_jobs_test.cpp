/*
 * Runs the file jobs (log-in, listing, send, create, delete) against a protocol that sends nothing
 * and just notes what it was asked to do. Starting a job leaves an entry in the request list; the
 * test then calls the matching completed...() method as the server's answer, which ends the job
 * and starts the next one inside the same call. The fixture's listener tells when the whole chain
 * is done. The last test covers requests the protocol does not support and answers that fit no
 * running job.
 */
#include "net/protocol/file_system_jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/string_list.h"
#include "net/protocol/file_system_protocol.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::RecordingJobListener;

// A file protocol without a wire: it records each request; the test plays the server by calling
// the completions.
class RecordingFileProtocol : public FileSystemProtocol {
public:
    explicit RecordingFileProtocol(EventLoop& loop) : FileSystemProtocol(loop, nullptr, nullptr, false) {}
    const char* protocolName() override { return "FILES"; }
    // No bytes arrive here, so there is no response to process; progress comes from the
    // completions the tests call.
    void processResponse(std::int32_t, const UString&, DataSource&, bool) override {}
    void resumeJob() override { continueCurrentJob(); }
    void requestLogin(const char* user, const char* password) override
    {
        requests.push_back(std::string("login ") + user + " " + password);
    }
    void requestDirectoryListing(const UString& path) override { record("list", path); }
    void requestGetFile(const UString& path, DataSource*) override { record("get", path); }
    void requestSendFile(const UString& path, DataCollection& data, std::int64_t) override
    {
        // The length is read at the time of the request. The initial -1 keeps "nothing was sent"
        // apart from an empty file.
        record("send", path);
        sentLength = data.length();
    }
    void requestCreateDirectory(const UString& path) override { record("mkdir", path); }
    void requestDeleteDirectory(const UString& path) override { record("rmdir", path); }
    void requestDeleteFile(const UString& path) override { record("delete", path); }
    // Just the old path is noted for the two renames; the new name is dropped, so the request list
    // cannot prove it.
    void requestRenameDirectory(const UString& path, const UString&) override { record("renamedir", path); }
    void requestRenameFile(const UString& path, const UString&) override { record("rename", path); }

    void record(const char* what, const UString& path)
    {
        requests.push_back(std::string(what) + " " + path.text8());
    }

    std::vector<std::string> requests;
    std::int64_t sentLength = -1;
};

// Copies the names it is given into a vector of the test, files first and folders after them. The
// protocol owns the job once it runs, so the results must live outside it, and the vector must
// outlive the job.
class ListingJob : public DirectoryListingJob {
public:
    ListingJob(const UString& path, std::vector<std::string>& seen) : DirectoryListingJob(path), m_seen(seen)
    {
    }
    void gotDirectoryListing(FileDetailsList& files, StringList& folders) override
    {
        for (std::int32_t i = 0; i < files.count(); ++i)
            m_seen.push_back(files.get(i)->name.text8());
        for (std::int32_t i = 0; i < folders.count(); ++i)
            m_seen.push_back(folders.get(i)->text8());
    }

private:
    std::vector<std::string>& m_seen;
};

// Keeps the name reported back after a send, which can differ from the path the job asked for.
class StoredNameJob : public SendFileJob {
public:
    StoredNameJob(const UString& path, DataSource& data, std::string& stored)
        : SendFileJob(path, data), m_stored(stored)
    {
    }
    void sent(const FileDetails& details) override { m_stored = details.name.text8(); }

private:
    std::string& m_stored;
};

class FileSystemJobsTest : public testing::Test {
protected:
    FileSystemJobsTest() { protocol.setListener(&listener); }

    // Takes the jobs by value, adds a log-out at the end, links them and hands the first to the
    // protocol, which starts it before this returns.
    template <typename... Jobs> void run(Jobs... list)
    {
        std::vector<std::unique_ptr<ProtocolJob>> all;
        (all.push_back(std::move(list)), ...);
        all.push_back(std::make_unique<LogoutJob>());
        // Linked from the back, so that a job already owns its followers when it is moved. From
        // the front, the second step would call setNext() through a pointer that was just moved
        // away.
        for (std::size_t i = all.size() - 1; i > 0; --i)
            all[i - 1]->setNext(std::move(all[i]));
        protocol.setCurrentJob(std::move(all[0]));
    }
    bool done() const { return !listener.events.empty() && listener.events.back() == "allJobsDone"; }

    // The protocol is declared last: it is built with the loop, and it is destroyed before the
    // listener and the loop it refers to.
    EventLoop loop;
    RecordingJobListener listener;
    RecordingFileProtocol protocol{loop};
};

TEST_F(FileSystemJobsTest, ChainOfLoginListingSendAndDelete)
{
    std::vector<std::string> seen;
    std::string stored;
    DataBuffer bytes;
    bytes.appendBytes("abc", 3);
    run(std::make_unique<FileSystemLoginJob>("me", "secret"), std::make_unique<ListingJob>("/docs", seen),
        std::make_unique<StoredNameJob>("/a.txt", bytes, stored),
        std::make_unique<DeleteDirectoryJob>("/old"));

    EXPECT_EQ(protocol.requests.back(), "login me secret");
    // Plays the server's answer to the log-in. The listing job starts within this call, so its
    // request can be checked on the next line.
    protocol.loggedIn(false);
    EXPECT_EQ(protocol.requests.back(), "list /docs");
    FileDetailsList files;
    files.append(new FileDetails("a.txt", 3, 1));
    StringList folders;
    folders.append(new UString("sub/"));
    protocol.completedDirectoryListing(files, folders);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "sub/"}));
    EXPECT_EQ(protocol.requests.back(), "send /a.txt");
    EXPECT_EQ(protocol.sentLength, 3);
    // A name other than the requested /a.txt, to show that the job receives what the server
    // reports and not its own path.
    FileDetails details("/a 2.txt", 0, 0);
    protocol.completedSendFile(details);
    EXPECT_EQ(stored, "/a 2.txt");
    EXPECT_EQ(protocol.requests.back(), "rmdir /old");
    // The log-out added by run() needs no answer from the test, so this last completion also ends
    // the chain.
    protocol.completedDeleteDirectory();
    EXPECT_TRUE(done()) << testing::PrintToString(listener.events);
}

TEST_F(FileSystemJobsTest, EmptyListingCompletesTheTestJob)
{
    // Both lists stay empty: finding nothing in the directory is still a successful answer for
    // this job.
    run(std::make_unique<TestWebDAVJob>("/"));
    FileDetailsList files;
    StringList folders;
    protocol.completedDirectoryListing(files, folders);
    EXPECT_TRUE(done());
}

TEST_F(FileSystemJobsTest, CreateDirectoryChecksFirstOnlyWhenAsked)
{
    // requests is the exact list expected, so a surplus request fails as well as a missing one.
    struct Case {
        bool checkFirst;
        bool exists;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {true, true, {"exists"}},
        {true, false, {"exists", "mkdir /new"}},
        {false, false, {"mkdir /new"}},
    };
    for (const Case& c : cases) {
        // Each case has its own loop, listener and protocol, since requests and events pile up in
        // them.
        EventLoop caseLoop;
        RecordingJobListener caseListener;
        // The recording protocol does not override requestItemExists(), and the inherited one
        // raises an exception, so this case needs a version that notes the call.
        struct ExistsProtocol : RecordingFileProtocol {
            using RecordingFileProtocol::RecordingFileProtocol;
            void requestItemExists(const UString&) override { requests.push_back("exists"); }
        } files{caseLoop};
        files.setListener(&caseListener);
        auto job = std::make_unique<CreateDirectoryJob>("/new", c.checkFirst);
        job->setNext(std::make_unique<LogoutJob>());
        files.setCurrentJob(std::move(job));
        if (c.checkFirst)
            files.completedItemExists(c.exists, true);
        // An answer may be given just for a request that was made. When the item exists no
        // directory is requested, the chain is already over, and a completion without a current
        // job would raise.
        if (!c.checkFirst || !c.exists)
            files.completedCreateDirectory();
        EXPECT_EQ(files.requests, c.requests);
        EXPECT_EQ(caseListener.events.back(), "allJobsDone");
    }
}

TEST_F(FileSystemJobsTest, MissingOperationsAndStrayCompletionsFail)
{
    // Operations the recording protocol leaves to its base. They raise code 134, with the method's
    // name at the end of the message.
    for (const char* name : {"requestItemExists", "requestMoveItem"}) {
        try {
            if (std::string(name) == "requestItemExists")
                protocol.requestItemExists("/x");
            else
                protocol.requestMoveItem("/x", "/y");
            ADD_FAILURE() << name;
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText.text8(), std::string("134"));
            EXPECT_TRUE(std::string(error.message.text8()).ends_with(std::string(": ") + name));
        }
    }
    // No current job.
    EXPECT_THROW(protocol.completedDeleteFile(), AppException);
    // A completion the current job did not ask for.
    run(std::make_unique<DeleteDirectoryJob>("/old"));
    // Deleting is under way, so the answer to a rename is refused with code 105. The check without
    // a current job has to come before run(), because this job stays current from then on.
    try {
        protocol.completedRenameFile();
        ADD_FAILURE();
    } catch (const AppException& error) {
        EXPECT_EQ(error.codeText.text8(), std::string("105"));
    }
    // A job started under a manager that is not a file protocol.
    struct PlainManager : ProtocolJobManager {
        explicit PlainManager(EventLoop& l) : ProtocolJobManager(l, nullptr, nullptr, false) {}
        const char* protocolName() override { return "P"; }
        void processResponse(std::int32_t, const UString&, DataSource&, bool) override {}
        void requestLogout() override {}
    } manager{loop};
    // Started directly and not through setCurrentJob(), so the job stays owned by the test. It
    // needs a file protocol to send its request to, and start() raises when the manager is not
    // one.
    DeleteDirectoryJob stray("/x");
    EXPECT_THROW(stray.start(manager), AppException);
}

} // namespace
} // namespace pelrano
