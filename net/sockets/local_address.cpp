#include "net/sockets/local_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text/app_language.h"

namespace pelrano {

namespace {

// Calls `take` with each usable address in dotted form until it answers false.
template <typename Take> void forEachLocalAddress(Take take)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        if (!take(text))
            break;
    }
    ::freeifaddrs(list);
}

// Fields 0 to 2 of the address; empty when one is missing or not a number ("0" is one).
UString addressPrefix(const UString& address)
{
    UString prefix;
    UString field;
    for (int index = 0; index < 3; ++index) {
        if (!address.getField(field, u'.', index))
            return {};
        const std::string text = field.text8();
        if (std::atol(text.c_str()) == 0 && text != "0")
            return {};
        if (!prefix.isEmpty())
            prefix += ".";
        prefix += field;
    }
    return prefix;
}

} // namespace

const UString& getLocalIPAddress()
{
    static UString address;
    address.clear();
    forEachLocalAddress([](const char* text) {
        address = text;
        return false;
    });
    return address;
}

bool getLocalIPAddresses(UString& out)
{
    bool found = false;
    forEachLocalAddress([&](const char* text) {
        if (!out.isEmpty())
            out += "\r\n";
        out += text;
        found = true;
        return true;
    });
    return found;
}

bool isOtherSubnet(UString& message, const UString& address)
{
    return isOtherSubnet(message, address, UString(getLocalIPAddress()));
}

bool isOtherSubnet(UString& message, const UString& address, const UString& localAddress)
{
    UString localPrefix = localAddress;
    if (localPrefix.indexOf(".") > 0)
        localPrefix.keepBeforeLast(u'.');
    if (localPrefix == addressPrefix(address))
        return false;
    message = AppLanguage::lookup("CANT_CONNECT_DIFF_NETWORK");
    return true;
}

} // namespace pelrano
