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

} // namespace
} // namespace pelrano
