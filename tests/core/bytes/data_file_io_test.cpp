#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"
#include "support/failing_fsync.h"
#include "support/test_files.h"
#include "support/without_rename_noreplace.h"

namespace pelrano {
namespace {

using test::readWholeFile;
using test::writeWholeFile;

// Two folders ("a" holding a file "f", a folder "d" and a file "taken"; "b" holding "taken")
// reached by descriptors, as the callers reach theirs.
class RenameNoReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(folder.file("a").c_str(), 0755);
        ::mkdir(folder.file("b").c_str(), 0755);
        ::mkdir(folder.file("a/d").c_str(), 0755);
        writeWholeFile(folder.file("a/f"), "file");
        writeWholeFile(folder.file("a/taken"), "kept a");
        writeWholeFile(folder.file("b/taken"), "kept b");
        a = UniqueFd(::open(folder.file("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        b = UniqueFd(::open(folder.file("b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(a.valid() && b.valid());
    }

    struct Case {
        const char* from;
        bool toB;
        const char* to;
        // 0 when renamed.
        int error;
    };
    // Each case's errno (0 when renamed), in order.
    std::vector<int> runCases(const std::vector<Case>& cases) const
    {
        std::vector<int> errors;
        for (const Case& c : cases) {
            const SystemResult renamed =
                fileio::renameNoReplaceAt(a.get(), c.from, c.toB ? b.get() : a.get(), c.to);
            errors.push_back(renamed.error());
        }
        return errors;
    }
    static std::vector<int> expected(const std::vector<Case>& cases)
    {
        std::vector<int> errors;
        for (const Case& c : cases)
            errors.push_back(c.error);
        return errors;
    }
    void expectTreeAfterCases() const
    {
        EXPECT_EQ(readWholeFile(folder.file("b/moved")), "file");
        EXPECT_FALSE(test::fileExists(folder.file("a/f")));
        EXPECT_EQ(readWholeFile(folder.file("a/taken")), "kept a");
        EXPECT_EQ(readWholeFile(folder.file("b/taken")), "kept b");
    }

    test::TempFolder folder;
    UniqueFd a;
    UniqueFd b;
};

TEST_F(RenameNoReplaceTest, RenamesIntoAFreeNameAndNeverReplaces)
{
    const std::vector<Case> cases = {
        {"f", true, "taken", EEXIST}, {"f", false, "taken", EEXIST}, {"missing", true, "x", ENOENT},
        {"f", true, "moved", 0},      {"d", false, "e", 0},          {"e", false, "taken", EEXIST},
    };
    EXPECT_EQ(runCases(cases), expected(cases));
    expectTreeAfterCases();
    EXPECT_TRUE(test::fileExists(folder.file("a/e")));
}

// Where the file system cannot rename without replacing, a file still moves and still refuses a
// taken name; a folder, which no hard link can name, stays with the rename's own errno.
TEST_F(RenameNoReplaceTest, WithoutNoReplaceRenamesAFileByALinkAndKeepsAFolder)
{
    const std::vector<Case> cases = {
        {"f", true, "taken", EEXIST}, {"f", false, "taken", EEXIST}, {"missing", true, "x", ENOENT},
        {"f", true, "moved", 0},      {"d", false, "e", EINVAL},
    };
    std::vector<int> errors;
    if (!test::runWithoutRenameNoReplace([&] { errors = runCases(cases); }))
        GTEST_SKIP() << "no seccomp filter can be set here";
    EXPECT_EQ(errors, expected(cases));
    expectTreeAfterCases();
    EXPECT_TRUE(test::fileExists(folder.file("a/d")));
    EXPECT_FALSE(test::fileExists(folder.file("a/e")));
}

// The filter refuses a rename only when it asks not to replace: a plain renameat2 still works.
TEST_F(RenameNoReplaceTest, TheFilterRefusesOnlyRenamesThatMustNotReplace)
{
    struct Rename {
        const char* from;
        const char* to;
        unsigned flags;
        int error; // 0 when renamed
    };
    const Rename renames[] = {
        {"f", "g", 0, 0},
        {"g", "h", RENAME_NOREPLACE, EINVAL},
        {"g", "h", RENAME_NOREPLACE | RENAME_WHITEOUT, EINVAL},
        {"g", "taken", 0, 0},
    };
    std::vector<int> errors;
    if (!test::runWithoutRenameNoReplace([&] {
            for (const Rename& r : renames) {
                errno = 0;
                const long done = ::syscall(SYS_renameat2, a.get(), r.from, a.get(), r.to, r.flags);
                errors.push_back(done == 0 ? 0 : errno);
            }
        }))
        GTEST_SKIP() << "no seccomp filter can be set here";
    std::vector<int> wanted;
    for (const Rename& r : renames)
        wanted.push_back(r.error);
    EXPECT_EQ(errors, wanted);
    EXPECT_EQ(readWholeFile(folder.file("a/taken")), "file");
    EXPECT_FALSE(test::fileExists(folder.file("a/h")));
}

// The durable naming of a file written under a temporary name: the first free name offered is
// taken; when none is, the answer is EEXIST and the file keeps its temporary name.
TEST_F(RenameNoReplaceTest, CommitTakesTheFirstFreeNameOffered)
{
    struct Commit {
        std::vector<std::string> offered;
        bool toB;
        std::string stored; // empty: refused with EEXIST
    };
    const Commit commits[] = {
        {{"taken", "taken-2"}, true, "taken-2"},
        {{"taken", "taken-2"}, true, ""},
        {{}, false, ""},
        {{"taken", "new"}, false, "new"},
    };
    const auto run = [&] {
        std::vector<std::string> results;
        int counter = 0;
        for (const Commit& c : commits) {
            const std::string temp = ".temp-" + std::to_string(++counter);
            const UniqueFd fd(::openat(a.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            static_cast<void>(::write(fd.get(), temp.data(), temp.size()));
            std::size_t next = 0;
            const std::function<std::string()> nextName = [&] {
                return next < c.offered.size() ? c.offered[next++] : std::string();
            };
            std::string stored = "unchanged";
            const SystemResult committed = fileio::commitFileInFolder(
                fd.get(), a.get(), temp, c.toB ? b.get() : a.get(), nextName, stored);
            results.push_back(committed.ok() ? stored
                                             : "refused " + std::to_string(committed.error()) + " " + stored);
        }
        return results;
    };
    const std::vector<std::string> expected = {"taken-2", "refused " + std::to_string(EEXIST) + " unchanged",
                                               "refused " + std::to_string(EEXIST) + " unchanged", "new"};
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(readWholeFile(folder.file("b/taken-2")), ".temp-1");
    EXPECT_EQ(readWholeFile(folder.file("a/.temp-2")), ".temp-2");
    EXPECT_EQ(readWholeFile(folder.file("a/.temp-3")), ".temp-3");
    EXPECT_EQ(readWholeFile(folder.file("a/new")), ".temp-4");
    EXPECT_EQ(readWholeFile(folder.file("a/taken")), "kept a");
    EXPECT_EQ(readWholeFile(folder.file("b/taken")), "kept b");
}

// A replacement or a commit promises that the new name survives a crash, which takes the sync of
// the folder after the rename: when that sync fails, the caller hears of it.
TEST_F(RenameNoReplaceTest, AFailedSyncOfTheFolderFailsTheCallThatPromisedDurability)
{
    const std::string target = folder.file("a/fresh");
    SystemResult replaced;
    // The new file is synced by fdatasync (its mode needs no change), so only the folder's fsync
    // fails.
    if (!test::runWithFailingFsync(-1, [&] { replaced = fileio::replaceFileWithBytes(target, "new"); }))
        GTEST_SKIP() << "no seccomp filter can be set here";
    EXPECT_EQ(replaced.error(), EIO);
    EXPECT_EQ(readWholeFile(target), "new") << "the rename itself was done";

    const std::string temp = ".temp-commit";
    const UniqueFd fd(::openat(a.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid());
    std::string stored = "unchanged";
    SystemResult committed;
    ASSERT_TRUE(test::runWithFailingFsync(b.get(), [&] {
        committed = fileio::commitFileInFolder(
            fd.get(), a.get(), temp, b.get(), [] { return std::string("stored"); }, stored);
    }));
    EXPECT_EQ(committed.error(), EIO);
    EXPECT_EQ(stored, "stored");
    EXPECT_TRUE(test::fileExists(folder.file("b/stored")));
}

// Every descriptor is synced and answered in its own place, however many more there are than
// syncs under way at once; a descriptor that cannot be synced fails alone.
TEST(SyncDataTogether, AnswersEveryDescriptorInItsPlace)
{
    test::TempFolder folder;
    std::vector<UniqueFd> files;
    for (std::size_t i = 0; i < fileio::kSyncsAtOnce * 2 + 3; ++i) {
        files.emplace_back(
            ::open(folder.file("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(files.back().valid());
        ASSERT_EQ(::write(files.back().get(), "x", 1), 1);
    }
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, fileio::kSyncsAtOnce, files.size()}) {
        for (const std::size_t bad : {std::size_t{0}, count / 2, count - 1}) {
            if (count == 0 && bad != 0)
                continue;
            SCOPED_TRACE("descriptors " + std::to_string(count) + ", unsyncable at " + std::to_string(bad));
            std::vector<int> descriptors;
            std::vector<bool> expected;
            for (std::size_t i = 0; i < count; ++i) {
                descriptors.push_back(i == bad ? -1 : files[i].get());
                expected.push_back(i != bad);
            }
            EXPECT_EQ(fileio::syncDataTogether(descriptors), expected);
        }
    }
}

} // namespace
} // namespace pelrano
