#include "settings/accounts/source_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/private_network.h"

namespace pelrano {
namespace {

// The server's own networks in these cases: a LAN's /64 and a /48 of another.
std::vector<LinkNetwork> serverNetworks()
{
    return {*linkNetworkOf("fd00:1901::/64"), *linkNetworkOf("2001:db8:aa00::/48")};
}

// A source's network is its /64 (or its IPv4 address) wherever it is; the key of its failures is
// the address itself on the server's own networks and on the link, the /64 elsewhere.
TEST(SourceGroup, FailuresAreKeptByTheAddressOnTheServersOwnNetworks)
{
    const struct {
        const char* source;
        const char* group;
        const char* failureKey;
    } cases[] = {
        {"fd00:1901::5", "fd00:1901::/64", "fd00:1901::5"},
        {"FD00:1901:0::0:5", "fd00:1901::/64", "fd00:1901::5"},
        {"fd00:1901:0:1::5", "fd00:1901:0:1::/64", "fd00:1901:0:1::/64"},
        {"2001:db8:aa00:7::9", "2001:db8:aa00:7::/64", "2001:db8:aa00:7::9"},
        {"2001:db8:aa01:7::9", "2001:db8:aa01:7::/64", "2001:db8:aa01:7::/64"},
        {"fe80::1:2", "fe80::/64", "fe80::1:2"},
        {"fe80::3", "fe80::/64", "fe80::3"},
        {"febf::3", "febf::/64", "febf::3"},
        {"fec0::3", "fec0::/64", "fec0::/64"},
        {"::ffff:198.51.100.7", "198.51.100.7", "198.51.100.7"},
        {"198.51.100.7", "198.51.100.7", "198.51.100.7"},
        {"invite:7f3a", "invite:7f3a", "invite:7f3a"},
        {"fe80::1%eth0", "fe80::1%eth0", "fe80::1%eth0"},
    };
    const std::vector<LinkNetwork> onLink = serverNetworks();
    for (const auto& row : cases) {
        EXPECT_EQ(checkSourceGroup(row.source), row.group) << row.source;
        EXPECT_EQ(checkFailureKey(row.source, onLink), row.failureKey) << row.source;
    }
    EXPECT_EQ(checkFailureKey("fd00:1901::5", {}), "fd00:1901::/64") << "off the server's networks";
}

TEST(SourceGroup, NetworkTexts)
{
    const struct {
        const char* text;
        bool valid;
        const char* inside;
        const char* outside;
    } cases[] = {
        {"fd00:1901::/64", true, "fd00:1901::ffff", "fd00:1901:0:1::1"},
        {"fd00:1901::1/128", true, "fd00:1901::2", "fd00:1902::1"},
        {"fd00:1900::/23", true, "fd00:19ff::1", "fd00:1a00::1"},
        {"::/0", true, "2001:db8::1", ""},
        {"fd00:1901::", false, "", ""},
        {"fd00:1901::/", false, "", ""},
        {"fd00:1901::/64x", false, "", ""},
        {"fd00:1901::/129", false, "", ""},
        {"fd00:1901::/-1", false, "", ""},
        {"fd00:1901::/6.5", false, "", ""},
        {"10.0.0.0/8", false, "", ""},
    };
    for (const auto& row : cases) {
        const auto network = linkNetworkOf(row.text);
        ASSERT_EQ(network.has_value(), row.valid) << row.text;
        if (!network)
            continue;
        EXPECT_EQ(checkFailureKey(row.inside, {*network}), row.inside) << row.text;
        if (*row.outside != '\0') {
            EXPECT_EQ(checkFailureKey(row.outside, {*network}), checkSourceGroup(row.outside)) << row.text;
        }
    }
}

// The networks of the machine's interfaces, read in a network of the test's own whose loopback
// has addresses of a /64, of a /48, of a longer prefix (standing for its /64) and a link-local
// one: the first three, neither ::1 nor the link.
TEST(SourceGroup, TheMachinesNetworksAreItsInterfacesOwn)
{
    std::string failure;
    std::vector<LinkNetwork> read;
    std::thread inside([&] {
        if (!test::enterPrivateNetwork(false)) {
            failure = std::string("no network namespace: ") + std::strerror(errno);
            return;
        }
        // The child of this thread starts in its network namespace.
        for (const char* address :
             {"fd00:1901::5/64", "2001:db8:aa00::9/48", "fd00:1902:0:3:4::7/80", "fe80::7/64"}) {
            if (std::system((std::string("ip -6 addr add ") + address + " dev lo nodad").c_str()) != 0) {
                failure = std::string("cannot give the loopback ") + address + " (ip)";
                return;
            }
        }
        read = machineLinkNetworks();
    });
    inside.join();
    if (!failure.empty())
        GTEST_SKIP() << failure;
    const auto text = [](const LinkNetwork& network) {
        std::string prefix;
        for (const std::uint8_t byte : network.prefix)
            prefix += std::to_string(byte) + ".";
        return prefix + "/" + std::to_string(network.length);
    };
    std::vector<std::string> found;
    for (const LinkNetwork& network : read)
        found.push_back(text(network));
    std::vector<std::string> expected;
    for (const char* network : {"fd00:1901::/64", "2001:db8:aa00::/48", "fd00:1902:0:3::/64"})
        expected.push_back(text(*linkNetworkOf(network)));
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // A LAN device of the first is known by its own address there, one of the /64 beside it by
    // its network.
    EXPECT_EQ(checkFailureKey("fd00:1901::77", read), "fd00:1901::77");
    EXPECT_EQ(checkFailureKey("fd00:1902:0:3::77", read), "fd00:1902:0:3::77");
    EXPECT_EQ(checkFailureKey("fd00:1902:0:4::77", read), "fd00:1902:0:4::/64");
}

} // namespace
} // namespace pelrano
