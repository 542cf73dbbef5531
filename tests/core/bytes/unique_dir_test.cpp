/*
 * Checks UniqueDir against real folders, asking the kernel after each step whether a descriptor is
 * still open. The tests note the raw descriptor number before ownership changes hands and probe
 * that number afterwards, because an emptied or destroyed owner can no longer give it. Failing
 * opens and closes are checked through errno as well, which the class must leave meaningful for
 * its caller.
 */
#include "core/bytes/unique_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "support/test_files.h"

namespace pelrano {
namespace {

// F_GETFD only reads flags, so probing changes nothing but errno on failure. The answer holds only
// until another open reuses the number.
bool descriptorIsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor of the folder that no other part of the test holds.
UniqueFd openFolder(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    return fd;
}

TEST(UniqueDirTest, OpensAPathAndClosesWhenItGoesOrIsReplaced)
{
    test::TempFolder folder;
    test::writeWholeFile(folder.file("only"), "x");
    int first = -1;
    {
        UniqueDir dir = UniqueDir::open(folder.path());
        ASSERT_TRUE(dir.valid());
        first = dir.fd();
        EXPECT_EQ(first, ::dirfd(dir.get()));
        int names = 0;
        while (const dirent* entry = ::readdir(dir.get()))
            names += entry->d_name[0] != '.' ? 1 : 0;
        EXPECT_EQ(names, 1);
        // opendir runs before reset closes the old stream, so both are briefly open and the new
        // descriptor cannot get the number in first.
        dir.reset(::opendir(folder.path().c_str()));
        EXPECT_FALSE(descriptorIsOpen(first));
        first = dir.fd();
        EXPECT_TRUE(descriptorIsOpen(first));
    }
    EXPECT_FALSE(descriptorIsOpen(first));

    errno = 0;
    const UniqueDir missing = UniqueDir::open(folder.file("missing"));
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.fd(), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(UniqueDirTest, MovesAndReleasesWithoutClosing)
{
    test::TempFolder folder;
    UniqueDir a = UniqueDir::open(folder.path());
    // Kept raw because each move empties its source; the same pointer must come out at the end.
    DIR* const stream = a.get();
    const int fd = a.fd();
    UniqueDir b(std::move(a));
    EXPECT_FALSE(a.valid()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(b.get(), stream);
    UniqueDir c;
    c = std::move(b);
    EXPECT_EQ(c.get(), stream);
    EXPECT_TRUE(descriptorIsOpen(fd));
    // From here the test owns the stream, and its closedir also closes the descriptor.
    EXPECT_EQ(c.release(), stream);
    EXPECT_FALSE(c.valid());
    EXPECT_TRUE(descriptorIsOpen(fd));
    ::closedir(stream);
    EXPECT_FALSE(descriptorIsOpen(fd));
}

TEST(UniqueDirTest, TakesTheDescriptorWhetherOrNotAStreamIsMade)
{
    test::TempFolder folder;
    UniqueFd fd = openFolder(folder.path());
    const int number = fd.get();
    {
        const UniqueDir dir = UniqueDir::fromDescriptor(std::move(fd));
        ASSERT_TRUE(dir.valid());
        EXPECT_EQ(dir.fd(), number);
    }
    EXPECT_FALSE(descriptorIsOpen(number));

    // Not a folder: no stream, and the descriptor is closed, errno still saying why.
    test::writeWholeFile(folder.file("file"), "x");
    // Opened without O_DIRECTORY so that the open succeeds and the failure arises inside
    // fromDescriptor.
    UniqueFd file(::open(folder.file("file").c_str(), O_RDONLY | O_CLOEXEC));
    const int fileNumber = file.get();
    ASSERT_TRUE(file.valid());
    errno = 0;
    const UniqueDir none = UniqueDir::fromDescriptor(std::move(file));
    EXPECT_FALSE(none.valid());
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(descriptorIsOpen(fileNumber));

    // The open that was to give the descriptor failed: its errno still says why.
    const UniqueDir missing =
        UniqueDir::fromDescriptor(UniqueFd(::open(folder.file("missing").c_str(), O_RDONLY | O_DIRECTORY)));
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(errno, ENOENT);
}

TEST(UniqueDirTest, ClosingKeepsErrno)
{
    test::TempFolder folder;
    // A stream whose descriptor was closed behind its back: closedir(3) fails with EBADF.
    UniqueDir dir = UniqueDir::open(folder.path());
    ::close(dir.fd());
    // ENOSPC differs from the EBADF of the failing closedir, so an overwritten errno would show.
    errno = ENOSPC;
    dir.reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(dir.valid());

    dir = UniqueDir::open(folder.path());
    ::close(dir.fd());
    errno = EIO;
    // Move assignment must close the held stream with the same care for errno as reset.
    dir = UniqueDir();
    EXPECT_EQ(errno, EIO);
}

} // namespace
} // namespace pelrano
