/*
 * Checks the different existence tests against real files, folders, locks and permissions, and
 * then the upper-case rules. The existence functions do not agree with each other by design of
 * these expectations: some accept folders, one treats a locked file as absent, and one counts an
 * entry it may not look at as existing. Each fixture test works in its own temporary folder. The
 * permission test needs a child process, whose exit code carries the result back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/system/file_tests.h"
#include "core/text/upper_case.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::TempFolder;
using test::writeWholeFile;

// Gives the UTF-16 form that the wide functions take; callers use its c_str() within the same
// expression, while the temporary still lives.
std::u16string wide(const std::string& s)
{
    return UString(s.c_str()).text();
}

class FileTestsTest : public ::testing::Test {
protected:
    TempFolder m_folder;
};

TEST_F(FileTestsTest, FilesAndFolders)
{
    const std::string file = m_folder.file("f.txt");
    const std::string folder = m_folder.file("sub");
    writeWholeFile(file, "x");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string missing = m_folder.file("missing");

    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_TRUE(fileExists(folder.c_str())); // through the folder test
    EXPECT_FALSE(fileExists(missing.c_str()));
    // The test by opening accepts files only, unlike fileExists above.
    EXPECT_TRUE(fileExistsByOpen(file.c_str()));
    EXPECT_FALSE(fileExistsByOpen(folder.c_str()));
    EXPECT_TRUE(fileExistsW(wide(file).c_str()));
    // The wide file test refuses a folder, and pathExistsW accepts it.
    EXPECT_FALSE(fileExistsW(wide(folder).c_str()));
    EXPECT_TRUE(pathExistsW(wide(folder).c_str()));
    EXPECT_FALSE(pathExistsW(wide(missing).c_str()));

    EXPECT_TRUE(folderExists(wide(folder).c_str()));
    EXPECT_TRUE(folderExists(wide(folder + "/").c_str()));
    EXPECT_TRUE(folderExistsA((folder + "/").c_str()));
    EXPECT_FALSE(folderExistsA(missing.c_str()));
    // A child is joined with exactly one separator.
    EXPECT_TRUE(folderExists(wide(m_folder.path()).c_str(), u"sub"));
    EXPECT_TRUE(folderExists(wide(m_folder.path() + "/").c_str(), u"sub"));
    EXPECT_FALSE(folderExists(wide(m_folder.path()).c_str(), u"nothing"));
    // An empty child name asks about the folder itself.
    EXPECT_TRUE(folderExists(wide(folder).c_str(), u""));

    EXPECT_TRUE(fileExists(UString(file.c_str())));
    EXPECT_TRUE(folderExists(UString(folder.c_str())));
    EXPECT_FALSE(fileExists(UString(missing.c_str())));

    // Null and empty text both have to give false; the cast gives the null pointer the type that
    // the loop needs.
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(fileExists(empty));
        EXPECT_FALSE(fileExistsByOpen(empty));
        EXPECT_FALSE(folderExistsA(empty));
    }
    EXPECT_FALSE(fileExistsW(nullptr));
    EXPECT_FALSE(folderExists(static_cast<const char16_t*>(nullptr)));
    EXPECT_FALSE(fileExists(UString()));
}

TEST_F(FileTestsTest, FileHeldExclusivelyCountsAsAbsentOnlyForTheWideTest)
{
    const std::string file = m_folder.file("held.txt");
    writeWholeFile(file, "x");
    // flock belongs to the open file, not to the process, so a second open of the same file in
    // this process conflicts with this lock.
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(fileExistsW(wide(file).c_str()));
    EXPECT_TRUE(fileExistsByOpen(file.c_str()));
    EXPECT_TRUE(pathExistsW(wide(file).c_str())); // the folder test still sees the entry
    ::close(holder);
    // Closing the only descriptor released the lock, so the file counts as present again.
    EXPECT_TRUE(fileExistsW(wide(file).c_str()));
}

TEST_F(FileTestsTest, EntryBehindARefusedFolderCountsAsExisting)
{
    // Only "locked" refuses: the folder above it is open to everybody.
    ASSERT_EQ(::chmod(m_folder.path().c_str(), 0755), 0);
    const std::string locked = m_folder.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    writeWholeFile(m_folder.file("open"), "x");
    writeWholeFile(locked + "/inner", "x");
    // Mode 0 takes away the search permission, so a look at "inner" is refused instead of
    // reporting that it is missing.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Root is never refused: look as an unprivileged user from a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs none of the parent's cleanup, and it reports by
    // exit code: 0 for the expected answers, 1 for others, 3 when the user could not be changed.
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const bool seen = folderExistsA((locked + "/inner").c_str());
        const bool opened = fileExistsByOpen((locked + "/inner").c_str());
        // The open file and the missing entry are the controls: they show that the child can reach
        // the outer folder, so that just the refusal explains the first two answers.
        const bool openSeen = fileExistsByOpen(m_folder.file("open").c_str());
        const bool missingSeen = folderExistsA(m_folder.file("missing").c_str());
        ::_exit(seen && !opened && openSeen && !missingSeen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(locked.c_str(), 0755);
    // The mode was restored before these assertions, so a failing one does not leave a folder that
    // cannot be emptied.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UpperCaseTest, LatinOneAndWideRules)
{
    char text[] = "abz AZ09 \xE0\xE9\xF7\xFE\xFF\xDF";
    // The length leaves out the terminating 0. In Latin-1, F7 is the division sign and no letter,
    // and FF and DF have no upper case within one byte, so those three stay.
    upperCaseBuffer(text, sizeof text - 1);
    EXPECT_EQ(std::string(text), "ABZ AZ09 \xC0\xC9\xF7\xDE\xFF\xDF");
    EXPECT_EQ(upperCaseChar('q'), 'Q');
    EXPECT_EQ(upperCaseWideChar(u'q'), u'Q');
    EXPECT_EQ(upperCaseWideChar(u'\u00E9'), u'\u00C9');
    // Unlike the byte version, the wide one can leave Latin-1 and finds the capital at U+0178.
    EXPECT_EQ(upperCaseWideChar(u'\u00FF'), u'\u0178');
    EXPECT_EQ(upperCaseWideChar(u'\u03B1'), u'\u0391');
    EXPECT_EQ(upperCaseWideChar(u'\u00DF'), u'\u00DF'); // no one-character upper case
    // Half of a surrogate pair is no character by itself and comes back as it was.
    EXPECT_EQ(upperCaseWideChar(char16_t(0xD801)), char16_t(0xD801));
}

TEST(WindowsVersionTest, NoWindowsVersionHere)
{
    EXPECT_EQ(windowsVersionNumber(), 0.0);
}

} // namespace
} // namespace pelrano
