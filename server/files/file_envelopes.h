#pragma once

#include <memory>
#include <vector>

#include "server/files/file.h"
#include "server/files/server_folder.h"
#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

// The file requests of the shared folder and their replies. "path" and "filename" travel in
// the encoded text form; "filetimestamp" is absolute time in whole seconds (read with any
// fraction); "filelen" is a 64-bit size; element names are compared exactly. The file bytes
// are the envelope's body data, never an element.

// "fileList": the folder to list, relative to the shared folder; empty: the shared folder.
class FileListRequest : public RequestEnvelope {
public:
    FileListRequest() : RequestEnvelope("fileList") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    UString path;
};

// The "fileList" reply: "path", then "files" with one "file" ("filename", "filelen",
// "filetimestamp") per record, then "folders" as in the folder list reply. Reading makes a
// record at the first inner element that carries text after a "file" (or "folder") start tag;
// a file element before any "file" start tag raises kErrUnknownTag (translated
// "ERR_UNKNOWN_TAG").
class FileListResponse : public SuccessResponse {
public:
    FileListResponse() : SuccessResponse("fileList") {}
    // Copies the records.
    FileListResponse(const UString& path, const std::vector<std::unique_ptr<File>>& files,
                     const std::vector<ServerFolder>& folders);
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;
    void startElement(const UString& name, const UString& tag) override;
    void endElement(const UString& name) override;

    std::vector<std::unique_ptr<File>>& getFiles() { return m_files; }
    std::vector<ServerFolder>& getFolders() { return m_folders; }
    const UString& getPath() const { return m_path; }

private:
    std::vector<std::unique_ptr<File>> m_files;
    std::vector<ServerFolder> m_folders;
    UString m_path;
    bool m_filePending = false;
    bool m_folderPending = false;
    bool m_insideFolder = false;
};

// "file": the file to fetch, relative to the shared folder. Invalid (and logged) without a name.
class FileRequest : public RequestEnvelope {
public:
    FileRequest() : RequestEnvelope("file") {}
    bool isValid() const override;
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    const UString& getFileName() const { return m_fileName; }
    void setFileName(const UString& name) { m_fileName = name; }

private:
    UString m_fileName;
};

// The "file" reply: "filename" and "filetimestamp", the bytes as body data. Invalid without a
// name.
class FileResponse : public RequestEnvelope {
public:
    FileResponse() : RequestEnvelope("file") {}
    explicit FileResponse(const char* type) : RequestEnvelope(type) {}
    bool isValid() const override;
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    double getFileTimestamp() const { return m_fileTimestamp; }
    void setFileTimestamp(double time) { m_fileTimestamp = time; }
    const UString& getFileName() const { return m_fileName; }
    void setFileName(const UString& name) { m_fileName = name; }

private:
    UString m_fileName;
    double m_fileTimestamp = 0;
};

// "fileSend": the reply's elements and "isFile". True (the default): the body is a file to
// store under the name; false: the name is a folder to make.
class FileSendRequest : public FileResponse {
public:
    FileSendRequest() : FileResponse("fileSend") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    bool isFile() const { return m_isFile; }
    void setIsFile(bool on) { m_isFile = on; }

private:
    bool m_isFile = true;
};

} // namespace pelrano
