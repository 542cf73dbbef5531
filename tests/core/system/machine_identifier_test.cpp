/*
 * Pins how an identifier of 32 lower-case hexadecimal digits is derived from network adapters, or
 * from a machine id text when no adapter is given. The first two tests pass hand-made lists to
 * machineIdentifierOf, so their results do not depend on the computer they run on. The last one
 * asks the real computer twice through machineIdentifier and needs at least one usable source
 * there.
 */
#include <gtest/gtest.h>

#include <net/if_arp.h>

#include <string>

#include "core/system/machine_identifier.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

HardwareAddress adapter(const char* name, std::uint16_t type, std::vector<std::uint8_t> address,
                        bool loopback = false)
{
    return HardwareAddress{name, type, loopback, std::move(address)};
}

// Folds result and output into one string: a failure gives "false:" plus whatever the output
// holds, so "false:untouched" proves that a failed call left it alone.
std::string identifierOf(std::vector<HardwareAddress> adapters, const std::string& machineId = "")
{
    UString out("untouched");
    const bool found = machineIdentifierOf(out, std::move(adapters), machineId);
    return (found ? "" : "false:") + std::string(out.toMultiByte(kCodePageUTF8));
}

// By name, a-tunnel and dummy0 sort before eth0, but one is no Ethernet adapter and the other's
// address is all zeros; eth0 then wins over wlan0.
TEST(MachineIdentifierTest, ChoosesTheFirstEthernetAddressByInterfaceName)
{
    const std::vector<std::uint8_t> mac1{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
    const std::vector<std::uint8_t> mac2{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    const std::string expected = identifierOf({adapter("eth0", ARPHRD_ETHER, mac1)});
    EXPECT_EQ(expected.size(), 32u);
    EXPECT_EQ(expected.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Order of listing does not matter; loopback, all-zero and non-Ethernet ones give way.
    EXPECT_EQ(
        identifierOf({adapter("wlan0", ARPHRD_ETHER, mac2),
                      adapter("lo", ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, true),
                      adapter("dummy0", ARPHRD_ETHER, {0, 0, 0, 0, 0, 0}),
                      adapter("eth0", ARPHRD_ETHER, mac1), adapter("a-tunnel", ARPHRD_TUNNEL, {1, 2, 3, 4})}),
        expected);
    EXPECT_NE(identifierOf({adapter("eth0", ARPHRD_ETHER, mac2)}), expected);
}

TEST(MachineIdentifierTest, FallsBackToOtherTypesThenToTheMachineId)
{
    const std::string tunnel = identifierOf({adapter("tun0", ARPHRD_TUNNEL, {10, 0, 0, 1})});
    EXPECT_EQ(tunnel.size(), 32u);
    // The id ends in a line break, which must not stop it from being accepted.
    const std::string fromId = identifierOf({}, "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(fromId.size(), 32u);
    EXPECT_NE(fromId, tunnel);
    EXPECT_EQ(identifierOf({adapter("lo", ARPHRD_LOOPBACK, {}, true)}, ""), "false:untouched");
}

TEST(MachineIdentifierTest, ThisComputerHasAStableIdentifier)
{
    UString first;
    UString second;
    ASSERT_TRUE(machineIdentifier(first));
    ASSERT_TRUE(machineIdentifier(second));
    EXPECT_EQ(first.text(), second.text());
    EXPECT_EQ(first.length(), 32);
}

} // namespace
} // namespace pelrano
