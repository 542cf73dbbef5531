// What a process tree holds, read from a proc file system: the private memory of every process
// the tree reaches (children of every thread), and the shared memory of the largest one where
// the sandbox's /dev/shm cannot be read.
#include "printing/convert/process_tree_memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_files.h"

namespace pelrano {
namespace {

// A fake proc folder: processes with their status and the children of each thread.
class FakeProc {
public:
    void process(int pid, int anonKb, int shmemKb)
    {
        const std::string folder = m_folder.file(std::to_string(pid));
        std::filesystem::create_directories(folder + "/task/" + std::to_string(pid));
        test::writeWholeFile(folder + "/status", "Name:\tx\nVmRSS:\t   99999 kB\nRssAnon:\t" +
                                                     std::to_string(anonKb) +
                                                     " kB\nRssFile:\t   77777 kB\nRssShmem:\t  " +
                                                     std::to_string(shmemKb) + " kB\nVmSwap:\t0 kB\n");
    }
    void children(int pid, int tid, const std::string& list)
    {
        const std::string task = m_folder.file(std::to_string(pid) + "/task/" + std::to_string(tid));
        std::filesystem::create_directories(task);
        test::writeWholeFile(task + "/children", list);
    }
    const std::string& path() const { return m_folder.path(); }

private:
    test::TempFolder m_folder;
};

TEST(ProcessTreeMemoryTest, SumsThePrivateMemoryOfTheWholeTreeAndTakesTheLargestSharedMemory)
{
    FakeProc proc;
    proc.process(10, 1000, 0);
    proc.children(10, 10, "11 ");
    // A child started by another thread than the main one is listed under that thread only.
    proc.children(10, 12, "13 15");
    proc.process(11, 2000, 300);
    proc.children(11, 11, "");
    proc.process(13, 4000, 500);
    proc.children(13, 13, "14\n");
    proc.process(14, 8000, 200);
    // Not in the tree: its memory does not count.
    proc.process(20, 1 << 20, 1 << 20);
    // 15 ended since its parent named it.

    const ProcessTreeMemory tree = readProcessTreeMemory(proc.path(), 10, std::int64_t{1} << 30);
    EXPECT_EQ(tree.processes, 4);
    EXPECT_EQ(tree.privateBytes, std::int64_t{15000} * 1024);
    EXPECT_EQ(tree.sharedBytes, std::int64_t{500} * 1024);
    EXPECT_FALSE(tree.sharedFromFileSystem);
    EXPECT_EQ(tree.total(), std::int64_t{15500} * 1024);

    // A subtree alone, and a root that is gone.
    EXPECT_EQ(readProcessTreeMemory(proc.path(), 13, 0).privateBytes, std::int64_t{12000} * 1024);
    const ProcessTreeMemory gone = readProcessTreeMemory(proc.path(), 99, 0);
    EXPECT_EQ(gone.processes, 0);
    EXPECT_EQ(gone.total(), 0);
}

// How many of this process's open descriptors name something under `folder`.
int descriptorsOpenUnder(const std::string& folder)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        count += !error && target.rfind(folder + "/", 0) == 0 ? 1 : 0;
    }
    return count;
}

// Reads status files, and fails (as an allocation would) on the children of a thread, which are
// read while the process's task folder is open.
std::string readFailingOnChildren(const std::string& path)
{
    const std::string children = "/children";
    if (path.size() > children.size() &&
        path.compare(path.size() - children.size(), children.size(), children) == 0)
        throw std::runtime_error("out of memory for the children");
    return test::readWholeFile(path);
}

TEST(ProcessTreeMemoryTest, AFailureWhileReadingTheThreadsLeavesNoFolderOpen)
{
    FakeProc proc;
    proc.process(10, 1000, 0);
    proc.children(10, 10, "11 ");
    proc.process(11, 2000, 0);
    ASSERT_EQ(descriptorsOpenUnder(proc.path()), 0);
    for (int look = 0; look < 3; ++look)
        EXPECT_THROW(readProcessTreeMemory(proc.path(), 10, 0, 0, readFailingOnChildren), std::runtime_error);
    EXPECT_EQ(descriptorsOpenUnder(proc.path()), 0);
}

TEST(ProcessTreeMemoryTest, ReadsTheKernelsOwnFormat)
{
    // The real /proc of this process, whose private memory is far above nothing.
    const ProcessTreeMemory self = readProcessTreeMemory("/proc", ::getpid(), 0);
    EXPECT_GE(self.processes, 1);
    EXPECT_GT(self.privateBytes, 0);
}

} // namespace
} // namespace pelrano
