#include "settings/accounts/service_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pelrano {
namespace {

// Starts checks of `network` until the bound says no; how many started.
int startAll(ServiceBound& bound, const std::string& network, bool failed = false)
{
    int started = 0;
    while (started < 1000 && bound.start(failed, network))
        ++started;
    return started;
}

// However many places the administrator gives, one network runs all of them but one at most,
// whatever it asks, and the last stays for another network; a check held to no network's share
// (a device that passed at the account) takes any place left; a network's places come back as
// its checks end.
TEST(ServiceBoundTest, ANetworkLeavesAPlaceForAnother)
{
    const std::string flood = "2001:db8:bad::/64";
    struct Case {
        std::int32_t atOnce;
        int ownShare;
    };
    for (const Case row : {Case{4, 3}, Case{5, 4}, Case{2, 1}, Case{1, 1}, Case{1000, 999}}) {
        SCOPED_TRACE(row.atOnce);
        ServiceBound bound([] { return std::chrono::steady_clock::time_point{}; });
        bound.setBound(1000, row.atOnce);
        EXPECT_EQ(startAll(bound, flood), row.ownShare);
        if (row.atOnce == 1)
            continue;
        EXPECT_EQ(startAll(bound, ""), 1) << "a known device takes the place left";
        EXPECT_EQ(bound.running(), row.atOnce);
        bound.finish("");
        EXPECT_FALSE(bound.start(false, flood)) << "at its share";
        EXPECT_TRUE(bound.start(false, "192.0.2.7")) << "another network's place";
        EXPECT_FALSE(bound.start(false, "198.51.100.1")) << "the bound is full";
        bound.finish(flood);
        EXPECT_TRUE(bound.start(false, flood)) << "its own place back";
    }
}

// A source that failed of late leaves the last place to those that have not, whatever its
// network.
TEST(ServiceBoundTest, TheLastPlaceIsKeptForSourcesThatHaveNotFailed)
{
    ServiceBound bound([] { return std::chrono::steady_clock::time_point{}; });
    bound.setBound(1000, 4);
    EXPECT_EQ(startAll(bound, "2001:db8:bad::/64", true), 3);
    EXPECT_EQ(startAll(bound, "198.51.100.2", true), 0);
    EXPECT_EQ(startAll(bound, "198.51.100.2"), 1);
}

} // namespace
} // namespace pelrano
