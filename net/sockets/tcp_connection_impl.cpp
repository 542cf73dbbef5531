#include "net/sockets/tcp_connection_impl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "core/system/ip_address_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/sockets/connection_clock.h"
#include "net/sockets/socket_errors.h"
#include "platform/endpoint.h"
#include "platform/socket_ops.h"

namespace pelrano {

namespace {

// Accept failures that concern one peer or a passing shortage: the listener keeps listening.
bool isTransientAcceptError(int error)
{
    return error == ECONNABORTED || error == EINTR || error == EPROTO || error == EPERM || error == EMFILE ||
           error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Shortages the next attempt would meet again at once: retried at the next timer period.
bool isShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

TCPConnectionImpl::TCPConnectionImpl(EventLoop& loop)
    : m_loop(loop), m_ownerThread(std::this_thread::get_id())
{
    ignoreBrokenPipeSignal();
}

TCPConnectionImpl::~TCPConnectionImpl()
{
    beginDestruction();
    stopTimer();
    TCPConnectionImpl::close();
}

void TCPConnectionImpl::enableTimer()
{
    m_timerEnabled = true;
    startTimer();
}

void TCPConnectionImpl::close()
{
    stopTimer();
    closeTLS(m_tls);
    m_watch.reset();
    m_socket.reset();
    // A new socket wakes at the first byte.
    TCPConnection::setReadLowWater(1);
    dropEndpoint();
    m_writeWaitsForRead = false;
    m_pendingCloseError = 0;
    m_connectSucceeded = false;
    TCPConnection::close();
}

void TCPConnectionImpl::dropEndpoint()
{
    m_watch.reset();
    m_timerRunning = false;
    m_postTarget = EndpointId{};
    m_writePosted = false; // its task goes with the endpoint
    m_endpoint.reset();
}

bool TCPConnectionImpl::isTimerRunning() const
{
    return m_timerRunning && m_endpoint != nullptr && m_endpoint->isTimerRunning(kTimerId);
}

void TCPConnectionImpl::handleTimer()
{
    if (m_timerEnabled)
        poll();
}

void TCPConnectionImpl::poll()
{
    if (isTLSHandshaking() && clock().nowSeconds() - m_tlsStart > static_cast<double>(getTimeout())) {
        failTLSHandshake();
        return;
    }
    TCPConnection::poll();
}

void TCPConnectionImpl::checkTimeout()
{
    // Writes that wait for the server's part of the handshake keep the connection active; the
    // handshake's own deadline is what ends it, and says why.
    if (isTLSHandshaking()) {
        failTLSHandshake();
        return;
    }
    TCPConnection::checkTimeout();
}

bool TCPConnectionImpl::isTLSHandshaking() const
{
    return m_tls != nullptr && !tlsHandshakeFinished(*m_tls);
}

void TCPConnectionImpl::failTLSHandshake()
{
    if (lifeEnded())
        return;
    handleError(AppException(kErrTimeout, AppLanguage::lookup("NET_ERR_TLS_INCOMPLETE"), "tlsHandshake"));
}

void TCPConnectionImpl::startTimer()
{
    if (m_endpoint == nullptr || m_timerRunning)
        return;
    m_endpoint->startTimer(kTimerId, std::chrono::milliseconds(kTimerPeriodMillis),
                           [this] { guardEvent([this] { handleTimer(); }); });
    m_timerRunning = true;
}

void TCPConnectionImpl::stopTimer()
{
    if (!m_timerRunning)
        return;
    if (m_endpoint != nullptr)
        m_endpoint->stopTimer(kTimerId);
    m_timerRunning = false;
}

void TCPConnectionImpl::setSocket(int fd)
{
    if (fd != m_socket.get()) {
        m_watch.reset(); // never watch a number after it was closed
        m_socket.reset(fd);
    }
    selectSocketEvents(fd);
}

void TCPConnectionImpl::selectSocketEvents(int fd)
{
    dropEndpoint();
    m_endpoint = std::make_unique<Endpoint>(m_loop);
    m_postTarget = m_endpoint->id();
    try {
        m_watch = std::make_unique<SocketWatch>(
            *m_endpoint, fd, kAllSocketEvents, [this](SocketEvent event, int error) {
                guardEvent([this, event, error] { handleSocketEvent(event, error); });
            });
    } catch (const CException&) {
        throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("NET_ERR_OPENING_STREAMS"),
                                       "selectSocketEvents"));
    }
    if (m_timerEnabled)
        startTimer();
}

void TCPConnectionImpl::handleSocketEvent(SocketEvent event, int error)
{
    const LifeWatch life = lifeWatch();
    switch (event) {
    case SocketEvent::Read:
        // A peer that speaks first (a greeting) can be readable before the first Write event:
        // the connection is up once its connect succeeded, so it says so before handing bytes on.
        if (!isConnected() && m_connectSucceeded)
            handleConnected();
        if (life.ended())
            return;
        handleReadEvent();
        return;
    case SocketEvent::Write:
        if (!isConnected())
            handleConnected();
        // The first write may fail at once (a refused certificate) and the owner delete the
        // connection from inside handleConnected.
        if (life.ended())
            return;
        handleWriteEvent();
        return;
    case SocketEvent::Accept:
        handleAcceptEvent();
        return;
    case SocketEvent::Connect:
        handleConnectEvent(error);
        return;
    case SocketEvent::Close:
        // The close carries the socket's error when the peer reset the connection. The bytes still
        // unread are handed on first; the read that then meets the end returns that error instead
        // of a plain end (readBytes), so the owner hears of a reset as a failure, not as an
        // orderly close.
        m_pendingCloseError = error;
        handleReadEvent();
        if (life.ended())
            return;
        try {
            while (readAvailable() && life.alive()) {
            }
        } catch (...) {
            // The close completes however the drain of the last bytes ended. readAvailable
            // reports what its read raised and answers "nothing more"; a failure that still comes
            // out here (neither a CException nor a std::exception) would skip handleCompletion,
            // so the owner would not hear of the end at all, as it left the event for the loop
            // with the closed socket still watched.
        }
        if (life.ended())
            return;
        logVerbose("CLOSE");
        handleCompletion();
        return;
    }
}

void TCPConnectionImpl::handleAcceptEvent()
{
    logVerbose("ACCEPT");
    if (m_watch == nullptr)
        return;
    const int listening = m_watch->fd();
    sockaddr_storage peer{};
    const int fd = acceptConnection(listening, &peer);
    const int error = errno;
    if (fd < 0 && isShortage(error) && m_endpoint != nullptr) {
        // The peer stays in the backlog; asking again at once would only spin.
        m_endpoint->startTimer(kAcceptRetryTimerId, std::chrono::milliseconds(kTimerPeriodMillis), [this] {
            m_endpoint->stopTimer(kAcceptRetryTimerId);
            if (m_watch != nullptr)
                m_watch->armAccept();
        });
    } else {
        m_watch->armAccept();
    }
    if (fd >= 0) {
        handleNewServerConnection(fd);
        return;
    }
    if (error == EAGAIN || error == EWOULDBLOCK)
        return;
    const std::int32_t code = socketErrorCode(error);
    if (isTransientAcceptError(error)) {
        UString line = AppLanguage::lookup("NET_ERR_ACCEPT");
        line += " ";
        line += code;
        logError(line);
        return;
    }
    handleError(AppException(code, AppLanguage::lookup("NET_ERR_ACCEPT"), "handleError"));
}

void TCPConnectionImpl::handleConnectEvent(int error)
{
    if (error != 0) {
        // Reported at once with its cause, rather than left to the inactivity time-out.
        raiseErrorCode(socketErrorCode(error), AppLanguage::lookup("NET_ERR_SOCKET_CONNECT").text8());
    }
    logVerbose("CONNECTED");
    if (!m_useTLS) {
        m_connectSucceeded = true;
        return;
    }
    if (m_tls != nullptr) {
        log("Already setup SSL");
        return;
    }
    log("Using SSL");
    openTLSSession();
    m_connectSucceeded = true;
}

void TCPConnectionImpl::openTLSSession()
{
    m_tls = openTLS(m_socket.get(), m_tlsHost, getLogger());
    m_tlsStart = clock().nowSeconds();
    if (m_tls == nullptr)
        throwAppException(AppException(kErrSSL, AppLanguage::lookup("NET_ERR_SETTINGS_SSL"), "handleError"));
    if (m_watch != nullptr)
        m_watch->armRead();
}

std::int64_t TCPConnectionImpl::startTLS()
{
    if (!m_socket.valid() || !isConnected())
        throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "startTLS"));
    m_useTLS = true;
    if (m_tls != nullptr)
        return 0;
    // Nothing sent in the clear before the upgrade may pass for the secured conversation (an
    // injected reply, RFC 3207 section 6): what waits unread in the socket goes, and so does
    // what the owner took in but has not used.
    std::int64_t dropped = 0;
    char scratch[4096];
    for (;;) {
        const ssize_t n = ::recv(m_socket.get(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n <= 0)
            break;
        dropped += n;
    }
    dropped += discardReceivedBeforeTLS();
    if (dropped > 0) {
        UString line("Dropped ");
        line.appendLongLong(dropped);
        line += " bytes received before TLS";
        log(line);
    }
    log("Using SSL");
    openTLSSession();
    // The handshake goes on in the next reads and writes; a write waits for the server's part.
    m_writeWaitsForRead = true;
    return dropped;
}

void TCPConnectionImpl::handleReadEvent()
{
    const LifeWatch life = lifeWatch();
    TCPConnection::handleReadEvent();
    if (life.ended())
        return;
    if (m_writeWaitsForRead) {
        m_writeWaitsForRead = false;
        handleWriteEvent();
    }
}

void TCPConnectionImpl::write()
{
    if (std::this_thread::get_id() == m_ownerThread) {
        TCPConnection::write();
        return;
    }
    const EndpointId target = m_postTarget.load();
    if (target.valid())
        m_loop.post(target, [this] { guardEvent([this] { write(); }); });
}

void TCPConnectionImpl::postWrite()
{
    if (m_writePosted || m_endpoint == nullptr)
        return;
    m_writePosted = true;
    m_endpoint->post([this] {
        m_writePosted = false;
        guardEvent([this] {
            if (hasPendingWrite())
                handleWriteEvent();
        });
    });
}

void TCPConnectionImpl::setReadLowWater(std::int64_t bytes)
{
    // A socket that refuses the mark wakes the loop at every segment, as without one.
    const int mark = static_cast<int>(std::clamp<std::int64_t>(bytes, 1, kReadLowWaterMost));
    if (m_socket.valid())
        static_cast<void>(::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark));
    TCPConnection::setReadLowWater(mark);
}

std::int64_t TCPConnectionImpl::readBytes(void* buffer, std::int64_t size, UString& error)
{
    error.clear();
    if (!m_socket.valid())
        return 0;
    const int limit = static_cast<int>(std::min<std::int64_t>(size, 0x7fffffff));
    if (m_tls != nullptr) {
        const int result = readTLS(*m_tls, buffer, limit);
        if (m_watch != nullptr)
            m_watch->armRead(); // the library read the socket itself
        if (result >= 0)
            return result;
        int kind = 0;
        UString detail;
        getTLSError(*m_tls, result, kind, detail);
        if (kind == SSL_ERROR_WANT_READ)
            return 0;
        detail += " SSL";
        error = "readBytes() error=";
        error += kind;
        error.appendComponent(detail, " ");
        return tlsCertificateRejected(*m_tls) ? kTLSCertificateRejected : result;
    }
    const ssize_t result = m_watch != nullptr
                               ? m_watch->receive(buffer, static_cast<std::size_t>(limit))
                               : ::recv(m_socket.get(), buffer, static_cast<std::size_t>(limit), 0);
    if (result > 0)
        return result;
    std::int32_t kind;
    if (result == 0) {
        if (m_pendingCloseError == 0)
            return 0;
        kind = socketErrorCode(m_pendingCloseError);
        m_pendingCloseError = 0;
    } else {
        kind = socketErrorCode(errno);
        if (kind == kSocketWouldBlock)
            return 0;
    }
    error = "readBytes() error=";
    error += kind;
    return -1;
}

std::int64_t TCPConnectionImpl::writeBytes(const void* data, std::int64_t length, UString& error)
{
    error.clear();
    // A connect under way takes nothing yet: the bytes wait for the first Write event.
    if (!m_socket.valid() || !isConnected())
        return 0;
    const int count = static_cast<int>(std::min<std::int64_t>(length, 0x7fffffff));
    if (m_tls != nullptr) {
        const int saved = errno;
        const int result = writeTLS(*m_tls, data, count);
        if (result > 0)
            return result;
        int kind = 0;
        UString detail;
        getTLSError(*m_tls, result, kind, detail);
        if (kind == SSL_ERROR_WANT_READ) {
            m_writeWaitsForRead = true;
            if (m_watch != nullptr)
                m_watch->armRead();
            return 0;
        }
        if (kind == SSL_ERROR_WANT_WRITE) {
            if (m_watch != nullptr)
                m_watch->armWrite();
            return 0;
        }
        error = "writeSSL error=";
        error += static_cast<std::int32_t>(saved);
        error += " result=";
        error += result;
        error += " last=";
        error += static_cast<std::int32_t>(errno);
        error += " ";
        error += detail;
        error += " toWrite=";
        error += count;
        if (tlsCertificateRejected(*m_tls))
            return kTLSCertificateRejected;
        // 0 would read as "try later" to the write loop; the session has failed.
        return result < 0 ? result : -1;
    }
    if (fileSendFollows()) {
        const iovec piece{const_cast<void*>(data), static_cast<std::size_t>(count)};
        return TCPConnectionImpl::writePieces(&piece, 1, error);
    }
    return plainSendResult(m_watch != nullptr
                               ? m_watch->send(data, static_cast<std::size_t>(count))
                               : sendWithoutSignal(m_socket.get(), data, static_cast<std::size_t>(count)),
                           error);
}

std::int64_t TCPConnectionImpl::plainSendResult(ssize_t result, UString& error)
{
    if (result >= 0)
        return result;
    const std::int32_t kind = socketErrorCode(errno);
    if (kind == kSocketWouldBlock)
        return 0;
    error = "writeBytes Error ";
    error += kind;
    return -1;
}

std::int64_t TCPConnectionImpl::writePieces(const iovec* pieces, int count, UString& error)
{
    error.clear();
    if (m_tls != nullptr)
        return TCPConnection::writePieces(pieces, count, error);
    if (!m_socket.valid() || !isConnected())
        return 0;
    // Before a file's send the last partial packet waits for the file's first bytes (MSG_MORE): a
    // reply's head and body share packets instead of the head going alone.
    const bool more = fileSendFollows();
    return plainSendResult(m_watch != nullptr ? m_watch->sendPieces(pieces, count, more)
                                              : sendPiecesWithoutSignal(m_socket.get(), pieces, count, more),
                           error);
}

std::int64_t TCPConnectionImpl::writeFileRange(int fd, std::int64_t fileOffset, std::int64_t count,
                                               UString& error)
{
    error.clear();
    if (!m_socket.valid() || !isConnected() || count <= 0)
        return 0;
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(count, 0x7ffff000));
    const ssize_t result = m_watch != nullptr ? m_watch->sendFile(fd, fileOffset, length)
                                              : sendFileRange(m_socket.get(), fd, fileOffset, length);
    if (result == 0) {
        // The file ends where bytes still had to come: it shrank after the reply announced them.
        error = "writeFileRange: the file ended before its bytes were sent";
        return -1;
    }
    return plainSendResult(result, error);
}

bool TCPConnectionImpl::isPeerLoopback() const
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (!m_socket.valid() || ::getpeername(m_socket.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
        return bytes[0] == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&address) ||
               (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
    }
    return false;
}

UString TCPConnectionImpl::peerAddressOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return UString();
    if (peer.ss_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        const in_addr& address = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        return ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? UString(text) : UString();
    }
    if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (const std::optional<std::string> ipv4 = mappedIpv4Text(address))
            return UString(ipv4->c_str());
        char text[INET6_ADDRSTRLEN] = {};
        return ::inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr ? UString(text) : UString();
    }
    return UString();
}

void TCPConnectionImpl::handleNewServerConnection(int fd)
{
    beginOpening();
    setSocket(fd);
    if (const UString peer = peerAddressOf(fd); !peer.isEmpty())
        setHostName(peer);
    UString line = "Connected to ";
    line += getHostName();
    log(line);
    handleConnected();
}

} // namespace pelrano
