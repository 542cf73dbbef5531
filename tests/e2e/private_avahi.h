#pragma once

// A private pair of avahi-daemons for the end-to-end tests: two network namespaces joined by a
// veth pair (side A 169.254.77.1, host name "laba"; side B 169.254.77.2, "labb"), each with its
// own D-Bus system bus and avahi-daemon seeing only its veth, and its own mount namespace whose
// /run holds the daemon's socket and whose /etc/nsswitch.conf looks ".local" names up through
// nss-mdns. A program started with enter(side) in front of its command line shares the side's
// network and mount namespaces and bus, so the DNS-SD library and the name look-up reach that
// side's daemon. Nothing runs on the machine's own interfaces. Needs root; skipReason() says why
// it cannot run here. Everything it started is stopped by its PID, the namespaces are deleted.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "support/test_files.h"

namespace pelrano::e2e {

class PrivateAvahi {
public:
    enum Side { kSideA = 0, kSideB = 1 };
    static constexpr std::array<const char*, 2> kAddresses = {"169.254.77.1", "169.254.77.2"};
    static constexpr std::array<const char*, 2> kHostNames = {"laba", "labb"};

    PrivateAvahi() = default;
    PrivateAvahi(const PrivateAvahi&) = delete;
    PrivateAvahi& operator=(const PrivateAvahi&) = delete;
    ~PrivateAvahi() { stop(); }

    // Makes the namespaces and starts both buses and daemons; on failure a test failure is
    // added. When the machine cannot run them, skipReason() says why and nothing is started.
    // `pair` false starts side A alone, without the veth pair: its daemon answers on its bus
    // but sees no interface, for programs that only need a running discovery daemon.
    void start(bool pair = true)
    {
        if (::geteuid() != 0) {
            m_skipReason = "needs root (network namespaces)";
            return;
        }
        for (const char* tool :
             {"ip", "unshare", "nsenter", "dbus-daemon", "avahi-daemon", "avahi-publish"}) {
            if (runShell(std::string("command -v ") + tool + " >/dev/null") != 0) {
                m_skipReason = std::string("missing ") + tool +
                               " (packages iproute2, util-linux, dbus-daemon, "
                               "avahi-daemon, avahi-utils)";
                return;
            }
        }
        if (runShell("ldconfig -p | grep -q libnss_mdns4_minimal.so.2") != 0 ||
            runShell("ldconfig -p | grep -q libdns_sd.so.1") != 0) {
            m_skipReason = "nss-mdns or the dns_sd library is missing (packages libnss-mdns, "
                           "libavahi-compat-libdnssd1)";
            return;
        }
        removeStaleNamespaces();
        static int runs = 0;
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++runs);
        m_namespaces = {"pelranoA-" + tag, pair ? "pelranoB-" + tag : std::string()};
        const std::string& a = m_namespaces[kSideA];
        const std::string& b = m_namespaces[kSideB];
        ::chmod(root().c_str(), 0755);
        test::writeWholeFile(root() + "/nsswitch.conf",
                             "passwd: files\ngroup: files\nshadow: files\n"
                             "hosts: files mdns4_minimal [NOTFOUND=return] dns\n"
                             "networks: files\nprotocols: files\nservices: files\n");
        m_made = true;
        const std::string setUp = pair ? "ip netns add " + a + " && ip netns add " + b + " && ip -n " + a +
                                             " link add veth0 type veth peer name veth0 netns " + b +
                                             " && ip -n " + a + " addr add " + kAddresses[kSideA] +
                                             "/24 dev veth0 && ip -n " + b + " addr add " +
                                             kAddresses[kSideB] + "/24 dev veth0"
                                       : "ip netns add " + a;
        std::string output;
        if (runShell(setUp + " 2>&1", &output) != 0) {
            ADD_FAILURE() << "the namespaces: " << output;
            return;
        }
        for (const std::string& name : m_namespaces) {
            if (!name.empty())
                runShell("ip -n " + name + " link set lo up" +
                         (pair ? " && ip -n " + name + " link set veth0 up" : ""));
        }
        for (const Side side : {kSideA, kSideB}) {
            if (!m_namespaces[side].empty() && !startSide(side))
                return;
        }
        m_running = true;
    }

    const std::string& skipReason() const { return m_skipReason; }
    bool running() const { return m_running; }
    const std::string& root() const { return m_root; }
    std::string bus(Side side) const { return "unix:path=" + sideFolder(side) + "/dbus.sock"; }
    std::string hostName(Side side) const { return std::string(kHostNames[side]) + ".local"; }

    // The front of a command line that runs the rest in the side: its network and mount
    // namespaces, its bus, the dns_sd library's general warning off.
    std::vector<std::string> enter(Side side) const
    {
        const std::string holder = std::to_string(m_holders[side] ? m_holders[side]->pid() : 0);
        return {"nsenter", "--net=/proc/" + holder + "/ns/net",    "--mount=/proc/" + holder + "/ns/mnt",
                "env",     "DBUS_SYSTEM_BUS_ADDRESS=" + bus(side), "AVAHI_COMPAT_NOWARN=1"};
    }
    // Runs a shell command in the side; its exit status, its output (with errors) in `output`.
    int run(Side side, const std::string& command, std::string* output = nullptr) const
    {
        std::string line;
        for (const std::string& word : enter(side))
            line += quoted(word) + " ";
        return runShell(line + "sh -c " + quoted(command) + " 2>&1", output);
    }
    // Starts a program in the side with the environment (the side's bus is added); its output
    // goes to files named after `name` in the fixture's folder.
    std::unique_ptr<Process> spawn(Side side, const std::vector<std::string>& command,
                                   std::map<std::string, std::string> env, const std::string& name) const
    {
        std::vector<std::string> argv = enter(side);
        argv.insert(argv.end(), command.begin(), command.end());
        if (env.find("PATH") == env.end())
            env["PATH"] =
                std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
        return std::make_unique<Process>(argv, env, m_root + "/" + name);
    }

    // Stops the side's avahi-daemon (its bus and namespaces stay): DNS-SD calls there then fail.
    void stopDaemon(Side side) { stopProcess(m_daemons[side]); }

private:
    std::string sideFolder(Side side) const { return m_root + (side == kSideA ? "/A" : "/B"); }

    static std::string quoted(const std::string& word)
    {
        std::string out = "'";
        for (const char c : word)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    static int runShell(const std::string& command, std::string* output = nullptr)
    {
        std::string text;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        const int status = ::pclose(pipe);
        if (output != nullptr)
            *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static void stopProcess(std::unique_ptr<Process>& process)
    {
        if (process && process->running()) {
            process->signal(SIGTERM);
            if (!process->wait(std::chrono::seconds(10)))
                process->signal(SIGKILL);
        }
        process.reset();
    }

    bool startSide(Side side)
    {
        const std::string folder = sideFolder(side);
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        const std::map<std::string, std::string> env = {
            {"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin"}};
        // The holder keeps the side's mount namespace: a private /run for the daemon's socket
        // and PID file, and the name look-up through nss-mdns.
        m_holders[side] = std::make_unique<Process>(
            std::vector<std::string>{"ip", "netns", "exec", m_namespaces[side], "unshare", "-m",
                                     "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs -o size=1m,mode=755 tmpfs /run && mount --bind " +
                                         m_root + "/nsswitch.conf /etc/nsswitch.conf && exec sleep 100000"},
            env, folder + "/holder");
        const std::string comm = "/proc/" + std::to_string(m_holders[side]->pid()) + "/comm";
        if (!waitFor([&] { return test::readWholeFile(comm) == "sleep\n" || !m_holders[side]->running(); }) ||
            !m_holders[side]->running()) {
            ADD_FAILURE() << "the namespace holder of side " << side << ": " << m_holders[side]->err();
            return false;
        }
        test::writeWholeFile(
            folder + "/dbus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" +
                folder +
                "/dbus.sock</listen><auth>EXTERNAL</auth>\n"
                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                "</policy></busconfig>\n");
        test::writeWholeFile(folder + "/avahi-daemon.conf",
                             std::string("[server]\nhost-name=") + kHostNames[side] +
                                 "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=veth0\n"
                                 "enable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                                 "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                                 "publish-workstation=no\n[reflector]\nenable-reflector=no\n");
        m_buses[side] =
            spawn(side, {"dbus-daemon", "--config-file=" + folder + "/dbus.conf", "--nofork", "--nopidfile"},
                  env, side == kSideA ? "A/dbus" : "B/dbus");
        if (!waitFor([&] { return connectsToSocket(folder + "/dbus.sock") || !m_buses[side]->running(); }) ||
            !m_buses[side]->running()) {
            ADD_FAILURE() << "the bus of side " << side << ": " << m_buses[side]->err();
            return false;
        }
        return startDaemon(side);
    }

    bool startDaemon(Side side)
    {
        const std::string folder = sideFolder(side);
        m_daemons[side] = spawn(side,
                                {"avahi-daemon", "-f", folder + "/avahi-daemon.conf", "--no-chroot",
                                 "--no-drop-root", "--no-rlimits"},
                                {}, side == kSideA ? "A/avahi" : "B/avahi");
        Process& daemon = *m_daemons[side];
        const auto started = [&] {
            return (daemon.err() + daemon.out()).find("Server startup complete") != std::string::npos;
        };
        if (!waitFor([&] { return started() || !daemon.running(); }) || !started()) {
            ADD_FAILURE() << "avahi-daemon of side " << side << ": " << daemon.err();
            return false;
        }
        return true;
    }

    // Namespaces left by an earlier test program that is gone (ctest kills a case past its time-out
    // before the fixture can stop): whatever still runs in them is killed and they are deleted. Only
    // names this fixture makes ("pelranoA-<pid>-<n>", "pelranoB-<pid>-<n>") are touched, and only
    // when no process has that pid.
    static void removeStaleNamespaces()
    {
        std::string listing;
        runShell("ip netns list 2>/dev/null", &listing);
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            if (name.size() < 10 || (name.rfind("pelranoA-", 0) != 0 && name.rfind("pelranoB-", 0) != 0))
                continue;
            const std::string tag = name.substr(9);
            const std::size_t dash = tag.find('-');
            const auto digits = [](const std::string& text) {
                return !text.empty() && text.size() < 10 &&
                       text.find_first_not_of("0123456789") == std::string::npos;
            };
            if (dash == std::string::npos || !digits(tag.substr(0, dash)) || !digits(tag.substr(dash + 1)))
                continue;
            const pid_t owner = static_cast<pid_t>(std::stol(tag.substr(0, dash)));
            if (::kill(owner, 0) == 0 || errno != ESRCH)
                continue;
            runShell("ip netns pids " + name + " 2>/dev/null | xargs -r kill -KILL; ip netns del " + name +
                     " 2>/dev/null");
        }
    }

    void stop()
    {
        m_running = false;
        for (const Side side : {kSideB, kSideA}) {
            stopProcess(m_daemons[side]);
            stopProcess(m_buses[side]);
            stopProcess(m_holders[side]);
        }
        if (m_made) {
            for (const std::string& name : m_namespaces) {
                if (!name.empty())
                    runShell("ip netns del " + name + " 2>/dev/null");
            }
            m_made = false;
        }
    }

    test::TempFolder m_folder;
    std::string m_root = m_folder.path();
    std::string m_skipReason;
    std::array<std::string, 2> m_namespaces;
    std::array<std::unique_ptr<Process>, 2> m_holders;
    std::array<std::unique_ptr<Process>, 2> m_buses;
    std::array<std::unique_ptr<Process>, 2> m_daemons;
    bool m_made = false;
    bool m_running = false;
};

// Points the sandbox's programs at a running discovery daemon, as on a desktop where
// avahi-daemon runs: side A of a private pair, started alone at the first call and shared by the
// later calls of the test program, stopped when it ends. The programs stay in the machine's
// network: they reach the daemon through its bus, which lies in the file system. Without root or
// the daemon's packages nothing changes (the status page then shows its DNS-SD notice).
inline void useSharedDiscoveryDaemon(Sandbox& box)
{
    static PrivateAvahi shared;
    static const bool running = [] {
        shared.start(false);
        return shared.running();
    }();
    if (!running)
        return;
    box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = shared.bus(PrivateAvahi::kSideA);
    box.env()["AVAHI_COMPAT_NOWARN"] = "1";
}

} // namespace pelrano::e2e
