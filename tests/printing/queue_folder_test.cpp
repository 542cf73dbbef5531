// The queue folder while the service runs: made again when it is removed.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "printing/queue_files.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

class QueueFolderTest : public QueueFixture {
protected:
    // Queues a request for P1 with the folder synced as `sync` says; `written` as queuePrintRequest
    // sets it.
    QueueDocument* queueNamed(const char* name, FolderSync sync, bool& written)
    {
        auto r = request("P1", name, "hello");
        return queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, 1, true,
                                                UString("ann"), &written, sync);
    }
};

// An administrator (or a clean-up) removes the whole queue folder while the service runs: the
// next print makes it again, closed to others as at start, and its file is there after a restart.
TEST_F(QueueFolderTest, ARemovedFolderIsMadeAgainForTheNextPrint)
{
    ASSERT_NE(queueOne("P1", "before.txt"), nullptr);
    ASSERT_TRUE(std::filesystem::exists(folder));
    std::filesystem::remove_all(folder);

    bool written = false;
    QueueDocument* after = queueNamed("after.txt", FolderSync::now, written);
    EXPECT_TRUE(written);
    EXPECT_TRUE(after->statusMessage.isEmpty()) << text(after->statusMessage);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_TRUE(std::filesystem::exists(text(after->queueFilePath)));

    reload(true);
    EXPECT_EQ(queuedNames("P1"), std::vector<std::string>{"after.txt"});
}

} // namespace
} // namespace pelrano::test
