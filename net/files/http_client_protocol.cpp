#include "net/files/http_client_protocol.h"

#include <string>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/string_list.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/http/http_response_completion_checker.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

// The text with CR and LF written as "%0D" and "%0A", for a log line or a message.
UString escapedLineBreaks(const UString& text)
{
    std::string bytes = utf8Of(text);
    std::string out;
    for (const char c : bytes)
        out += c == '\r' ? std::string("%0D") : c == '\n' ? std::string("%0A") : std::string(1, c);
    return textFromBytes(out);
}

} // namespace

HTTPClientProtocol::HTTPClientProtocol(EventLoop& loop, Logger* statusListener, const UString& serverAddress)
    : HTTPFileSystemProtocol(loop, statusListener)
{
    setServerURL(serverAddress, false);
}

HTTPClientProtocol::~HTTPClientProtocol() = default;

bool HTTPClientProtocol::goesToAccountServer(const UString& url)
{
    if (!url.startsWith("http://") && !url.startsWith("https://"))
        return true;
    const URLComponents target = splitURLComponents(url);
    const URLComponents account = splitURLComponents(accountServerURL());
    return target.host.equalsIgnoreCase(account.host) && target.port == account.port &&
           target.secure == account.secure;
}

std::unique_ptr<HTTPRequest> HTTPClientProtocol::newRequest(const UString& path, const char* method,
                                                            std::int32_t step)
{
    // A link with a line break would split the request line (RFC 9112 section 3).
    if (path.indexOfChar(u'\r', 0, path.length()) >= 0 || path.indexOfChar(u'\n', 0, path.length()) >= 0) {
        UString text = "Refusing a link with a line break: ";
        text += escapedLineBreaks(path);
        throwAppException(AppException(kErrUnexpected, text, "newRequest"));
    }
    auto request = std::make_unique<HTTPRequest>(step);
    request->url = path;
    request->setMethod(method);
    return request;
}

void HTTPClientProtocol::sendHTTPRequest(std::unique_ptr<HTTPRequest> request,
                                         const ResponseTableEntry* table, std::int64_t expectedSize)
{
    boundReply(request->step == kGetStep);
    const bool own = goesToAccountServer(request->url);
    if (own && !userName().isEmpty())
        jobProtocol().setBasicAuth(userName(), password());
    else
        jobProtocol().clearAuthorization();
    if (table == nullptr && own && !userName().isEmpty())
        table = kFileRequestResponses;
    HTTPFileSystemProtocol::sendHTTPRequest(std::move(request), table, expectedSize);
}

void HTTPClientProtocol::requestLogin(const char* userName, const char* password)
{
    jobProtocol().clearCookies();
    setCredentials(UString(userName), UString(password));
    loggedIn(true);
}

void HTTPClientProtocol::requestDirectoryListing(const UString& path)
{
    if (HTMLDocDirList* page = findCachedPage(path)) {
        reportPageListing(*page);
        return;
    }
    std::unique_ptr<HTTPRequest> request = newRequest(path, "GET", kListStep);
    m_requestPath = path;
    sendHTTPRequest(std::move(request), nullptr, 0);
}

void HTTPClientProtocol::requestGetFile(const UString& path, DataSource* /*target*/)
{
    std::unique_ptr<HTTPRequest> request = newRequest(path, "GET", kGetStep);
    m_requestPath = path;
    if (m_resumeData != nullptr) {
        const std::int64_t end = findIn(*m_resumeData, "\r\n\r\n", 0);
        if (end >= 0) {
            const std::int64_t held = m_resumeData->length() - (end + 4);
            request->header.addField("Range", UString(("bytes=" + std::to_string(held) + "-").c_str()));
        }
    }
    sendHTTPRequest(std::move(request), nullptr, 0);
}

void HTTPClientProtocol::requestSendFile(const UString& path, DataCollection& data, std::int64_t /*value*/)
{
    std::unique_ptr<HTTPRequest> request = newRequest(path, "POST", kSendStep);
    m_uploadPath = path;
    request->body.appendSource(data);
    data.clear();
    request->header.setField("Content-Type", "application/octet-stream");
    sendHTTPRequest(std::move(request), nullptr, 0);
}

void HTTPClientProtocol::requestCreateDirectory(const UString& /*path*/)
{
    notImplemented("requestCreateDirectory");
}

void HTTPClientProtocol::requestDeleteDirectory(const UString& /*path*/)
{
    notImplemented("requestDeleteDirectory");
}

void HTTPClientProtocol::requestDeleteFile(const UString& /*path*/)
{
    notImplemented("requestDeleteFile");
}

void HTTPClientProtocol::requestRenameDirectory(const UString& /*path*/, const UString& /*newName*/)
{
    notImplemented("requestRenameDirectory");
}

void HTTPClientProtocol::requestRenameFile(const UString& /*path*/, const UString& /*newName*/)
{
    notImplemented("requestRenameFile");
}

void HTTPClientProtocol::setResumeData(DataSource* data)
{
    m_resumeData.reset();
    if (data == nullptr || data->length() == 0)
        return;
    m_resumeData = std::make_unique<DataFileSource>();
    m_resumeData->takeFrom(*data);
}

void HTTPClientProtocol::handleData(const char* bytes, std::int32_t count)
{
    const HTTPRequest* request = jobProtocol().currentRequest();
    if (count != 0 && getStep() == kGetStep && m_resumeData != nullptr && m_resumeData->length() > 0 &&
        request != nullptr && request->header.findField("Range") != nullptr) {
        appendToResponse(bytes, count);
        count = 0;
        DataFileSource& response = getResponseBuffer();
        const std::int64_t end = findIn(response, "\r\n\r\n", 0);
        if (end >= 0) {
            UString status;
            jobProtocol().getStatusCode(status, response);
            if (status == "206") {
                // The partial reply's own head goes; its body continues the held one, and the
                // held head (which describes the whole file) heads the merged reply.
                response.removeFromStart(end + 4);
                m_resumeData->appendSource(response);
                response.takeFrom(*m_resumeData);
                m_resumeData.reset();
                // The checker remembers how far it read the partial reply's head; the merged
                // bytes are a new message to it.
                setCompletionChecker(std::make_unique<HTTPResponseCompletionChecker>());
            }
        }
    }
    HTTPFileSystemProtocol::handleData(bytes, count);
}

bool HTTPClientProtocol::processFileResponse(std::int32_t step, const UString& /*status*/,
                                             DataSource& response)
{
    completeWhileInactive([&] {
        switch (step) {
        case kGetStep:
            handleGetFileResponse(response);
            break;
        case kListStep:
            handleListingResponse(response);
            break;
        case kSendStep:
            handleSendFileResponse();
            break;
        default:
            throwAppException(AppException(kErrUnexpected, "processResponse", ""));
        }
    });
    return true;
}

void HTTPClientProtocol::handleGetFileResponse(DataSource& response)
{
    m_resumeData.reset();
    CMIMEHeader header;
    parseHTTPHeader(header, response);
    UString type;
    header.getDecodedField(type, "Content-Type", false);
    if (type.trim() == "text/html") {
        DataBuffer body;
        extractHTTPBody(body, response);
        cachePage(m_requestPath, body);
    }
    completedGetFile(response);
}

void HTTPClientProtocol::handleListingResponse(DataSource& response)
{
    DataBuffer body;
    extractHTTPBody(body, response);
    reportPageListing(*cachePage(m_requestPath, body));
}

void HTTPClientProtocol::handleSendFileResponse()
{
    FileDetails details;
    details.name = m_uploadPath;
    completedSendFile(details);
}

UString HTTPClientProtocol::pageAddress(const UString& path)
{
    if (path.startsWith("http://") || path.startsWith("https://"))
        return path;
    UString address = accountServerURL();
    address.appendComponent(path, "/");
    return address;
}

HTMLDocDirList* HTTPClientProtocol::findCachedPage(const UString& path)
{
    const UString address = pageAddress(path);
    for (std::int32_t i = 0; i < m_pageCache.count(); ++i) {
        if (m_pageCache.get(i)->documentURL().equals(address))
            return m_pageCache.get(i);
    }
    return nullptr;
}

HTMLDocDirList* HTTPClientProtocol::cachePage(const UString& path, DataSource& body)
{
    const UString address = pageAddress(path);
    for (std::int32_t i = 0; i < m_pageCache.count(); ++i) {
        if (m_pageCache.get(i)->documentURL().equals(address)) {
            m_pageCache.deleteAt(i);
            break;
        }
    }
    while (m_pageCache.count() >= kMaxCachedPages)
        m_pageCache.deleteAt(0);
    auto page = std::make_unique<HTMLDocDirList>(address);
    page->parse(body);
    return m_pageCache.appendOwned(std::move(page));
}

void HTTPClientProtocol::reportPageListing(HTMLDocDirList& page)
{
    FileDetailsList files;
    for (std::int32_t i = 0; i < page.imageLinks().count(); ++i) {
        auto details = std::make_unique<FileDetails>();
        details->name = *page.imageLinks().get(i);
        files.appendOwned(std::move(details));
    }
    StringList folders;
    folders.appendCopies(page.pageLinks());
    completedDirectoryListing(files, folders);
}

} // namespace pelrano
