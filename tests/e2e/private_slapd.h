#pragma once

// A private OpenLDAP slapd for the end-to-end tests: its own config, database, test certificate
// and loopback ports, started and stopped by its PID. The tree holds ou=people,dc=lab,dc=test
// with alice (password alicepw1) and "x,y" (commapw). It listens for plain LDAP on one port and
// for LDAP over TLS (ldaps) on another, with a self-signed certificate for 127.0.0.1 that
// caFile() names; otherFile() is an unrelated certificate of the same kind (an authority that
// did not sign the server's).

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "e2e/peer_status.h"
#include "e2e/service_process.h"
#include "support/test_files.h"

namespace pelrano::e2e {

class PrivateSlapd {
public:
    static constexpr const char* kSuffix = "dc=lab,dc=test";

    PrivateSlapd() = default;
    PrivateSlapd(const PrivateSlapd&) = delete;
    PrivateSlapd& operator=(const PrivateSlapd&) = delete;
    ~PrivateSlapd() { stop(); }

    // Writes the config, tree and certificates and starts slapd; skipReason() says why this
    // machine cannot run it, startError() why it did not start.
    void start()
    {
        if (!have("slapd") || !have("slapadd") || !have("ldapwhoami") || !have("openssl")) {
            m_skipReason =
                "slapd, slapadd, ldapwhoami or openssl is not installed (packages slapd, ldap-utils)";
            return;
        }
        const std::string w = m_folder.path();
        std::filesystem::create_directories(w + "/data");
        for (const char* name : {"server", "other"}) {
            if (run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                    "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                    w + "/" + name + ".key -out " + w + "/" + name + ".pem >" + w + "/openssl.log 2>&1") !=
                0) {
                m_startError =
                    "openssl could not make a test certificate: " + test::readWholeFile(w + "/openssl.log");
                return;
            }
        }
        test::writeWholeFile(w + "/slapd.conf",
                             "include /etc/ldap/schema/core.schema\n"
                             "include /etc/ldap/schema/cosine.schema\n"
                             "include /etc/ldap/schema/nis.schema\n"
                             "include /etc/ldap/schema/inetorgperson.schema\n"
                             "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                             "pidfile " +
                                 w + "/slapd.pid\nargsfile " + w + "/slapd.args\n" + "TLSCertificateFile " +
                                 w + "/server.pem\n" + "TLSCertificateKeyFile " + w + "/server.key\n" +
                                 "database mdb\nmaxsize 16777216\nsuffix \"" + kSuffix + "\"\ndirectory " +
                                 w +
                                 "/data\n"
                                 "access to attrs=userPassword by self write by anonymous auth "
                                 "by * none\n"
                                 "access to * by * read\n");
        std::string tree = std::string("dn: ") + kSuffix +
                           "\nobjectClass: dcObject\nobjectClass: organization\ndc: lab\no: Lab\n\n"
                           "dn: ou=people," +
                           kSuffix + "\nobjectClass: organizationalUnit\nou: people\n\n";
        for (const auto& [uid, password] :
             {std::pair<const char*, const char*>{"alice", "alicepw1"}, {"x\\,y", "commapw"}}) {
            tree += std::string("dn: uid=") + uid + ",ou=people," + kSuffix +
                    "\nobjectClass: inetOrgPerson\ncn: Lab\nsn: Lab\nuserPassword: " + password + "\n\n";
        }
        test::writeWholeFile(w + "/tree.ldif", tree);
        if (run("slapadd -q -f " + w + "/slapd.conf -l " + w + "/tree.ldif >" + w + "/slapadd.log 2>&1") !=
            0) {
            m_startError = "slapadd failed: " + test::readWholeFile(w + "/slapadd.log");
            return;
        }
        m_port = freePort();
        m_tlsPort = freePort();
        resume();
    }

    // Starts slapd again on the same ports after stop.
    void resume()
    {
        if (m_pid > 0 || m_port == 0)
            return;
        const std::string urls = "ldap://127.0.0.1:" + std::to_string(m_port) +
                                 "/ ldaps://127.0.0.1:" + std::to_string(m_tlsPort) + "/";
        const std::string conf = m_folder.path() + "/slapd.conf";
        m_pid = spawnService({"slapd", "-d", "0", "-h", urls, "-f", conf}, false);
        // Ready when an anonymous bind answers.
        if (!waitUntilServing("ldapwhoami -x -H ldap://127.0.0.1:" + std::to_string(m_port) +
                              "/ >/dev/null 2>&1"))
            m_startError = "slapd did not start";
    }

    void stop() { stopService(m_pid, false); }

    // Stops and continues the running slapd: while stopped it takes connections and never answers.
    void pause() const
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGSTOP);
    }
    void proceed() const
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }

    const std::string& skipReason() const { return m_skipReason; }
    const std::string& startError() const { return m_startError; }
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    std::string caFile() const { return m_folder.path() + "/server.pem"; }
    std::string otherFile() const { return m_folder.path() + "/other.pem"; }

private:
    static bool have(const char* name) { return haveProgram(name); }
    static int run(const std::string& command) { return runShell(command); }

    test::TempFolder m_folder;
    std::string m_skipReason;
    std::string m_startError;
    int m_port = 0;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
};

} // namespace pelrano::e2e
