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

} // namespace
} // namespace pelrano
