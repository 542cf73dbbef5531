#include "server/wire/peer_flags.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>

#include "core/system/ip_address_text.h"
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

std::string peerAddressGroup(const std::string& text)
{
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) == 1) {
        if (const std::optional<std::string> ipv4 = mappedIpv4Text(address))
            return *ipv4;
        char written[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET6, &address, written, sizeof written) != nullptr)
            return written;
        return text;
    }
    in_addr ipv4{};
    char written[INET_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, text.c_str(), &ipv4) == 1 &&
        ::inet_ntop(AF_INET, &ipv4, written, sizeof written) != nullptr)
        return written;
    return text;
}

} // namespace pelrano
