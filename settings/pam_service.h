#pragma once

#include <string>

namespace pelrano {

// The PAM service file the account check uses ("pelrano"): the system's usual
// authentication and account stacks.
inline constexpr const char* kPamServiceText = "# Pelrano: checks of print users' system accounts\n"
                                               "@include common-auth\n"
                                               "@include common-account\n";

// Where the service installation writes it.
inline constexpr const char* kPamServiceFolder = "/etc/pam.d";
inline constexpr const char* kPamServiceName = "pelrano";

// Writes the PAM service file `serviceName` into the folder (mode 0644, replacing an older
// one through a temporary file and a rename). The service installation calls it with
// kPamServiceFolder and kPamServiceName. False (with errno set) when the file cannot be written.
bool installPamService(const std::string& folder = kPamServiceFolder,
                       const std::string& serviceName = kPamServiceName);

} // namespace pelrano
