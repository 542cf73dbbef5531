#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The computer's own IPv4 address and the same-network test.
//
// Addresses come from the network interfaces (getifaddrs): interfaces that are up, loopback
// left out, in the system's order. The host name's entry is not used: on Debian it is
// 127.0.1.1, which no peer can reach.
//
// Thread: the main thread (the program-wide text is shared without a lock).

// The first address as "%d.%d.%d.%d", in the program-wide text that each call clears and
// refills; empty when the computer has none. A caller that keeps it copies it.
const UString& getLocalIPAddress();

// Appends every address, each preceded by CR LF when `out` is not empty at that moment. False
// (and `out` unchanged) when there is none.
bool getLocalIPAddresses(UString& out);

// 1 when `address` counts as another network than this computer's, judged by the first three
// dot-separated fields (local address without its last field against the address's fields 0 to
// 2; a missing or non-numeric field empties the address's prefix), with `message` set to the
// translated "CANT_CONNECT_DIFF_NETWORK"; 0 otherwise, `message` untouched.
bool isOtherSubnet(UString& message, const UString& address);
// The same against a given local address (empty: none known).
bool isOtherSubnet(UString& message, const UString& address, const UString& localAddress);

} // namespace pelrano
