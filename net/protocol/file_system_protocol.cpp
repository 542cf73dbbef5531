#include "net/protocol/file_system_protocol.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/protocol/file_system_jobs.h"

namespace pelrano {

FileSystemProtocol::FileSystemProtocol(EventLoop& loop, Logger* statusListener,
                                       const ErrorTableEntry* errorTable, bool createConnection)
    : ProtocolJobManager(loop, statusListener, errorTable, createConnection)
{
}

FileSystemProtocol::~FileSystemProtocol() = default;

FileSystemJob& FileSystemProtocol::getCurrentFileSystemJob()
{
    auto* job = dynamic_cast<FileSystemJob*>(&getCurrentJobChecked());
    if (job == nullptr)
        throwAppException(
            AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "getCurrentFileSystemJob"));
    return *job;
}

void FileSystemProtocol::requestItemExists(const UString& /*path*/)
{
    notImplemented("requestItemExists");
}

void FileSystemProtocol::requestMoveItem(const UString& /*path*/, const UString& /*destination*/)
{
    notImplemented("requestMoveItem");
}

void FileSystemProtocol::completedDirectoryListing(FileDetailsList& files, StringList& folders)
{
    getCurrentFileSystemJob().completedDirectoryListing(files, folders);
}

void FileSystemProtocol::completedGetFile(DataSource& data)
{
    getCurrentFileSystemJob().completedGetFile(data);
}

void FileSystemProtocol::completedSendFile(FileDetails& details)
{
    getCurrentFileSystemJob().completedSendFile(details);
}

void FileSystemProtocol::completedCreateDirectory()
{
    getCurrentFileSystemJob().completedCreateDirectory();
}

void FileSystemProtocol::completedDeleteDirectory()
{
    getCurrentFileSystemJob().completedDeleteDirectory();
}

void FileSystemProtocol::completedDeleteFile()
{
    getCurrentFileSystemJob().completedDeleteFile();
}

void FileSystemProtocol::completedRenameDirectory()
{
    getCurrentFileSystemJob().completedRenameDirectory();
}

void FileSystemProtocol::completedRenameFile()
{
    getCurrentFileSystemJob().completedRenameFile();
}

void FileSystemProtocol::completedMoveItem()
{
    getCurrentFileSystemJob().completedMoveItem();
}

void FileSystemProtocol::completedItemExists(bool exists, bool isFile)
{
    getCurrentFileSystemJob().completedItemExists(exists, isFile);
}

} // namespace pelrano
