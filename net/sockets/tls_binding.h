#pragma once

#include <memory>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

class Logger;

// TLS client sessions over the program's own non-blocking sockets, from OpenSSL 3, linked as
// any program of the system links it (never loaded at run time, never from the program's own
// folder); OpenSSL initialises itself on first use, and the first session reads the system's
// crypto configuration when the program start deferred it (core/crypto/crypto_setup.h).
//
// Every session has a context of its own. The server's certificate must chain to a trusted
// root (the system's store unless setTLSTrustLocation named another) and match the host name
// the connection was opened to (SSL_set1_host); the name is also sent as SNI when it is not an
// IP address. Failures of the check fail the handshake.
//
// Thread: the loop thread of the connections.

// One TLS client session: its SSL object and context, freed together when it is destroyed.
// No closing alert is sent; the stream ends when the connection closes its socket.
class TLSSession {
public:
    explicit TLSSession(void* context) : m_context(context) {}
    ~TLSSession();
    TLSSession(const TLSSession&) = delete;
    TLSSession& operator=(const TLSSession&) = delete;

    void* ssl() const { return m_ssl; }
    void* context() const { return m_context; }
    void setSSL(void* ssl) { m_ssl = ssl; }

private:
    void* m_ssl = nullptr;
    void* m_context = nullptr;
};

// Makes a session over the connected socket `fd` for `host` and starts the client handshake,
// which the first reads and writes finish. Null when the context or the SSL object could not
// be made with nothing queued, or when the handshake failed at once with nothing queued.
// Raises AppException kErrSSL: "init" (context failed with a queued error), "open" (handshake
// failed at once with a queued error). Log lines go to `logger` when given.
std::unique_ptr<TLSSession> openTLS(int fd, const UString& host, Logger* logger);

// SSL_write / SSL_read unchanged: positive bytes, 0 or negative (see getTLSError).
[[nodiscard]] int writeTLS(TLSSession& session, const void* data, int length);
[[nodiscard]] int readTLS(TLSSession& session, void* buffer, int size);

// SSL_get_error's kind for `result` into `code` (2 wants to read, 3 wants to write), and the
// first line of the library's error queue into `text` when the queue holds one (else the
// text is left as it was). The queue is emptied.
void getTLSError(TLSSession& session, int result, int& code, UString& text);

// What a read or write of a session whose server certificate failed verification reports in
// place of the library's result, so that the failure reaches the user as a certificate problem.
inline constexpr std::int32_t kTLSCertificateRejected = -9807;
// Whether the server's certificate failed verification (during or after the handshake).
bool tlsCertificateRejected(TLSSession& session);

// Whether the session's handshake has finished (the secured conversation has begun).
bool tlsHandshakeFinished(TLSSession& session);

// Releases the session; null does nothing.
void closeTLS(std::unique_ptr<TLSSession>& session);

// Where the trusted roots come from: the system's store when both are empty (the default),
// else the given PEM file and/or hashed folder. Program-wide; read at each open.
void setTLSTrustLocation(const std::string& caFile, const std::string& caFolder);

} // namespace pelrano
