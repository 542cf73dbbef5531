#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelrano {

// What a finished program left.
struct CommandResult {
    // The exit status; -1 when the program could not be started, was ended by a signal, or timed out.
    int exitStatus = -1;
    // The errno of a failed start (posix_spawn), else 0.
    int spawnError = 0;
    bool timedOut = false;
    // Ended by the caller's stop request (CommandOptions::stop).
    bool stopped = false;
    // Ended because the caller had what it needed (CommandOptions::done).
    bool finished = false;
    // Its standard output (and standard error, when joined), at most CommandOptions::maxOutput
    // bytes (the rest is read and dropped).
    std::string output;
};

inline constexpr std::size_t kMaxCommandOutput = 16 * 1024;

// The process id of a running program, for another thread that looks at it (its /proc entry) or
// signals it: set once the program has started, 0 again before it is reaped, both under the
// mutex. A thread that holds the mutex and reads a pid other than 0 may use it until it lets go:
// the process (alive or ended, not yet reaped) keeps that id meanwhile.
struct RunningProgram {
    std::mutex mutex;
    pid_t pid = 0;
};

// How a program is run beyond its argument vector.
struct CommandOptions {
    // Written to the program's standard input, which is then closed; empty: /dev/null. The bytes
    // stay the caller's (no copy is made, so a secret can be wiped by its owner afterwards).
    std::string_view input;
    // Whether standard error joins the output; else it goes to /dev/null.
    bool joinErrors = true;
    // The most output kept.
    std::size_t maxOutput = kMaxCommandOutput;
    // When given, any thread may set it: the program is then killed and reaped as at the
    // time-out (seen within 50 ms), and the result says stopped. The flag must outlive the call.
    const std::atomic<bool>* stop = nullptr;
    // Like stop, for a caller that has what it needs from the program (over passFds): the program
    // is killed and reaped the same way and the result says finished.
    const std::atomic<bool>* done = nullptr;
    // Descriptors of the caller that the program gets as 3, 4, ... in this order; they stay the
    // caller's (it closes them once the run is over). Every other descriptor above 2 is closed
    // in the program, whatever its close-on-exec flag.
    std::vector<int> passFds{};
    // When given, the program's process id is published there while it runs. It must outlive
    // the call.
    RunningProgram* running = nullptr;
};

// write(2) to a pipe without the process-wide SIGPIPE of a reader that went away (EPIPE instead):
// the signal is blocked on this thread for the write, and one it raised is taken back.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size);

// Runs a program with an argument vector (argv[0] is looked up in PATH when it has no '/'), never
// through a shell, and waits for it at most `timeout`; a program still running then is killed
// (SIGKILL) and reaped. A program that stops reading its input early is not an error. Blocking;
// any thread.
[[nodiscard]] CommandResult runCommand(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout, const CommandOptions& options = {});

} // namespace pelrano
