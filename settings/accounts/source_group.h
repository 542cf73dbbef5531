#pragma once

#include <string>

namespace pelrano {

// The group under which the checks' pace remembers a source's failures: an IPv6 address by its
// /64 ("2001:db8:1:2::/64"; a host picks any address of its network at will, so no address of it
// is fresh once one has failed), an IPv4 address (also one mapped into IPv6) whole; any other
// source (a relay's invitation) as it is.
std::string checkSourceGroup(const std::string& source);

} // namespace pelrano
