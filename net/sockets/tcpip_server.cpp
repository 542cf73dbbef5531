/*
 * Turns each accepted socket into an owned child connection or closes it, and keeps the children
 * in one list. handleNewServerConnection decides: a new child goes to addConnection, a refused
 * socket to rejectConnection. A child that closes is deleted here, while one deleted elsewhere is
 * only released from the list.
 */
#include "net/sockets/tcpip_server.h"

#include <algorithm>

#include "core/bytes/unique_fd.h"
#include "net/sockets/connection_clock.h"

namespace pelrano {

TCPIPServer::TCPIPServer(EventLoop& loop, Logger* logger, std::int32_t connectionLimit,
                         const char* serviceType)
    : ServerConnectionImpl(loop), m_connectionLimit(connectionLimit)
{
    if (serviceType != nullptr)
        setServiceType(UString(serviceType));
    setLogger(logger);
}

TCPIPServer::~TCPIPServer()
{
    beginDestruction();
    // Each child leaves the list and loses its parent before it is destroyed, so its destruction
    // neither reports to this half-destroyed server nor finds itself listed.
    while (!m_connections.empty()) {
        std::unique_ptr<TCPConnection> child = std::move(m_connections.back());
        m_connections.pop_back();
        child->setParentConnection(nullptr);
        child.reset();
    }
}

std::unique_ptr<TCPConnection> TCPIPServer::unlist(TCPConnection* child)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [child](const auto& listed) { return listed.get() == child; });
    if (it == m_connections.end())
        return nullptr;
    std::unique_ptr<TCPConnection> owned = std::move(*it);
    m_connections.erase(it);
    return owned;
}

void TCPIPServer::childConnectionClosed(TCPConnection* child)
{
    // Unlisted first: the child's destruction closes it again, and that close must find it gone.
    unlist(child).reset();
}

void TCPIPServer::childConnectionDeleted(TCPConnection* child)
{
    // The child is being destroyed by someone else: only its ownership is given up.
    if (std::unique_ptr<TCPConnection> owned = unlist(child))
        static_cast<void>(owned.release());
}

void TCPIPServer::handleNewServerConnection(int fd)
{
    std::unique_ptr<TCPConnectionImpl> child;
    // With a limit of 2 and 2 children, 2 > 2 fails, child stays null and the peer is refused; a
    // limit of -1 skips the count. A null from createConnection takes the same path.
    if (m_connectionLimit < 0 || m_connectionLimit > connectionCount())
        child = createConnection();
    if (child == nullptr) {
        rejectConnection(fd);
        return;
    }
    logVerbose("new connection thread");
    addConnection(std::move(child), fd);
}

void TCPIPServer::addConnection(std::unique_ptr<TCPConnectionImpl> child, int fd)
{
    TCPConnectionImpl* raw = child.get();
    // Listed and parented before it gets the socket, so a close reported during that last call
    // finds the child and deletes it. Nothing may use raw after that call.
    m_connections.push_back(std::move(child));
    raw->setParentConnection(this);
    raw->handleNewServerConnection(fd);
}

void TCPIPServer::handOverConnections(TCPIPServer& heir)
{
    // The heir must be another server, because appending to the list being walked would invalidate
    // the loop. The moves leave null entries, which the clear removes.
    for (std::unique_ptr<TCPConnection>& child : m_connections) {
        child->setParentConnection(&heir);
        heir.m_connections.push_back(std::move(child));
    }
    m_connections.clear();
}

void TCPIPServer::rejectConnection(int fd)
{
    UniqueFd refused(fd);
}

bool TCPIPServer::allConnectionsIdle()
{
    const double now = clock().nowSeconds();
    // A child silent for exactly 2.0 seconds already counts as idle.
    return std::none_of(m_connections.begin(), m_connections.end(), [now](const auto& child) {
        return now - child->getLastActivityTime() < kIdleSeconds;
    });
}

void TCPIPServer::startListening(std::uint16_t port)
{
    startListenReuse(port, true);
}

} // namespace pelrano
