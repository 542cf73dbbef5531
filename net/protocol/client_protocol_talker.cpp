#include "net/protocol/client_protocol_talker.h"

#include <string>

#include "core/parsers/url_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/http/http_message.h"
#include "net/protocol/completion_checkers.h"
#include "net/protocol/protocol_connection.h"
#include "net/sockets/tcp_connection_impl.h"

namespace pelrano {

ClientProtocolTalker::ClientProtocolTalker(EventLoop& loop, Logger* statusListener,
                                           const ErrorTableEntry* errorTable, bool createConnection)
    : ProtocolTalker(statusListener, errorTable), m_loop(loop)
{
    if (createConnection)
        setConnection(std::make_unique<ProtocolConnection>(loop, this, statusListener));
}

ClientProtocolTalker::~ClientProtocolTalker() = default;

void ClientProtocolTalker::openConnection(const UString& host)
{
    auto* connection = dynamic_cast<ClientConnection*>(getConnection());
    if (connection == nullptr)
        throwAppException(
            AppException(kErrNotConnected, AppLanguage::lookup("NET_ERR_NOT_CONNECTED"), "openConnection"));
    connection->connectToHost(host.toMultiByteSafe(kCodePageOwn), m_port, m_useSSL, m_icsFlag);
}

void ClientProtocolTalker::getServerAddress(UString& out)
{
    if (!m_serverURL.isEmpty()) {
        out = m_serverURL;
        return;
    }
    makeServerURL(out, m_host, m_port, m_useSSL, m_accountName);
}

void ClientProtocolTalker::resetAccountName(const char* name)
{
    m_serverURL.clear();
    m_accountName = UString(name);
}

void ClientProtocolTalker::setServerURL(const UString& url, bool icsFlag)
{
    UString host;
    UString path;
    UString query;
    UString folder;
    int port = 0;
    bool https = false;
    parseURL(url, host, port, path, query, folder, https);
    if (path.isEmpty())
        path = "/";
    m_accountName = path;
    setServer(host.toMultiByteSafe(kCodePageOwn), port, https, icsFlag);
    m_serverURL = url;
}

void ClientProtocolTalker::setServer(const char* host, std::int32_t port, bool useSSL, bool icsFlag)
{
    m_serverURL.clear();
    m_host = UString(host);
    m_useSSL = useSSL;
    m_icsFlag = icsFlag;
    m_port = static_cast<std::uint16_t>(port & 0xffff);
}

void ClientProtocolTalker::connect(const ResponseTableEntry* table,
                                   std::unique_ptr<DataCompletionChecker> checker, std::int32_t step,
                                   bool showStatus)
{
    connectTo(table, std::move(checker), step, m_host, showStatus);
}

void ClientProtocolTalker::connectTo(const ResponseTableEntry* table,
                                     std::unique_ptr<DataCompletionChecker> checker, std::int32_t step,
                                     const UString& host, bool showStatus)
{
    setStatisticsStep(step);
    if (showStatus)
        setStatus(AppLanguage::lookup("USER_CONNECTING"), false);
    setConnected(false);
    if (checker == nullptr)
        checker = std::make_unique<SingleLineCompletionChecker>();
    setCompletionChecker(std::move(checker));
    try {
        clearBuffers();
        getResponseBuffer().clear();
        std::string line = "Connecting to ";
        line += host.toMultiByteSafe(kCodePageOwn);
        line += ":" + std::to_string(m_port) + " protocol=" + protocolName();
        line += std::string(" SSL=") + (m_useSSL ? "ON" : "OFF") + " ICs=" + (m_icsFlag ? "ON" : "OFF");
        logText(line.c_str());
        setExpectedTable(table, step);
        setLastCommand(UString("<connect>"));
        setConnected(false);
        openConnection(host);
    } catch (const AppException& failure) {
        reportErrorText(AppLanguage::lookup("ERROR_CONNECTING"), failure);
        throw;
    }
}

bool ClientProtocolTalker::mayLogInOverConnection() const
{
    if (m_plainLoginAllowed)
        return true;
    const auto* connection = dynamic_cast<const TCPConnectionImpl*>(getConnection());
    if (connection == nullptr)
        return false;
    return connection->isUsingTLS() || (m_loopbackIsLocal && connection->isPeerLoopback());
}

} // namespace pelrano
