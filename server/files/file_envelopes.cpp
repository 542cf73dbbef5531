#include "server/files/file_envelopes.h"

#include <cmath>

#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "server/files/folder_envelopes.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

namespace {

void writeTimestamp(DataSource& out, double time, const PeerFlags& peer)
{
    UString text;
    text += static_cast<std::int64_t>(std::llround(time));
    EnvelopeCore::writeString(out, "filetimestamp", text, peer);
}

// The 64-bit size of a "filelen" text: an optional sign and the leading digits; 0 without any.
std::int64_t sizeOfText(const UString& text)
{
    std::int64_t value = 0;
    std::int64_t i = 0;
    const std::int64_t n = text.length();
    while (i < n && (text.charAt(i) == u' ' || text.charAt(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text.charAt(i) == u'-' || text.charAt(i) == u'+'))
        negative = text.charAt(i++) == u'-';
    for (; i < n && text.charAt(i) >= u'0' && text.charAt(i) <= u'9'; ++i) {
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (text.charAt(i) - u'0');
    }
    return negative ? -value : value;
}

} // namespace

void FileListRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeBase64Element(out, "path", path, peer);
}

bool FileListRequest::readElement(const UString& name, const UString& text)
{
    if (name != "path")
        return RequestEnvelope::readElement(name, text);
    readEncodedText(path, text, readingPeerOf(*this), true);
    return true;
}

FileListResponse::FileListResponse(const UString& path, const std::vector<std::unique_ptr<File>>& files,
                                   const std::vector<ServerFolder>& folders)
    : SuccessResponse("fileList"), m_folders(folders), m_path(path)
{
    m_files.reserve(files.size());
    for (const auto& file : files)
        m_files.push_back(file->clone());
}

void FileListResponse::writeElements(DataSource& out, const PeerFlags& peer)
{
    SuccessResponse::writeElements(out, peer);
    writeBase64Element(out, "path", m_path, peer);
    writeXMLStartTag(out, "files");
    for (const auto& file : m_files) {
        writeXMLStartTag(out, "file");
        writeBase64Element(out, "filename", file->getPath(), peer);
        writeXMLInt64Element(out, "filelen", file->getSize());
        writeTimestamp(out, file->getTime(), peer);
        writeXMLEndTag(out, "file");
    }
    writeXMLEndTag(out, "files");
    writeFolderElements(out, m_folders, peer);
}

void FileListResponse::startElement(const UString& name, const UString& tag)
{
    if (name == "file") {
        m_filePending = true;
    } else if (name == "folder") {
        m_folderPending = true;
        m_insideFolder = true;
    } else {
        SuccessResponse::startElement(name, tag);
    }
}

void FileListResponse::endElement(const UString& name)
{
    if (name == "folder")
        m_insideFolder = false;
    else
        SuccessResponse::endElement(name);
}

bool FileListResponse::readElement(const UString& name, const UString& text)
{
    if (name == "filename" || name == "filelen" || name == "filetimestamp") {
        if (m_filePending)
            m_files.push_back(std::make_unique<File>());
        m_filePending = false;
        if (m_files.empty())
            throwAppException(AppException(kErrUnknownTag, AppLanguage::lookup("ERR_UNKNOWN_TAG")));
        File& file = *m_files.back();
        if (name == "filename")
            readEncodedText(file.getPath(), text, readingPeerOf(*this));
        else if (name == "filelen")
            file.setSize(sizeOfText(text));
        else
            file.setTime(text.toDouble());
        return true;
    }
    if (m_insideFolder && (name == "path" || name == "fileCount")) {
        if (m_folderPending || m_folders.empty())
            m_folders.emplace_back();
        m_folderPending = false;
        ServerFolder& folder = m_folders.back();
        if (name == "path")
            readEncodedText(folder.path, text, readingPeerOf(*this));
        else
            folder.fileCount = text.toInt();
        return true;
    }
    if (name == "path") {
        readEncodedText(m_path, text, readingPeerOf(*this));
        return true;
    }
    return SuccessResponse::readElement(name, text);
}

bool FileRequest::isValid() const
{
    if (!RequestEnvelope::isValid())
        return false;
    if (m_fileName.isEmpty()) {
        logCoreLine(UString("FR: fileName empty"));
        return false;
    }
    return true;
}

void FileRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeBase64Element(out, "filename", m_fileName, peer);
}

bool FileRequest::readElement(const UString& name, const UString& text)
{
    if (name != "filename")
        return RequestEnvelope::readElement(name, text);
    readEncodedText(m_fileName, text, readingPeerOf(*this), true);
    return true;
}

bool FileResponse::isValid() const
{
    return RequestEnvelope::isValid() && !m_fileName.isEmpty();
}

void FileResponse::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeBase64Element(out, "filename", m_fileName, peer);
    writeTimestamp(out, m_fileTimestamp, peer);
}

bool FileResponse::readElement(const UString& name, const UString& text)
{
    if (name == "filename")
        readEncodedText(m_fileName, text, readingPeerOf(*this), true);
    else if (name == "filetimestamp")
        m_fileTimestamp = text.toDouble();
    else
        return RequestEnvelope::readElement(name, text);
    return true;
}

void FileSendRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    FileResponse::writeElements(out, peer);
    writeXMLBoolElement(out, "isFile", m_isFile ? 1 : 0);
}

bool FileSendRequest::readElement(const UString& name, const UString& text)
{
    if (name != "isFile")
        return FileResponse::readElement(name, text);
    m_isFile = text.toBool();
    return true;
}

} // namespace pelrano
