#include "settings/accounts/known_devices.h"

#include <gtest/gtest.h>

#include <string>

namespace pelrano {
namespace {

using namespace std::chrono_literals;

class KnownDevicesTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point m_now{};
    KnownDevices m_devices{[this] { return m_now; }};
};

// A device is its address and its run id together, at one account; the account keeps its latest
// few; a device is forgotten a while after it last passed.
TEST_F(KnownDevicesTest, TheLatestDevicesThatPassedAreKnown)
{
    m_devices.passed("anna", "10.0.0.5", "run-a");
    EXPECT_TRUE(m_devices.admits("anna", "10.0.0.5", "run-a"));
    const struct {
        const char* account;
        const char* source;
        const char* runId;
    } strangers[] = {
        {"anna", "10.0.0.6", "run-a"}, // another address with the same id
        {"anna", "10.0.0.5", "run-b"}, // another run from the same address
        {"bert", "10.0.0.5", "run-a"}, // another account
        {"anna", "10.0.0.5", ""},      // no id names no device
    };
    for (const auto& s : strangers)
        EXPECT_FALSE(m_devices.admits(s.account, s.source, s.runId))
            << s.account << " " << s.source << " " << s.runId;
    m_devices.passed("anna", "10.0.0.5", "");
    EXPECT_FALSE(m_devices.admits("anna", "10.0.0.5", ""));

    for (std::size_t i = 1; i < KnownDevices::kPerAccount; ++i)
        m_devices.passed("anna", "10.0.1." + std::to_string(i), "run");
    EXPECT_TRUE(m_devices.admits("anna", "10.0.0.5", "run-a"));
    m_devices.passed("anna", "10.0.0.5", "run-a");
    m_devices.passed("anna", "10.0.2.1", "run");
    EXPECT_TRUE(m_devices.admits("anna", "10.0.0.5", "run-a")) << "it passed again: not the oldest";
    EXPECT_FALSE(m_devices.admits("anna", "10.0.1.1", "run")) << "the oldest made room";

    m_now += KnownDevices::kMemory;
    EXPECT_FALSE(m_devices.admits("anna", "10.0.0.5", "run-a")) << "forgotten";
}

// The device's own wrong passwords use up its allowance, which a right password does not give
// back and which refills at its own pace.
TEST_F(KnownDevicesTest, ADevicesOwnFailuresCountAgainstIt)
{
    m_devices.passed("anna", "10.0.0.5", "run-a");
    for (int i = 0; i < static_cast<int>(KnownDevices::kFailureBurst); ++i) {
        EXPECT_TRUE(m_devices.admits("anna", "10.0.0.5", "run-a")) << i;
        m_devices.failed("anna", "10.0.0.5", "run-a");
    }
    EXPECT_FALSE(m_devices.admits("anna", "10.0.0.5", "run-a"));
    m_devices.passed("anna", "10.0.0.5", "run-a");
    EXPECT_FALSE(m_devices.admits("anna", "10.0.0.5", "run-a")) << "a right password pays nothing back";
    m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(3600.0 / KnownDevices::kFailuresPerHour));
    EXPECT_TRUE(m_devices.admits("anna", "10.0.0.5", "run-a")) << "one paid back";
    m_devices.failed("anna", "10.0.0.9", "run-a");
    EXPECT_TRUE(m_devices.admits("anna", "10.0.0.5", "run-a")) << "another address's failures are not its";
}

// A full table makes room with the account whose devices passed longest ago.
TEST_F(KnownDevicesTest, AFullTableForgetsTheLongestIdleAccount)
{
    for (std::size_t i = 0; i < KnownDevices::kMaxAccounts; ++i) {
        m_devices.passed("user" + std::to_string(i), "10.0.0.1", "run");
        m_now += 1s;
    }
    m_devices.passed("user0", "10.0.0.1", "run");
    m_devices.passed("newcomer", "10.0.0.1", "run");
    EXPECT_TRUE(m_devices.admits("newcomer", "10.0.0.1", "run"));
    EXPECT_TRUE(m_devices.admits("user0", "10.0.0.1", "run")) << "it passed again of late";
    EXPECT_FALSE(m_devices.admits("user1", "10.0.0.1", "run"));
    EXPECT_TRUE(m_devices.admits("user2", "10.0.0.1", "run"));
}

} // namespace
} // namespace pelrano
