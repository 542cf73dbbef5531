#pragma once

#include <cstdint>
#include <vector>

#include "server/files/server_folder.h"
#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

// The folder requests of the shared folder and the folder list reply. Texts "path" and
// "filename" travel in the encoded text form (Envelope::writeBase64Element); flags are written
// "true"/"false" and read with UString::toBool; element names are compared exactly. Other
// elements go down to the base classes.

// "folderList": asks for the folders of the shared folder. "recursive" is carried but the
// server lists the whole tree whatever it says.
class FolderListRequest : public RequestEnvelope {
public:
    FolderListRequest() : RequestEnvelope("folderList") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    bool recursive = false;
};

// "folderListResp": "folders" holding one "folder" (its "path" and "fileCount") per record, in
// order. Reading: each "folder" start tag appends a record; "path" or "fileCount" before any
// raises kErrUnknownTag (translated "ERR_UNKNOWN_TAG").
class FolderListResponse : public SuccessResponse {
public:
    FolderListResponse() : SuccessResponse("folderListResp") {}
    // Copies the records.
    explicit FolderListResponse(const std::vector<ServerFolder>& folders)
        : SuccessResponse("folderListResp"), m_folders(folders)
    {
    }
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;
    void startElement(const UString& name, const UString& tag) override;

    std::vector<ServerFolder>& getFolders() { return m_folders; }

private:
    std::vector<ServerFolder> m_folders;
};

// "deleteFile": "isFile" then "filename" (the entry to delete, relative to the shared folder).
// A request without "isFile" acts on a file.
class DeleteFileRequest : public RequestEnvelope {
public:
    DeleteFileRequest() : RequestEnvelope("deleteFile") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    const UString& getFileName() const { return m_fileName; }
    void setFileName(const UString& name) { m_fileName = name; }
    bool isFile() const { return m_isFile; }
    void setIsFile(bool on) { m_isFile = on; }

private:
    UString m_fileName;
    bool m_isFile = true;
};

// "renameFile": "isFile", "filename" (the new name), "path" (the entry, relative to the shared
// folder). A request without "isFile" acts on a file.
class RenameFileRequest : public RequestEnvelope {
public:
    RenameFileRequest() : RequestEnvelope("renameFile") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    const UString& getPath() const { return m_path; }
    void setPath(const UString& path) { m_path = path; }
    const UString& getFileName() const { return m_fileName; }
    void setFileName(const UString& name) { m_fileName = name; }
    bool isFile() const { return m_isFile; }
    void setIsFile(bool on) { m_isFile = on; }

private:
    UString m_path;
    UString m_fileName;
    bool m_isFile = true;
};

// The folder elements of the folder list and file list replies.
void writeFolderElements(DataSource& out, const std::vector<ServerFolder>& folders, const PeerFlags& peer);
// The peer the envelope is read for, or the default flags when none is set.
const PeerFlags& readingPeerOf(const EnvelopeCore& envelope);

} // namespace pelrano
