/*
 * Writes a tinyproxy configuration into a temporary folder, runs the proxy as a child process and
 * waits for its port to accept connections. The constructor does all of this and reports a failed
 * start only through ready(), so a case checks that before it uses port().
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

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

// tinyproxy on a free loopback port, its log in a folder its user can write.
class TinyProxy {
public:
    TinyProxy() : m_port(test::closedLoopbackPort())
    {
        // Mode 0755: a proxy that has changed its user must still pass through this folder to
        // reach its log.
        std::filesystem::permissions(
            m_folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                 std::filesystem::perms::others_exec);
        std::filesystem::create_directory(m_folder.file("log"));
        std::string config;
        // Only root can hand the log folder over and let the proxy change its user; otherwise it
        // runs as the test's own user.
        if (::getuid() == 0) {
            ::chown(m_folder.file("log").c_str(), 65534, 65534);
            config += "User nobody\nGroup nogroup\n";
        }
        config += "Port " + std::to_string(m_port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogLevel Info\n";
        config += "LogFile \"" + logPath() + "\"\nPidFile \"" + m_folder.file("log/tinyproxy.pid") + "\"\n";
        config += "MaxClients 20\nTimeout 60\n";
        test::writeWholeFile(m_folder.file("tinyproxy.conf"), config);
        // With -d the proxy stays in the foreground, so the destructor's signal reaches it and not
        // a parent that has already ended.
        m_proxy = std::make_unique<Process>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", m_folder.file("tinyproxy.conf")},
            std::map<std::string, std::string>{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}},
            m_folder.file("proxy"));
        m_ready = waitFor([&] { return connectsTo(static_cast<std::uint16_t>(m_port)); });
    }
    ~TinyProxy()
    {
        m_proxy->signal(SIGTERM);
        m_proxy->wait();
    }
    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    std::string log() const { return test::readWholeFile(logPath()) + m_proxy->out() + m_proxy->err(); }

private:
    std::string logPath() const { return m_folder.file("log/tinyproxy.log"); }

    // Declared before m_proxy and so destroyed after it: the proxy's files outlive its process.
    test::TempFolder m_folder;
    int m_port;
    std::unique_ptr<Process> m_proxy;
    bool m_ready = false;
};

} // namespace pelrano::e2e
