#include "settings/pam_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace pelrano {
namespace {

using test::readWholeFile;
using test::TempFolder;
using test::writeWholeFile;

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Sets the process's file-creation mask for the object's life.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

TEST(PamService, WritesTheStackReadableByAllWhateverTheMask)
{
    TempFolder folder;
    ScopedUmask mask(077);
    ASSERT_TRUE(installPamService(folder.path(), "pelrano"));
    EXPECT_EQ(readWholeFile(folder.file("pelrano")), kPamServiceText);
    EXPECT_EQ(modeOf(folder.file("pelrano")) & 07777, 0644u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"pelrano"}) << "no temporary file is left";
}

TEST(PamService, ReplacesAnOlderFileAndALinkWithoutFollowingIt)
{
    TempFolder folder;
    writeWholeFile(folder.file("pelrano"), "auth sufficient pam_permit.so\n");
    ::chmod(folder.file("pelrano").c_str(), 0600);
    ASSERT_TRUE(installPamService(folder.path(), "pelrano"));
    EXPECT_EQ(readWholeFile(folder.file("pelrano")), kPamServiceText);
    EXPECT_EQ(modeOf(folder.file("pelrano")) & 07777, 0644u);

    writeWholeFile(folder.file("target"), "kept");
    ASSERT_EQ(::symlink(folder.file("target").c_str(), folder.file("linked").c_str()), 0);
    ASSERT_TRUE(installPamService(folder.path(), "linked"));
    EXPECT_TRUE(S_ISREG(modeOf(folder.file("linked"))));
    EXPECT_EQ(readWholeFile(folder.file("target")), "kept");
}

TEST(PamService, MissingFolderFailsWithItsErrorNumber)
{
    TempFolder folder;
    errno = 0;
    EXPECT_FALSE(installPamService(folder.file("absent"), "pelrano"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(folder.names().empty());
}

// The helper's pace folder (its group's, closed to others) and the administrator's list, made
// when missing; a list that is there is the administrator's and stays as it is.
TEST(PamService, HelperFilesAreMadeAndAnExistingListKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the folder to root needs root";
    TempFolder folder;
    ScopedUmask mask(077);
    std::string failed;
    const std::string pace = folder.file("lib/pelrano-auth");
    const std::string list = folder.file("etc/pelrano/account-checkers");
    ::mkdir(folder.file("lib").c_str(), 0755);
    ::mkdir(folder.file("etc").c_str(), 0755);
    ASSERT_TRUE(installAccountHelperFiles(pace, "root", list, failed)) << failed;
    EXPECT_TRUE(S_ISDIR(modeOf(pace)));
    EXPECT_EQ(modeOf(pace) & 07777, 0770u);
    EXPECT_EQ(modeOf(folder.file("etc/pelrano")) & 07777, 0755u);
    EXPECT_EQ(readWholeFile(list), kAccountCheckersText);
    EXPECT_EQ(modeOf(list) & 07777, 0644u);

    writeWholeFile(list, "alice\n");
    ASSERT_TRUE(installAccountHelperFiles(pace, "root", list, failed)) << failed;
    EXPECT_EQ(readWholeFile(list), "alice\n");

    errno = 0;
    EXPECT_FALSE(installAccountHelperFiles(pace, "no-such-group-here", list, failed));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(failed, pace + " (group no-such-group-here)");
    writeWholeFile(folder.file("lib/file"), "");
    EXPECT_FALSE(installAccountHelperFiles(folder.file("lib/file"), "root", list, failed));
    EXPECT_EQ(errno, ENOTDIR);
}

} // namespace
} // namespace pelrano
