/*
 * Plays a scripted mail server on a loopback port, in a thread of its own. The constructor opens
 * the port and starts serve(), which greets a client, then takes one command per step, records it,
 * checks it and sends the step's reply. PeerLink carries the connection and switches its reads and
 * writes to TLS after an upgrade. The recorded commands are shared with the test under m_mutex,
 * and m_stop asks the thread to end. A command without the expected text ends the script and
 * closes the connection.
 */
#include "mail/support/imap_script_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "net/support/tls_peer.h"

namespace pelrano::test {

namespace {

// Limits each single poll, not a whole step. A stop request is noticed only between waits, so
// joining the thread can take about this long when the client is silent.
constexpr int kPeerWaitMs = 10000;

// The peer's connection: plain, or TLS once the handshake ran.
struct PeerLink {
    int fd = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    std::string pending;

    // The order matters: SSL_shutdown still writes through the descriptor, so the socket is closed
    // last. SSL_set_fd leaves closing it to this destructor.
    ~PeerLink()
    {
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (context != nullptr)
            SSL_CTX_free(context);
        if (fd >= 0)
            ::close(fd);
    }

    bool wait(short events, int ms) const
    {
        // A hang-up or socket error also makes poll return a positive count, so the read that
        // follows is what detects the end.
        pollfd one{fd, events, 0};
        return ::poll(&one, 1, ms) > 0;
    }

    void send(const std::string& bytes)
    {
        // One call may take only part of the bytes, so the loop goes on from `sent`. A failed
        // write is dropped silently; the next read then notices a lost client.
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int n =
                ssl != nullptr
                    ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                    : static_cast<int>(::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Sends `piece` again and again (plain connection) until the client ends, a wait runs out or
    // `most` bytes went out; counts them in `sent`.
    void sendRepeatedly(const std::string& piece, long long most, std::atomic<long long>& sent,
                        const std::atomic<bool>& stop) const
    {
        // Position inside `piece`, so a partial send continues where it stopped: with 10 bytes of
        // which 4 went out, the next send starts at 4 and the one after at 0. The limit is tested
        // before a send, so the total can pass `most` by less than one piece.
        std::size_t at = 0;
        while (sent < most && !stop && wait(POLLOUT, kPeerWaitMs)) {
            const ssize_t n = ::send(fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return;
            sent += n;
            at = (at + static_cast<std::size_t>(n)) % piece.size();
        }
    }

    // Waits for the client's first bytes (of a handshake), sends `bytes`, then reads and drops what
    // comes until the client ends or a wait runs out.
    void stallHandshake(const std::string& bytes, const std::atomic<bool>& stop)
    {
        char buffer[4096];
        if (!wait(POLLIN, kPeerWaitMs) || ::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return;
        send(bytes);
        while (!stop && wait(POLLIN, kPeerWaitMs)) {
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
    }

    // The next line without CR LF; false when the client ended or the wait ran out.
    bool readLine(std::string& line, const std::atomic<bool>& stop)
    {
        for (;;) {
            // Buffered data is looked at first because pipelined commands can arrive in one read;
            // the second line then waits in `pending` for the next call.
            const std::size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            if (stop)
                return false;
            // Bytes that OpenSSL has already decrypted are invisible to poll, so waiting for the
            // socket here could stall with data at hand.
            if ((ssl == nullptr || SSL_pending(ssl) == 0) && !wait(POLLIN, kPeerWaitMs))
                return false;
            char buffer[4096];
            const int n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                         : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
            if (n <= 0)
                return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The next n bytes; false when the client ended or the wait ran out.
    bool readBytes(std::string& out, std::size_t n, const std::atomic<bool>& stop)
    {
        // Takes what earlier line reads left in `pending` before touching the socket. The result
        // is appended to `out`, and n = 0 succeeds at once.
        while (pending.size() < n) {
            if (stop)
                return false;
            if ((ssl == nullptr || SSL_pending(ssl) == 0) && !wait(POLLIN, kPeerWaitMs))
                return false;
            char buffer[4096];
            const int got = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                           : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
            if (got <= 0)
                return false;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        out.append(pending, 0, n);
        pending.erase(0, n);
        return true;
    }

    bool startTLS()
    {
        const TestCertificates& certificates = testCertificates();
        context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, certificates.certFile.c_str());
        SSL_CTX_use_PrivateKey_file(context, certificates.keyFile.c_str(), SSL_FILETYPE_PEM);
        // From here on `ssl` is set, so later sends and reads use TLS. It stays set if the
        // handshake fails, and the destructor frees it.
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        return SSL_accept(ssl) == 1;
    }
};

// The byte count of a literal marker that ends the line, and whether it is synchronising; -1
// without one.
long long literalAtEnd(const std::string& line, bool& synchronising)
{
    // "a1 LOGIN {4}" gives 4 with `synchronising` true; "{4+}" gives 4 with it false, meaning the
    // client sends the bytes without waiting for a go-ahead. "{}" or non-digits give -1.
    if (line.empty() || line.back() != '}')
        return -1;
    const std::size_t open = line.rfind('{');
    if (open == std::string::npos)
        return -1;
    std::string digits = line.substr(open + 1, line.size() - open - 2);
    synchronising = digits.empty() || digits.back() != '+';
    if (!synchronising)
        digits.pop_back();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

std::string replaceMarker(std::string text, const char* marker, const std::string& value)
{
    // Replaces exactly two characters, so a marker must be two long. The search resumes behind the
    // inserted value, which keeps a value that contains the marker from being expanded again.
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, 2, value);
    return text;
}

} // namespace

IMAPScriptPeer::IMAPScriptPeer(std::string greeting, std::vector<IMAPPeerStep> steps)
    : m_greeting(std::move(greeting)), m_steps(std::move(steps))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listenFd, 1);
    // The port was left at zero in the bind, so the system picked a free one; it is read back
    // here.
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started after the port is known and listening. A client may connect before the thread
    // accepts, as the kernel queues it.
    m_thread = std::thread([this] { serve(); });
}

IMAPScriptPeer::~IMAPScriptPeer()
{
    // Set before the join so the thread gives up at its next check. The listening socket is closed
    // only afterwards, because serve() still polls it.
    m_stop = true;
    finish();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void IMAPScriptPeer::finish()
{
    // Does not ask the thread to stop, so it waits for the script to end by itself. The check
    // allows the destructor to call it again.
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<std::string> IMAPScriptPeer::received() const
{
    // Returns a copy under the lock, so a test may call it while the thread is still recording.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void IMAPScriptPeer::serve()
{
    // Polling before accept lets the thread end when no client ever connects, instead of blocking
    // the join.
    pollfd listening{m_listenFd, POLLIN, 0};
    if (::poll(&listening, 1, kPeerWaitMs) <= 0)
        return;
    // The current connection; a reconnect step replaces it.
    std::unique_ptr<PeerLink> link;
    const auto acceptClient = [&] {
        // Assigning the new link destroys the old one, which closes the previous connection before
        // the next is accepted.
        link = std::make_unique<PeerLink>();
        link->fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (link->fd < 0)
            return false;
        link->send(m_greeting);
        return true;
    };
    if (!acceptClient())
        return;
    std::string previousTag;
    for (const IMAPPeerStep& step : m_steps) {
        std::string line;
        if (!link->readLine(line, m_stop))
            return;
        bool synchronising = false;
        // A command may hold several literals. For "a1 LOGIN {4}" the peer sends "+ go", reads
        // "anna" and then the rest " {6}"; the line is now "a1 LOGIN {4}anna {6}" and the loop
        // runs again.
        for (long long count = literalAtEnd(line, synchronising); count >= 0;
             count = literalAtEnd(line, synchronising)) {
            // Leaves before the go-ahead, so the step's reply answers the marker instead.
            // Non-synchronising literals are still read, since their bytes come anyway.
            if (synchronising && step.refuseLiteral)
                break;
            if (synchronising)
                link->send("+ go\r\n");
            std::string rest;
            if (!link->readBytes(line, static_cast<std::size_t>(count), m_stop) ||
                !link->readLine(rest, m_stop))
                return;
            line += rest;
        }
        {
            // Recorded before the check below, so an unexpected command still shows up in
            // received().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(line);
        }
        if (!step.expect.empty() && line.find(step.expect) == std::string::npos)
            return;
        const std::string tag = line.substr(0, line.find(' '));
        // $P lets a reply finish the command of the step before: with tags a1 and a2, "$P OK"
        // becomes "a1 OK". In the first step it is empty.
        link->send(replaceMarker(replaceMarker(step.reply, "$T", tag), "$P", previousTag));
        for (const std::string& piece : step.paced) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.paceMillis));
            if (m_stop)
                return;
            link->send(replaceMarker(replaceMarker(piece, "$T", tag), "$P", previousTag));
        }
        previousTag = tag;
        if (!step.repeat.empty()) {
            link->sendRepeatedly(step.repeat, kMostRepeated, m_streamed, m_stop);
            return;
        }
        if (step.stallTLS) {
            link->stallHandshake(step.stallBytes, m_stop);
            return;
        }
        // The reply above went out in plain text; only then does the handshake begin.
        if (step.startTLS) {
            if (!link->startTLS())
                return;
            m_handshakeDone = true;
        }
        if (step.reset) {
            // Lingering with a zero timeout makes the close in PeerLink's destructor send a reset
            // instead of an orderly end.
            const linger abort{1, 0};
            ::setsockopt(link->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            return;
        }
        if (step.close)
            return;
        // The next step reads from a new, greeted connection that starts in plain text.
        if (step.reconnect) {
            if (::poll(&listening, 1, kPeerWaitMs) <= 0 || !acceptClient())
                return;
            continue;
        }
        // Keeps the connection open without answering, recording lines until the client ends, a
        // wait runs out or a stop is seen.
        if (step.hold) {
            std::string rest;
            while (link->readLine(rest, m_stop)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back(rest);
            }
            return;
        }
    }
    // Whatever the client still says (its logout) is recorded until it ends.
    std::string line;
    // Only LOGOUT and CLOSE get an answer here: "a9 LOGOUT" is met with "* BYE" and "a9 OK".
    while (link->readLine(line, m_stop)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(line);
        if (line.find("LOGOUT") != std::string::npos) {
            link->send("* BYE\r\n" + line.substr(0, line.find(' ')) + " OK\r\n");
            return;
        }
        if (line.find("CLOSE") != std::string::npos)
            link->send(line.substr(0, line.find(' ')) + " OK\r\n");
    }
}

} // namespace pelrano::test
