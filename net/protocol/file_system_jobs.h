#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/system/file_details.h"
#include "net/protocol/protocol_job.h"

namespace pelrano {

class DataSource;
class FileSystemProtocol;
class StringList;

// A job of a remote file chain (file_system_protocol.h). Its start asks the protocol for one
// request; the protocol's completion reaches the job's completion of the same name. Every
// completion by default calls step(), which fails with "ERR_UNEXPECTED" unless a job drives a
// longer exchange there: a job that gets a completion it did not ask for fails.
//
// start raises AppException kErrUnexpected when the manager is not a FileSystemProtocol.
class FileSystemJob : public ProtocolJob {
public:
    void start(ProtocolJobManager& manager) override;

    virtual void completedDirectoryListing(FileDetailsList& /*files*/, StringList& /*folders*/) { step(); }
    // Offered each listed file (its name as the server gave it, size, modification time) while a
    // protocol that reads its listing line by line reads it, before the listing keeps it: false
    // leaves it out of the files completedDirectoryListing gets. A job that needs little of a
    // large listing takes that part here, so the listing is never held whole as records. The
    // default keeps every file; protocols that read their listing whole do not ask.
    virtual bool keepListedFile(std::u16string_view /*name*/, std::int64_t /*size*/,
                                double /*modificationTime*/)
    {
        return true;
    }
    // `data` is the job's for the call: it may take its content (takeFrom); the protocol reads
    // nothing of it afterwards.
    virtual void completedGetFile(DataSource& /*data*/) { step(); }
    virtual void completedSendFile(FileDetails& /*details*/) { step(); }
    virtual void completedCreateDirectory() { step(); }
    virtual void completedDeleteDirectory() { step(); }
    virtual void completedDeleteFile() { step(); }
    virtual void completedRenameDirectory() { step(); }
    virtual void completedRenameFile() { step(); }
    virtual void completedItemExists(bool /*exists*/, bool /*isFile*/) { step(); }
    virtual void completedMoveItem() { step(); }

    FileSystemProtocol* protocol() const { return m_protocol; }

private:
    FileSystemProtocol* m_protocol = nullptr;
};

// Logs in with the account's credentials; completes when the protocol says it is logged in.
class FileSystemLoginJob : public FileSystemJob {
public:
    FileSystemLoginJob(const UString& userName, const UString& password)
        : m_userName(userName), m_password(password)
    {
    }
    void start(ProtocolJobManager& manager) override;
    void loggedIn() override { complete(); }

private:
    UString m_userName;
    UString m_password;
};

// Lists one folder: its files as FileDetails, its subfolders as names.
class DirectoryListingJob : public FileSystemJob {
public:
    explicit DirectoryListingJob(const UString& path) : m_path(path) {}
    void start(ProtocolJobManager& manager) override;
    void completedDirectoryListing(FileDetailsList& files, StringList& folders) override;
    // The listing, valid only during the call.
    virtual void gotDirectoryListing(FileDetailsList& files, StringList& folders) = 0;
    const UString& path() const { return m_path; }

private:
    UString m_path;
};

// Succeeds when the folder can be listed (the account test of a WebDAV server).
class TestWebDAVJob : public DirectoryListingJob {
public:
    using DirectoryListingJob::DirectoryListingJob;
    void gotDirectoryListing(FileDetailsList& /*files*/, StringList& /*folders*/) override {}
};

// Fetches one file.
class GetFileJob : public FileSystemJob {
public:
    GetFileJob(const UString& path, DataSource* target) { setPath(path, target); }
    ~GetFileJob() override;
    // Hands the kept partial reply to the protocol (setResumeData; null without one), then asks
    // for the file.
    void start(ProtocolJobManager& manager) override;
    void completedGetFile(DataSource& data) override;
    void setPath(const UString& path, DataSource* target);
    // Keeps a copy (in a spool file) of what an earlier attempt received; null drops it.
    void setPartialResponse(DataSource* data);
    DataFileSource* partialResponse() const { return m_partialResponse.get(); }
    // The file, valid only during the call.
    virtual void gotFile(DataSource& data) = 0;
    const UString& path() const { return m_path; }

private:
    UString m_path;
    DataSource* m_target = nullptr;
    std::unique_ptr<DataFileSource> m_partialResponse;
};

// Stores the data under the path (or, where the protocol will not overwrite, a free name beside
// it); the data source's bytes are taken when the job is made (a file shared, memory copied).
class SendFileJob : public FileSystemJob {
public:
    SendFileJob(const UString& path, DataSource& data, std::int64_t value = 0);
    void start(ProtocolJobManager& manager) override;
    void completedSendFile(FileDetails& details) override;
    void setPath(const UString& path) { m_path = path; }
    // Told the stored file (its name is the path the server stored it under) before the job
    // completes; valid only during the call.
    virtual void sent(const FileDetails& /*details*/) {}

private:
    UString m_path;
    DataCollection m_data;
    std::int64_t m_value;
};

// Creates a folder; with checkFirst, only when no item of that path exists (file or folder).
class CreateDirectoryJob : public FileSystemJob {
public:
    CreateDirectoryJob(const UString& path, bool checkFirst) : m_path(path), m_checkFirst(checkFirst) {}
    void start(ProtocolJobManager& manager) override;
    void completedItemExists(bool exists, bool isFile) override;
    void completedCreateDirectory() override { complete(); }

private:
    UString m_path;
    bool m_checkFirst;
};

// Deletes a folder with everything in it.
class DeleteDirectoryJob : public FileSystemJob {
public:
    explicit DeleteDirectoryJob(const UString& path) : m_path(path) {}
    void start(ProtocolJobManager& manager) override;
    void completedDeleteDirectory() override { complete(); }

private:
    UString m_path;
};

} // namespace pelrano
