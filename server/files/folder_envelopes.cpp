#include "server/files/folder_envelopes.h"

#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

const PeerFlags& readingPeerOf(const EnvelopeCore& envelope)
{
    static const PeerFlags defaults;
    return envelope.readingPeer() != nullptr ? *envelope.readingPeer() : defaults;
}

void writeFolderElements(DataSource& out, const std::vector<ServerFolder>& folders, const PeerFlags& peer)
{
    writeXMLStartTag(out, "folders");
    for (const ServerFolder& folder : folders) {
        writeXMLStartTag(out, "folder");
        Envelope::writeBase64Element(out, "path", folder.path, peer);
        writeXMLIntElement(out, "fileCount", folder.fileCount);
        writeXMLEndTag(out, "folder");
    }
    writeXMLEndTag(out, "folders");
}

void FolderListRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeXMLBoolElement(out, "recursive", recursive ? 1 : 0);
}

bool FolderListRequest::readElement(const UString& name, const UString& text)
{
    if (name != "recursive")
        return RequestEnvelope::readElement(name, text);
    recursive = text.toBool();
    return true;
}

void FolderListResponse::writeElements(DataSource& out, const PeerFlags& peer)
{
    SuccessResponse::writeElements(out, peer);
    writeFolderElements(out, m_folders, peer);
}

void FolderListResponse::startElement(const UString& name, const UString& tag)
{
    if (name == "folder")
        m_folders.emplace_back();
    else
        SuccessResponse::startElement(name, tag);
}

bool FolderListResponse::readElement(const UString& name, const UString& text)
{
    if (name != "path" && name != "fileCount")
        return SuccessResponse::readElement(name, text);
    if (m_folders.empty())
        throwAppException(AppException(kErrUnknownTag, AppLanguage::lookup("ERR_UNKNOWN_TAG")));
    ServerFolder& folder = m_folders.back();
    if (name == "path")
        readEncodedText(folder.path, text, readingPeerOf(*this));
    else
        folder.fileCount = text.toInt();
    return true;
}

void DeleteFileRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeXMLBoolElement(out, "isFile", m_isFile ? 1 : 0);
    writeBase64Element(out, "filename", m_fileName, peer);
}

bool DeleteFileRequest::readElement(const UString& name, const UString& text)
{
    if (name == "isFile")
        m_isFile = text.toBool();
    else if (name == "filename")
        readEncodedText(m_fileName, text, readingPeerOf(*this), true);
    else
        return RequestEnvelope::readElement(name, text);
    return true;
}

void RenameFileRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeXMLBoolElement(out, "isFile", m_isFile ? 1 : 0);
    writeBase64Element(out, "filename", m_fileName, peer);
    writeBase64Element(out, "path", m_path, peer);
}

bool RenameFileRequest::readElement(const UString& name, const UString& text)
{
    if (name == "isFile")
        m_isFile = text.toBool();
    else if (name == "filename")
        readEncodedText(m_fileName, text, readingPeerOf(*this), true);
    else if (name == "path")
        readEncodedText(m_path, text, readingPeerOf(*this), true);
    else
        return RequestEnvelope::readElement(name, text);
    return true;
}

} // namespace pelrano
