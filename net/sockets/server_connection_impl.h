#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "core/bytes/unique_fd.h"
#include "net/sockets/dnssd_binding.h"
#include "net/sockets/tcp_connection_impl.h"

namespace pelrano {

// The listening connection: a TCP listening socket on a port of every local address, IPv4 and
// IPv6 on one socket (IPv4 alone, logged, where the system has no IPv6), or of the one address
// setListenAddress or setListenAddress6 named, whose accepted peers arrive at
// handleNewServerConnection; subclasses override it to make one connection per peer. When it has
// a DNS-SD service type it announces the service and services the library's replies on every
// timer tick. Its own connection socket stays empty, so the read and write loops never run on
// it, and it has no inactivity time-out.
//
// Failures of startListenReuse reach its caller: kErrSystemCall (socket or listen failed: the
// text, a blank and the socket error number), kErrBindingSocket "NET_ERR_BINDING_SOCKET" (the
// port cannot be bound; nothing stays open). A missing DNS-SD library or a failed registration
// only logs.
//
// Thread: as TCPConnectionImpl.
class ServerConnectionImpl : public TCPConnectionImpl {
public:
    // The name announced when the service name is empty: the server name of the settings.
    using ServerNameSource = std::function<UString()>;

    explicit ServerConnectionImpl(EventLoop& loop);
    ~ServerConnectionImpl() override;

    // Stops the timer, closes the listening socket and the endpoint, withdraws the
    // announcement, then the TCPConnectionImpl close.
    void close() override;
    // The announcement that waited for this tick, processBonjourEvents, then the
    // TCPConnectionImpl tick.
    void handleTimer() override;

    virtual bool checkBonjour();
    // Announces the service (replacing an earlier registration); the reference, or null.
    virtual DNSServiceRef registerBonjour(const UString& name, DataSource& txt, const UString& type);
    // Listens on `port` (0: the system picks one, see listeningPort). SO_REUSEADDR is set, so
    // a restarted server binds at once despite connections of its previous run in TIME_WAIT;
    // the reuse flag has no further effect.
    virtual void startListenReuse(std::uint16_t port, bool reuse);
    virtual void processBonjourEvents();

    // From the next startListenReuse on, the announcement waits for the first timer tick after
    // the listen (kTimerPeriodMillis), so that the apps already trying to connect are answered
    // first: the library's load and its registration with the daemon take milliseconds. A close
    // before that tick announces nothing.
    void announceAtFirstTick() { m_announceAtTick = true; }
    // The IPv4 address listened on, host order; INADDR_ANY (every address of both families)
    // unless set (before startListenReuse).
    void setListenAddress(std::uint32_t address) { m_listenAddress = address; }
    // Listens on this IPv6 address alone instead (before startListenReuse).
    void setListenAddress6(const in6_addr& address) { m_listenAddress6 = address; }
    void setServerNameSource(ServerNameSource source) { m_serverName = std::move(source); }
    // The port listened on (the one the system chose for port 0); 0 when not listening.
    std::uint16_t listeningPort() const { return m_listeningPort; }
    bool isListening() const { return m_listeningSocket.valid(); }
    DNSServiceRef bonjourRef() const { return m_dnssdRef; }

private:
    // Binds an IPv6 socket to the port: true when bound. False, with nothing open, when listening
    // on every address and the system has no IPv6 (logged): IPv4 alone serves then. A port that
    // cannot be bound raises as for IPv4 (kErrBindingSocket).
    bool bindIPv6(std::uint16_t port);
    [[noreturn]] void failBinding(std::uint16_t port, int error);

    UniqueFd m_listeningSocket;
    DNSServiceRef m_dnssdRef = nullptr;
    std::uint16_t m_listeningPort = 0;
    std::uint32_t m_listenAddress = INADDR_ANY;
    std::optional<in6_addr> m_listenAddress6;
    ServerNameSource m_serverName;
    bool m_announceAtTick = false;
    bool m_announcementDue = false;
};

} // namespace pelrano
