#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/sockets/server_connection_impl.h"

namespace pelrano {

// A listening TCP server that makes one child connection per accepted peer (createConnection,
// given by the subclass), keeps the children in acceptance order, refuses peers beyond its
// connection limit (the socket is closed at once, without a byte and without a log line), and
// deletes a child when it closes.
//
// Ownership: the server owns its listed children. A child destroyed by someone else tells the
// server (childConnectionDeleted), which only unlists it; a child is always unlisted before
// anything deletes it, so the close it performs while destroyed finds it no longer listed.
//
// Thread: as the connections (the loop thread).
class TCPIPServer : public ServerConnectionImpl {
public:
    static constexpr std::int32_t kDefaultConnectionLimit = 256;
    // How long a child must have been silent to count as idle.
    static constexpr double kIdleSeconds = 2.0;

    // `connectionLimit`: children that may exist at once; negative means no limit, 0 refuses
    // every peer. `serviceType`: the DNS-SD type announced (null or empty: none). The logger
    // is not owned.
    TCPIPServer(EventLoop& loop, Logger* logger, std::int32_t connectionLimit = kDefaultConnectionLimit,
                const char* serviceType = nullptr);
    // Deletes the listed children, the last first, without their calling back.
    ~TCPIPServer() override;

    void childConnectionClosed(TCPConnection* child) override;
    void childConnectionDeleted(TCPConnection* child) override;
    void handleNewServerConnection(int fd) override;

    // True when no child was active within the last 2 seconds (an empty list: true).
    virtual bool allConnectionsIdle();
    // startListenReuse(port, true).
    virtual void startListening(std::uint16_t port);
    // A new child that is not yet connected, or null to refuse the peer.
    virtual std::unique_ptr<TCPConnectionImpl> createConnection() = 0;
    // Lists the child, becomes its parent and hands it the socket (owned by the child).
    virtual void addConnection(std::unique_ptr<TCPConnectionImpl> child, int fd);
    // Closes the accepted socket.
    virtual void rejectConnection(int fd);
    // Gives every listed child, in order, to `heir`, which lists it after its own and becomes
    // its parent: the children live on when this server goes.
    void handOverConnections(TCPIPServer& heir);

    std::int32_t connectionCount() const { return static_cast<std::int32_t>(m_connections.size()); }
    TCPConnection* connectionAt(std::int32_t index) const
    {
        return m_connections.at(static_cast<std::size_t>(index)).get();
    }
    std::int32_t getConnectionLimit() const { return m_connectionLimit; }
    void setConnectionLimit(std::int32_t limit) { m_connectionLimit = limit; }

private:
    // Takes the child off the list and hands back its ownership; null when it is not listed.
    std::unique_ptr<TCPConnection> unlist(TCPConnection* child);

    std::vector<std::unique_ptr<TCPConnection>> m_connections;
    std::int32_t m_connectionLimit;
};

} // namespace pelrano
