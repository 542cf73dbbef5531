#include "core/system/ip_address_text.h"

#include <arpa/inet.h>

#include <cstring>

namespace pelrano {

std::optional<std::string> mappedIpv4Text(const in6_addr& address)
{
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return std::nullopt;
    in_addr ipv4{};
    std::memcpy(&ipv4, address.s6_addr + 12, sizeof ipv4);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &ipv4, text, sizeof text) == nullptr)
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> mappedIpv4Text(const std::string& text)
{
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1)
        return std::nullopt;
    return mappedIpv4Text(address);
}

} // namespace pelrano
