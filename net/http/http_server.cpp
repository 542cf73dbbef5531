#include "net/http/http_server.h"

#include <algorithm>

#include "core/bytes/data_collection.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_response.h"
#include "net/http/http_response_completion_checker.h"
#include "net/protocol/protocol_server_connection.h"

namespace pelrano {
namespace {

std::unique_ptr<HTTPResponse> replyOf(const char* code)
{
    auto reply = std::make_unique<HTTPResponse>();
    reply->statusCode = code;
    httpStatusText(reply->reasonText, code);
    return reply;
}

} // namespace

HTTPServerTalker::HTTPServerTalker(EventLoop& loop, Logger* logger, const ResponseTableEntry* requestTable,
                                   HTTPServerState* serverState, const char* allowedMethods)
    : ServerProtocolTalker(loop, logger, requestTable), m_allowedMethods(allowedMethods),
      m_serverState(serverState)
{
    if (TCPConnection* connection = getConnection())
        connection->setCloseWhenWritten(true);
}

HTTPServerTalker::~HTTPServerTalker() = default;

std::unique_ptr<DataCompletionChecker> HTTPServerTalker::createCompletionChecker()
{
    auto checker = std::make_unique<HTTPResponseCompletionChecker>(false);
    checker->setLimits(kMaxHeadBytes, kMaxHeadFields, maxRequestBodyLength());
    return checker;
}

void HTTPServerTalker::handleData(const char* bytes, std::int32_t count)
{
    if (m_refused)
        return;
    if (m_headStarted < 0)
        m_headStarted = nowMillis();
    ServerProtocolTalker::handleData(bytes, count);
    if (wasTalkerDeleted(this))
        return;
    // Bytes left after a complete request start the next one now.
    if (m_headStarted < 0 && !getResponseBuffer().isEmpty())
        m_headStarted = nowMillis();
}

void HTTPServerTalker::handleTimerTick()
{
    if (m_refused || m_headStarted < 0 || nowMillis() - m_headStarted <= kHeadDeadlineMillis)
        return;
    auto* checker = dynamic_cast<HTTPResponseCompletionChecker*>(getCompletionChecker());
    const HTTPCompletionInfo* info = checker != nullptr ? checker->findInfo(getResponseBuffer()) : nullptr;
    if (info != nullptr && info->bodyStart >= 0)
        return; // the head is whole; the body runs under the connection's time-out
    log(UString("Request head not complete in time"));
    refuseRequest("408", "Request Timeout");
}

void HTTPServerTalker::refuseRequest(const char* code, const char* reason)
{
    m_refused = true;
    auto reply = replyOf(code);
    reply->reasonText = reason;
    sendHTTPResponse(std::move(reply), true, nullptr);
}

void HTTPServerTalker::handleInvalidResponse(const UString& status, DataSource& response,
                                             const UString& context, const char* messageKey, bool)
{
    ProtocolTalker::handleInvalidResponse(status, response, context, messageKey, false);
    if (!wasTalkerDeleted(this))
        sendMethodNotAllowed();
}

void HTTPServerTalker::processStep(DataSource& request)
{
    m_headStarted = -1;
    // A refused request is answered before its method is looked at: it may be all junk.
    if (auto* checker = dynamic_cast<HTTPResponseCompletionChecker*>(getCompletionChecker())) {
        if (checker->refusal() == HTTPResponseCompletionChecker::Refusal::HeadTooLarge) {
            log(UString("Request head too large"));
            refuseRequest("431", "Request Header Fields Too Large");
            return;
        }
        if (checker->refusal() == HTTPResponseCompletionChecker::Refusal::BodyTooLarge) {
            log(UString("Request body too large"));
            refuseRequest("413", "Content Too Large");
            return;
        }
    }
    ServerProtocolTalker::processStep(request);
}

void HTTPServerTalker::processResponse(std::int32_t, const UString&, DataSource& request, bool)
{
    try {
        if (!authorizeRequest(request))
            return;
        UString method;
        UString path;
        UString target;
        m_httpProtocol.parseRequestLine(method, path, target, request);
        if (!processRequest(method, path, request) && !wasTalkerDeleted(this))
            sendMethodNotAllowed();
    } catch (const CException& error) {
        if (wasTalkerDeleted(this))
            throw;
        // The client learns that its request failed, and the connection ends after the reply
        // instead of being dropped with the reply still queued.
        AppException failure(error);
        UString text("Request failed: ");
        text += failure.message;
        log(text);
        sendHTTPResponse(replyOf("500"), true, nullptr);
    }
}

bool HTTPServerTalker::authorizeRequest(DataSource& request)
{
    if (m_serverState == nullptr || (m_serverState->userName.isEmpty() && m_serverState->password.isEmpty()))
        return true;
    if (m_httpProtocol.verifyAuthorization(m_serverState->digest, request))
        return true;
    auto reply = replyOf("401");
    m_httpProtocol.issueServerNonce(m_serverState->digest);
    m_httpProtocol.addAuthenticationChallenges(reply->header, m_serverState->digest);
    sendHTTPResponse(std::move(reply), false, nullptr);
    return false;
}

void HTTPServerTalker::sendHTTPResponse(std::unique_ptr<HTTPResponse> reply, bool closeAfterReply,
                                        const ResponseTableEntry* table)
{
    if (TCPConnection* connection = getConnection())
        connection->setCloseWhenWritten(closeAfterReply);
    reply->keepAlive = closeAfterReply ? 0 : kKeepAliveSeconds;
    // The body's parts move behind the head and on into the connection's write queue: a large
    // body is neither copied into the reply bytes nor into the queue.
    DataCollection bytes;
    m_httpProtocol.writeResponseHead(bytes, *reply);
    appendTakingParts(bytes, reply->body);
    handOverNextSend(bytes);
    try {
        ServerProtocolTalker::sendResponse(bytes, table);
    } catch (...) {
        if (!wasTalkerDeleted(this))
            dropHandOver();
        throw;
    }
    if (!wasTalkerDeleted(this))
        dropHandOver();
}

void HTTPServerTalker::sendMethodNotAllowed()
{
    auto reply = replyOf("405");
    reply->header.addField("Allow", m_allowedMethods);
    sendHTTPResponse(std::move(reply), true, nullptr);
}

HTTPServer::HTTPServer(EventLoop& loop, Logger* logger, std::int32_t connectionLimit, const char* serviceType,
                       std::unique_ptr<HTTPServerState> serverState)
    : TCPIPServer(loop, logger, connectionLimit, serviceType), m_serverState(std::move(serverState))
{
    if (!m_serverState)
        m_serverState = std::make_unique<HTTPServerState>();
}

HTTPServer::~HTTPServer()
{
    // The listed connections go first (the base would delete them later): each tells its talker.
    while (connectionCount() > 0)
        childConnectionClosed(connectionAt(connectionCount() - 1));
    m_talkers.clear();
}

void HTTPServer::setCredentials(const UString& userName, const UString& password, const char* realm)
{
    m_serverState->userName = userName;
    m_serverState->password = password;
    m_serverState->realm = realm;
    m_httpProtocol.initServerDigest(m_serverState->digest, userName, password, realm);
}

void HTTPServer::deleteIdleTalkers()
{
    m_talkers.erase(std::remove_if(m_talkers.begin(), m_talkers.end(),
                                   [](const std::unique_ptr<HTTPServerTalker>& talker) {
                                       return !talker->hasConnection();
                                   }),
                    m_talkers.end());
}

std::unique_ptr<TCPConnectionImpl> HTTPServer::createConnection()
{
    deleteIdleTalkers();
    std::unique_ptr<HTTPServerTalker> talker = createTalker();
    if (!talker)
        return nullptr;
    std::unique_ptr<TCPConnectionImpl> connection = talker->takeConnection();
    m_talkers.push_back(std::move(talker));
    return connection;
}

void HTTPServer::handleTimer()
{
    TCPIPServer::handleTimer();
    deleteIdleTalkers();
}

} // namespace pelrano
