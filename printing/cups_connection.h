#pragma once

#include <cups/cups.h>

namespace pelrano {

// What CupsSpooler's sources share of libcups.

// The connection to the server that the calls of this thread share, kept from call to call and
// opened again when the server closed it (null when the server cannot be connected to). Its
// waits are bounded as CupsSpooler says.
http_t* cupsThreadConnection();

// The job attribute a hand-over's job carries from its creation on: its document name, so that a
// job whose document never arrived whole can be told apart from the jobs of others.
inline constexpr const char* kHandOverAttribute = "pelrano-hand-over";

} // namespace pelrano
