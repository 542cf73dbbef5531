#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/errors/system_result.h"

namespace pelrano {

// The print templates the service is given when it is installed: the requesting user's
// "Cover Pages" (fax cover pages) and "Templates" (contact templates) of their desktop data
// folder, copied into the same names in the service's data folder. The installation runs as
// root on behalf of an ordinary user, so the copy trusts nothing in that user's folders: no
// symbolic link is followed at any level, only regular files and folders are copied, every file
// and folder read must belong to that user, and the sizes are bounded. Nothing in the service's
// folder is overwritten or followed: a name the service has already keeps the service's version.
inline constexpr const char* kServiceCopiedFolders[] = {"Cover Pages", "Templates"};

struct ServiceCopyRequest {
    // The requesting user's desktop data folder and its owner.
    std::string userFolder;
    uid_t userId = 0;
    // The service's data folder, made when missing (kServiceFolderMode with set-group-id), and
    // the owner that everything written there gets.
    std::string serviceFolder;
    uid_t serviceUserId = 0;
    gid_t serviceGroupId = 0;
    // Bounds on what one user may hand the service.
    std::uint64_t maxFileBytes = 16u << 20;
    std::uint64_t maxTotalBytes = 256u << 20;
    int maxEntries = 4096;
    int maxDepth = 8;
};

// Copies both folders. Answers success, or the errno of the first failure that ended a folder's
// copy with the path in `detail`; what was copied stays. An entry that is skipped (a link, a device,
// a fifo, a file of another owner, a file past the size bound) is named in `skipped`, one line
// each. A missing source folder is no failure. Raises nothing.
SystemResult copyFoldersForService(const ServiceCopyRequest& request, std::string& detail,
                                   std::string& skipped);

// The desktop data folder of the user who asked for a privileged run (pkexec's PKEXEC_UID, else
// sudo's SUDO_UID): false when no ordinary user asked (root itself, or no such variable).
bool requestingUserFolder(std::string& folder, uid_t& userId);

} // namespace pelrano
