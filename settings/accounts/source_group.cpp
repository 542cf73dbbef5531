#include "settings/accounts/source_group.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/system/ip_address_text.h"
#include "core/text/c_numbers.h"

namespace pelrano {

namespace {

std::string ipv6Text(const in6_addr& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr)
        return {};
    return text;
}

bool isLinkLocal(const in6_addr& address)
{
    return IN6_IS_ADDR_LINKLOCAL(&address);
}

bool contains(const LinkNetwork& network, const in6_addr& address)
{
    const int length = std::clamp(network.length, 0, 64);
    const int whole = length / 8;
    if (!std::equal(network.prefix.begin(), network.prefix.begin() + whole, address.s6_addr))
        return false;
    const int rest = length % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (network.prefix[static_cast<std::size_t>(whole)] & mask) == (address.s6_addr[whole] & mask);
}

int prefixLength(const in6_addr& mask)
{
    int length = 0;
    for (const std::uint8_t byte : mask.s6_addr) {
        for (int bit = 7; bit >= 0 && ((byte >> bit) & 1) != 0; --bit)
            ++length;
        if (byte != 0xff)
            break;
    }
    return length;
}

LinkNetwork networkOf(const in6_addr& address, int length)
{
    LinkNetwork network;
    network.length = std::min(length, 64);
    std::copy_n(address.s6_addr, network.prefix.size(), network.prefix.begin());
    return network;
}

} // namespace

std::string checkSourceGroup(const std::string& source)
{
    in6_addr address{};
    if (::inet_pton(AF_INET6, source.c_str(), &address) != 1)
        return source;
    if (const std::optional<std::string> ipv4 = mappedIpv4Text(address))
        return *ipv4;
    std::fill(address.s6_addr + 8, address.s6_addr + 16, 0);
    const std::string text = ipv6Text(address);
    return text.empty() ? source : text + "/64";
}

std::string checkFailureKey(const std::string& source, const std::vector<LinkNetwork>& onLink)
{
    in6_addr address{};
    if (::inet_pton(AF_INET6, source.c_str(), &address) != 1)
        return source;
    if (const std::optional<std::string> ipv4 = mappedIpv4Text(address))
        return *ipv4;
    const bool neighbour =
        isLinkLocal(address) ||
        std::any_of(onLink.begin(), onLink.end(), [&](const auto& n) { return contains(n, address); });
    if (neighbour) {
        const std::string text = ipv6Text(address);
        return text.empty() ? source : text;
    }
    return checkSourceGroup(source);
}

std::optional<LinkNetwork> linkNetworkOf(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.substr(0, slash).c_str(), &address) != 1)
        return std::nullopt;
    const std::string lengthText = text.substr(slash + 1);
    std::size_t used = 0;
    const double length = readCNumber(lengthText, &used);
    if (used == 0 || used != lengthText.size() || !(length >= 0 && length <= 128) ||
        length != static_cast<double>(static_cast<int>(length)))
        return std::nullopt;
    return networkOf(address, static_cast<int>(length));
}

std::vector<LinkNetwork> machineLinkNetworks()
{
    std::vector<LinkNetwork> networks;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return networks;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6 ||
            entry->ifa_netmask == nullptr)
            continue;
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (isLinkLocal(address) || IN6_IS_ADDR_LOOPBACK(&address))
            continue;
        const in6_addr& mask = reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask)->sin6_addr;
        networks.push_back(networkOf(address, prefixLength(mask)));
    }
    ::freeifaddrs(list);
    return networks;
}

} // namespace pelrano
