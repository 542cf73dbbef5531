#include "settings/accounts/source_group.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace pelrano {

std::string checkSourceGroup(const std::string& source)
{
    in6_addr address{};
    if (::inet_pton(AF_INET6, source.c_str(), &address) != 1)
        return source;
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        in_addr ipv4{};
        std::memcpy(&ipv4, address.s6_addr + 12, sizeof ipv4);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &ipv4, text, sizeof text) == nullptr)
            return source;
        return text;
    }
    std::fill(address.s6_addr + 8, address.s6_addr + 16, 0);
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr)
        return source;
    return std::string(text) + "/64";
}

} // namespace pelrano
