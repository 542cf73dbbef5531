#pragma once

#include <functional>
#include <string>

namespace pelrano {

// The print templates a service is given before it is installed from the desktop: the user's
// "Cover Pages" (fax cover pages) and "Templates" (contact templates) of the program's data
// folder, copied into the same names in the service's data folder. Nothing there is
// overwritten: a file the service has already keeps the service's version, a file only the
// user has is added, subfolders alike.
inline constexpr const char* kServiceCopiedFolders[] = {"Cover Pages", "Templates"};

// Copies one folder `name` of `dataFolder` into `serviceFolder()` (both paths with or without a
// trailing '/'). Nothing happens when the source folder does not exist, or when the service's
// folder is empty (there is none); the service's folder is made when missing. A copy that fails
// (a folder that cannot be made, a file that cannot be written) is logged and ends this folder's
// copy; what was copied stays. Raises nothing. Main thread.
void copyFolderForService(const std::string& dataFolder, const std::function<std::string()>& serviceFolder,
                          const char* name);
// copyFolderForService for both folders, "Cover Pages" first.
void copyFoldersForService(const std::string& dataFolder, const std::function<std::string()>& serviceFolder);

} // namespace pelrano
