// The documents waiting for printer authorisation are shared per address and per network: one
// device holding many addresses of its IPv6 /64 fills its network's share and no more, and
// leaves room to another network and to an address of its own network that holds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/admission/awaiting_authorisation.h"
#include "server/support/request_manager_fixture.h"

namespace pelrano::testing {
namespace {

class AwaitingSharesTest : public RequestManagerTest {
protected:
    AwaitingSharesTest()
    {
        // A pool of sixty-four documents waiting: a quarter of it one address's share, half one
        // network's.
        settings.serverLimits.awaitingAuthorisationBytes = 64 * documentBytes();
    }

    static std::int64_t documentBytes() { return std::char_traits<char>::length("%PDF-1.4 one page"); }

    std::string printFrom(const std::string& address)
    {
        Conversation conversation = open(address.c_str());
        const Reply reply = print(conversation, "Secure");
        return reply.type == "npAuth" ? "npAuth" : reply.message;
    }

    static std::string lanAddress(int i) { return "2001:db8:1:2::" + std::to_string(100 + i); }
};

// 32 addresses of one /64, each printing until it is refused, hold their network's share and
// never the whole pool; an IPv4 app, a fresh address of the /64 and an address of another /64
// still have their documents wait for authorisation; the fresh address's next one finds its
// network full.
TEST_F(AwaitingSharesTest, OneNetworkOfManyAddressesLeavesRoomToOthers)
{
    int waiting = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 32; ++i) {
            if (printFrom(lanAddress(i)) == "npAuth")
                ++waiting;
        }
    }
    EXPECT_EQ(waiting, 32) << "half the pool";
    EXPECT_EQ(printFrom(lanAddress(0)), english("SERVER_BUSY"));

    const std::vector<std::pair<std::string, std::string>> newcomers = {
        {"192.0.2.9", "npAuth"},
        {"2001:db8:1:2::ffff", "npAuth"},
        {"2001:db8:1:2::ffff", english("SERVER_BUSY")},
        {"2001:db8:1:3::1", "npAuth"},
    };
    for (const auto& [address, answer] : newcomers) {
        SCOPED_TRACE(address);
        EXPECT_EQ(printFrom(address), answer);
    }
}

// A holder of many documents leaves the last per-address share of the pool to the networks that
// hold nothing; once their documents expire, they have room again.
TEST_F(AwaitingSharesTest, HoldersLeaveTheLastShareToThoseHoldingNothing)
{
    settings.serverLimits.awaitingAuthorisationBytesPerNetwork = 64 * documentBytes();
    settings.serverLimits.awaitingBytes = 64 * documentBytes();
    const std::vector<std::string> holders = {"10.0.7.1", "10.0.7.2", "10.0.7.3", "10.0.7.4"};
    int waiting = 0;
    for (int round = 0; round < 20; ++round) {
        for (const std::string& holder : holders) {
            if (printFrom(holder) == "npAuth")
                ++waiting;
        }
    }
    EXPECT_EQ(waiting, 64 - 16) << "each holds its quarter until the last quarter is left";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(printFrom("10.0.8." + std::to_string(i)), "npAuth") << i;
    EXPECT_EQ(printFrom("10.0.9.1"), english("SERVER_BUSY")) << "the pool is full";
    now += AwaitingAuthorisation::kWaitSeconds + 1;
    for (const std::string& holder : holders)
        EXPECT_EQ(printFrom(holder), "npAuth") << "the waiting ones are gone by now";
}

} // namespace
} // namespace pelrano::testing
