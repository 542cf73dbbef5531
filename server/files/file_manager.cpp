#include "server/files/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_file_wrapper.h"
#include "core/errors/c_exception.h"
#include "core/system/file_type_icon.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "core/time/date_time.h"
#include "server/files/htme_unpacking.h"
#include "server/files/part_file.h"
#include "server/files/shared_folder.h"

namespace pelrano {

namespace {

// A received file's writing to disk starts at every step of this many bytes, so that the sync
// that keeps it waits for the last step only.
constexpr std::int64_t kReceivedWriteBehindBytes = 8 << 20;

} // namespace

UString textOfDiskName(const std::string& name)
{
    UString text;
    text.assignBytes(name.data(), static_cast<std::int64_t>(name.size()), kCodePageUTF8);
    return text;
}

FileManager::FileManager(FolderSource sharedFolder, Log log, Clock clock, LinkRuleSource links)
    : m_sharedFolder(std::move(sharedFolder)), m_links(std::move(links)), m_log(std::move(log)),
      m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return nowAbsoluteTime(); };
    removeStaleParts();
}

void FileManager::removeStaleParts()
{
    const SharedFolder shared = openShared(m_sharedFolder());
    try {
        if (shared.valid())
            scanFolder(shared, SharedPath(), true, false);
    } catch (const AppException&) {
        // A shared folder that is one of the program's own is not served, nor cleaned up.
    }
    m_files.clear();
    m_folders.clear();
}

FileManager::~FileManager() = default;

SharedFolder FileManager::openShared(const UString& root) const
{
    return m_links ? SharedFolder(root, m_links()) : SharedFolder(root);
}

void FileManager::log(const UString& line) const
{
    if (m_log)
        m_log(line);
    else
        logCoreLine(line);
}

void FileManager::readFiles(const UString& folder, bool recurse)
{
    const SharedPath path = resolveSharedPath(folder, SharedPathUse::Folder);
    m_files.clear();
    m_folders.clear();
    const UString root = m_sharedFolder();
    UString line("Reading files from \"");
    line += root;
    line += "/";
    line += textOfDiskName(path.text());
    line += "\"";
    log(line);
    const SharedFolder shared = openShared(root);
    scanFolder(shared, path, recurse, true);
    UString counts("Read ");
    counts += static_cast<std::int32_t>(m_files.size());
    counts += " files, ";
    counts += static_cast<std::int32_t>(m_folders.size());
    counts += " folders";
    log(counts);
}

std::unique_ptr<File> FileManager::getFileInfo(const UString& path)
{
    const SharedPath resolved = resolveSharedPath(path, SharedPathUse::Entry);
    const SharedFolder shared = openShared(m_sharedFolder());
    struct stat info {};
    if (!shared.openFile(resolved, &info).ok())
        return nullptr;
    return recordOf(path, path, info);
}

std::unique_ptr<File> FileManager::recordOf(const UString& path, const UString& name, const struct stat& info)
{
    auto file = std::make_unique<File>();
    file->setPath(path);
    file->setName(name, fileRecordId());
    file->setSize(info.st_size);
    const double time = absoluteTimeOf(info.st_mtim);
    if (time != 0)
        file->setTime(time);
    return file;
}

bool FileManager::loadFileContent(DataCollection& target, const File& file)
{
    const SharedPath resolved = resolveSharedPath(file.getName(), SharedPathUse::Entry);
    const SharedFolder shared = openShared(m_sharedFolder());
    struct stat info {};
    SystemValue<UniqueFd> fd = shared.openFile(resolved, &info);
    if (!fd.ok())
        return false;
    DataFdSource content(std::move(fd).value(), info.st_size);
    target.appendSource(content);
    return true;
}

SystemResult FileManager::saveReceivedFile(const File& file, DataSource& bytes)
{
    const SharedPath path = resolveSharedPath(file.getPath(), SharedPathUse::Entry);
    const UString root = m_sharedFolder();
    const SharedFolder shared = openShared(root);
    const UniqueFd folder = shared.makeFolders(path.parent());
    // An HTME document becomes a page with its pictures' folder; one that cannot be read is
    // stored as it came.
    UString extension;
    textOfDiskName(path.leaf()).getExtension(extension);
    if (extension.equalsIgnoreCase("htme") && unpackHTMEDocument(folder.get(), path.leaf(), bytes, m_clock(),
                                                                 [this](const UString& line) { log(line); }))
        return SystemResult::success();
    std::string stored;
    // Bytes that are not in a part file of their own, or whose part file cannot be moved in, are
    // copied; the copy's answer is the store's.
    if (!moveInReceivedBody(shared, folder.get(), path.leaf(), bytes, file.getTime(), stored).ok()) {
        const SystemResult copied =
            SharedFolder::storeFile(folder.get(), textOfDiskName(path.leaf()), bytes, file.getTime(), stored);
        if (!copied.ok())
            return copied;
    }
    SharedPath storedPath = path.parent();
    storedPath.names.push_back(stored);
    auto apply = [this, root, storedPath](double date) {
        // The date is applied again twice more, and a file that has gone since needs none.
        static_cast<void>(openShared(root).setModificationTime(storedPath, date));
    };
    m_chores.push_back(std::make_unique<FileManagerModDateChore>(apply, file.getTime(), m_clock()));
    return SystemResult::success();
}

bool FileManager::openReceivedBody(DataFileSource& body)
{
    const UString root = m_sharedFolder();
    const SharedFolder shared = openShared(root);
    std::string name;
    if (!shared.valid() || !PartFile::createEmpty(shared.fd(), name).ok())
        return false;
    try {
        // Opened by its path, as every attached file is, and locked so, which keeps the sweeps
        // of stale part files away from it.
        body.open(UString((fileio::filePathOf(root) + "/" + name).c_str()), 2, true, true);
    } catch (const CException&) {
        ::unlinkat(shared.fd(), name.c_str(), 0);
        return false;
    }
    body.getFile().setWriteBehind(kReceivedWriteBehindBytes);
    return true;
}

SystemResult FileManager::moveInReceivedBody(const SharedFolder& shared, int folderFd,
                                             const std::string& name, DataSource& bytes, double absoluteTime,
                                             std::string& storedName)
{
    DataFileSource* body = bytes.getFileSource();
    const std::int64_t length = bytes.length();
    if (body == nullptr || !body->hasFile() || !body->isAtFileStart() || !body->getFile().deleteOnClose())
        return SystemResult::failure(EINVAL);
    const std::string& path = body->getFile().systemPath();
    const std::string partName = path.substr(path.rfind('/') + 1);
    int fd = -1;
    std::int64_t at = -1;
    struct stat info {};
    if (!PartFile::isPartName(partName) || body->fileExtent(0, length, fd, at) != length || at != 0 ||
        ::fstat(fd, &info) != 0 || info.st_size != length)
        return SystemResult::failure(EINVAL);
    if (const SystemResult moved = SharedFolder::moveInPart(shared.fd(), partName, fd, folderFd,
                                                            textOfDiskName(name), absoluteTime, storedName);
        !moved.ok())
        return moved;
    body->getFile().setDeleteOnClose(false);
    return SystemResult::success();
}

void FileManager::createFolderPath(const UString& path)
{
    const SharedPath resolved = resolveSharedPath(path, SharedPathUse::Folder);
    const SharedFolder shared = openShared(m_sharedFolder());
    shared.makeFolders(resolved);
}

SystemResult FileManager::renameEntry(const UString& path, const UString& newName, bool folder)
{
    const SharedPath resolved = resolveSharedPath(path, SharedPathUse::Entry);
    const std::string name = sharedEntryName(newName);
    const SharedFolder shared = openShared(m_sharedFolder());
    return shared.renameEntry(resolved, name, folder);
}

SystemResult FileManager::renameFile(const UString& path, const UString& newName)
{
    return renameEntry(path, newName, false);
}

SystemResult FileManager::renameFolder(const UString& path, const UString& newName)
{
    return renameEntry(path, newName, true);
}

SystemResult FileManager::deleteFile(const UString& path)
{
    const SharedPath resolved = resolveSharedPath(path, SharedPathUse::Entry);
    return openShared(m_sharedFolder()).removeFile(resolved);
}

SystemResult FileManager::deleteFolder(const UString& path)
{
    const SharedPath resolved = resolveSharedPath(path, SharedPathUse::Entry);
    return openShared(m_sharedFolder()).removeFolderTree(resolved);
}

bool FileManager::getFileIcon(DataBuffer& out, const UString& extension)
{
    out.clear();
    // An extension is part of one name: one holding a separator names no file type.
    const std::u16string& text = extension.text();
    if (text.find_first_of(u"/\\") != std::u16string::npos)
        return false;
    UString type(".");
    type += extension;
    type.toLowerCase();
    return fileTypeIconPNG(out, utf8Of(type).c_str());
}

void FileManager::runModDateChores()
{
    const double now = m_clock();
    std::erase_if(m_chores,
                  [now](const std::unique_ptr<FileManagerModDateChore>& chore) { return chore->run(now); });
}

} // namespace pelrano
