#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>

#include "core/errors/system_result.h"

namespace pelrano {
namespace {

// Neither an implicit nor an explicit conversion: `if (result)` and `result == 0` do not compile.
static_assert(!std::is_constructible_v<bool, SystemResult>);
static_assert(!std::is_constructible_v<int, SystemResult>);
static_assert(!std::is_constructible_v<SystemResult, int>);

TEST(SystemResultTest, FailureKeepsItsValueAndNeverReadsAsSuccess)
{
    EXPECT_TRUE(SystemResult().ok());
    EXPECT_EQ(SystemResult::success().error(), 0);
    for (const int error : {ENOENT, EEXIST, EXDEV, -1}) {
        const SystemResult failed = SystemResult::failure(error);
        EXPECT_FALSE(failed.ok()) << error;
        EXPECT_EQ(failed.error(), error);
    }
    // A failure handed 0 (an errno that was never set) stays a failure.
    EXPECT_EQ(SystemResult::failure(0).error(), EIO);
}

TEST(SystemResultTest, LastErrorTakesTheThreadsErrno)
{
    errno = ENOTDIR;
    EXPECT_EQ(SystemResult::lastError().error(), ENOTDIR);
    errno = 0;
    EXPECT_EQ(SystemResult::lastError().error(), EIO);
}

TEST(SystemResultTest, MessageIsTheSystemsTextOfTheFailure)
{
    EXPECT_EQ(SystemResult::success().message(), "");
    EXPECT_EQ(SystemResult::failure(ENOENT).message(), "No such file or directory");
}

} // namespace
} // namespace pelrano
