#include "net/files/webdav_protocol.h"

#include <charconv>
#include <string>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/parsers/url_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/byte_text.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "core/time/mail_date.h"
#include "net/files/webdav_multistatus.h"
#include "net/http/http_message.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

std::string encodeRequestPath(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isURLUnreserved(byte) || byte == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::int64_t contentLength(const std::string& text)
{
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && value >= 0 ? value : 0;
}

} // namespace

const ResponseTableEntry WebDAVProtocol::kPropertyProbeResponses[] = {
    {"200", 0, 0, nullptr}, {"207", 0, 0, nullptr},   {"301", 0, 0, nullptr},
    {"302", 0, 0, nullptr}, {"401", 0, 0, nullptr},   {"403", 0, 0, nullptr},
    {"404", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};

const ResponseTableEntry WebDAVProtocol::kDeleteResponses[] = {
    {"200", 0, 0, nullptr}, {"204", 0, 0, nullptr},   {"404", 0, 0, nullptr},
    {"301", 0, 0, nullptr}, {"302", 0, 0, nullptr},   {"401", 0, 0, nullptr},
    {"403", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};

const ResponseTableEntry WebDAVProtocol::kStoreResponses[] = {
    {"200", 0, 0, nullptr}, {"201", 0, 0, nullptr}, {"204", 0, 0, nullptr},   {"207", 0, 0, nullptr},
    {"301", 0, 0, nullptr}, {"302", 0, 0, nullptr}, {"401", 0, 0, nullptr},   {"403", 0, 0, nullptr},
    {"456", 0, 0, nullptr}, {"416", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};

const ResponseTableEntry WebDAVProtocol::kMoveResponses[] = {
    {"200", 0, 0, nullptr},   {"201", 0, 0, nullptr}, {"204", 0, 0, nullptr},
    {"207", 0, 0, nullptr},   {"301", 0, 0, nullptr}, {"302", 0, 0, nullptr},
    {"401", 0, 0, nullptr},   {"403", 0, 0, nullptr}, {"412", 1, 0, "WEBDAV_TARGET_EXISTS"},
    {nullptr, 1, 0, nullptr}, kResponseTableEnd};

WebDAVProtocol::WebDAVProtocol(EventLoop& loop, Logger* statusListener, const UString& serverAddress,
                               bool icsFlag)
    : HTTPFileSystemProtocol(loop, statusListener)
{
    const URLComponents address = splitURLComponents(serverAddress);
    m_basePath = address.path.isEmpty() ? UString("/") : address.path;
    setServer(address.host.text8(), address.port, address.secure, icsFlag);
    jobProtocol().setUserAgent("WebDAVFS/1.8");
}

WebDAVProtocol::~WebDAVProtocol() = default;

void WebDAVProtocol::joinRequestPath(UString& work, UString& out, const UString& relative) const
{
    std::string joined;
    const std::string base = utf8Of(m_basePath);
    if (!base.empty() && !base.starts_with("/"))
        joined = "/";
    joined += base;
    const std::string tail = utf8Of(relative);
    if (!tail.empty() && tail != "/") {
        const bool endsWithSlash = joined.ends_with("/");
        const bool startsWithSlash = tail.starts_with("/");
        if (!endsWithSlash && !startsWithSlash)
            joined += "/";
        else if (endsWithSlash && startsWithSlash)
            joined.pop_back();
        joined += tail;
    }
    work = textFromBytes(joined);
    out = UString(encodeRequestPath(joined).c_str());
}

std::unique_ptr<HTTPRequest> WebDAVProtocol::buildRequest(const UString& relative, const char* method,
                                                          std::int32_t step)
{
    auto request = std::make_unique<HTTPRequest>(step);
    joinRequestPath(m_lastRequestPath, request->url, relative);
    request->setMethod(method);
    return request;
}

std::string WebDAVProtocol::propfindBody(const std::vector<const char*>& properties)
{
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:propfind xmlns:D=\"DAV:\">\n<D:prop>\n";
    for (const char* name : properties)
        body += std::string("<D:") + name + "/>\n";
    body += "</D:prop>\n</D:propfind>\n";
    return body;
}

std::unique_ptr<HTTPRequest> WebDAVProtocol::buildPropfindRequest(const UString& relative,
                                                                  const std::vector<const char*>& properties,
                                                                  const char* depth, std::int32_t step)
{
    std::unique_ptr<HTTPRequest> request = buildRequest(relative, "PROPFIND", step);
    jobProtocol().setWebDAVHeaders(*request, depth);
    const std::string body = propfindBody(properties);
    request->body.clear();
    request->body.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
    return request;
}

void WebDAVProtocol::sendHTTPRequest(std::unique_ptr<HTTPRequest> request, const ResponseTableEntry* table,
                                     std::int64_t expectedSize)
{
    // A file may be large; every other reply (listings, probes, answers) is bounded tighter.
    boundReply(request->step == kGetStep);
    HTTPFileSystemProtocol::sendHTTPRequest(std::move(request),
                                            table != nullptr ? table : kFileRequestResponses, expectedSize);
}

void WebDAVProtocol::handleData(const char* bytes, std::int32_t count)
{
    showReceivingStatus(kGetStep);
    HTTPFileSystemProtocol::handleData(bytes, count);
}

void WebDAVProtocol::handleConnected()
{
    const LifeWatch life = lifeWatch();
    HTTPFileSystemProtocol::handleConnected();
    if (life.ended())
        return;
    showSendingStatus(kPutStep);
}

void WebDAVProtocol::requestLogin(const char* userName, const char* password)
{
    jobProtocol().clearCookies();
    setCredentials(UString(userName), UString(password));
    sendHTTPRequest(buildRequest("/", "OPTIONS", kLoginStep), kFileRequestResponses, 0);
}

void WebDAVProtocol::requestDirectoryListing(const UString& path)
{
    sendHTTPRequest(
        buildPropfindRequest(path, {"resourcetype", "getlastmodified", "getcontentlength"}, "1", kListStep),
        nullptr, 100000);
}

void WebDAVProtocol::requestGetFile(const UString& path, DataSource* target)
{
    m_getTarget = target;
    sendHTTPRequest(buildRequest(path, "GET", kGetStep), nullptr, -1);
}

void WebDAVProtocol::requestSendFile(const UString& path, DataCollection& data, std::int64_t /*value*/)
{
    m_pendingUpload = std::make_unique<Upload>();
    m_pendingUpload->targetPath = path;
    m_pendingUpload->data.appendSource(data);
    probeNextName();
}

void WebDAVProtocol::probeNextName()
{
    Upload& upload = *m_pendingUpload;
    if (upload.attempt >= kMaxUploadNames) {
        UString text = "No free name to store ";
        text += upload.targetPath;
        m_pendingUpload.reset();
        throwAppException(AppException(kErrUnexpected, text, "probeNextName"));
    }
    ++upload.attempt;
    std::string candidate = utf8Of(upload.targetPath);
    if (upload.attempt > 1) {
        const std::size_t slash = candidate.rfind('/');
        const std::size_t dot = candidate.rfind('.');
        std::string extension;
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            extension = candidate.substr(dot);
            candidate.erase(dot);
        }
        candidate += " " + std::to_string(upload.attempt) + extension;
    }
    upload.candidatePath = textFromBytes(candidate);
    sendHTTPRequest(buildPropfindRequest(upload.candidatePath, {"getcontentlength"}, "0", kProbeStep),
                    kPropertyProbeResponses, 0);
}

void WebDAVProtocol::sendPut()
{
    std::unique_ptr<HTTPRequest> request = buildRequest(m_pendingUpload->candidatePath, "PUT", kPutStep);
    request->header.setField("Content-Type", "application/octet-stream");
    request->body.appendSource(m_pendingUpload->data);
    sendHTTPRequest(std::move(request), kStoreResponses, 0);
}

void WebDAVProtocol::requestCreateDirectory(const UString& path)
{
    sendHTTPRequest(buildRequest(folderPath(path), "MKCOL", kCreateStep), nullptr, 0);
}

void WebDAVProtocol::requestDeleteDirectory(const UString& path)
{
    std::unique_ptr<HTTPRequest> request = buildRequest(folderPath(path), "DELETE", kDeleteFolderStep);
    jobProtocol().setWebDAVHeaders(*request, "infinity");
    sendHTTPRequest(std::move(request), kDeleteResponses, 0);
}

void WebDAVProtocol::requestDeleteFile(const UString& path)
{
    std::unique_ptr<HTTPRequest> request = buildRequest(path, "DELETE", kDeleteFileStep);
    jobProtocol().setWebDAVHeaders(*request, "infinity");
    sendHTTPRequest(std::move(request), kDeleteResponses, 0);
}

void WebDAVProtocol::moveTarget(UString& source, UString& destination, const UString& path,
                                const UString& newName, bool folder)
{
    std::string from = utf8Of(path);
    if (from.ends_with("/"))
        from.pop_back();
    const std::size_t slash = from.rfind('/');
    std::string to = slash == std::string::npos ? std::string() : from.substr(0, slash + 1);
    to += utf8Of(newName);
    if (folder) {
        from += "/";
        if (!to.ends_with("/"))
            to += "/";
    }
    source = textFromBytes(from);
    destination = textFromBytes(to);
}

UString WebDAVProtocol::folderPath(const UString& path)
{
    if (path.isEmpty() || path.lastChar() == u'/')
        return path;
    UString out = path;
    out += "/";
    return out;
}

void WebDAVProtocol::requestMove(const UString& path, const UString& newName, bool folder)
{
    UString source;
    UString target;
    moveTarget(source, target, path, newName, folder);
    UString scratch;
    UString encodedTarget;
    joinRequestPath(scratch, encodedTarget, target);
    // An absolute URL (RFC 4918 section 10.3): servers refuse a bare path.
    UString destination;
    jobProtocol().getServerURL(destination);
    destination += encodedTarget;
    std::unique_ptr<HTTPRequest> request =
        buildRequest(source, "MOVE", folder ? kMoveFolderStep : kMoveFileStep);
    jobProtocol().setWebDAVHeaders(*request, "infinity");
    request->header.addField("Destination", destination);
    // An item already at the destination stays: the server refuses the move instead.
    request->header.addField("Overwrite", "F");
    sendHTTPRequest(std::move(request), kMoveResponses, 0);
}

void WebDAVProtocol::requestRenameDirectory(const UString& path, const UString& newName)
{
    requestMove(path, newName, true);
}

void WebDAVProtocol::requestRenameFile(const UString& path, const UString& newName)
{
    requestMove(path, newName, false);
}

void WebDAVProtocol::requestItemExists(const UString& path)
{
    sendHTTPRequest(buildPropfindRequest(path, {"resourcetype"}, "0", kExistsStep), kPropertyProbeResponses,
                    1000);
}

void WebDAVProtocol::parseMultistatus(FileDetailsList& files, StringList& folders, DataSource& body,
                                      const UString& listedPath)
{
    std::string prefix = utf8Of(listedPath);
    if (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    for (const WebDAVEntry& entry : parseWebDAVMultistatus(body)) {
        std::string name = percentUnescape(entry.href);
        if (name.starts_with("http://") || name.starts_with("https://")) {
            const std::size_t path = name.find('/', name.find("://") + 3);
            name = path == std::string::npos ? std::string("/") : name.substr(path);
        }
        if (name.starts_with(prefix))
            name.erase(0, prefix.size());
        if (name.starts_with("/"))
            name.erase(0, 1);
        if (name.empty())
            continue;
        const UString text = textFromBytes(name);
        if (!entry.hasLength || entry.collection) {
            folders.append(new UString(text));
            continue;
        }
        double modified = 0;
        std::int32_t zone = 0;
        parseMailDate(entry.lastModified.c_str(), modified, zone);
        if (modified == 0)
            modified = nowAbsoluteTime();
        files.append(new FileDetails(text, contentLength(entry.length), modified));
    }
}

bool WebDAVProtocol::processFileResponse(std::int32_t step, const UString& status, DataSource& response)
{
    switch (step) {
    case kListStep: {
        DataBuffer body;
        extractHTTPBody(body, response);
        FileDetailsList files;
        StringList folders;
        parseMultistatus(files, folders, body, m_lastRequestPath);
        completedDirectoryListing(files, folders);
        return true;
    }
    case kGetStep: {
        // The body is written to the caller's target when it gave one; else it is handed over
        // where it lies or in pieces: a large file is never copied whole nor sits whole in memory.
        if (DataSource* target = std::exchange(m_getTarget, nullptr)) {
            extractHTTPBody(*target, response);
            completedGetFile(*target);
            return true;
        }
        DataFileSource spooled;
        completedGetFile(fileReplyBody(spooled, response));
        return true;
    }
    case kProbeStep:
        if (status == "404")
            sendPut();
        else
            probeNextName();
        return true;
    case kPutStep: {
        FileDetails details(m_pendingUpload ? m_pendingUpload->candidatePath : UString(), 0, 0);
        m_pendingUpload.reset();
        completedSendFile(details);
        return true;
    }
    case kCreateStep:
        completedCreateDirectory();
        return true;
    case kDeleteFolderStep:
        completedDeleteDirectory();
        return true;
    case kDeleteFileStep:
        completedDeleteFile();
        return true;
    case kMoveFolderStep:
        completedRenameDirectory();
        return true;
    case kMoveFileStep:
        completedRenameFile();
        return true;
    case kExistsStep: {
        const bool exists = status != "404";
        const bool isFile = findIn(response, "collection", 0) < 0;
        completedItemExists(exists, isFile);
        return true;
    }
    case kLoginStep:
        loggedIn(false);
        return true;
    default:
        throwAppException(AppException(kErrUnexpected, "processResponse", "105"));
    }
}

} // namespace pelrano
