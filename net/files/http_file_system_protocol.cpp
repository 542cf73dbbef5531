#include "net/files/http_file_system_protocol.h"

#include <string>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/http/http_message.h"
#include "net/http/http_response_completion_checker.h"
#include "net/http/http_text.h"
#include "net/sockets/spool_files.h"
#include "net/sockets/tcp_connection_impl.h"
#include "settings/preferences.h"

namespace pelrano {
namespace {

// The proxy's answer to CONNECT: any 2xx opens the tunnel (RFC 9110 section 9.3.6).
constexpr ResponseTableEntry kTunnelResponses[] = {
    {"2*", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};

} // namespace

const ResponseTableEntry HTTPFileSystemProtocol::kFileRequestResponses[] = {
    {"200", 0, 0, nullptr}, {"201", 0, 0, nullptr},   {"207", 0, 0, nullptr}, {"301", 0, 0, nullptr},
    {"302", 0, 0, nullptr}, {"401", 0, 0, nullptr},   {"403", 0, 0, nullptr}, {"456", 0, 0, nullptr},
    {"416", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};

const ErrorTableEntry HTTPFileSystemProtocol::kHTTPFileErrorTable[] = {
    {"401", "READER_INVALID_USER_OR_PASSWORD_ERR"}, {"404", "HTTP_PAGE_NOT_FOUND"}, {nullptr, nullptr}};

HTTPFileSystemProtocol::HTTPFileSystemProtocol(EventLoop& loop, Logger* statusListener)
    : FileSystemProtocol(loop, statusListener, kHTTPFileErrorTable, true), m_jobProtocol(*this)
{
    UString host;
    int port = 0;
    if (Preferences::getSystemProxy(host, port) != 0)
        setHTTPProxy(host, port);
}

HTTPFileSystemProtocol::~HTTPFileSystemProtocol() = default;

void HTTPFileSystemProtocol::setHTTPProxy(const UString& host, std::int32_t port)
{
    if (getStatusListener() != nullptr) {
        UString line = "Setting HTTP file proxy=";
        line += host;
        line += ":";
        line += std::to_string(port).c_str();
        log(line);
    }
    m_proxyHost = host;
    m_proxyPort = port;
    m_jobProtocol.setUseProxy(!host.isEmpty());
}

void HTTPFileSystemProtocol::setCredentials(const UString& userName, const UString& password)
{
    m_userName = userName;
    m_password = password;
}

void HTTPFileSystemProtocol::setServer(const char* host, std::int32_t port, bool useSSL, bool icsFlag)
{
    m_accountHost = UString(host);
    m_accountPort = port;
    m_accountSecure = useSSL;
    FileSystemProtocol::setServer(host, port, useSSL, icsFlag);
    setRequestServer(host, port, useSSL);
}

bool HTTPFileSystemProtocol::atAccountServer()
{
    return m_jobProtocol.getHost().equalsIgnoreCase(m_accountHost) &&
           m_jobProtocol.getPort() == m_accountPort && m_jobProtocol.isSecure() == m_accountSecure;
}

UString HTTPFileSystemProtocol::accountServerURL() const
{
    UString url;
    makeServerURL(url, m_accountHost, m_accountPort, m_accountSecure, UString());
    return url;
}

void HTTPFileSystemProtocol::setRequestServer(const char* host, std::int32_t port, bool useSSL)
{
    m_tunnel = false;
    if (m_proxyHost.isEmpty()) {
        FileSystemProtocol::setServer(host, port, useSSL, getICSFlag());
    } else {
        if (getStatusListener() != nullptr) {
            UString line = "Using proxy ";
            line += m_proxyHost;
            line += (":" + std::to_string(m_proxyPort) + " SSL=" + (useSSL ? "TRUE" : "FALSE")).c_str();
            log(line);
        }
        // https goes through a tunnel: the connection to the proxy itself stays plain, and TLS to
        // the real host starts once the proxy has opened the tunnel.
        FileSystemProtocol::setServer(m_proxyHost.text8(), m_proxyPort, false, getICSFlag());
        m_tunnel = useSSL;
        m_tunnelHost = UString(host);
        m_tunnelPort = port;
    }
    m_jobProtocol.setServer(host, static_cast<std::uint16_t>(port), useSSL);
    // Inside a tunnel the request line is the origin form, as to the server itself.
    m_jobProtocol.setUseProxy(!m_proxyHost.isEmpty() && !m_tunnel);
}

void HTTPFileSystemProtocol::getStatusWord(UString& out, const UString& text)
{
    // "HTTP/1.1 207 Multi-Status": the second field.
    const std::string line = utf8Of(text);
    const std::size_t first = line.find(' ');
    if (first == std::string::npos) {
        out.clear();
        return;
    }
    const std::size_t second = line.find(' ', first + 1);
    out = textFromBytes(
        line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}

void HTTPFileSystemProtocol::sendHTTPRequest(std::unique_ptr<HTTPRequest> request,
                                             const ResponseTableEntry* table, std::int64_t expectedSize)
{
    if (expectedSize != -1)
        setExpectedResponseSize(expectedSize);
    m_jobProtocol.startRequest(std::move(request), table, true);
}

bool HTTPFileSystemProtocol::isResponseComplete(DataSource& data)
{
    for (;;) {
        if (!FileSystemProtocol::isResponseComplete(data))
            return false;
        if (!isInterimReply(data))
            return true;
        // Past the bound the interim reply itself is taken as the reply, and refused.
        if (++m_interimReplies > kMaxInterimReplies)
            return true;
        // RFC 9110 section 15.2: the final reply follows on the same connection.
        const DataCompletionChecker* checker = getCompletionChecker();
        const std::int64_t end = checker != nullptr ? checker->completedLength() : -1;
        data.removeFromStart(end >= 0 ? end : data.length());
        if (data.isEmpty())
            return false;
    }
}

void HTTPFileSystemProtocol::processStep(DataSource& response)
{
    const bool tooManyInterim = std::exchange(m_interimReplies, 0) > kMaxInterimReplies;
    const auto* checker = dynamic_cast<const HTTPResponseCompletionChecker*>(getCompletionChecker());
    const auto refusal =
        checker != nullptr ? checker->refusal() : HTTPResponseCompletionChecker::Refusal::None;
    if (!tooManyInterim && refusal == HTTPResponseCompletionChecker::Refusal::None) {
        FileSystemProtocol::processStep(response);
        return;
    }
    // The request fails in words that say which bound the reply passed.
    std::string text = "The server sent more interim replies than allowed";
    if (!tooManyInterim) {
        text = "The server's reply is larger than allowed";
        if (refusal == HTTPResponseCompletionChecker::Refusal::BodyTooLarge && m_replyBoundSetting != nullptr)
            text += std::string(" (") + m_replyBoundSetting + " " + std::to_string(m_replyBound) + ")";
    }
    const UString message = textFromBytes(text);
    fail(message, message);
}

bool HTTPFileSystemProtocol::addAuthorization(DataSource& response)
{
    if (!atAccountServer())
        return false;
    if (m_jobProtocol.prepareAuthentication(response, m_userName, m_password) == 0)
        return false;
    m_jobProtocol.retryRequest();
    return true;
}

void HTTPFileSystemProtocol::handleConnected()
{
    const LifeWatch life = lifeWatch();
    FileSystemProtocol::handleConnected();
    if (life.ended())
        return;
    if (m_tunnel) {
        const std::string authority = m_tunnelHost.text8() + std::string(":") + std::to_string(m_tunnelPort);
        const std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
        DataBuffer bytes;
        bytes.appendBytes(request.data(), static_cast<std::int64_t>(request.size()));
        auto checker = std::make_unique<HTTPResponseCompletionChecker>();
        checker->setHeadRequest(true);
        sendData(bytes, kTunnelStep, kTunnelResponses, std::move(checker), nullptr);
        return;
    }
    m_jobProtocol.sendCurrentRequest();
}

void HTTPFileSystemProtocol::processTunnelResponse(const UString& /*status*/, DataSource& /*response*/)
{
    auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
    if (connection == nullptr)
        throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "tunnel"));
    connection->setTLSHost(m_tunnelHost);
    connection->startTLS();
    m_jobProtocol.sendCurrentRequest();
}

void HTTPFileSystemProtocol::handleConnectionClosed()
{
    if (m_jobProtocol.isRequestActive())
        FileSystemProtocol::handleConnectionClosed();
    else
        ProtocolTalker::handleConnectionClosed();
}

bool HTTPFileSystemProtocol::handleCommonResponse(const UString& status, DataSource& response)
{
    if (m_jobProtocol.handleResponseStatus(status, response))
        return true;
    if (m_jobProtocol.isAuthorizationFailure(status) == 0)
        return false;
    if (!atAccountServer()) {
        log(UString("Not answering a challenge from another server than the account's"));
        handleInvalidResponse(status, response, UString(), "READER_INVALID_USER_OR_PASSWORD_ERR", true);
        return true;
    }
    if (m_authTried)
        m_jobProtocol.lowerAuthKind();
    m_authTried = true;
    m_authPending = true;
    if (!addAuthorization(response))
        handleInvalidResponse(status, response, UString(), "READER_INVALID_USER_OR_PASSWORD_ERR", true);
    return true;
}

void HTTPFileSystemProtocol::processResponse(std::int32_t step, const UString& status, DataSource& response,
                                             bool /*failed*/)
{
    if (step == kTunnelStep) {
        processTunnelResponse(status, response);
        return;
    }
    if (m_authPending && m_jobProtocol.isAuthorizationFailure(status) == 0 && atAccountServer()) {
        logText("Adding auth fields");
        m_jobProtocol.prepareAuthentication(response, m_userName, m_password);
    }
    m_jobProtocol.storeResponseCookies(response);
    if (handleCommonResponse(status, response))
        return;
    processFileResponse(step, status, response);
}

void HTTPFileSystemProtocol::completeWhileInactive(const std::function<void()>& completion)
{
    const LifeWatch life = lifeWatch();
    m_jobProtocol.setRequestActive(false);
    try {
        completion();
    } catch (...) {
        if (!life.ended())
            m_jobProtocol.setRequestActive(true);
        throw;
    }
    if (!life.ended())
        m_jobProtocol.setRequestActive(true);
}

DataFileSource& HTTPFileSystemProtocol::fileReplyBody(DataFileSource& spooled, DataSource& response)
{
    if (shareHTTPBody(spooled, response))
        return spooled;
    const bool large = response.length() >= kResponseCacheLimit;
    spooled.setCacheLimit(large ? kResponseCacheLimit : -1);
    if (large)
        openSpoolFile(spooled, "bin");
    extractHTTPBody(spooled, response);
    return spooled;
}

void HTTPFileSystemProtocol::showReceivingStatus(std::int32_t fileStep)
{
    setStatus(AppLanguage::lookup(getStep() == fileStep ? "CON_STATUS_GETTING_FILE"
                                                        : "CON_STATUS_RECEIVING_RESPONSE"),
              false);
}

void HTTPFileSystemProtocol::showSendingStatus(std::int32_t fileStep)
{
    setStatus(
        AppLanguage::lookup(getStep() == fileStep ? "CON_STATUS_SENDING_FILE" : "CON_STATUS_SENDING_REQUEST"),
        false);
}

} // namespace pelrano
