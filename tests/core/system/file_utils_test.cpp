/*
 * Checks creating, copying, replacing, moving, listing, measuring and deleting on real trees in a
 * temporary folder. The fixture collects log lines through a hook and can build a tree with hidden
 * names and links, some of which lead outside it. Most expectations look at the disk afterwards as
 * well as at the return value. The same rules come back in several tests: a failure leaves the old
 * files as they were, no temporary file remains, and nothing behind a link out of the tree is
 * copied, counted or deleted.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"
#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/support/scoped_time_zone.h"
#include "core/support/text_helpers.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::TempFolder;
using test::utf8;
using test::writeWholeFile;

UString u(const std::string& s)
{
    return test::fromUtf8(s);
}

// A listing follows the order of the directory, which is not fixed, so tests compare it sorted.
std::vector<std::string> sorted(const StringList& list)
{
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < list.count(); ++i)
        items.push_back(utf8(*list.get(i)));
    std::sort(items.begin(), items.end());
    return items;
}

// Includes folders and hidden names, so a temporary file left behind by an operation shows up in
// the comparison.
std::vector<std::string> entriesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Filled by the hook that SetUp installs and cleared before each test of the fixture, so counts
// start at 0.
std::vector<std::string> g_logLines;

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_logLines.clear();
        // The line is a view, so it is stored as a string of its own.
        setLogLineHook([](std::string_view line, bool) { g_logLines.emplace_back(line); });
    }
    // Takes the hook out again, so that later tests do not write to the list.
    void TearDown() override { setLogLineHook({}); }

    // root/a.txt, root/.hidden, root/sub/f.txt, root/sub/.h, root/sub/deeper/g.txt, and links: one to
    // a file inside, one to a file outside, one to a folder outside.
    void makeTree()
    {
        fs::create_directories(m_root + "/sub/deeper");
        fs::create_directories(m_outside);
        writeWholeFile(m_root + "/a.txt", "aaa");
        writeWholeFile(m_root + "/.hidden", "h");
        writeWholeFile(m_root + "/sub/f.txt", "ffff");
        writeWholeFile(m_root + "/sub/.h", "h");
        writeWholeFile(m_root + "/sub/deeper/g.txt", "gg");
        writeWholeFile(m_outside + "/secret.txt", "secret");
        // create_symlink throws when the name exists, so a second makeTree in a test needs the
        // root emptied or removed first.
        fs::create_symlink(m_root + "/a.txt", m_root + "/link_in");
        fs::create_symlink(m_outside + "/secret.txt", m_root + "/link_out");
        fs::create_directory_symlink(m_outside, m_root + "/link_dir");
    }

    // Has to stay the first member: the initializers of the two paths below call it, and members
    // are initialized in the order of declaration.
    TempFolder m_folder;
    std::string m_root = m_folder.file("root");
    std::string m_outside = m_folder.file("outside");
};

TEST_F(FileUtilsTest, CreateDirectory)
{
    const std::string path = m_folder.file("made");
    createDirectory(u(path));
    EXPECT_TRUE(fs::is_directory(path));
    createDirectory(u(path)); // exists: no failure
    EXPECT_TRUE(tryCreateDirectory(u(path)));

    try {
        createDirectory(u(m_folder.file("missing/child")));
        FAIL() << "no exception";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.text(), u"109");
        // The message is the translated text of the key, so the test does not depend on the
        // wording.
        EXPECT_EQ(e.message.text(), AppLanguage::lookup("ERR_CANT_CREATE_DIRECTORY").text());
    }
    // The creation that succeeded and the one that found the folder already there logged nothing.
    ASSERT_EQ(g_logLines.size(), 1u);
    // 2 is ENOENT: the parent folder is missing, and createDirectory makes a single level.
    EXPECT_EQ(g_logLines[0], "Error 2 creating dir " + (m_folder.file("missing/child")));
    EXPECT_FALSE(tryCreateDirectory(u(m_folder.file("missing/child"))));
    // The variant that does not throw adds two lines, the one of createDirectory and then its own
    // with the exception's code.
    ASSERT_EQ(g_logLines.size(), 3u);
    EXPECT_EQ(g_logLines[2], "Error creating directory \"" + (m_folder.file("missing/child")) + "\" 109");
}

TEST_F(FileUtilsTest, CreateDirectoryPath)
{
    createDirectoryPath(u(m_folder.path()), u("a/b/c"));
    EXPECT_TRUE(fs::is_directory(m_folder.file("a/b/c")));
    // The slash at the end of the base does no harm, and "a", made by the call before, is passed
    // through.
    createDirectoryPath(u(m_folder.path() + "/"), u("a/x"));
    EXPECT_TRUE(fs::is_directory(m_folder.file("a/x")));
    // Without a base an absolute path starts at the root.
    createDirectoryPath(u(m_folder.file("p/q")));
    EXPECT_TRUE(fs::is_directory(m_folder.file("p/q")));
    // An empty component ends the walk: "e" is made, "f" is not.
    createDirectoryPath(u(m_folder.path()), u("e//f"));
    EXPECT_TRUE(fs::is_directory(m_folder.file("e")));
    EXPECT_FALSE(fs::exists(m_folder.file("e/f")));
    // A network path makes nothing.
    createDirectoryPath(u("//nohost/share"));
    // This is the folder that would appear if the path were walked from the root like a local one.
    EXPECT_FALSE(fs::exists("/nohost"));
    // A base that does not exist raises, even with nothing to make.
    EXPECT_THROW(createDirectoryPath(u(m_folder.file("none")), u("")), AppException);
    EXPECT_THROW(createDirectoryPath(u(m_folder.file("none")), u("x")), AppException);
    EXPECT_FALSE(fs::exists(m_folder.file("none")));
}

TEST_F(FileUtilsTest, CopyFileReplacesAtomically)
{
    const std::string source = m_folder.file("src.bin");
    const std::string target = m_folder.file("dst.bin");
    writeWholeFile(source, "new content");
    writeWholeFile(target, "old");
    // The access time is left alone; the modification time gets a nanosecond part, so a copy
    // rounded to seconds would be noticed.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    EXPECT_TRUE(copyFile(u(source), u(target)));
    EXPECT_EQ(readWholeFile(target), "new content");
    EXPECT_EQ(readWholeFile(source), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);

    // Both refusals come before the target is touched, which the content check below confirms.
    EXPECT_FALSE(copyFile(u(m_folder.file("missing")), u(target)));
    EXPECT_FALSE(copyFile(u(m_folder.path()), u(target))); // a folder is no file
    EXPECT_EQ(readWholeFile(target), "new content");
    EXPECT_TRUE(replaceFileWithCopy(u(source), u(m_folder.file("fresh.bin"))));
    EXPECT_EQ(readWholeFile(m_folder.file("fresh.bin")), "new content");
    // The full list of entries shows that no temporary file is left by the good or the failed
    // copies.
    EXPECT_EQ(entriesBelow(m_folder.path()), (std::vector<std::string>{"dst.bin", "fresh.bin", "src.bin"}));
}

TEST_F(FileUtilsTest, FailedWriteLeavesTheOldFile)
{
    const std::string source = m_folder.file("big.bin");
    const std::string target = m_folder.file("keep.bin");
    // 1 MiB against a limit of 64 KiB: the copy starts to write and fails on the way.
    writeWholeFile(source, std::string(1 << 20, 'x'));
    writeWholeFile(target, "old");

    // A file size limit makes the copy's writes fail part way (EFBIG instead of the signal).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process; ignored, it lets the write return an error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone, because an unprivileged process could not raise the hard limit
    // again.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = replaceFileWithCopy(u(source), u(target));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are put back before the first expectation, so the rest of the test program
    // writes normally.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(copied);
    EXPECT_EQ(readWholeFile(target), "old");
    // The half-written copy must be gone too, not just kept away from the target.
    EXPECT_EQ(entriesBelow(m_folder.path()), (std::vector<std::string>{"big.bin", "keep.bin"}));
}

// A file replaced through an open folder lands in that folder whatever its path has become,
// keeps the old file's permissions, and leaves no temporary file; a failed fill leaves the old
// file as it was.
TEST_F(FileUtilsTest, ReplacingThroughAnOpenFolderFollowsTheFolder)
{
    fs::create_directories(m_root);
    writeWholeFile(m_root + "/job.q", "old");
    ASSERT_EQ(::chmod((m_root + "/job.q").c_str(), 0640), 0);
    // The descriptor keeps pointing to the folder itself, so the rename below leaves it usable
    // while the old path stops existing.
    const UniqueFd folder(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    const std::string moved = m_folder.file("moved");
    fs::rename(m_root, moved);

    // Builds a fill function that owns its copy of the bytes, so the temporary passed in may go
    // away before it runs.
    const auto write = [](const std::string& bytes) {
        return [bytes](int fd) {
            return fileio::writeAll(fd, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        };
    };
    EXPECT_TRUE(fileio::replaceFileInFolder(folder.get(), "job.q", write("new")).ok());
    EXPECT_TRUE(fileio::replaceFileInFolder(folder.get(), "other.q", write("fresh"), 0600).ok());
    // The error of the fill comes back to the caller unchanged.
    EXPECT_EQ(
        fileio::replaceFileInFolder(folder.get(), "job.q", [](int) { return SystemResult::failure(ENOSPC); })
            .error(),
        ENOSPC);
    // An exception thrown by the fill does not escape but is turned into EIO.
    EXPECT_EQ(
        fileio::replaceFileInFolder(folder.get(), "job.q", [](int) -> SystemResult { throw 1; }).error(),
        EIO);
    // The content is that of the one successful fill, so the two failed ones after it changed
    // nothing.
    EXPECT_EQ(readWholeFile(moved + "/job.q"), "new");
    EXPECT_EQ(readWholeFile(moved + "/other.q"), "fresh");
    struct stat st {};
    ASSERT_EQ(::stat((moved + "/job.q").c_str(), &st), 0);
    // The mask removes the file type bits. 0640 was set on the old file, so the new one took it
    // over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesBelow(moved), (std::vector<std::string>{"job.q", "other.q"}));
    // Nothing was made again under the old path.
    EXPECT_FALSE(fs::exists(m_root));
}

TEST_F(FileUtilsTest, MovesAndRenamesNeverReplace)
{
    writeWholeFile(m_folder.file("a.txt"), "a");
    writeWholeFile(m_folder.file("b.txt"), "b");
    // The target exists, so the move is refused and both files stay, as the next successful move
    // of a.txt shows.
    EXPECT_FALSE(moveFile(u(m_folder.file("a.txt")), u(m_folder.file("b.txt"))));
    EXPECT_EQ(readWholeFile(m_folder.file("b.txt")), "b");
    EXPECT_TRUE(moveFile(u(m_folder.file("a.txt")), u(m_folder.file("c.txt"))));
    EXPECT_EQ(readWholeFile(m_folder.file("c.txt")), "a");
    EXPECT_FALSE(fs::exists(m_folder.file("a.txt")));

    // The second argument is a name within the same folder, not a path.
    EXPECT_TRUE(renameFile(u(m_folder.file("c.txt")), u("d.txt")));
    EXPECT_EQ(readWholeFile(m_folder.file("d.txt")), "a");
    EXPECT_FALSE(renameFile(u(m_folder.file("d.txt")), u("b.txt")));
    // A name that is empty, means a folder, or contains a slash could lead out of the folder, so
    // it is refused and the file stays.
    for (const char* bad : {"", ".", "..", "../escape.txt", "sub/x.txt"})
        EXPECT_FALSE(renameFile(u(m_folder.file("d.txt")), u(bad))) << bad;
    EXPECT_TRUE(fs::exists(m_folder.file("d.txt")));

    fs::create_directories(m_folder.file("dir/inner"));
    // The slash at the end does not hide the folder's own name, and its contents move along.
    EXPECT_TRUE(renameFolder(u(m_folder.file("dir/")), u("moved")));
    EXPECT_TRUE(fs::is_directory(m_folder.file("moved/inner")));
    EXPECT_FALSE(fs::exists(m_folder.file("dir")));
}

TEST_F(FileUtilsTest, RemoveFileRemovesALinkNotItsTarget)
{
    makeTree();
    removeFile(u(m_root + "/link_out"));
    // symlink_status looks at the link itself, while a plain exists would follow it to the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "/link_out")));
    EXPECT_EQ(readWholeFile(m_outside + "/secret.txt"), "secret");
    removeFile(u(m_root + "/a.txt"));
    EXPECT_FALSE(fs::exists(m_root + "/a.txt"));
    // An empty path has to pass without an exception.
    removeFile(u(""));
}

TEST_F(FileUtilsTest, ListingSkipsHiddenNamesAndLinksOutOfTheTree)
{
    makeTree();
    StringList files, folders;
    // The list of files gets paths relative to the root. A deadline of 0 means no time limit.
    listFolder(files, folders, u(m_root), u(""), true, 0);
    // link_in counts as a file because its target lies inside the tree; link_out, link_dir and the
    // hidden names are missing.
    EXPECT_EQ(sorted(files), (std::vector<std::string>{"a.txt", "link_in", "sub/deeper/g.txt", "sub/f.txt"}));
    ASSERT_EQ(folders.count(), 2);
    EXPECT_EQ(utf8(*folders.get(0)), "sub"); // a folder precedes its contents
    EXPECT_EQ(utf8(*folders.get(1)), "sub/deeper");

    StringList flatFiles, flatFolders;
    listFolder(flatFiles, flatFolders, u(m_root), u(""), false, 0);
    EXPECT_EQ(sorted(flatFiles), (std::vector<std::string>{"a.txt", "link_in"}));
    EXPECT_EQ(sorted(flatFolders), (std::vector<std::string>{"sub"}));

    StringList subFiles, subFolders;
    // The names still start at the root and not at the folder listed, so they carry the "sub/"
    // prefix.
    listFolder(subFiles, subFolders, u(m_root), u("sub"), false, 0);
    EXPECT_EQ(sorted(subFiles), (std::vector<std::string>{"sub/f.txt"}));
    EXPECT_EQ(sorted(subFolders), (std::vector<std::string>{"sub/deeper"}));
}

TEST_F(FileUtilsTest, ListingLeavesOutFilesHeldExclusively)
{
    makeTree();
    // The lock belongs to this open file, so the listing's own look at a.txt conflicts with it
    // even within one process.
    const int holder = ::open((m_root + "/a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    StringList files, folders;
    listFolder(files, folders, u(m_root), u(""), false, 0);
    ::close(holder);
    // The link to a.txt is the same file, held as well.
    EXPECT_EQ(sorted(files), std::vector<std::string>{});
}

TEST_F(FileUtilsTest, ListingWithAPassedDeadlineFindsNothing)
{
    makeTree();
    StringList files, folders;
    // Deadlines are absolute times counted from the start of 2001, so 1.0 passed long ago.
    listFolder(files, folders, u(m_root), u(""), true, 1.0);
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(folders.count(), 0);
    // The current Unix time minus the offset of that epoch gives the present as an absolute time,
    // and 3600 seconds put the deadline an hour ahead.
    const double inAnHour = static_cast<double>(std::time(nullptr)) - kAbsoluteTimeEpochOffset + 3600;
    listFolder(files, folders, u(m_root), u(""), true, inAnHour);
    // The lists were still empty: a.txt, link_in, sub/f.txt and sub/deeper/g.txt make 4.
    EXPECT_EQ(files.count(), 4);
    listFolder(files, folders, u(m_folder.file("missing")), u(""), true, 0);
    // The list keeps what it had: a listing adds to it and does not clear it, and a missing folder
    // adds nothing.
    EXPECT_EQ(files.count(), 4);
}

TEST_F(FileUtilsTest, CopyFolderStaysInsideTheTree)
{
    makeTree();
    const std::string copy = m_folder.file("copy");
    fs::create_directories(copy);
    writeWholeFile(copy + "/a.txt", "mine");
    // Without overwriting, the existing a.txt keeps its content, and the copy as a whole still
    // counts as successful.
    EXPECT_TRUE(copyFolder(u(m_root), u(copy), false));
    EXPECT_EQ(readWholeFile(copy + "/a.txt"), "mine");
    EXPECT_EQ(readWholeFile(copy + "/sub/deeper/g.txt"), "gg");
    EXPECT_EQ(readWholeFile(copy + "/link_in"), "aaa"); // copied as a file
    // The hidden files and the two links that lead outside were not copied.
    EXPECT_EQ(entriesBelow(copy), (std::vector<std::string>{"a.txt", "link_in", "sub", "sub/deeper",
                                                            "sub/deeper/g.txt", "sub/f.txt"}));
    // With overwriting, the same file is replaced; slashes at the end of both folders make no
    // difference.
    EXPECT_TRUE(copyFolder(u(m_root + "/"), u(copy + "/"), true));
    EXPECT_EQ(readWholeFile(copy + "/a.txt"), "aaa");
    // A missing source is reported by the result, and the target folder is not made.
    EXPECT_FALSE(copyFolder(u(m_folder.file("missing")), u(m_folder.file("x")), true));
    EXPECT_FALSE(fs::exists(m_folder.file("x")));
    // Here the source is fine but the parent of the target is missing, so making the target raises
    // instead of returning false. The cast drops the result, which is not needed.
    EXPECT_THROW(static_cast<void>(copyFolder(u(m_root), u(m_folder.file("x/y")), true)), AppException);
}

TEST_F(FileUtilsTest, DeleteNeverFollowsLinks)
{
    makeTree();
    // Takes away the entries but leaves the folder, unlike deleteFolderTree below.
    deleteFolderContents(u(m_root));
    EXPECT_TRUE(fs::is_directory(m_root));
    EXPECT_TRUE(fs::is_empty(m_root)); // hidden entries too
    // link_dir pointed to this file's folder, so following it would have deleted the file.
    EXPECT_EQ(readWholeFile(m_outside + "/secret.txt"), "secret");

    // The root still exists but is empty, so the tree can be built a second time.
    makeTree();
    deleteFolderTree(u(m_root + "/"));
    EXPECT_FALSE(fs::exists(m_root));
    EXPECT_EQ(readWholeFile(m_outside + "/secret.txt"), "secret");

    // A link given as the folder goes as a link.
    fs::create_directory_symlink(m_outside, m_folder.file("to_outside"));
    deleteFolderTree(u(m_folder.file("to_outside")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_folder.file("to_outside"))));
    EXPECT_EQ(readWholeFile(m_outside + "/secret.txt"), "secret");

    // An empty path must delete nothing, neither the current folder nor the root.
    deleteFolderTree(u(""));
    deleteFolderContents(u(""));
    EXPECT_TRUE(fs::exists(m_outside));
}

TEST_F(FileUtilsTest, FolderSize)
{
    makeTree();
    // a.txt 3 + sub/f.txt 4 + sub/deeper/g.txt 2; hidden files and links do not count.
    EXPECT_EQ(folderSize(u(m_root)), 9);
    const std::string huge = m_root + "/huge.bin";
    // 5 GiB does not fit in 32 bits, so a sum kept in a narrower type would come out wrong.
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5LL * 1024 * 1024 * 1024), 0); // sparse
    ::close(fd);
    EXPECT_EQ(folderSize(u(m_root)), 9 + 5LL * 1024 * 1024 * 1024);
    // A missing folder counts as empty and raises nothing.
    EXPECT_EQ(folderSize(u(m_folder.file("missing"))), 0);
}

TEST_F(FileUtilsTest, ModificationTimesAreExact)
{
    const std::string file = m_folder.file("t.txt");
    writeWholeFile(file, "12345");
    // Starts at a value no file can have, so the test sees whether the call wrote the size.
    std::int64_t size = -1;
    {
        // The times are absolute: the local zone changes nothing.
        const test::ScopedTimeZone zone("America/New_York");
        // A quarter of a second is exact in binary, so the time read back can be compared without
        // a tolerance.
        setFileModificationTime(u(file), 800000000.25);
        EXPECT_EQ(fileModificationTime(u(file), &size), 800000000.25);
        EXPECT_EQ(size, 5);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // 978307200 is the number of seconds from the start of 1970 to the start of 2001, both in
        // UTC, so the file system holds 1778307200.
        EXPECT_EQ(st.st_mtim.tv_sec, 800000000 + 978307200);
        // The size is optional.
        EXPECT_EQ(fileModificationTime(u(file)), 800000000.25);
    }

    size = -1;
    EXPECT_EQ(fileModificationTime(u(m_folder.file("missing")), &size), 0);
    // For a missing file the size is set to 0 and not left at -1.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(fileModificationTime(u(m_folder.path()), &size), 0); // a folder is no file
    // Setting a time does not create the file, and the failure raises nothing.
    setFileModificationTime(u(m_folder.file("missing")), 1.0);
    EXPECT_FALSE(fs::exists(m_folder.file("missing")));
}

} // namespace
} // namespace pelrano
