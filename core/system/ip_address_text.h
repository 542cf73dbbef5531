#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

namespace pelrano {

// The IPv4 address that an IPv6 address maps (::ffff:a.b.c.d, the form a dual-stack socket
// gives an IPv4 peer), in its dotted form; none for any other address. Every place that counts
// or groups peers by address writes a mapped one this way, so an IPv4 device counts the same
// whichever socket it came in on.
std::optional<std::string> mappedIpv4Text(const in6_addr& address);
// The same of an address text in any IPv6 spelling ("::ffff:192.0.2.7", "::FFFF:c000:207");
// none for a text that is no mapped IPv6 address (a plain IPv4 or IPv6 address, a malformed one).
std::optional<std::string> mappedIpv4Text(const std::string& text);

} // namespace pelrano
