#pragma once

// The process side of the private services of the end-to-end tests (Dovecot, slapd): a free
// loopback port, shell commands, and a service started in a child, awaited until it serves and
// stopped by its PID. No GoogleTest here: the benchmarks start the same services.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback_port.h"

namespace pelrano::e2e {

// How long an end-to-end step may wait for its state: a program under the sanitizers starting
// and showing its window, a private CUPS or Dovecot coming up, a print going through CUPS's
// filters. A window can take most of a minute to come up on two loaded cores.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(3);

// Polls until `done` answers true; false when `limit` passed first.
template <typename Done> bool waitFor(Done done, std::chrono::milliseconds limit = kPatience)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Makes `act`, then again each time `done` has not come for `again`, until `done` holds; false when
// `limit` passed first. A click or a key that reaches a window while its program is busy may change
// nothing, and nothing else would make it again; an act that toggles something is made again only
// after the window went `again` without showing it done.
template <typename Act, typename Done>
bool actUntil(Act act, Done done, std::chrono::milliseconds again = std::chrono::seconds(10),
              std::chrono::milliseconds limit = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        act();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (waitFor(done, std::max(std::chrono::milliseconds(0), std::min(again, left))))
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
}

// A loopback port nobody listens on, kept from every other reservation and outgoing connection
// until the case ends (see reserveLoopbackPort).
inline int freePort()
{
    return test::reserveLoopbackPort();
}

using test::portBindable;

// The exit status of a shell command; -1 when it did not exit.
inline int runShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` on a thread of its own inside a new network namespace with its loopback up: the
// sockets it makes and the programs it starts share no port with the rest of the machine. False
// when the namespace could not be made (errno says why).
inline bool runInPrivateNetwork(const std::function<void()>& body)
{
    bool made = false;
    int error = 0;
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            error = errno;
            return;
        }
        made = true;
        ASSERT_EQ(runShell("ip link set lo up"), 0);
        body();
    });
    inside.join();
    errno = error;
    return made;
}

// Whether a program of that name is on the PATH.
inline bool haveProgram(const char* name)
{
    return runShell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// Runs the program arguments[0] (looked up on the PATH) in a child and returns its PID. With
// ownGroup the child leads a process group of its own, so that stopService ends its children too.
// `inChild` runs in the child just before the program starts (to set up its descriptors, say).
inline pid_t spawnService(const std::vector<std::string>& arguments, bool ownGroup,
                          const std::function<void()>& inChild = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ownGroup)
            ::setsid();
        if (inChild)
            inChild();
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs the shell command `probe` until it succeeds, 50 ms apart, for up to kPatience; whether it
// did.
inline bool waitUntilServing(const std::string& probe)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (runShell(probe) != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Ends a service of spawnService (a stopped one is continued first) and waits for it; with
// ownGroup, what it left behind in its group is killed. The PID is -1 afterwards.
inline void stopService(pid_t& pid, bool ownGroup)
{
    if (pid > 0) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (ownGroup)
            ::kill(-pid, SIGKILL);
    }
    pid = -1;
}

} // namespace pelrano::e2e
