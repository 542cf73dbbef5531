#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelrano {

// The network of a source: an IPv6 address by its /64 ("2001:db8:1:2::/64"; a host picks any
// address of its network at will), an IPv4 address (also one mapped into IPv6) whole; any other
// source (a relay's invitation) as it is.
std::string checkSourceGroup(const std::string& source);

// An IPv6 network this machine is on itself: the first `length` bits of `prefix` (at most 64:
// an interface address of a longer prefix stands for its /64).
struct LinkNetwork {
    std::array<std::uint8_t, 8> prefix{};
    int length = 64;
};
// The IPv6 networks of this machine's interfaces (getifaddrs), link-local ones left out; empty
// when they cannot be listed. A source of the caller's (tests give their own).
using LinkNetworks = std::function<std::vector<LinkNetwork>()>;
std::vector<LinkNetwork> machineLinkNetworks();
// "fd00:1::/64" as a network; none when the text is not an IPv6 network.
std::optional<LinkNetwork> linkNetworkOf(const std::string& text);

// The key under which a source's failed checks are remembered: the address itself (IPv4 whole,
// IPv6 in its canonical form) where one device cannot be told from its neighbours by its
// network, that is a link-local IPv6 address and one of a network in `onLink` (the devices of
// the server's own LAN are its neighbours); any other IPv6 address by its /64, since a host
// outside picks any address of its network at will. Any other source as it is.
std::string checkFailureKey(const std::string& source, const std::vector<LinkNetwork>& onLink);

} // namespace pelrano
