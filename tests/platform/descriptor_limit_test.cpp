#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace pelrano {
namespace {

// A process started under a soft limit below its hard one leaves with the hard one, and says so;
// a second call finds nothing to raise and answers the same.
TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 512)
        GTEST_SKIP() << "no finite hard limit above 512 to raise to";
    rlimit lowered = before;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const auto hard = static_cast<std::int64_t>(before.rlim_max);
    EXPECT_EQ(raiseDescriptorLimit(), hard);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    EXPECT_EQ(raiseDescriptorLimit(), hard);

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

} // namespace
} // namespace pelrano
