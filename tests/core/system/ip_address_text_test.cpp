#include "core/system/ip_address_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelrano {
namespace {

// Only an IPv6 address of the mapped range becomes its dotted IPv4 form, whatever its spelling;
// a plain IPv4 or IPv6 address, the older IPv4-compatible and translated ranges and malformed
// texts have none.
TEST(IpAddressText, OnlyAMappedAddressHasAnIpv4Form)
{
    const struct {
        const char* text;
        std::optional<std::string> ipv4;
    } cases[] = {
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::FFFF:c000:0207", "192.0.2.7"},
        {"0:0:0:0:0:ffff:198.51.100.255", "198.51.100.255"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"::ffff:0.0.0.0", "0.0.0.0"},
        {"192.0.2.7", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"::1", std::nullopt},
        {"fe80::1", std::nullopt},
        {"fe80::ffff:c000:207", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"::192.0.2.7", std::nullopt},
        {"::ffff:0:192.0.2.7", std::nullopt},
        {"::fffe:192.0.2.7", std::nullopt},
        {"::ffff:192.0.2", std::nullopt},
        {"::ffff:192.0.2.256", std::nullopt},
        {"::ffff:192.0.2.7 ", std::nullopt},
        {"::ffff:192.0.2.7/96", std::nullopt},
        {"", std::nullopt},
        {"invite:7f3a", std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(mappedIpv4Text(std::string(row.text)), row.ipv4) << '"' << row.text << '"';
}

} // namespace
} // namespace pelrano
