#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "net/sockets/tcp_connection_impl.h"
#include "platform/host_lookup.h"

namespace pelrano {

struct SocketAddress;

// The outgoing connection: a socket, an asynchronous look-up of the host name, a non-blocking
// connect and, when asked, TLS to that host (verified against it and named to it by SNI).
//
// States: looking up -> connecting -> connected (first Write event) -> closed; closed may be
// opened again with connectToHost. A look-up that fails goes to handleError with the look-up's
// socket number (socket_errors.h) as code and "NET_ERR_GETTING_HOST" (source "resolve"); a host
// without an IPv4 address gives kErrSystemCall ending in " -2"; a refused or failed connect gives
// kErrSystemCall with "NET_ERR_SOCKET_CONNECT" and the socket error number (10061 for a refusal)
// at once; a connect that never ends meets the inactivity time-out (kErrTimeout).
//
// Thread: as TCPConnectionImpl. Destroying the connection cancels a pending look-up.
class ClientConnection : public TCPConnectionImpl {
public:
    explicit ClientConnection(EventLoop& loop);
    ~ClientConnection() override;

    void handleHostResolved() override;
    // Starts the non-blocking connect to an IPv4 address.
    virtual void connect(const sockaddr_in& address);
    // Opens the connection: see the class comment. The fourth flag has no effect here. Raises
    // 128 when the socket cannot be made and the look-up cannot start.
    virtual void connectToHost(const char* host, std::uint16_t port, bool useTLS, bool reserved = false);

    std::uint16_t getPort() const { return m_port; }
    bool isLookingUp() const { return m_lookup != nullptr && m_lookup->isPending(); }

private:
    void lookupDone(const HostLookupResult& result);

    std::uint16_t m_port = 0;
    std::unique_ptr<HostLookup> m_lookup;
    HostLookupResult m_resolved;
};

} // namespace pelrano
