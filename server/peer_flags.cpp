#include "server/peer_flags.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>

#include "core/text/ustring.h"

namespace pelrano {

namespace {
std::atomic<bool> g_cipherAvailable{true};
}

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
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1)
        return text;
    char group[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        if (::inet_ntop(AF_INET, address.s6_addr + 12, group, sizeof group) == nullptr)
            return text;
        return group;
    }
    std::fill(address.s6_addr + 8, address.s6_addr + 16, 0);
    if (::inet_ntop(AF_INET6, &address, group, sizeof group) == nullptr)
        return text;
    return std::string(group) + "/64";
}

bool cipherAvailable()
{
    return g_cipherAvailable.load();
}

void switchCipherOff()
{
    g_cipherAvailable.store(false);
}

void resetCipherAvailable()
{
    g_cipherAvailable.store(true);
}

} // namespace pelrano
