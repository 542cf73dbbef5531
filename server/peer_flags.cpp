#include "server/peer_flags.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "core/text/ustring.h"

namespace pelrano {

std::atomic<std::int32_t> encryptionAvailable{1};

void PeerFlags::applyFeatureLetters(const UString& letters)
{
    peerSentFeatures = true;
    peerAcceptsEnciphered = letters.contains("C");
    peerUsesUTF8 = letters.contains("U");
    peerAcceptsCompressed = letters.contains("Z");
    peerAllAttributeTypes = letters.contains("P");
    peerRequestsFeatures = letters.contains("R");
}

namespace {

// The group of an address: IPv6 by its /64; IPv4 (also mapped into IPv6) whole, or by its /24
// when `ipv4Network`.
std::string groupOfAddress(const std::string& text, bool ipv4Network)
{
    in6_addr address{};
    in_addr ipv4{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) {
        if (!ipv4Network || ::inet_pton(AF_INET, text.c_str(), &ipv4) != 1)
            return text;
    } else if (IN6_IS_ADDR_V4MAPPED(&address)) {
        std::memcpy(&ipv4, address.s6_addr + 12, sizeof ipv4);
    } else {
        char group[INET6_ADDRSTRLEN] = {};
        std::fill(address.s6_addr + 8, address.s6_addr + 16, 0);
        if (::inet_ntop(AF_INET6, &address, group, sizeof group) == nullptr)
            return text;
        return std::string(group) + "/64";
    }
    if (ipv4Network)
        reinterpret_cast<unsigned char*>(&ipv4)[3] = 0;
    char group[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &ipv4, group, sizeof group) == nullptr)
        return text;
    return ipv4Network ? std::string(group) + "/24" : std::string(group);
}

} // namespace

std::string peerAddressGroup(const std::string& text)
{
    return groupOfAddress(text, false);
}

std::string peerNetworkGroup(const std::string& text)
{
    return groupOfAddress(text, true);
}

} // namespace pelrano
