#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/sockets/tls_binding.h"
#include "support/test_files.h"

namespace pelrano::test {

// A throwaway certificate authority and a server certificate for "localhost" it signed, plus a
// second authority that signed nothing the peer shows. Made with the openssl command in a
// private folder, once per test program.
struct TestCertificates {
    TempFolder folder;
    std::string caFile;
    std::string otherCaFile;
    std::string certFile;
    std::string keyFile;
    bool ok = false;
};
const TestCertificates& testCertificates();

// Trusts the test authority (or another) for one case; the system's store afterwards.
class TrustScope {
public:
    explicit TrustScope(const std::string& caFile) { setTLSTrustLocation(caFile, ""); }
    ~TrustScope() { setTLSTrustLocation("", ""); }
};

// A scripted TLS server on 127.0.0.1 (port chosen by the system), serving one client on a thread
// of its own: with `startTLS`, a plain "220 ready" greeting, the client's "STARTTLS" line and
// "220 go ahead" first (followed at once, in the same send, by `injected`: plain bytes a
// man in the middle would slip in before the handshake); then the TLS handshake with the test certificate;
// then everything it reads goes back unchanged until the client ends. Every wait is bounded.
//
// The HTTP form answers `connections` clients one after another: it reads each one's request up to
// the blank line after its header, keeps it, sends `httpReply` and ends the connection.
//
// Once its clients are served (or none came in time) the peer resets any further client at once,
// so a test that expects fewer clients than come fails plainly instead of leaving one waiting for
// a handshake; it keeps its port until it is destroyed.
class TlsPeer {
public:
    explicit TlsPeer(bool startTLS = false, std::string injected = {});
    TlsPeer(std::string httpReply, int connections);
    // The HTTP form with one reply per client, in order.
    explicit TlsPeer(std::vector<std::string> httpReplies);
    // The HTTP form answering by the request's path (its target up to a "?"), a 404 for any other,
    // for `connections` clients.
    TlsPeer(std::map<std::string, std::string> repliesByPath, int connections);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    int port() const { return m_port; }
    // After the client's end (or the peer's failure): what the handshake saw.
    void finish();
    bool handshakeDone() const { return m_handshakeDone; }
    const std::string& serverName() const { return m_serverName; }
    // The HTTP requests' heads, in the order they came (read after finish()).
    const std::vector<std::string>& requests() const { return m_requests; }

private:
    void listen();
    void serve();
    // Serves one accepted client; false when nothing was accepted within `waitMs`.
    bool serveOne(int waitMs);

    int m_listenFd = -1;
    int m_port = 0;
    bool m_startTLS = false;
    std::string m_injected;
    bool m_http = false;
    std::string m_httpReply;
    std::vector<std::string> m_httpReplies;
    std::map<std::string, std::string> m_repliesByPath;
    int m_connections = 1;
    std::vector<std::string> m_requests;
    std::atomic<bool> m_handshakeDone{false};
    std::string m_serverName;
    std::mutex m_scriptMutex;
    std::condition_variable m_scriptEnded;
    bool m_scriptDone = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace pelrano::test
