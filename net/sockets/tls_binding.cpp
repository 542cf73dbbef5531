#include "net/sockets/tls_binding.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <string>

#include "core/crypto/crypto_setup.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"

namespace pelrano {

namespace {

std::string g_caFile;
std::string g_caFolder;

void logLine(Logger* logger, const char* text)
{
    if (logger != nullptr)
        logger->log(text);
}

int keepTLSErrorLine(const char* line, std::size_t length, void* text)
{
    std::size_t end = length;
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    static_cast<UString*>(text)->assignBytes(line, static_cast<std::int64_t>(end), 0);
    return 0;
}

// Raises 141 when the error queue holds a line: the context word, then the library's last
// line (a handshake that fails at once, such as a certificate check, says why); empties the
// queue.
void raiseTLSError(const char* word)
{
    UString reason;
    ERR_print_errors_cb(keepTLSErrorLine, &reason);
    ERR_clear_error();
    if (reason.isEmpty())
        return;
    UString message(word);
    message += ": ";
    message += reason;
    throwAppException(AppException(kErrSSL, message, "openTLS"));
}

bool isAddressLiteral(const char* host)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, host, address) == 1 || ::inet_pton(AF_INET6, host, address) == 1;
}

// A client context of its own for one session: version-flexible method, peer verification
// against the configured roots. Null when it could not be made with nothing queued.
SSL_CTX* createTLSContext(Logger* logger)
{
    // The system's TLS defaults (protocol versions, ciphers) come from the configuration.
    loadCryptoConfiguration();
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        logLine(logger, "No SSL_CTX");
        raiseTLSError("init");
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const bool trusted =
        g_caFile.empty() && g_caFolder.empty()
            ? SSL_CTX_set_default_verify_paths(context) == 1
            : SSL_CTX_load_verify_locations(context, g_caFile.empty() ? nullptr : g_caFile.c_str(),
                                            g_caFolder.empty() ? nullptr : g_caFolder.c_str()) == 1;
    if (!trusted) {
        // Without roots no certificate can pass: fail here with the library's reason.
        SSL_CTX_free(context);
        raiseTLSError("init");
        return nullptr;
    }
    return context;
}

// A session with a context of its own.
std::unique_ptr<TLSSession> newTLSSession(Logger* logger)
{
    SSL_CTX* context = createTLSContext(logger);
    if (context == nullptr)
        return nullptr;
    return std::make_unique<TLSSession>(context);
}

} // namespace

TLSSession::~TLSSession()
{
    if (m_ssl != nullptr)
        SSL_free(static_cast<SSL*>(m_ssl));
    if (m_context != nullptr)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::unique_ptr<TLSSession> openTLS(int fd, const UString& host, Logger* logger)
{
    std::unique_ptr<TLSSession> session = newTLSSession(logger);
    if (session == nullptr)
        return nullptr;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(session->context()));
    if (ssl == nullptr) {
        logLine(logger, "No SSL_new");
        ERR_clear_error();
        return nullptr;
    }
    session->setSSL(ssl);
    const std::string name = host.text8();
    if (SSL_set1_host(ssl, name.c_str()) != 1) {
        raiseTLSError("open");
        return nullptr;
    }
    // RFC 6066 section 3: the server name is a DNS host name, never an address literal.
    if (!name.empty() && !isAddressLiteral(name.c_str()))
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(name.c_str()));
    SSL_set_fd(ssl, fd);
    const int result = SSL_connect(ssl);
    if (result == -1) {
        const int kind = SSL_get_error(ssl, result);
        if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
            raiseTLSError("open");
            return nullptr;
        }
    }
    return session;
}

int writeTLS(TLSSession& session, const void* data, int length)
{
    ERR_clear_error();
    return SSL_write(static_cast<SSL*>(session.ssl()), data, length);
}

int readTLS(TLSSession& session, void* buffer, int size)
{
    ERR_clear_error();
    return SSL_read(static_cast<SSL*>(session.ssl()), buffer, size);
}

void getTLSError(TLSSession& session, int result, int& code, UString& text)
{
    code = SSL_get_error(static_cast<SSL*>(session.ssl()), result);
    ERR_print_errors_cb(keepTLSErrorLine, &text);
    ERR_clear_error();
}

bool tlsCertificateRejected(TLSSession& session)
{
    return session.ssl() != nullptr && SSL_get_verify_result(static_cast<SSL*>(session.ssl())) != X509_V_OK;
}

bool tlsHandshakeFinished(TLSSession& session)
{
    return session.ssl() != nullptr && SSL_is_init_finished(static_cast<SSL*>(session.ssl())) == 1;
}

void closeTLS(std::unique_ptr<TLSSession>& session)
{
    session.reset();
}

void setTLSTrustLocation(const std::string& caFile, const std::string& caFolder)
{
    g_caFile = caFile;
    g_caFolder = caFolder;
}

} // namespace pelrano
