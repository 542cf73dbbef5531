#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pelrano {

// What a finished program left.
struct CommandResult {
    // The exit status; -1 when the program could not be started, was ended by a signal, or timed out.
    int exitStatus = -1;
    // The errno of a failed start (posix_spawn), else 0.
    int spawnError = 0;
    bool timedOut = false;
    // Its standard output and standard error together, at most kMaxCommandOutput bytes (the rest
    // is read and dropped).
    std::string output;
};

inline constexpr std::size_t kMaxCommandOutput = 16 * 1024;

// Runs a program with an argument vector (argv[0] is looked up in PATH when it has no '/'), never
// through a shell, with standard input from /dev/null, and waits for it at most `timeout`; a
// program still running then is killed (SIGKILL) and reaped. Blocking; any thread.
CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

} // namespace pelrano
