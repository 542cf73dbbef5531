#pragma once

#include <cstdint>

#include "core/system/file_details.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano {

class DataCollection;
class DataSource;
class FileSystemJob;
class StringList;

// The job manager of every remote file service. It declares the file requests that a concrete
// protocol carries out over its connection (log in, list a folder, fetch, send, create, delete,
// rename, test for and move an item) and the completions with which the protocol hands each
// result to the current job (a FileSystemJob of file_system_jobs.h).
//
// The split is always the same: a job's start asks for one request; the protocol runs the
// exchange and calls its completion; the completion goes to the current job's completion of the
// same name; the job reacts (usually complete(), which starts the next job).
//
// Paths are server paths relative to the path of the account's server address, "/" separated.
// What a completion passes lives only for the call: a job that keeps it copies it.
//
// Failures: a completion with no current job, or while the current job is not a FileSystemJob,
// raises AppException kErrUnexpected "ERR_UNEXPECTED"; an operation a protocol lacks raises
// kErrNotImplementedOperation "NOT_IMPLEMENTED: <name>" (notImplemented).
//
// Thread: the loop's thread of the connection.
class FileSystemProtocol : public ProtocolJobManager {
public:
    FileSystemProtocol(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* errorTable,
                       bool createConnection);
    ~FileSystemProtocol() override;

    // What a LogoutJob asks for: the HTTP file protocols continue the current job with it.
    void requestLogout() override { resumeJob(); }
    virtual void resumeJob() = 0;
    virtual FileSystemJob& getCurrentFileSystemJob();

    virtual void requestLogin(const char* userName, const char* password) = 0;
    virtual void requestDirectoryListing(const UString& path) = 0;
    // `target` (may be null) is where the caller would like the bytes; protocols may ignore it.
    virtual void requestGetFile(const UString& path, DataSource* target) = 0;
    // `data`'s bytes are taken (a file part shared, memory copied) before the call returns.
    virtual void requestSendFile(const UString& path, DataCollection& data, std::int64_t value) = 0;
    virtual void requestCreateDirectory(const UString& path) = 0;
    virtual void requestDeleteDirectory(const UString& path) = 0;
    virtual void requestDeleteFile(const UString& path) = 0;
    virtual void requestRenameDirectory(const UString& path, const UString& newName) = 0;
    virtual void requestRenameFile(const UString& path, const UString& newName) = 0;
    virtual void requestItemExists(const UString& path);
    // The part of a reply that an earlier get-file attempt received (status line, head and the
    // body bytes that came), handed over before the next requestGetFile; null drops what was
    // kept. Protocols that can resume ask only for the rest; the others ignore it.
    virtual void setResumeData(DataSource* /*data*/) {}
    virtual void requestMoveItem(const UString& path, const UString& destination);

    virtual void completedDirectoryListing(FileDetailsList& files, StringList& folders);
    virtual void completedGetFile(DataSource& data);
    virtual void completedSendFile(FileDetails& details);
    virtual void completedCreateDirectory();
    virtual void completedDeleteDirectory();
    virtual void completedDeleteFile();
    virtual void completedRenameDirectory();
    virtual void completedRenameFile();
    virtual void completedMoveItem();
    virtual void completedItemExists(bool exists, bool isFile);
};

} // namespace pelrano
