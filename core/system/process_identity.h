#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace pelrano {

// A process told apart from any later one that gets its number: its id and the time it started
// (clock ticks after the system's boot, the kernel's "starttime"), so that a reader of a file a
// process wrote can ask whether that very process still runs.
struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTicks = 0;

    // "<pid> <start ticks>"; parse gives false, leaving the identity as it was, for any other text.
    std::string text() const;
    bool parse(const std::string& text);
};

// This process.
ProcessIdentity ownProcessIdentity();
// The identity of the process with that id; a start of 0 when there is none (or it cannot be
// read).
ProcessIdentity processIdentityOf(pid_t pid);
// Whether the process still runs: one of that id started at that time and is no zombie (killed
// but not yet reaped by its parent).
bool processIsAlive(const ProcessIdentity& process);

} // namespace pelrano
