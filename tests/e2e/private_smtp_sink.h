#pragma once

// A private SMTP sink for the end-to-end tests: smtp_sink.py (aiosmtpd, run with /usr/bin/python3)
// in a folder of its own, started once per test program (sharedSmtpSink: every case of the
// program's files uses that one) and stopped at its end.
// Its listeners on 127.0.0.1 (see smtp_sink.py): "main" (STARTTLS, AUTH PLAIN, LOGIN and
// CRAM-MD5, PIPELINING), "nocram" (without CRAM-MD5), "login" (LOGIN alone), "other" (STARTTLS
// with a certificate for another host name) and "implicit" (TLS from the first byte). Every
// listener but "relay" wants a login before MAIL: kUser / kPassword, or kUtf8User / kUtf8Password
// (UTF-8 text with letters beyond ASCII, a quote and a backslash). The server certificates are for
// "localhost" (and "other.test"), signed by a private authority that caFile() names. The
// "relay" listener needs no login and refuses every recipient with "550 5.7.1 relay denied".
// The "oauth" listener also takes XOAUTH2, for the bearer tokens named in oauthTokensFile() (lines
// "<user> <token>").
// The "save" listener is "main" that first hands each message to the saveCommand (a mailbox's
// doveadm save) before it answers 250.
//
// Messages are numbered over all listeners from 1 on; a case notes messageCount() first and
// reads the messages that arrive after it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/peer_status.h"
#include "e2e/service_process.h"
#include "support/test_files.h"

namespace pelrano::e2e {

class PrivateSmtpSink {
public:
    static constexpr const char* kUser = "sinkuser";
    static constexpr const char* kPassword = "sink-password-1";
    // UTF-8 (the execution character set).
    static constexpr const char* kUtf8User = "j\u00e4ger.gr\u00f6\u00dfe\"\u00e9\\x";
    static constexpr const char* kUtf8Password = "p\u00e4ssw\u00f6rd \u00df\u00e9\"\\-\u20ac";

    explicit PrivateSmtpSink(const std::string& script) { start(script); }
    PrivateSmtpSink(const PrivateSmtpSink&) = delete;
    PrivateSmtpSink& operator=(const PrivateSmtpSink&) = delete;
    ~PrivateSmtpSink()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Empty when the sink runs; else why this machine cannot run it (a case skips then), or why
    // it did not start (a case fails then).
    const std::string& skipReason() const { return m_skipReason; }
    const std::string& startError() const { return m_startError; }
    // The port of a listener; 0 for an unknown one.
    int port(const std::string& listener) const
    {
        const std::string key = " " + listener + "=";
        const std::size_t at = m_ready.find(key);
        return at == std::string::npos ? 0 : std::atoi(m_ready.c_str() + at + key.size());
    }
    std::string caFile() const { return m_folder.file("ca.pem"); }
    // The sink's process (-1 when it does not run).
    pid_t pid() const { return m_pid; }
    std::string oauthTokensFile() const { return m_folder.file("mail/oauth_tokens"); }

    std::size_t messageCount() const
    {
        std::size_t n = 0;
        while (test::fileExists(m_folder.file("mail/" + std::to_string(n + 1) + ".eml")))
            ++n;
        return n;
    }
    // Waits (up to kPatience) until there are at least `count` messages.
    bool waitForMessages(std::size_t count) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (messageCount() < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return messageCount() >= count;
    }
    // Message n's bytes as received after DATA, and its envelope as JSON text.
    std::string message(std::size_t n) const
    {
        return test::readWholeFile(m_folder.file("mail/" + std::to_string(n) + ".eml"));
    }
    std::string envelope(std::size_t n) const
    {
        return test::readWholeFile(m_folder.file("mail/" + std::to_string(n) + ".json"));
    }
    // The shell command the "save" listener runs with each message on stdin; empty: none.
    void setSaveCommand(const std::string& command) const
    {
        if (command.empty())
            std::remove(m_folder.file("mail/save-command").c_str());
        else
            test::writeWholeFile(m_folder.file("mail/save-command"), command);
    }
    // The commands the listeners noted ("<listener> EHLO|STARTTLS|AUTH <mechanism>"), in order.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> lines;
        const std::string text = test::readWholeFile(m_folder.file("mail/commands.log"));
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }

private:
    static int run(const std::string& command)
    {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A private authority and, signed by it, certificates for "localhost" and "other.test".
    bool makeCertificates()
    {
        const std::string w = m_folder.path();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        bool ok = run("openssl req -x509" + ec + " -keyout " + w + "/ca.key -out " + w +
                      "/ca.pem -days 2 -subj /CN=Pelrano-Sink-CA >>" + w + "/openssl.log 2>&1") == 0;
        for (const char* name : {"localhost", "other.test"}) {
            const std::string base = w + "/" + name;
            test::writeWholeFile(base + ".cnf",
                                 std::string("subjectAltName=DNS:") + name + "\nbasicConstraints=CA:FALSE\n");
            ok = ok &&
                 run("openssl req" + ec + " -keyout " + base + ".key -out " + base +
                     ".csr -subj /CN=" + name + " >>" + w + "/openssl.log 2>&1") == 0 &&
                 run("openssl x509 -req -in " + base + ".csr -CA " + w + "/ca.pem -CAkey " + w +
                     "/ca.key -CAcreateserial -days 2 -extfile " + base + ".cnf -out " + base + ".pem >>" +
                     w + "/openssl.log 2>&1") == 0;
        }
        return ok;
    }

    void start(const std::string& script)
    {
        if (run("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0) {
            m_skipReason = "python3-aiosmtpd is not installed (scripts/deps.sh)";
            return;
        }
        if (!makeCertificates()) {
            m_startError = "openssl could not make the certificates: " +
                           test::readWholeFile(m_folder.file("openssl.log"));
            return;
        }
        const std::string w = m_folder.path();
        run("mkdir -p " + w + "/mail");
        const std::string out = w + "/sink.out";
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string err = w + "/sink.err";
            if (std::freopen(out.c_str(), "w", stdout) == nullptr ||
                std::freopen(err.c_str(), "w", stderr) == nullptr)
                ::_exit(126);
            ::execl("/usr/bin/python3", "python3", script.c_str(), "--outdir", (w + "/mail").c_str(),
                    "--user", kUser, "--password", kPassword, "--cert", (w + "/localhost.pem").c_str(),
                    "--key", (w + "/localhost.key").c_str(), "--other-cert", (w + "/other.test.pem").c_str(),
                    "--other-key", (w + "/other.test.key").c_str(), "--second-user", kUtf8User,
                    "--second-password", kUtf8Password, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < giveUp) {
            const std::string text = test::readWholeFile(out);
            const std::size_t at = text.find("READY");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                m_ready = text.substr(at + 5, text.find('\n', at) - at - 5) + " ";
                return;
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_startError = "the SMTP sink did not start: " + test::readWholeFile(w + "/sink.err");
    }

    test::TempFolder m_folder;
    std::string m_skipReason;
    std::string m_startError;
    std::string m_ready;
    pid_t m_pid = -1;
};

// The program's one sink, started on the first call (with the script smtp_sink.py) and stopped
// when the program ends.
inline PrivateSmtpSink& sharedSmtpSink(const std::string& script)
{
    static PrivateSmtpSink sink(script);
    return sink;
}

} // namespace pelrano::e2e
