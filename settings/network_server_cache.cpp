#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/bytes/data_file_io.h"
#include "core/system/file_details.h"
#include "core/system/file_utils.h"
#include "core/text/string_list.h"
#include "settings/network_server.h"

namespace pelrano {
namespace {

// Makes the folder, readable by its owner alone, when it is missing; AppException 109 when that
// fails (createDirectory raises it).
void makeCacheFolder(const UString& path)
{
    if (::mkdir(fileio::filePathOf(path).c_str(), 0700) != 0 && errno != EEXIST)
        createDirectory(path);
}

bool isSymbolicLink(const UString& path)
{
    struct stat info {};
    return ::lstat(fileio::filePathOf(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

UString& NetworkServer::getCacheFolder(UString& out, const UString& root) const
{
    out = root;
    out.appendComponent(UString(std::to_string(m_id).c_str()), "/");
    makeCacheFolder(out);
    return out;
}

UString& NetworkServer::getContentCacheFolder(UString& out, const UString& root) const
{
    getCacheFolder(out, root);
    out += "/content";
    return out;
}

UString& NetworkServer::getFilesCacheFolder(UString& out, const UString& root) const
{
    getCacheFolder(out, root);
    out += "/files";
    makeCacheFolder(out);
    return out;
}

std::int64_t NetworkServer::getCacheSize(const UString& root) const
{
    UString files;
    getFilesCacheFolder(files, root);
    return isSymbolicLink(files) ? 0 : folderSize(files);
}

void NetworkServer::trimCacheTo(std::int64_t limit, const UString& root) const
{
    UString folder;
    getFilesCacheFolder(folder, root);
    // A "files" that is a link leads out of the cache: nothing of it is ours to delete.
    if (isSymbolicLink(folder))
        return;
    if (limit == 0) {
        deleteFolderContents(folder);
        return;
    }
    std::int64_t total = folderSize(folder);
    StringList paths;
    StringList folders;
    listFolder(paths, folders, folder, UString(), true, 0);
    FileDetailsList entries;
    for (std::int32_t i = 0; i < paths.count(); ++i) {
        UString path = folder;
        path += "/";
        path += *paths.get(i);
        std::int64_t size = 0;
        const double time = fileModificationTime(path, &size);
        entries.appendOwned(std::make_unique<FileDetails>(path, size, time));
    }
    if (entries.count() > 1)
        entries.sort(compareFileDetailsByDate, nullptr);
    for (std::int32_t i = 0; i < entries.count() && total > limit; ++i) {
        removeFile(entries.get(i)->name);
        total -= entries.get(i)->size;
    }
}

} // namespace pelrano
