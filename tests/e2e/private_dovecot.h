#pragma once

// A private Dovecot (IMAP and POP3) for the end-to-end tests, one per test program: its own
// configuration, state, log, test certificate and loopback ports, started and stopped by its PID.
// The master runs as root as on a real system but reads only this configuration, and the mail
// is stored as user nobody in <folder>/mail/<user>/Maildir.
//
// Options say what the mail tests of the IMAP, POP, account-check and relay code need:
// - cramMD5: offer AUTHENTICATE CRAM-MD5 (and the APOP-free CRAM-MD5 of POP) beside PLAIN and
//   LOGIN; off, only PLAIN and LOGIN.
// - apop: offer APOP to POP3 clients (the greeting then carries a timestamp).
// - implicitTLS: also listen for IMAP over TLS (imaps) and POP3 over TLS (pop3s).
// - certificateName: the name the server's certificate is made for ("localhost" by default);
//   another name makes a server whose certificate a client of "localhost" must refuse.
// - extraConfig: lines appended to the configuration (a plugin, a setting to test).
// - mailboxes: folders made for each user besides INBOX ("Jobs", "Archive/2024").
// - users: user name and password pairs (PLAIN in a passwd-file).
// - plaintextAuth: off, an unsecured client may not log in in clear (disable_plaintext_auth).
// - address: the loopback address it listens on ("127.0.0.1" by default). Dovecot counts a
//   client whose address equals the server's as secured; a server on another loopback address
//   (127.0.0.2) therefore sees the tests' connections (from 127.0.0.1) as unsecured.
// - specialUse: the inbox namespace with "/" between levels and the Sent, Trash, Drafts and Junk
//   mailboxes made with their special-use roles (RFC 6154).
// - idleNotifySeconds: how soon an IDLE hears of a change (imap_idle_notify_interval); 0 keeps
//   Dovecot's default.
// The plain listeners offer STARTTLS (STLS for POP3); plaintext logins are allowed on loopback.
// caFile() is the server certificate, which the tests trust as their authority.
//
// Dovecot delays the next login of a client address after a wrong password (its auth penalty):
// a test that sends one does it last, or from another loopback address.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/peer_status.h"
#include "e2e/service_process.h"
#include "support/test_files.h"

namespace pelrano::e2e {

class PrivateDovecot {
public:
    struct Options {
        bool cramMD5 = true;
        bool apop = false;
        bool implicitTLS = true;
        std::string certificateName = "localhost";
        std::string extraConfig;
        std::vector<std::string> mailboxes;
        std::vector<std::pair<std::string, std::string>> users = {{"labuser", "labpass1"}};
        std::string address = "127.0.0.1";
        // Off: disable_plaintext_auth, so that an unsecured client may not log in in clear.
        bool plaintextAuth = true;
        bool specialUse = false;
        int idleNotifySeconds = 0;
    };

    PrivateDovecot() = default;
    PrivateDovecot(const PrivateDovecot&) = delete;
    PrivateDovecot& operator=(const PrivateDovecot&) = delete;
    ~PrivateDovecot() { stop(); }

    // Writes the configuration and certificate and starts Dovecot; skipReason() says why this
    // machine cannot run it, startError() why it did not start.
    void start()
    {
        const Options defaults;
        start(defaults);
    }
    void start(const Options& options)
    {
        m_options = options;
        if (!have("dovecot") || !have("doveadm") || !have("openssl")) {
            m_skipReason =
                "dovecot, doveadm or openssl is not installed (packages dovecot-imapd, dovecot-pop3d)";
            return;
        }
        if (::geteuid() != 0) {
            m_skipReason = "the Dovecot master runs as root";
            return;
        }
        const std::string w = m_folder.path();
        std::filesystem::permissions(w, std::filesystem::perms::all & ~std::filesystem::perms::group_write &
                                            ~std::filesystem::perms::others_write);
        for (const char* sub : {"run", "state", "log", "mail"})
            std::filesystem::create_directories(w + "/" + sub);
        const std::string& name = options.certificateName;
        if (run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                " -addext subjectAltName=DNS:" + name + " -keyout " + w + "/key.pem -out " + w +
                "/cert.pem >" + w + "/openssl.log 2>&1") != 0) {
            m_startError =
                "openssl could not make a test certificate: " + test::readWholeFile(w + "/openssl.log");
            return;
        }
        std::string users;
        for (const auto& [user, password] : options.users) {
            // Dovecot looks a user up by the name with a backslash before each quote and
            // backslash, so the file holds it so.
            std::string key;
            for (const char c : user) {
                if (c == '"' || c == '\\')
                    key += '\\';
                key += c;
            }
            users += key + ":{PLAIN}" + password + "::::::\n";
            makeMaildir(user);
        }
        test::writeWholeFile(w + "/users", users);
        m_imapPort = freePort();
        m_pop3Port = freePort();
        m_imapsPort = options.implicitTLS ? freePort() : 0;
        m_pop3sPort = options.implicitTLS ? freePort() : 0;
        test::writeWholeFile(w + "/dovecot.conf", configuration());
        if (run("doveconf -c " + w + "/dovecot.conf -n >" + w + "/doveconf.out 2>&1") != 0) {
            m_startError = "doveconf refused the configuration: " + test::readWholeFile(w + "/doveconf.out");
            return;
        }
        // A process group of its own, so that stop() ends the master with its children.
        m_pid = spawnService({"dovecot", "-F", "-c", w + "/dovecot.conf"}, true);
        const std::string probe = "exec 3<>/dev/tcp/" + options.address + "/" + std::to_string(m_imapPort) +
                                  " && head -c 4 <&3 | grep -q '^\\* OK'";
        if (!waitUntilServing("bash -c \"" + probe + "\" 2>/dev/null"))
            m_startError = "dovecot did not start: " + test::readWholeFile(w + "/log/dovecot.log");
    }

    // Client processes the master left behind (an IDLE going on) end with it.
    void stop() { stopService(m_pid, true); }

    // Puts a message file straight into the user's Maildir (new/), as a delivery does.
    void deliver(const std::string& user, const std::string& fileName, const std::string& bytes) const
    {
        const std::string path = maildir(user) + "/new/" + fileName;
        test::writeWholeFile(path, bytes);
        run("chown nobody:nogroup '" + path + "'");
    }

    // Puts many message files into the user's Maildir at once (name and bytes of each).
    void deliverAll(const std::string& user,
                    const std::vector<std::pair<std::string, std::string>>& messages) const
    {
        for (const auto& [fileName, bytes] : messages)
            test::writeWholeFile(maildir(user) + "/new/" + fileName, bytes);
        run("chown -R nobody:nogroup '" + maildir(user) + "/new'");
    }

    // Saves a message into a mailbox through the running server (doveadm save), so that an
    // IDLE on it hears of the message.
    // A save that fails throws, with doveadm's words: a case or bench that went on would look for
    // a message that was never there.
    void save(const std::string& user, const std::string& mailbox, const std::string& bytes) const
    {
        const std::string file = m_folder.path() + "/save.eml";
        const std::string out = m_folder.path() + "/save.out";
        test::writeWholeFile(file, bytes);
        const int status = run("doveadm -c " + m_folder.path() + "/dovecot.conf save -u " + user + " -m '" +
                               mailbox + "' <" + file + " >" + out + " 2>&1");
        if (status != 0)
            throw std::runtime_error("doveadm save: " + test::readWholeFile(out));
    }

    // The shell command that saves the message on its stdin into the user's mailbox.
    std::string saveCommand(const std::string& user, const std::string& mailbox) const
    {
        return "doveadm -c " + m_folder.path() + "/dovecot.conf save -u " + user + " -m '" + mailbox + "'";
    }

    // doveadm's answer for the user: "mailbox list" gives the folder names one a line (UTF-8).
    std::string doveadm(const std::string& user, const std::string& command) const
    {
        const std::string out = m_folder.path() + "/doveadm.out";
        run("doveadm -c " + m_folder.path() + "/dovecot.conf " + command + " -u " + user + " >" + out +
            " 2>&1");
        return test::readWholeFile(out);
    }

    // Empties the user's INBOX (and forgets its UIDs' state) through the running server.
    void emptyInbox(const std::string& user) const
    {
        run("doveadm -c " + m_folder.path() + "/dovecot.conf expunge -u " + user +
            " mailbox INBOX all >/dev/null 2>&1");
    }

    const std::string& skipReason() const { return m_skipReason; }
    const std::string& startError() const { return m_startError; }
    int imapPort() const { return m_imapPort; }
    int imapsPort() const { return m_imapsPort; }
    int pop3Port() const { return m_pop3Port; }
    int pop3sPort() const { return m_pop3sPort; }
    std::string caFile() const { return m_folder.path() + "/cert.pem"; }
    std::string logFile() const { return m_folder.path() + "/log/dovecot.log"; }
    std::string log() const { return test::readWholeFile(logFile()); }
    // The log's "Login: " lines that hold `part`, oldest first. Dovecot's log process writes a
    // login's line apart from the session itself, so it can come after the client is done: only
    // whole lines count, and a test waits for the one it expects with awaitLogins.
    std::vector<std::string> logins(const std::string& part = {}) const
    {
        const std::string text = log();
        std::vector<std::string> lines;
        for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = text.substr(from, end - from);
            if (line.find("Login: ") != std::string::npos && line.find(part) != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
    // logins(part) once there are `count` of them, or as they are when kPatience passed first.
    std::vector<std::string> awaitLogins(std::size_t count, const std::string& part = {}) const
    {
        std::vector<std::string> lines;
        waitFor([&] { return (lines = logins(part)).size() >= count; });
        return lines;
    }
    std::string maildir(const std::string& user) const
    {
        return m_folder.path() + "/mail/" + user + "/Maildir";
    }

private:
    std::string configuration() const
    {
        const std::string w = m_folder.path();
        const std::string& address = m_options.address;
        auto listener = [&address](const char* name, int port, bool tls) {
            return std::string("  inet_listener ") + name + " {\n    address = " + address +
                   "\n    port = " + std::to_string(port) + "\n" + (tls ? "    ssl = yes\n" : "") + "  }\n";
        };
        std::string conf = "base_dir = " + w + "/run\nstate_dir = " + w +
                           "/state\ninstance_name = pelrano-test-dovecot\nlog_path = " + w +
                           "/log/dovecot.log\nprotocols = imap pop3\nlisten = " + m_options.address +
                           "\nssl = yes\n"
                           "ssl_cert = <" +
                           w + "/cert.pem\nssl_key = <" + w +
                           "/key.pem\nssl_dh = </usr/share/dovecot/dh.pem\n"
                           "disable_plaintext_auth = " +
                           (m_options.plaintextAuth ? "no" : "yes") +
                           "\nauth_verbose = yes\n"
                           "auth_mechanisms = plain login" +
                           (m_options.cramMD5 ? " cram-md5" : "") + (m_options.apop ? " apop" : "") +
                           "\nmail_location = maildir:~/Maildir\nfirst_valid_uid = 1\n"
                           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
                           w +
                           "/users\n}\n"
                           "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
                           w + "/mail/%u\n}\n";
        conf += "service imap-login {\n" + listener("imap", m_imapPort, false) +
                listener("imaps", m_imapsPort, true) + "}\n";
        conf += "service pop3-login {\n" + listener("pop3", m_pop3Port, false) +
                listener("pop3s", m_pop3sPort, true) + "}\n";
        if (m_options.specialUse) {
            conf += "namespace inbox {\n  inbox = yes\n  separator = /\n";
            for (const char* role : {"Sent", "Trash", "Drafts", "Junk"})
                conf += std::string("  mailbox ") + role + " {\n    auto = create\n    special_use = \\" +
                        role + "\n  }\n";
            conf += "}\n";
        }
        if (m_options.idleNotifySeconds > 0)
            conf += "imap_idle_notify_interval = " + std::to_string(m_options.idleNotifySeconds) + " secs\n";
        conf += m_options.extraConfig + "\n";
        return conf;
    }

    void makeMaildir(const std::string& user) const
    {
        const std::string root = maildir(user);
        for (const char* sub : {"new", "cur", "tmp"})
            std::filesystem::create_directories(root + "/" + sub);
        for (const std::string& mailbox : m_options.mailboxes) {
            // Maildir++ keeps a folder as "." and its levels joined by ".".
            std::string name = mailbox;
            for (char& c : name)
                c = c == '/' ? '.' : c;
            for (const char* sub : {"new", "cur", "tmp"})
                std::filesystem::create_directories(root + "/." + name + "/" + sub);
        }
        run("chown -R nobody:nogroup '" + m_folder.path() + "/mail/" + user + "'");
    }

    static bool have(const char* name) { return haveProgram(name); }
    static int run(const std::string& command) { return runShell(command); }

    Options m_options;
    test::TempFolder m_folder;
    std::string m_skipReason;
    std::string m_startError;
    int m_imapPort = 0;
    int m_imapsPort = 0;
    int m_pop3Port = 0;
    int m_pop3sPort = 0;
    pid_t m_pid = -1;
};

} // namespace pelrano::e2e
