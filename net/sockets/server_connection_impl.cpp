#include "net/sockets/server_connection_impl.h"

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "core/errors/system_result.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/sockets/socket_errors.h"
#include "platform/socket_ops.h"

namespace pelrano {

namespace {

// What the settings answer when no server name is set: the computer's host name.
UString hostNameOfComputer()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return UString(name);
}

} // namespace

ServerConnectionImpl::ServerConnectionImpl(EventLoop& loop) : TCPConnectionImpl(loop)
{
}

ServerConnectionImpl::~ServerConnectionImpl()
{
    beginDestruction();
    ServerConnectionImpl::close();
}

void ServerConnectionImpl::close()
{
    stopTimer();
    dropEndpoint(); // ends the watch before its socket closes
    m_listeningSocket.reset();
    m_listeningPort = 0;
    m_announcementDue = false;
    if (m_dnssdRef != nullptr) {
        dnssdRefDeallocate(m_dnssdRef);
        m_dnssdRef = nullptr;
    }
    TCPConnectionImpl::close();
}

void ServerConnectionImpl::handleTimer()
{
    if (m_announcementDue) {
        m_announcementDue = false;
        // Without the library the tick that only waited for the announcement ends, as a listen
        // that announces at once starts none.
        if (registerBonjour(getServiceName(), getTXTRecord(), getServiceType()) == nullptr && !loadDnssd()) {
            stopTimer();
            return;
        }
    }
    processBonjourEvents();
    TCPConnectionImpl::handleTimer();
}

bool ServerConnectionImpl::checkBonjour()
{
    log("Checking Bonjour");
    if (loadDnssd()) {
        log("Has Bonjour");
        return true;
    }
    log("Can't find Bonjour");
    return false;
}

DNSServiceRef ServerConnectionImpl::registerBonjour(const UString& name, DataSource& txt, const UString& type)
{
    if (lifeEnded())
        return nullptr;
    if (m_dnssdRef != nullptr) {
        dnssdRefDeallocate(m_dnssdRef);
        m_dnssdRef = nullptr;
    }
    if (type.isEmpty() || !checkBonjour())
        return nullptr;
    const std::uint16_t port = htons(m_listeningPort);
    const UString serviceName =
        name.isEmpty() ? (m_serverName ? m_serverName() : hostNameOfComputer()) : name;
    log("Starting bonjour");
    const std::string nameText = serviceName.toMultiByte(kCodePageOwn);
    const std::string typeText = type.toMultiByte(kCodePageOwn);
    DataBuffer record;
    record.appendSource(txt);
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType result =
        dnssdRegister(&ref, 0, 0, nameText.c_str(), typeText.c_str(), "", nullptr, port,
                      static_cast<std::uint16_t>(record.length()), record.data(), nullptr, nullptr);
    UString line = "Bonjour status = ";
    line += static_cast<std::int32_t>(result);
    log(line);
    m_dnssdRef = result == 0 ? ref : nullptr;
    startTimer();
    return m_dnssdRef;
}

bool ServerConnectionImpl::bindIPv6(std::uint16_t port)
{
    // Every address of both families (IPv4 peers arrive mapped into IPv6), or the one IPv6
    // address set.
    const bool everyAddress = !m_listenAddress6.has_value();
    m_listeningSocket.reset(openStreamSocket(AF_INET6));
    int error = m_listeningSocket.valid() ? 0 : errno;
    if (error != 0 && error != EAFNOSUPPORT && error != EPROTONOSUPPORT)
        raiseErrorCode(socketErrorCode(error), "ServerConnectionImpl::startListenReuse WSASocket");
    if (error == 0) {
        const int on = 1;
        const int v6Only = everyAddress ? 0 : 1;
        ::setsockopt(m_listeningSocket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::setsockopt(m_listeningSocket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) != 0)
            error = errno;
    }
    if (error == 0) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = everyAddress ? in6addr_any : *m_listenAddress6;
        if (::bind(m_listeningSocket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        error = errno;
        if (error != EADDRNOTAVAIL && error != EAFNOSUPPORT) {
            // The port is taken (by either family) or not ours to take: as for IPv4 alone.
            failBinding(port, error);
        }
    }
    m_listeningSocket.reset();
    if (!everyAddress)
        raiseErrorCode(socketErrorCode(error), "ServerConnectionImpl::startListenReuse IPv6");
    UString line = "IPv6 is not available (";
    line += logErrorText(error).c_str();
    line += "): listening on IPv4 only";
    log(line);
    return false;
}

void ServerConnectionImpl::failBinding(std::uint16_t port, int error)
{
    // The error the user sees names the likely cause; the log keeps the system's own.
    UString reason = "Binding port ";
    reason += port;
    reason += " failed: ";
    reason += logErrorText(error).c_str();
    log(reason);
    m_listeningSocket.reset();
    m_listeningPort = 0;
    throwAppException(
        AppException(kErrBindingSocket, AppLanguage::lookup("NET_ERR_BINDING_SOCKET"), "startListenReuse"));
}

void ServerConnectionImpl::startListenReuse(std::uint16_t port, bool)
{
    m_listeningPort = port;
    UString line = "Starting server on port ";
    line += port;
    log(line);
    dropEndpoint(); // a restart: the old watch ends before its socket closes
    m_listeningSocket.reset();
    if ((m_listenAddress6.has_value() || m_listenAddress == INADDR_ANY) && bindIPv6(port)) {
        // Bound on IPv6 (and IPv4 with it).
    } else {
        m_listeningSocket.reset(openStreamSocket(AF_INET));
        if (!m_listeningSocket.valid())
            raiseErrorCode(socketErrorCode(errno), "ServerConnectionImpl::startListenReuse WSASocket");
        const int on = 1;
        ::setsockopt(m_listeningSocket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(m_listenAddress);
        if (::bind(m_listeningSocket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            failBinding(port, errno);
    }
    if (::listen(m_listeningSocket.get(), SOMAXCONN) != 0) {
        const int error = errno;
        m_listeningSocket.reset();
        m_listeningPort = 0;
        raiseErrorCode(socketErrorCode(error), AppLanguage::lookup("NET_ERR_SOCKET_LISTEN").text8());
    }
    m_listeningPort = static_cast<std::uint16_t>(boundPort(m_listeningSocket.get()));
    selectSocketEvents(m_listeningSocket.get());
    if (getServiceType().isEmpty())
        return;
    if (m_announceAtTick) {
        // A listen again without a close: the announcement of the old port goes now, not at
        // the tick, so that no app is sent to a port that is closed.
        if (m_dnssdRef != nullptr) {
            dnssdRefDeallocate(m_dnssdRef);
            m_dnssdRef = nullptr;
        }
        m_announcementDue = true;
        startTimer();
        return;
    }
    registerBonjour(getServiceName(), getTXTRecord(), getServiceType());
}

void ServerConnectionImpl::processBonjourEvents()
{
    if (m_dnssdRef == nullptr)
        return;
    const int fd = dnssdRefSockFD(m_dnssdRef);
    if (fd < 0 || fd >= FD_SETSIZE)
        return;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(fd, &ready);
    timeval wait{0, 1};
    if (::select(fd + 1, &ready, nullptr, nullptr, &wait) > 0 && m_dnssdRef != nullptr &&
        FD_ISSET(fd, &ready))
        dnssdProcessResult(m_dnssdRef);
}

} // namespace pelrano
