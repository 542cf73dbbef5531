#pragma once

#include <cstdint>
#include <memory>

#include "core/bytes/data_collection.h"
#include "net/files/http_file_system_protocol.h"

namespace pelrano {

class StringList;

// The remote file system protocol of WebDAV servers (RFC 4918). Each file request becomes one
// WebDAV request; an upload becomes property probes for a free name and then one PUT, so an
// existing file is never overwritten ("a.txt" taken: "a 2.txt", "a 3.txt"...; up to
// kMaxUploadNames names, then the request fails naming the path). Authentication, proxy,
// redirects and the common reply handling are HTTPFileSystemProtocol's.
//
// Paths: folders of MKCOL, DELETE and MOVE are named with a trailing "/". Every request path is the server
// address's path (basePath) joined with the job's path and percent-encoded outside RFC 3986's unreserved
// characters and "/". A listing reports the names relative to the listed folder (subfolders with their
// trailing "/" when the server writes one); sizes are 64-bit; a missing or unreadable date is the current
// time.
//
// Replies of a status outside a request's table fail the request: 405 to MKCOL of an existing
// folder, 409 to a PUT into a missing folder, 403... A 404 to DELETE counts as done.
//
// Thread: the loop's thread of the connection.
class WebDAVProtocol : public HTTPFileSystemProtocol {
public:
    enum Step : std::int32_t {
        kListStep = 100,
        kGetStep = 101,
        kPutStep = 102,
        kProbeStep = 103,
        kCreateStep = 104,
        kDeleteFolderStep = 105,
        kDeleteFileStep = 106,
        kMoveFolderStep = 107,
        kMoveFileStep = 108,
        kExistsStep = 109,
        kLoginStep = 110
    };
    static constexpr std::int32_t kMaxUploadNames = 1000;
    static const ResponseTableEntry kPropertyProbeResponses[];
    static const ResponseTableEntry kDeleteResponses[];
    // The file table and 204 (a PUT that replaced nothing, a MOVE: nginx answers 204).
    static const ResponseTableEntry kStoreResponses[];
    // Those of kStoreResponses; 412, the answer to a MOVE onto an existing item (it carries
    // "Overwrite: F"), fails with "WEBDAV_TARGET_EXISTS".
    static const ResponseTableEntry kMoveResponses[];

    // `serverAddress`: "http[s]://host[:port][/path]".
    WebDAVProtocol(EventLoop& loop, Logger* statusListener, const UString& serverAddress, bool icsFlag);
    ~WebDAVProtocol() override;

    const char* protocolName() override { return "WebDAV"; }
    void handleData(const char* bytes, std::int32_t count) override;
    void handleConnected() override;
    void requestLogin(const char* userName, const char* password) override;
    void requestDirectoryListing(const UString& path) override;
    // The body is written to `target` in pieces when one is given (emptied first); without one
    // the job gets a spool file. Either way the caller's job sees the bytes as a DataSource.
    void requestGetFile(const UString& path, DataSource* target) override;
    void requestSendFile(const UString& path, DataCollection& data, std::int64_t value) override;
    void requestCreateDirectory(const UString& path) override;
    void requestDeleteDirectory(const UString& path) override;
    void requestDeleteFile(const UString& path) override;
    void requestRenameDirectory(const UString& path, const UString& newName) override;
    void requestRenameFile(const UString& path, const UString& newName) override;
    void requestItemExists(const UString& path) override;
    // A null table is kFileRequestResponses.
    void sendHTTPRequest(std::unique_ptr<HTTPRequest> request, const ResponseTableEntry* table,
                         std::int64_t expectedSize) override;

    // The joined, unencoded path into `work` and its encoded form into `out`.
    void joinRequestPath(UString& work, UString& out, const UString& relative) const;
    // The body of a PROPFIND for the DAV: properties, LF-ended lines, no byte-order mark.
    static std::string propfindBody(const std::vector<const char*>& properties);
    // The listing of a multistatus reply to a PROPFIND of `listedPath` (unencoded).
    static void parseMultistatus(FileDetailsList& files, StringList& folders, DataSource& body,
                                 const UString& listedPath);
    // The source and the new path of a MOVE of `path` to the name `newName` in the same folder.
    // Folders are named with a trailing "/" on both sides (RFC 4918 section 5.2: nginx refuses a
    // collection named without it).
    static void moveTarget(UString& source, UString& destination, const UString& path, const UString& newName,
                           bool folder);

    // The path with one trailing "/": how MKCOL, DELETE and MOVE name a folder.
    static UString folderPath(const UString& path);
    const UString& basePath() const { return m_basePath; }
    const UString& lastRequestPath() const { return m_lastRequestPath; }

protected:
    bool processFileResponse(std::int32_t step, const UString& status, DataSource& response) override;

private:
    struct Upload {
        UString targetPath;
        UString candidatePath;
        DataCollection data;
        std::int32_t attempt = 0;
    };

    std::unique_ptr<HTTPRequest> buildRequest(const UString& relative, const char* method, std::int32_t step);
    std::unique_ptr<HTTPRequest> buildPropfindRequest(const UString& relative,
                                                      const std::vector<const char*>& properties,
                                                      const char* depth, std::int32_t step);
    void probeNextName();
    void sendPut();
    void requestMove(const UString& path, const UString& newName, bool folder);

    UString m_basePath;
    UString m_lastRequestPath;
    std::unique_ptr<Upload> m_pendingUpload;
    // Where the running GET writes its body (not owned; null: a spool file).
    DataSource* m_getTarget = nullptr;
};

} // namespace pelrano
