#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/system/run_command.h"

class QTemporaryDir;

namespace pelrano {

class CooperativeWait;

// The bubblewrap sandbox of every program that reads a received document (the office
// converter, the PDF page cutter, the HTML renderer): the argument vector up to the program to run, which the
// caller appends.
//
// Inside, the program sees the system's program folders read-only, of /etc only the files
// named, a private /proc, /dev and /tmp, and the job folder read-write as /job, its working
// folder. Every namespace is its own (no network, no other process, no host name), no
// capability is kept, it runs in a new session (no terminal to push input into) and dies with
// the sandbox's parent. Run by root, it also runs as an unprivileged user (uid and gid 65534
// in a user namespace of its own), so it can neither remount what it sees nor gain a
// capability back. The environment holds only HOME (/job/home), TMPDIR (/job/tmp), PATH and
// LANG.
struct SandboxLayout {
    // The sandbox program, an absolute path.
    std::string sandbox = "/usr/bin/bwrap";
    // The job folder, bound as /job.
    std::string jobFolder;
    // Files or folders of /etc (or system caches) the program needs, each bound read-only when
    // it exists.
    std::vector<std::string> etc;
    // Drop to the unprivileged user; by default when the process runs as root.
    bool unprivilegedUser = ::geteuid() == 0;
    // Keep the host's network (a web page fetched as a browser would); every other namespace
    // stays the sandbox's own.
    bool shareNetwork = false;
    // The most private writable memory (RLIMIT_DATA, set through prlimit before the sandbox
    // starts) each process inside may map; the kernel refuses more. 0: no ceiling.
    std::int64_t dataBytes = 0;
};

// Where the job folder is inside the sandbox.
inline constexpr const char* kSandboxJobFolder = "/job";

std::vector<std::string> sandboxArguments(const SandboxLayout& layout);

// Runs the sandbox of `layout` with `program` (options of the sandbox's own and then the program
// and its arguments) as runCommandWhileWaiting does.
CommandResult runSandboxed(const SandboxLayout& layout, const std::vector<std::string>& program,
                           std::chrono::milliseconds timeout, CooperativeWait& wait);

// The program of that name in the running program's folder; empty when that is unknown.
std::string programBesideThis(const std::string& name);

// A new job folder under `workFolder` (made when missing), "<prefix>-" and a unique tail, that
// only its owner may enter; it goes, with what it holds, with the object. Null when it cannot be
// made.
std::unique_ptr<QTemporaryDir> newSandboxJobFolder(const std::string& workFolder, const std::string& prefix);

// Whether the path is absolute and names a program this process may run (the sandbox, or a
// program run inside it).
bool isRunnableProgram(const std::string& path);

} // namespace pelrano
