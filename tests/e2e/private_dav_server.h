#pragma once

// A private WebDAV server for the end-to-end tests (tests/e2e/dav_server.sh): apache2 with mod_dav
// and Digest, or nginx with dav-ext and Basic (also over TLS), on a free loopback port with a
// private folder, stopped by its PID when the object goes. The user is labuser / labpass1.

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "net/support/net_helpers.h"
#include "support/test_files.h"

namespace pelrano::e2e {

class DavServer {
public:
    explicit DavServer(const char* kind, std::map<std::string, std::string> env = {})
        : m_port(test::closedLoopbackPort()), m_tls(std::string(kind) == "nginx-tls")
    {
        env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
        std::filesystem::permissions(
            m_folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                 std::filesystem::perms::others_exec);
        m_server = std::make_unique<Process>(
            std::vector<std::string>{PELRANO_DAV_SERVER, kind, m_folder.file("w"), std::to_string(m_port)},
            env, m_folder.file("server"));
        m_ready = waitFor([&] { return connectsTo(static_cast<std::uint16_t>(m_port)); });
    }
    ~DavServer()
    {
        m_server->signal(SIGTERM);
        m_server->wait();
    }
    bool ready() const { return m_ready; }
    std::string url() const
    {
        return (m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port) + "/dav/";
    }
    int port() const { return m_port; }
    std::string served(const std::string& name) const { return m_folder.file("w/dav/" + name); }
    // nginx's plain pages behind Basic.
    std::string site(const std::string& name) const { return m_folder.file("w/site/" + name); }
    std::string siteURL() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/site/"; }
    // The lines of the access log that hold every part.
    int accessLines(const std::vector<std::string>& parts) const
    {
        const std::string log = accessLog();
        int count = 0;
        std::size_t from = 0;
        while (from < log.size()) {
            const std::size_t end = std::min(log.find('\n', from), log.size());
            const std::string line = log.substr(from, end - from);
            bool all = true;
            for (const std::string& part : parts)
                all = all && line.find(part) != std::string::npos;
            count += all ? 1 : 0;
            from = end + 1;
        }
        return count;
    }
    // The count of accessLines(parts) once it reaches `expected`, or when kPatience passed first:
    // the server writes a request's line after its reply, so a client that has its reply may
    // look before the line is there.
    int awaitAccessLines(const std::vector<std::string>& parts, int expected) const
    {
        int count = 0;
        waitFor([&] { return (count = accessLines(parts)) >= expected; });
        return count;
    }
    // Every request the server answered so far, one line each, as accessLines reads them.
    std::string accessLog() const { return test::readWholeFile(m_folder.file("w/logs/access.log")); }
    std::string log() const
    {
        return m_server->err() + test::readWholeFile(m_folder.file("w/logs/error.log"));
    }

private:
    test::TempFolder m_folder;
    int m_port;
    bool m_tls;
    std::unique_ptr<Process> m_server;
    bool m_ready = false;
};

} // namespace pelrano::e2e
