#include "core/system/machine_identifier.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "core/crypto/digest.h"
#include "core/text/text_scan.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// Mixed into every identifier so that it differs from a plain digest of the address. The same
// in every installation: changing it changes every computer's identifier.
constexpr const char* kMachineIdentifierSalt = "pL7rQ2nv9Xk4";

struct IfAddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

bool usable(const HardwareAddress& adapter)
{
    return !adapter.loopback && adapter.type != ARPHRD_LOOPBACK &&
           std::any_of(adapter.address.begin(), adapter.address.end(), [](std::uint8_t b) { return b != 0; });
}

bool identifierOfText(UString& out, std::string text)
{
    text += kMachineIdentifierSalt;
    MD5HexOfCString(out, text.c_str());
    return true;
}

} // namespace

std::vector<HardwareAddress> listHardwareAddresses()
{
    std::vector<HardwareAddress> adapters;
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return adapters;
    std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        HardwareAddress adapter;
        adapter.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
        adapter.type = link->sll_hatype;
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

bool machineIdentifierOf(UString& out, std::vector<HardwareAddress> adapters,
                         const std::string& machineIdText)
{
    std::stable_sort(
        adapters.begin(), adapters.end(),
        [](const HardwareAddress& a, const HardwareAddress& b) { return a.interfaceName < b.interfaceName; });
    auto chosen = std::find_if(adapters.begin(), adapters.end(), [](const HardwareAddress& adapter) {
        return adapter.type == ARPHRD_ETHER && usable(adapter);
    });
    if (chosen == adapters.end())
        chosen = std::find_if(adapters.begin(), adapters.end(), usable);
    if (chosen != adapters.end()) {
        UString hex;
        hexText(hex, chosen->address.data(), static_cast<std::int64_t>(chosen->address.size()), 0);
        return identifierOfText(out, hex.toMultiByte(kCodePageOwn));
    }
    const std::string firstLine = machineIdText.substr(0, machineIdText.find_first_of("\r\n"));
    if (firstLine.empty())
        return false;
    return identifierOfText(out, firstLine);
}

bool machineIdentifier(UString& out)
{
    std::string machineId;
    std::ifstream file("/etc/machine-id");
    if (file)
        std::getline(file, machineId);
    return machineIdentifierOf(out, listHardwareAddresses(), machineId);
}

} // namespace pelrano
