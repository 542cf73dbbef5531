#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/bytes/unique_fd.h"
#include "net/sockets/tcp_connection.h"
#include "net/sockets/tls_binding.h"
#include "platform/event_loop.h"
#include "platform/socket_watch.h"

namespace pelrano {

class Endpoint;

// The socket implementation of TCPConnection. Each connection owns one Endpoint of the event
// loop: its socket's events, host look-up results and the 100 ms
// timer arrive there and become calls of the connection's operations. It does the raw transfer,
// plain or through a TLS session, and takes over sockets a listening connection accepted.
//
// Events follow the socket watch's rules (platform/socket_watch.h): Write makes a connection
// that is not yet connected connected, then writes the queue; Read runs the read loop; Close
// drains what is still unread, then handleCompletion; Connect with an error is reported at once
// (AppException kErrSystemCall, the translated "NET_ERR_SOCKET_CONNECT" and the socket error
// number); with use TLS set, a completed Connect opens the TLS session. A failure leaving an
// event handler goes to handleError; nothing crosses the loop.
//
// A TLS handshake (after a connect, or a STARTTLS upgrade) must finish within the connection's
// time-out from its start, as a connect must: a server that stalls it (silent, or with a record
// cut short) fails with AppException kErrTimeout and the "NET_ERR_TLS_INCOMPLETE" text, checked
// on the timer ticks; an inactivity time-out during the handshake reports that text too.
//
// Errors carry the program's socket numbers (net/sockets/socket_errors.h).
//
// Thread: the thread that constructs the connection, whose loop must run. Bytes queued from
// another thread are written by a task posted to that loop.
class TCPConnectionImpl : public TCPConnection {
public:
    static constexpr std::uint32_t kTimerId = 1;
    static constexpr std::uint32_t kAcceptRetryTimerId = 2;
    static constexpr std::int64_t kTimerPeriodMillis = 100;

    explicit TCPConnectionImpl(EventLoop& loop);
    ~TCPConnectionImpl() override;

    void enableTimer() override;
    // Stops the timer, ends TLS, closes the socket and the endpoint, then the base close.
    void close() override;
    bool canRead() override { return m_socket.valid(); }
    bool canWrite() override { return m_socket.valid(); }
    std::int64_t readBytes(void* buffer, std::int64_t size, UString& error) override;
    bool shortReadEmpties() const override { return m_tls == nullptr; }
    // SO_RCVLOWAT on the socket, then the base's record of it.
    void setReadLowWater(std::int64_t bytes) override;
    std::int64_t writeBytes(const void* data, std::int64_t length, UString& error) override;
    // A TLS write that could not finish must be repeated from the same buffer.
    bool writesFromQueueMemory() const override { return m_tls == nullptr; }
    // Another thread's send is queued and written by the owner's loop.
    bool writesFromCallersMemory() const override
    {
        return m_tls == nullptr && std::this_thread::get_id() == m_ownerThread;
    }
    // Plain connections only: a TLS session writes through its own buffers.
    std::int64_t writePieces(const iovec* pieces, int count, UString& error) override;
    // A plain connection sends file parts inside the kernel (sendfile); TLS encrypts them here.
    bool sendsFromFiles() const override { return m_tls == nullptr; }
    std::int64_t writeFileRange(int fd, std::int64_t fileOffset, std::int64_t count, UString& error) override;
    // From another thread: posted to the owner's loop.
    void write() override;
    // Runs the write loop as soon as the loop is back from the event being handled (a task posted
    // to the connection's own endpoint), for bytes queued under a write hold that is lowered
    // before then: they go out without waiting for the next tick. At most one such task is
    // pending; it is dropped with the endpoint when the connection closes or goes.
    void postWrite();
    void handleReadEvent() override;

    // One 100 ms tick: polls while the timer is enabled.
    virtual void handleTimer();
    // The handshake's deadline first (see the class comment), then the base's poll.
    void poll() override;
    void checkTimeout() override;
    virtual void startTimer();
    virtual void stopTimer();
    virtual void handleHostResolved() {}
    // Takes over an accepted socket (owned from now on): opening, events, the peer's address
    // (peerAddressOf) as host name, "Connected to <host>", then handleConnected.
    virtual void handleNewServerConnection(int fd);
    // The address of the socket's peer as text: an IPv4 address dotted (also one mapped into
    // IPv6), an IPv6 address in its standard text form; empty when there is none.
    static UString peerAddressOf(int fd);
    // Owns `fd` from now on and watches it.
    virtual void setSocket(int fd);
    // A new endpoint and a watch of `fd` for every event (not owned: the caller keeps the fd).
    virtual void selectSocketEvents(int fd);

    // Turns the open plain connection into a TLS client connection to the host it was opened to
    // (STARTTLS): bytes sent from now on are encrypted. Bytes received in the clear and not yet
    // used are discarded first: those still unread in the socket, and what the owner holds
    // (discardReceivedBeforeTLS). Returns how many bytes were discarded (a protocol that must
    // refuse them can). Raises AppException kErrSSL like the TLS set-up of a connect;
    // kErrUnexpected "ERR_UNEXPECTED" when there is no connected socket.
    std::int64_t startTLS();
    // Called by startTLS: drops bytes the owner received but has not used; returns how many.
    virtual std::int64_t discardReceivedBeforeTLS() { return 0; }
    bool isUsingTLS() const { return m_tls != nullptr; }
    // Whether a TLS session is open and its handshake has not finished.
    bool isTLSHandshaking() const;
    // Whether the connected peer is this machine: its address is IPv4 loopback (127.0.0.0/8),
    // IPv6 ::1 or an IPv4-mapped loopback. False without a connected socket.
    bool isPeerLoopback() const;
    void setUseTLS(bool on) { m_useTLS = on; }
    bool getUseTLS() const { return m_useTLS; }

    // The host TLS verifies and names (SNI); set by the outgoing connection.
    void setTLSHost(const UString& host) { m_tlsHost = host; }
    const UString& getTLSHost() const { return m_tlsHost; }

    EventLoop& loop() const { return m_loop; }
    int socket() const { return m_socket.get(); }
    Endpoint* endpoint() const { return m_endpoint.get(); }
    bool isTimerRunning() const;

protected:
    virtual void handleSocketEvent(SocketEvent event, int error);
    virtual void handleAcceptEvent();
    virtual void handleConnectEvent(int error);
    // Drops the endpoint, its watch and timers.
    void dropEndpoint();
    SocketWatch* watch() const { return m_watch.get(); }

private:
    void openTLSSession();
    // Fails the connection with the handshake's time-out.
    void failTLSHandshake();
    // The answer of a plain send that answered `result`: the bytes, 0 when it would block, else -1
    // with `error` filled.
    static std::int64_t plainSendResult(ssize_t result, UString& error);

    EventLoop& m_loop;
    std::thread::id m_ownerThread;
    UniqueFd m_socket;
    std::unique_ptr<Endpoint> m_endpoint;
    std::unique_ptr<SocketWatch> m_watch;
    std::atomic<EndpointId> m_postTarget{EndpointId{}};
    bool m_timerRunning = false;
    std::unique_ptr<TLSSession> m_tls;
    // When the handshake of m_tls began (seconds of the connection's clock).
    double m_tlsStart = 0;
    bool m_useTLS = false;
    bool m_timerEnabled = false;
    bool m_writeWaitsForRead = false;
    bool m_writePosted = false;
    int m_pendingCloseError = 0;
    bool m_connectSucceeded = false;
    UString m_tlsHost;
};

} // namespace pelrano
