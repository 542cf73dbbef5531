#pragma once

#include <string>

namespace pelrano {

// The PAM service file the account check uses ("pelrano"): the system's usual
// authentication and account stacks.
inline constexpr const char* kPamServiceText = "# Pelrano: checks of print users' system accounts\n"
                                               "@include common-auth\n"
                                               "@include common-account\n";

// Writes the PAM service file `serviceName` into the folder (mode 0644, replacing an older
// one through a temporary file and a rename). The service installation calls it with
// "/etc/pam.d" and "pelrano". False (with errno set) when the file cannot be written.
bool installPamService(const std::string& folder = "/etc/pam.d", const std::string& serviceName = "pelrano");

} // namespace pelrano
