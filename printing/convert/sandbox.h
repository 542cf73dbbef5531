#pragma once

#include <unistd.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
// named, a private /proc, /dev (its devices usable, nothing to be written beside them) and /tmp,
// and the job folder read-write as /job, its working folder. Every namespace is its own (no network, no other
// process, no host name), no capability is kept, it runs in a new session (no terminal to push input into)
// and dies with the sandbox's parent. Run by root, it also runs as an unprivileged user: the sandbox starts
// as a real unprivileged user of the host (SandboxHostUser, through setpriv), and inside it the program is
// uid and gid 65534 in a user namespace of its own, which maps to that host user, so it can neither remount
// what it sees nor gain a capability back, what it writes is that user's, and a peer on the host that asks
// who it is sees that user, never root. The environment holds only HOME (/job/home), TMPDIR (/tmp when
// its size is bounded, tmpBytes, else /job/tmp), PATH and LANG.
//
// The host user must reach the job folder: run by root, job folders are made (newSandboxJobFolder)
// in one root-owned base folder of this process in /tmp (mode 0711: passable, not listable), and
// each is handed to that user just before its run (handJobFolderToSandbox).

// A user of the host system, by its numbers.
struct SandboxHostUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The host user the sandbox starts as when this process is root: the service's own user
// ("pelrano") when the system has one, else nobody (65534, group 65534). None when this process is
// not root (the sandbox then starts as this process's own user). Looked up once.
std::optional<SandboxHostUser> sandboxHostUser();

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
    // With unprivilegedUser, the host user the sandbox starts as; none: it starts as this process.
    std::optional<SandboxHostUser> hostUser = sandboxHostUser();
    // Keep the host's network (a web page fetched as a browser would); every other namespace
    // stays the sandbox's own.
    bool shareNetwork = false;
    // The most private writable memory (RLIMIT_DATA, set through prlimit before the sandbox
    // starts) each process inside may map; the kernel refuses more. 0: no ceiling. With a
    // ceiling, runSandboxed also holds the whole tree to it where the system gives a memory
    // cgroup (converter_memory_bound.h).
    std::int64_t dataBytes = 0;
    // Look for a memory cgroup for each run (memory_cgroup.h).
    bool memoryCgroup = true;
    // The program that starts the run in its cgroup; empty: "pelrano-cgroup-enter" beside the
    // running program.
    std::string cgroupEnter;
    // The size of the size-limited file system the sandbox mounts at /dev/shm, where a program
    // whose memfd_create is refused keeps its shared memory; 0: none. runSandboxed sets it
    // only where there is no memory cgroup, with seccompFd.
    std::int64_t sharedMemoryBytes = 0;
    // The size of the file system the sandbox mounts at /tmp, held in memory that no process's
    // RLIMIT_DATA counts; 0: the system's default size (half the machine's memory). runSandboxed
    // sets it, with a memory ceiling, to a part of the ceiling (ConverterMemoryBound).
    std::int64_t tmpBytes = 0;
    // The descriptor, as the sandbox sees it, holding its seccomp program (--seccomp); -1: none.
    int seccompFd = -1;
    // The address space the program inside limits itself to (RLIMIT_AS), for a program that sets
    // its own limit instead of a ceiling (the page cutter); 0: none. Only the log says it: the
    // sandbox sets nothing for it.
    std::int64_t ownAddressSpaceBytes = 0;
};

// Where the job folder is inside the sandbox.
inline constexpr const char* kSandboxJobFolder = "/job";

std::vector<std::string> sandboxArguments(const SandboxLayout& layout);

// Whether the sandbox of `layout` starts as another host user than this process.
bool startsAsHostUser(const SandboxLayout& layout);

// Hands the job folder of `layout`, with everything in it, to the host user the sandbox starts as
// (the document and the folders this process made in it are root's until then); nothing to do
// when the sandbox starts as this process. The folder is first taken back (root's, mode 0700), so
// no other process changes it during the walk, which follows no link. False when a change failed.
bool handJobFolderToSandbox(const SandboxLayout& layout);

// Runs the sandbox of `layout` with `program` (options of the sandbox's own and then the program
// and its arguments) as runCommandWhileWaiting does, after handJobFolderToSandbox (when that
// fails the program is not run: exit status -1 and the reason as its output), under the memory
// bound ConverterMemoryBound chooses for it, which it logs with what the run held. Descriptors
// passed in `options` reach the program inside as they reach the sandbox (3, 4, ...): prlimit,
// setpriv and the sandbox keep what they inherit; nothing else of this process goes in.
[[nodiscard]] CommandResult runSandboxed(const SandboxLayout& layout, const std::vector<std::string>& program,
                                         std::chrono::milliseconds timeout, CooperativeWait& wait,
                                         CommandOptions options = {});

// The program of that name in the running program's folder; empty when that is unknown.
std::string programBesideThis(const std::string& name);

// Whether `relative` (a path inside the job folder, "out/page.pdf") names a regular file that the
// sandboxed program wrote there itself: no component below the job folder is a link, and the file
// is neither a link, a device nor a pipe. A program that read a hostile document may have left a
// link to a file that only this process may read, or a pipe that would block its reader.
bool isSandboxOutputFile(const std::string& jobFolder, const std::string& relative);

// The folder that job folders of `workFolder` go in: `workFolder` itself, or, when this process
// is root, the one root-owned base of this process (see SandboxLayout), which the sandbox's host
// user can pass through to its own job folder while the work folder may lie behind folders only
// root may enter. The base is removed at exit when empty.
std::string sandboxJobBase(const std::string& workFolder);

// A new job folder in sandboxJobBase(`workFolder`) (`workFolder` is made when missing, only its
// owner may enter it), "<prefix>-" and a unique tail, that only its owner may enter; it goes,
// with what it holds, with the object. Null when it cannot be made.
std::unique_ptr<QTemporaryDir> newSandboxJobFolder(const std::string& workFolder, const std::string& prefix);

// Whether the path is absolute and names a program this process may run (the sandbox, or a
// program run inside it).
bool isRunnableProgram(const std::string& path);

} // namespace pelrano
