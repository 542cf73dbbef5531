#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The download host that serves the client apps' version rules, takes the failure reports of the
// version gate and offers the program's own download page. It is set in the file "VersionsHost"
// of the settings folder: its first line, a host name or address with an optional ":" and port
// ("downloads.example.com", "localhost:8443", "[::1]:8443"). The host is reached over HTTPS only.
// There is no host by default: without the file, with an empty first line, or with a text that
// names no such host (logged once), nothing is fetched and no report is sent.
inline constexpr const char* kVersionsHostFileName = "VersionsHost";

// True for "name" or "name:port" with a valid host name, a dotted IPv4 address or a bracketed
// IPv6 address, and a port of 1 to 65535.
bool isValidVersionsHost(const std::string& text);

// The host read from the settings folder, or empty (see above). Raises nothing.
UString readVersionsHost(const UString& settingsFolder);

} // namespace pelrano
