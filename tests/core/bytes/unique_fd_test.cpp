#include "core/bytes/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace pelrano {
namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor that no other part of the test holds.
int openDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFdTest, ClosesWhenItGoesOrIsReplaced)
{
    const int first = openDescriptor();
    const int second = openDescriptor();
    {
        UniqueFd owner(first);
        EXPECT_TRUE(owner.valid());
        EXPECT_EQ(owner.get(), first);
        owner.reset(second);
        EXPECT_FALSE(isOpen(first));
        EXPECT_TRUE(isOpen(second));
    }
    EXPECT_FALSE(isOpen(second));
    EXPECT_FALSE(UniqueFd().valid());
}

TEST(UniqueFdTest, MovesAndReleasesWithoutClosing)
{
    const int fd = openDescriptor();
    UniqueFd a(fd);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(b.get(), fd);
    UniqueFd c;
    c = std::move(b);
    EXPECT_EQ(c.get(), fd);
    EXPECT_TRUE(isOpen(fd));
    EXPECT_EQ(c.release(), fd);
    EXPECT_FALSE(c.valid());
    EXPECT_TRUE(isOpen(fd));
    ::close(fd);
}

TEST(UniqueFdTest, CloseReportsAndResetKeepsErrno)
{
    UniqueFd owner(openDescriptor());
    EXPECT_TRUE(owner.close().ok());
    EXPECT_FALSE(owner.valid());
    EXPECT_TRUE(owner.close().ok()); // nothing held

    owner.reset(openDescriptor());
    errno = ENOSPC;
    owner.reset();
    EXPECT_EQ(errno, ENOSPC);

    // A descriptor that is no longer open: close(2) fails and says so.
    const int fd = openDescriptor();
    ::close(fd);
    UniqueFd stale(fd);
    EXPECT_EQ(stale.close().error(), EBADF);
}

} // namespace
} // namespace pelrano
