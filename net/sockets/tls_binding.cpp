#include "net/sockets/tls_binding.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/system/logger.h"
#include "core/text/app_exception.h"

namespace pelrano {

// The entry points the binding needs, resolved by name. OpenSSL 3 initialises and cleans up by
// itself, so the old explicit steps (error strings, algorithm registration, the library-wide
// clean-up) map to nothing; the version-flexible client method replaces the generic one, and the
// verification set-up (trusted roots, peer check, host name, SNI) is resolved like the rest.
struct TLSLibrary {
    // libssl
    void (*SSL_free)(SSL*);
    int (*SSL_get_error)(const SSL*, int);
    SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD*);
    int (*OPENSSL_init_ssl)(std::uint64_t, const OPENSSL_INIT_SETTINGS*);
    SSL* (*SSL_new)(SSL_CTX*);
    int (*SSL_set_fd)(SSL*, int);
    int (*SSL_connect)(SSL*);
    void (*SSL_CTX_free)(SSL_CTX*);
    int (*SSL_read)(SSL*, void*, int);
    int (*SSL_write)(SSL*, const void*, int);
    const SSL_METHOD* (*TLS_client_method)();
    int (*SSL_CTX_set_default_verify_paths)(SSL_CTX*);
    int (*SSL_CTX_load_verify_locations)(SSL_CTX*, const char*, const char*);
    void (*SSL_CTX_set_verify)(SSL_CTX*, int, SSL_verify_cb);
    int (*SSL_set1_host)(SSL*, const char*);
    long (*SSL_ctrl)(SSL*, int, long, void*);
    // libcrypto
    void (*ERR_print_errors_cb)(int (*)(const char*, std::size_t, void*), void*);
    void (*ERR_clear_error)();
};

namespace {

TLSLibrary g_library{};
bool tlsLoaded = false; // set by the first successful load, cleared only by setTLSLibraryNames
std::string g_sslName = "libssl.so.3";
std::string g_cryptoName = "libcrypto.so.3";
std::string g_caFile;
std::string g_caFolder;

void logLine(Logger* logger, const char* text)
{
    if (logger != nullptr)
        logger->log(text);
}

template <typename F> bool resolve(void* library, const char* name, F& slot)
{
    void* symbol = dlsym(library, name);
    slot = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string folder(path, static_cast<std::size_t>(length));
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// The program's folder first, then the system's search order. A name with a slash is a path.
void* openLibrary(const std::string& name)
{
    if (name.find('/') == std::string::npos) {
        const std::string folder = programFolder();
        if (!folder.empty()) {
            if (void* library = dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL))
                return library;
        }
    }
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Libraries that loaded stay loaded, also after a failure: a later attempt finds them again.
bool loadTLSLibraries(Logger* logger)
{
    TLSLibrary& l = g_library;
    void* ssl = openLibrary(g_sslName);
    if (ssl == nullptr) {
        logLine(logger, "No libssl32 lib");
        return false;
    }
    bool complete = true;
    complete &= resolve(ssl, "SSL_free", l.SSL_free);
    complete &= resolve(ssl, "SSL_get_error", l.SSL_get_error);
    complete &= resolve(ssl, "SSL_CTX_new", l.SSL_CTX_new);
    complete &= resolve(ssl, "OPENSSL_init_ssl", l.OPENSSL_init_ssl);
    complete &= resolve(ssl, "SSL_new", l.SSL_new);
    complete &= resolve(ssl, "SSL_set_fd", l.SSL_set_fd);
    complete &= resolve(ssl, "SSL_connect", l.SSL_connect);
    complete &= resolve(ssl, "SSL_CTX_free", l.SSL_CTX_free);
    complete &= resolve(ssl, "SSL_read", l.SSL_read);
    complete &= resolve(ssl, "SSL_write", l.SSL_write);
    complete &= resolve(ssl, "TLS_client_method", l.TLS_client_method);
    complete &= resolve(ssl, "SSL_CTX_set_default_verify_paths", l.SSL_CTX_set_default_verify_paths);
    complete &= resolve(ssl, "SSL_CTX_load_verify_locations", l.SSL_CTX_load_verify_locations);
    complete &= resolve(ssl, "SSL_CTX_set_verify", l.SSL_CTX_set_verify);
    complete &= resolve(ssl, "SSL_set1_host", l.SSL_set1_host);
    complete &= resolve(ssl, "SSL_ctrl", l.SSL_ctrl);
    if (!complete) {
        logLine(logger, "No libssl32 procs");
        return false;
    }
    void* crypto = openLibrary(g_cryptoName);
    if (crypto == nullptr) {
        logLine(logger, "No libeay32 lib");
        return false;
    }
    complete &= resolve(crypto, "ERR_print_errors_cb", l.ERR_print_errors_cb);
    complete &= resolve(crypto, "ERR_clear_error", l.ERR_clear_error);
    if (!complete) {
        logLine(logger, "No libeay32 procs");
        return false;
    }
    return true;
}

const TLSLibrary& ensureLoaded(Logger* logger)
{
    if (!tlsLoaded) {
        if (!loadTLSLibraries(logger))
            throwAppException(AppException(kErrSSL, "SSL not available", "openTLS"));
        tlsLoaded = true;
        g_library.OPENSSL_init_ssl(0, nullptr);
    }
    return g_library;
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
void raiseTLSError(const TLSLibrary& l, const char* word)
{
    UString reason;
    l.ERR_print_errors_cb(keepTLSErrorLine, &reason);
    l.ERR_clear_error();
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
SSL_CTX* createTLSContext(const TLSLibrary& l, Logger* logger)
{
    l.ERR_clear_error();
    SSL_CTX* context = l.SSL_CTX_new(l.TLS_client_method());
    if (context == nullptr) {
        logLine(logger, "No SSL_CTX");
        raiseTLSError(l, "init");
        return nullptr;
    }
    l.SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const bool trusted =
        g_caFile.empty() && g_caFolder.empty()
            ? l.SSL_CTX_set_default_verify_paths(context) == 1
            : l.SSL_CTX_load_verify_locations(context, g_caFile.empty() ? nullptr : g_caFile.c_str(),
                                              g_caFolder.empty() ? nullptr : g_caFolder.c_str()) == 1;
    if (!trusted) {
        // Without roots no certificate can pass: fail here with the library's reason.
        l.SSL_CTX_free(context);
        raiseTLSError(l, "init");
        return nullptr;
    }
    return context;
}

// Loads the library on first use and makes a session with its own context.
std::unique_ptr<TLSSession> newTLSSession(Logger* logger)
{
    const TLSLibrary& l = ensureLoaded(logger);
    SSL_CTX* context = createTLSContext(l, logger);
    if (context == nullptr)
        return nullptr;
    return std::make_unique<TLSSession>(l, context);
}

} // namespace

TLSSession::~TLSSession()
{
    if (m_ssl != nullptr)
        m_library.SSL_free(static_cast<SSL*>(m_ssl));
    if (m_context != nullptr)
        m_library.SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::unique_ptr<TLSSession> openTLS(int fd, const UString& host, Logger* logger)
{
    std::unique_ptr<TLSSession> session = newTLSSession(logger);
    if (session == nullptr)
        return nullptr;
    const TLSLibrary& l = g_library;
    SSL* ssl = l.SSL_new(static_cast<SSL_CTX*>(session->context()));
    if (ssl == nullptr) {
        logLine(logger, "No SSL_new");
        l.ERR_clear_error();
        return nullptr;
    }
    session->setSSL(ssl);
    const std::string name = host.text8();
    if (l.SSL_set1_host(ssl, name.c_str()) != 1) {
        raiseTLSError(l, "open");
        return nullptr;
    }
    // RFC 6066 section 3: the server name is a DNS host name, never an address literal.
    if (!name.empty() && !isAddressLiteral(name.c_str()))
        l.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                   const_cast<char*>(name.c_str()));
    l.SSL_set_fd(ssl, fd);
    const int result = l.SSL_connect(ssl);
    if (result == -1) {
        const int kind = l.SSL_get_error(ssl, result);
        if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
            raiseTLSError(l, "open");
            return nullptr;
        }
    }
    return session;
}

int writeTLS(TLSSession& session, const void* data, int length)
{
    g_library.ERR_clear_error();
    return g_library.SSL_write(static_cast<SSL*>(session.ssl()), data, length);
}

int readTLS(TLSSession& session, void* buffer, int size)
{
    g_library.ERR_clear_error();
    return g_library.SSL_read(static_cast<SSL*>(session.ssl()), buffer, size);
}

void getTLSError(TLSSession& session, int result, int& code, UString& text)
{
    code = g_library.SSL_get_error(static_cast<SSL*>(session.ssl()), result);
    g_library.ERR_print_errors_cb(keepTLSErrorLine, &text);
    g_library.ERR_clear_error();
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

void setTLSLibraryNames(const std::string& sslName, const std::string& cryptoName)
{
    g_sslName = sslName;
    g_cryptoName = cryptoName;
    tlsLoaded = false;
}

} // namespace pelrano
