#include "net/sockets/client_connection.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/sockets/socket_errors.h"
#include "platform/endpoint.h"
#include "platform/socket_ops.h"

namespace pelrano {

ClientConnection::ClientConnection(EventLoop& loop) : TCPConnectionImpl(loop)
{
}

ClientConnection::~ClientConnection()
{
    beginDestruction();
    m_lookup.reset();
}

void ClientConnection::connectToHost(const char* host, std::uint16_t port, bool useTLS, bool)
{
    beginOpening();
    m_port = port;
    if (Logger* logger = getLogger(); logger != nullptr && logger->isDebug()) {
        const std::string line = std::string("Connecting to ") + host + ":" + std::to_string(port);
        logVerbose(line.c_str());
    }
    const int fd = openStreamSocket(AF_INET);
    if (fd < 0)
        raiseErrorCode(socketErrorCode(errno), "ClientConnection::connectToHost WSASocket");
    setUseTLS(useTLS);
    setTLSHost(UString(host));
    setSocket(fd);
    sockaddr_in literal{};
    if (::inet_pton(AF_INET, host, &literal.sin_addr) == 1) {
        // A dotted address needs no look-up thread; it still arrives as a look-up result, from
        // the loop, so the connect starts the same way.
        HostLookupResult result;
        SocketAddress address;
        literal.sin_family = AF_INET;
        std::memcpy(&address.storage, &literal, sizeof literal);
        address.length = sizeof literal;
        result.addresses.push_back(address);
        endpoint()->post([this, result] { guardEvent([this, &result] { lookupDone(result); }); });
        return;
    }
    try {
        m_lookup =
            std::make_unique<HostLookup>(*endpoint(), host, AF_INET, [this](const HostLookupResult& result) {
                guardEvent([this, &result] { lookupDone(result); });
            });
    } catch (const CException& failure) {
        raiseErrorCode(socketErrorCode(failure.code), AppLanguage::lookup("NET_ERR_GETTING_HOST").text8());
    }
}

void ClientConnection::lookupDone(const HostLookupResult& result)
{
    if (result.error != 0) {
        handleError(AppException(lookupErrorCode(result.error), AppLanguage::lookup("NET_ERR_GETTING_HOST"),
                                 "resolve"));
        return;
    }
    m_resolved = result;
    handleHostResolved();
}

void ClientConnection::handleHostResolved()
{
    logVerbose("Resolved host");
    if (socket() < 0)
        return;
    for (const SocketAddress& address : m_resolved.addresses) {
        if (address.family() == AF_INET) {
            sockaddr_in target = reinterpret_cast<const sockaddr_in&>(address.storage);
            target.sin_port = htons(m_port);
            connect(target);
            return;
        }
    }
    raiseErrorCode(-2, AppLanguage::lookup("NET_ERR_GETTING_HOST").text8());
}

void ClientConnection::connect(const sockaddr_in& address)
{
    if (watch() == nullptr ||
        watch()->connect(reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        raiseErrorCode(socketErrorCode(errno), AppLanguage::lookup("NET_ERR_SOCKET_CONNECT").text8());
}

} // namespace pelrano
