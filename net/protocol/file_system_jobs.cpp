#include "net/protocol/file_system_jobs.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/protocol/file_system_protocol.h"
#include "net/sockets/spool_files.h"

namespace pelrano {

void FileSystemJob::start(ProtocolJobManager& manager)
{
    ProtocolJob::start(manager);
    m_protocol = dynamic_cast<FileSystemProtocol*>(&manager);
    if (m_protocol == nullptr)
        throwAppException(
            AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "FileSystemJob"));
}

void FileSystemLoginJob::start(ProtocolJobManager& manager)
{
    FileSystemJob::start(manager);
    protocol()->requestLogin(m_userName.text8(), m_password.text8());
}

void DirectoryListingJob::start(ProtocolJobManager& manager)
{
    FileSystemJob::start(manager);
    protocol()->requestDirectoryListing(m_path);
}

void DirectoryListingJob::completedDirectoryListing(FileDetailsList& files, StringList& folders)
{
    gotDirectoryListing(files, folders);
    complete();
}

void GetFileJob::setPath(const UString& path, DataSource* target)
{
    m_path = path;
    m_target = target;
}

GetFileJob::~GetFileJob() = default;

void GetFileJob::setPartialResponse(DataSource* data)
{
    m_partialResponse.reset();
    if (data == nullptr)
        return;
    m_partialResponse = std::make_unique<DataFileSource>();
    openSpoolFile(*m_partialResponse, "txt");
    m_partialResponse->appendSource(*data);
}

void GetFileJob::start(ProtocolJobManager& manager)
{
    FileSystemJob::start(manager);
    // Also without a partial reply: a protocol must not resume from bytes of another file.
    protocol()->setResumeData(m_partialResponse.get());
    protocol()->requestGetFile(m_path, m_target);
}

void GetFileJob::completedGetFile(DataSource& data)
{
    gotFile(data);
    complete();
}

SendFileJob::SendFileJob(const UString& path, DataSource& data, std::int64_t value)
    : m_path(path), m_value(value)
{
    m_data.appendSource(data);
}

void SendFileJob::start(ProtocolJobManager& manager)
{
    FileSystemJob::start(manager);
    protocol()->requestSendFile(m_path, m_data, m_value);
}

void SendFileJob::completedSendFile(FileDetails& details)
{
    sent(details);
    complete();
}

void CreateDirectoryJob::start(ProtocolJobManager& manager)
{
    FileSystemJob::start(manager);
    if (m_checkFirst)
        protocol()->requestItemExists(m_path);
    else
        protocol()->requestCreateDirectory(m_path);
}

void CreateDirectoryJob::completedItemExists(bool exists, bool /*isFile*/)
{
    if (exists)
        complete();
    else
        protocol()->requestCreateDirectory(m_path);
}

void DeleteDirectoryJob::start(ProtocolJobManager& manager)
{
    FileSystemJob::start(manager);
    protocol()->requestDeleteDirectory(m_path);
}

} // namespace pelrano
