/*
 * Runs a message bus and a scripted peer as child processes and reads what they say from their
 * output files. The constructor starts the bus first, since the peer needs it to connect to, and
 * polls for a sign of readiness after each start. A failure to start is kept as text rather than
 * thrown, so the caller has to check for it. The destructor stops the children recorded in m_pids.
 */
#include "platform/support/private_firewalld.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/patience.h"

extern char** environ;

namespace pelrano::test {

namespace {

// Polls until `done` answers true; false after kPatience.
template <typename Done> bool waitForPeer(Done done)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

PrivateFirewalld::PrivateFirewalld(const std::vector<std::string>& peerArguments)
{
    const std::string socket = m_folder.file("bus.sock");
    m_address = "unix:path=" + socket;
    writeWholeFile(m_folder.file("bus.conf"),
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>system</type><listen>" +
                       m_address +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/></policy></busconfig>\n");
    if (spawn({"dbus-daemon", "--config-file=" + m_folder.file("bus.conf"), "--nofork", "--nopidfile"},
              m_folder.file("bus.out")) < 0 ||
        !waitForPeer([&] { return fileExists(socket); })) {
        m_failure = "dbus-daemon did not start: " + readWholeFile(m_folder.file("bus.out"));
        // The constructor still finishes normally here, so the destructor runs and stops a bus
        // that started but never opened its socket.
        return;
    }
    std::vector<std::string> argv{"/usr/bin/python3", PELRANO_TEST_PLATFORM_DATA_DIR "/firewalld_peer.py"};
    argv.insert(argv.end(), peerArguments.begin(), peerArguments.end());
    if (spawn(argv, m_folder.file("peer.out")) < 0 ||
        !waitForPeer([&] { return readWholeFile(m_folder.file("peer.out")).starts_with("ready\n"); }))
        m_failure = "the firewalld peer did not start: " + readWholeFile(m_folder.file("peer.out"));
}

PrivateFirewalld::~PrivateFirewalld()
{
    // The peer was started last and is stopped first, while its bus still runs.
    std::reverse(m_pids.begin(), m_pids.end());
    for (pid_t pid : m_pids) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

std::string PrivateFirewalld::calls() const
{
    const std::string out = readWholeFile(m_folder.file("peer.out"));
    // The ready line takes 6 characters, so "ready\nx\n" gives "x\n"; output that lacks it, such
    // as an error text, comes back whole.
    return out.starts_with("ready\n") ? out.substr(6) : out;
}

pid_t PrivateFirewalld::spawn(const std::vector<std::string>& argv, const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 1 must be open on the file before it is copied to 2; error output then lands in
    // the file that the failure messages quote.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The peer finds the bus through the environment it is started with.
    const std::string busVariable = "DBUS_SYSTEM_BUS_ADDRESS=" + m_address;
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited entry is dropped, because with two in the list a lookup could find the
        // outer bus first.
        if (std::string_view(*entry).starts_with("DBUS_SYSTEM_BUS_ADDRESS="))
            continue;
        envp.push_back(*entry);
    }
    envp.push_back(const_cast<char*>(busVariable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    // Only a started child is recorded: with -1 in the list, the destructor's kill would signal
    // every process it may, and waitpid would wait for any child.
    m_pids.push_back(pid);
    return pid;
}

} // namespace pelrano::test
