#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelrano::test {

// One step of a scripted IMAP server: it waits for the client's next line holding `expect`
// (empty: any line), then sends `reply` with every "$T" replaced by that line's tag (its first
// word) and "$P" by the tag of the line before (the command an answer line belongs to). With startTLS the
// step then runs the TLS handshake (test certificate for "localhost") and the rest of the script goes over
// TLS. With close the peer ends the connection after the reply; with hold it sends nothing more and waits for
// the client to end; with reconnect it ends the connection, takes the client's next one and greets it again
// (the script goes on there).
//
// With `repeat` set the peer then sends it again and again, until the client ends the connection
// or kMostRepeated bytes of it went out (streamed() tells how many). With stallTLS it waits for the
// client's first bytes of a TLS handshake, sends `stallBytes` (none: it stays silent; the start of a
// record: a record cut short) and then nothing more until the client ends. The pieces of `paced`
// follow the reply, each after a pause of paceMillis: a server that slows down.
//
// A client line that ends in a literal marker ("{n}", "{n+}") goes on after the literal's n bytes,
// so the step sees the whole command with the literal data in place; before a synchronising
// literal the peer sends "+ go" first, unless refuseLiteral is set: the step's reply then answers
// the line up to the marker instead.
struct IMAPPeerStep {
    std::string expect;
    std::string reply;
    bool startTLS = false;
    bool close = false;
    bool hold = false;
    bool reconnect = false;
    bool refuseLiteral = false;
    std::string repeat = {};
    bool stallTLS = false;
    std::string stallBytes = {};
    // Ends the connection after the reply with a reset (RST) instead of an orderly close.
    bool reset = false;
    // Sent after the reply one by one, `paceMillis` apart (markers replaced as in the reply).
    std::vector<std::string> paced = {};
    int paceMillis = 0;
};

// A scripted IMAP (or POP3: replies without markers) server on 127.0.0.1 (port chosen by the system) that
// serves one client on a thread of its own: it sends the greeting, then plays the steps in order. A line that
// does not hold the step's `expect` ends the script (the peer closes). Every wait is bounded.
class IMAPScriptPeer {
public:
    IMAPScriptPeer(std::string greeting, std::vector<IMAPPeerStep> steps);
    ~IMAPScriptPeer();
    IMAPScriptPeer(const IMAPScriptPeer&) = delete;
    IMAPScriptPeer& operator=(const IMAPScriptPeer&) = delete;

    static constexpr long long kMostRepeated = 256LL * 1024 * 1024;

    int port() const { return m_port; }
    // The bytes of a step's `repeat` that went out.
    long long streamed() const { return m_streamed; }
    // Waits for the serving thread; then received() is complete.
    void finish();
    // The client's lines in order (without CR LF).
    std::vector<std::string> received() const;
    bool handshakeDone() const { return m_handshakeDone; }

private:
    void serve();

    int m_listenFd = -1;
    int m_port = 0;
    std::string m_greeting;
    std::vector<IMAPPeerStep> m_steps;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::atomic<bool> m_handshakeDone{false};
    std::atomic<long long> m_streamed{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace pelrano::test
