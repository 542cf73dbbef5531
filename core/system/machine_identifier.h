#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelrano {

class UString;

// The machine identifier: a stable name of this computer, 32 lower-case hexadecimal digits
// (an MD5 text form) derived from a network adapter's hardware address, else from the system's
// machine id (/etc/machine-id).

// One network interface with a hardware address, as the system lists it.
struct HardwareAddress {
    std::string interfaceName;
    std::uint16_t type = 0; // ARPHRD_* (1 is Ethernet)
    bool loopback = false;
    std::vector<std::uint8_t> address;
};

// The interfaces of this computer (getifaddrs, AF_PACKET). Empty when they cannot be listed.
std::vector<HardwareAddress> listHardwareAddresses();

// The identifier from the given interfaces, taken in the order of their names: the first
// Ethernet interface, else the first of any type, that is not the loopback and whose address
// is not all zero; the text is that address as lower-case hexadecimal pairs followed by a fixed
// salt. Without such an interface: the first line of `machineIdText` (when not empty) followed
// by the salt. True with the identifier in `out`; false with `out` untouched.
bool machineIdentifierOf(UString& out, std::vector<HardwareAddress> adapters,
                         const std::string& machineIdText);

// machineIdentifierOf with this computer's interfaces and /etc/machine-id.
bool machineIdentifier(UString& out);

} // namespace pelrano
