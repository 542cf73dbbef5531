/*
 * Plays the scripted server end of a TLS connection on a thread of its own, with certificates made
 * by running the openssl command. Each constructor stores its script and ends in listen(), which
 * binds a port and starts serve(); that takes its clients through serveOne() and then resets later
 * ones until the destructor. The thread writes m_requests and m_serverName without a lock, so they
 * are for reading after finish(), whose mutex puts those writes before the reads. The destructor
 * waits for the script as well, so a peer that no client visits is slow to destroy.
 */
#include "net/support/tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/socket_ops.h"

namespace pelrano::test {

namespace {

bool run(const std::string& command)
{
    // Both output streams are discarded to keep openssl's chatter out of the test log; the exit
    // status alone decides.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool makeCertificates(TestCertificates& c)
{
    // File names are appended directly, so dir() has to end in a slash.
    const std::string dir = c.folder.dir();
    c.caFile = dir + "ca.pem";
    c.otherCaFile = dir + "other-ca.pem";
    c.certFile = dir + "server.pem";
    c.keyFile = dir + "server.key";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    writeWholeFile(dir + "ext.cnf", "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");
    // The chain stops at the first command that fails. The order matters: the last command signs
    // server.csr with ca.pem and ca.key, which the earlier ones write.
    return run("openssl req -x509" + ec + " -keyout " + dir + "ca.key -out " + c.caFile +
               " -days 2 -subj /CN=Pelrano-Test-CA") &&
           run("openssl req -x509" + ec + " -keyout " + dir + "other-ca.key -out " + c.otherCaFile +
               " -days 2 -subj /CN=Pelrano-Other-CA") &&
           run("openssl req" + ec + " -keyout " + c.keyFile + " -out " + dir +
               "server.csr -subj /CN=localhost") &&
           run("openssl x509 -req -in " + dir + "server.csr -CA " + c.caFile + " -CAkey " + dir +
               "ca.key -CAcreateserial -days 2 -extfile " + dir + "ext.cnf -out " + c.certFile);
}

// A line from the plain stream, up to CR LF; empty on failure.
std::string readLine(int fd)
{
    std::string line;
    char c;
    // Reads one byte at a time so that nothing after the CR LF leaves the socket: those bytes
    // belong to the handshake, which OpenSSL reads from the same descriptor. A line with no CR LF
    // in its first 1000 bytes counts as a failure.
    while (line.size() < 1000 && ::recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            return line;
    }
    return {};
}

void sendAll(int fd, const std::string& text)
{
    sendWithoutSignal(fd, text.data(), text.size());
}

} // namespace

const TestCertificates& testCertificates()
{
    static TestCertificates certificates;
    // Initialising this static is what runs the openssl commands, once; a second thread calling
    // meanwhile waits here until they end.
    static const bool made = (certificates.ok = makeCertificates(certificates));
    static_cast<void>(made);
    return certificates;
}

TlsPeer::TlsPeer(bool startTLS, std::string injected) : m_startTLS(startTLS), m_injected(std::move(injected))
{
    listen();
}

TlsPeer::TlsPeer(std::string httpReply, int connections)
    : m_http(true), m_httpReply(std::move(httpReply)), m_connections(connections)
{
    listen();
}

void TlsPeer::listen()
{
    // Close-on-exec keeps programs started by run() from inheriting the listener and holding its
    // port.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(m_listenFd, 4);
    // The address left its port at zero, so the system picks one at bind and it can be read back
    // only now.
    m_port = boundPort(m_listenFd);
    // Started last, because serve() uses the descriptor and the script at once.
    m_thread = std::thread([this] { serve(); });
}

TlsPeer::~TlsPeer()
{
    // The script ends first; m_stopping is looked at only by the loop that resets late clients.
    // The descriptor is closed after the join because the thread still polls it until then.
    finish();
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
}

// The count comes from the member, since the parameter has been moved from by then; m_httpReplies
// is declared before m_connections and so is initialised first. An empty list serves nobody and
// resets every client.
TlsPeer::TlsPeer(std::vector<std::string> httpReplies)
    : m_http(true), m_httpReplies(std::move(httpReplies)),
      m_connections(static_cast<int>(m_httpReplies.size()))
{
    listen();
}

TlsPeer::TlsPeer(std::map<std::string, std::string> repliesByPath, int connections)
    : m_http(true), m_repliesByPath(std::move(repliesByPath)), m_connections(connections)
{
    listen();
}

void TlsPeer::finish()
{
    std::unique_lock<std::mutex> lock(m_scriptMutex);
    m_scriptEnded.wait(lock, [this] { return m_scriptDone; });
}

void TlsPeer::serve()
{
    // A client that fails its STARTTLS line or its handshake still uses up one turn; only a wait
    // without an accepted client ends the script early.
    for (int served = 0; served < m_connections; ++served) {
        if (!m_httpReplies.empty())
            m_httpReply = m_httpReplies[static_cast<std::size_t>(served)];
        // Each client may be a program on a loaded machine, many times slower than on a quiet
        // one: the wait is generous, and ends when the client comes.
        if (!serveOne(180000))
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_scriptMutex);
        m_scriptDone = true;
    }
    m_scriptEnded.notify_all();
    // A client beyond the script is reset at once, rather than left to wait for a handshake that
    // never comes until its own time-out. The port stays ours until the peer goes: closed, it
    // could be taken by another test's listener, which a late client of this test would then
    // reach.
    while (!m_stopping) {
        // The 50 ms limit bounds how long the destructor's join waits for m_stopping to be
        // noticed.
        pollfd waiting{m_listenFd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) != 1)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Lingering with a time of zero makes close() send a reset instead of an orderly end.
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
}

bool TlsPeer::serveOne(int waitMs)
{
    pollfd waiting{m_listenFd, POLLIN, 0};
    if (::poll(&waiting, 1, waitMs) != 1)
        return false;
    const int fd = ::accept(m_listenFd, nullptr, nullptr);
    if (fd < 0)
        return false;
    // Ten seconds for each receive or send, OpenSSL's included, so a silent client cannot hold the
    // thread for good.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (m_startTLS) {
        sendAll(fd, "220 ready\r\n");
        if (readLine(fd) != "STARTTLS\r\n") {
            ::close(fd);
            return true;
        }
        sendAll(fd, "220 go ahead\r\n" + m_injected);
    }
    const TestCertificates& certificates = testCertificates();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(context, certificates.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(context, certificates.keyFile.c_str(), SSL_FILETYPE_PEM);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
            m_serverName = name;
        m_handshakeDone = true;
        char buffer[16384];
        int count;
        if (m_http) {
            std::string request;
            // A client that stops before the blank line leaves a partial request, which is still
            // kept and answered.
            while (request.find("\r\n\r\n") == std::string::npos &&
                   (count = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                request.append(buffer, static_cast<std::size_t>(count));
            m_requests.push_back(request);
            std::string reply = m_httpReply;
            if (!m_repliesByPath.empty()) {
                // For "GET /a?x=1 HTTP/1.1" start is 4 and end is 6, giving "/a". Without a space,
                // npos + 1 wraps to 0 and the search starts at the beginning.
                const std::size_t start = request.find(' ') + 1;
                const std::size_t end = request.find_first_of(" ?", start);
                const auto found = m_repliesByPath.find(request.substr(start, end - start));
                reply = found != m_repliesByPath.end()
                            ? found->second
                            : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        } else {
            while ((count = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
                if (SSL_write(ssl, buffer, count) <= 0)
                    break;
            }
        }
        SSL_shutdown(ssl);
    }
    // OpenSSL's error queue belongs to the thread, so errors left by this client would otherwise
    // show up while serving the next.
    ERR_clear_error();
    // SSL_set_fd() leaves the descriptor with the caller, so freeing the SSL object does not close
    // it.
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return true;
}

} // namespace pelrano::test
