#include "app/prefs/service_copies.h"

#include "core/errors/c_exception.h"
#include "core/system/file_tests.h"
#include "core/system/file_utils.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

UString serviceCopyPath(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    UString text;
    text.assign(path.c_str(), kCodePageUTF8);
    return text;
}

} // namespace

void copyFolderForService(const std::string& dataFolder, const std::function<std::string()>& serviceFolder,
                          const char* name)
{
    const UString source = serviceCopyPath(dataFolder, name);
    if (dataFolder.empty() || !folderExists(source))
        return;
    const std::string target = serviceFolder ? serviceFolder() : std::string();
    if (target.empty())
        return;
    const UString destination = serviceCopyPath(target, name);
    bool copied = false;
    try {
        UString folder;
        folder.assign(target.c_str(), kCodePageUTF8);
        if (!folderExists(folder))
            createDirectory(folder);
        copied = copyFolder(source, destination, false);
    } catch (const CException&) {
        copied = false;
    }
    if (!copied) {
        UString line("Copying for the service failed: ");
        line += destination;
        logCoreLine(line);
    }
}

void copyFoldersForService(const std::string& dataFolder, const std::function<std::string()>& serviceFolder)
{
    for (const char* name : kServiceCopiedFolders)
        copyFolderForService(dataFolder, serviceFolder, name);
}

} // namespace pelrano
