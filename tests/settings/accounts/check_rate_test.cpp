#include "settings/accounts/check_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace pelrano {
namespace {

using namespace std::chrono_literals;

class CheckRateTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point m_now{};
    CheckRate m_rate{[this] { return m_now; }};
};

TEST_F(CheckRateTest, ABurstThenTheRefillPace)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_rate.take("192.0.2.1")) << i;
    EXPECT_FALSE(m_rate.take("192.0.2.1"));
    EXPECT_TRUE(m_rate.take("192.0.2.2")) << "each address has its own bucket";
    m_now += 300ms;
    EXPECT_FALSE(m_rate.take("192.0.2.1")) << "less than one check refilled";
    m_now += 40ms;
    EXPECT_TRUE(m_rate.take("192.0.2.1"));
    EXPECT_FALSE(m_rate.take("192.0.2.1"));
    m_now += 1h;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_rate.take("192.0.2.1")) << "never more than the burst: " << i;
    EXPECT_FALSE(m_rate.take("192.0.2.1"));
}

// Many addresses: the table stays bounded, idle ones are forgotten, busy ones hold their place.
TEST_F(CheckRateTest, ManyAddressesStayBounded)
{
    for (std::size_t i = 0; i < CheckRate::kMaxAddresses; ++i)
        ASSERT_TRUE(m_rate.take("10.0." + std::to_string(i)));
    EXPECT_FALSE(m_rate.take("fresh")) << "every tracked address is busy";
    m_now += 1s;
    EXPECT_TRUE(m_rate.take("fresh")) << "the idle ones were forgotten";
    EXPECT_TRUE(m_rate.take("10.0.1")) << "a forgotten address starts with a full bucket";
}

// Fresh addresses of one IPv6 /64, each asking one check at a pace that keeps its bucket busy for
// a minute, spend only their network's share of the table: an address of another network, and
// a new address of the /64 itself, are still tracked, and a busy source of another network keeps
// its pace.
TEST_F(CheckRateTest, AFloodOfFreshAddressesSpendsOnlyItsNetworksShare)
{
    m_rate.setPace(1.0 / 60, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_rate.take("192.0.2.9")) << i;
    for (std::size_t i = 0; i < CheckRate::kMaxAddresses + 16; ++i)
        ASSERT_TRUE(m_rate.take("2001:db8:bad:1::" + std::to_string(i))) << "its own share makes room: " << i;
    EXPECT_TRUE(m_rate.take("192.0.2.10")) << "a new device of another network";
    EXPECT_TRUE(m_rate.take("10.1.2.3"));
    EXPECT_FALSE(m_rate.take("192.0.2.9")) << "a busy source of another network is still paced";
    m_now += 1s;
    EXPECT_FALSE(m_rate.take("192.0.2.9"));
}

} // namespace
} // namespace pelrano
