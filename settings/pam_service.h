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
[[nodiscard]] bool installPamService(const std::string& folder = kPamServiceFolder,
                                     const std::string& serviceName = kPamServiceName);

// The first lines of the list of users who may check other accounts than their own.
inline constexpr const char* kAccountCheckersText =
    "# Users who may check other local accounts than their own through pelrano-auth, one name a\n"
    "# line: a desktop Pelrano that serves printers with \"local login\" runs as one of them.\n"
    "# The service's user \"pelrano\" may always; root and system accounts are never checked.\n";

// What the account helper reads besides PAM: its pace folder `paceFolder` (made when missing,
// then given to root and the group `groupName` with mode 0770) and the administrator's list
// `checkersFile` (made with kAccountCheckersText, root's, mode 0644, when missing; its folder
// too, mode 0755; a list that is there is kept as it is). False (errno set, the path in
// `failedPath`) at the first step that fails.
[[nodiscard]] bool installAccountHelperFiles(const std::string& paceFolder, const std::string& groupName,
                                             const std::string& checkersFile, std::string& failedPath);

} // namespace pelrano
