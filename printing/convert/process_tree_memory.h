#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pelrano {

// What a process and all its descendants hold in memory, as /proc says.
struct ProcessTreeMemory {
    // The private memory in use, summed over the processes (RssAnon of each).
    std::int64_t privateBytes = 0;
    // Their shared memory: what their size-limited /dev/shm holds when it could be read, else
    // the most shared memory one of them has mapped (RssShmem).
    std::int64_t sharedBytes = 0;
    // Whether sharedBytes is what the /dev/shm holds.
    bool sharedFromFileSystem = false;
    // What their size-limited /tmp holds (0 when it could not be read), and whether it is full:
    // a program that wrote there was refused more.
    std::int64_t tmpBytes = 0;
    bool tmpFull = false;
    // The processes looked at (the root among them); 0: the root is gone.
    int processes = 0;

    std::int64_t total() const { return privateBytes + sharedBytes + tmpBytes; }
};

// The most processes, and the most of their threads, one look reads; a tree beyond them is
// counted as far as they go.
inline constexpr int kMaxTreeProcesses = 1024;
inline constexpr int kMaxTreeThreads = 16384;

// Reads the tree of `root` from the proc file system at `proc` ("/proc"; a test's own folder):
// each process's children (those of every thread, task/<tid>/children), its status, and, for a
// process other than the root, the /dev/shm it sees (root/dev/shm), which counts only when it is
// a file system of `sharedFileSystemBytes` other than this process's own /dev/shm (the root, and
// a process that has not yet moved into its sandbox, see the host's); the same for the /tmp it
// sees (root/tmp), a file system of `tmpFileSystemBytes` (0: not looked for). Time linear in the
// tree's processes and threads; nothing is written.
ProcessTreeMemory readProcessTreeMemory(const std::string& proc, pid_t root,
                                        std::int64_t sharedFileSystemBytes,
                                        std::int64_t tmpFileSystemBytes = 0);

// Reads one file of a proc file system: its text, empty when it cannot be read.
using ProcFileReader = std::string (*)(const std::string& path);

// The same, each status and children file read by `readFile` (a test's own, which may throw: the
// look then holds nothing open).
ProcessTreeMemory readProcessTreeMemory(const std::string& proc, pid_t root,
                                        std::int64_t sharedFileSystemBytes, std::int64_t tmpFileSystemBytes,
                                        ProcFileReader readFile);

} // namespace pelrano
