#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "net/tls_binding.h"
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
// "220 go ahead" first; then the TLS handshake with the test certificate; then everything it
// reads goes back unchanged until the client ends. Every wait is bounded.
class TlsPeer {
public:
    explicit TlsPeer(bool startTLS = false);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    int port() const { return m_port; }
    // After the client's end (or the peer's failure): what the handshake saw.
    void finish();
    bool handshakeDone() const { return m_handshakeDone; }
    const std::string& serverName() const { return m_serverName; }

private:
    void serve();

    int m_listenFd = -1;
    int m_port = 0;
    bool m_startTLS;
    std::atomic<bool> m_handshakeDone{false};
    std::string m_serverName;
    std::thread m_thread;
};

} // namespace pelrano::test
