#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/system/run_command.h"
#include "printing/convert/sandbox.h"

namespace pelrano {

class JobMemoryCgroup;

// How often the process tree of a run without a cgroup is looked at.
inline constexpr std::chrono::milliseconds kTreeLookInterval{100};

// How one run of a converter in the sandbox (the browser, the office program, a HEIC decoder) is
// held to its memory ceiling (SandboxLayout::dataBytes) by what the kernel counts:
//
// - where the system gives a memory cgroup (converterCgroupPlace) and the cgroup's program can be
//   run, the run gets a cgroup of its own with the ceiling, which holds the whole process tree
//   to it, shared memory included (the browser keeps decoded pictures there); the run is started
//   in it by that program, so nothing it starts is outside;
// - elsewhere each process keeps its own ceiling on private memory (RLIMIT_DATA), and where the
//   layout asks for it (sharedMemoryBytes) shared memory is bounded too: the sandbox mounts a
//   file system of that size at /dev/shm and refuses memfd_create (a seccomp program), so the
//   shared memory that memfd_create would make goes there instead, and past its size the
//   program gets no more. The two together are held to the ceiling by a look at the run's
//   process tree (look(), every kTreeLookInterval while it runs): when the private memory of
//   its processes and what its /dev/shm holds pass the ceiling, the tree is ended, as the
//   cgroup's kernel would end it; each process's RLIMIT_DATA and the size of /dev/shm bound
//   what may grow between two looks.
//
// Either way every process keeps its own RLIMIT_DATA, and the sandbox's /tmp, a file system in
// memory, holds at most kTmpShareOfCeiling of the ceiling (SandboxLayout::tmpBytes): the cgroup
// counts it with the rest, the look at the tree adds it to what the tree holds, and a run that
// fills it is ended at the next look (filledTmp), so a document that writes past it stops with
// that said. The object owns the run's cgroup and
// seccomp program: it must outlive the run; when it goes, the cgroup goes, with whatever still
// runs in it. One run per object; any thread.
class ConverterMemoryBound {
public:
    explicit ConverterMemoryBound(const SandboxLayout& layout);
    ~ConverterMemoryBound();
    ConverterMemoryBound(const ConverterMemoryBound&) = delete;
    ConverterMemoryBound& operator=(const ConverterMemoryBound&) = delete;

    // The run's whole argument vector: the cgroup's program first when there is a cgroup, then
    // the sandbox's arguments and `program`. The seccomp program, when there is one, is added to
    // the descriptors `options` passes; when the tree is to be looked at, `options` publishes the
    // run's process id to this object.
    std::vector<std::string> arguments(const std::vector<std::string>& program, CommandOptions& options);

    // The part of the ceiling that the sandbox's /tmp may hold, and that part of `ceiling` in
    // whole pages.
    static constexpr std::int64_t kTmpShareOfCeiling = 4;
    static std::int64_t tmpBytesWithin(std::int64_t ceiling)
    {
        return std::max<std::int64_t>(ceiling / kTmpShareOfCeiling / 4096 * 4096, 4096);
    }

    bool inCgroup() const { return m_cgroup != nullptr; }
    // The size of the run's /tmp; 0 without a ceiling.
    std::int64_t tmpBytes() const { return m_layout.tmpBytes; }
    // Which bound the run is under, for the log ("memory cgroup v1 <folder>: 1024 MiB for all
    // its processes together", or the per-process and shared-memory ceilings and why there is
    // no cgroup, or the address space a program without a ceiling limits itself to), with the
    // size of its /tmp when that is bounded.
    std::string description() const { return m_description; }
    // While the run goes, from the thread that waits for it: without a cgroup, reads what its
    // process tree holds and ends the tree when that passes the ceiling; nothing otherwise, and
    // nothing when the run is not (or no more) under way. With a sized /tmp, ends the tree when
    // that is full, with or without a cgroup.
    void look();
    // After the run: whether it was ended for want of memory (the cgroup's kernel ended a
    // process of it, or look() the tree).
    bool ranOutOfMemory() const;
    // After the run: whether a look ended it because its /tmp was full.
    bool filledTmp() const { return m_filledTmp; }
    // After the run: writes what the cgroup says of it, or what the looks saw, to the log (the
    // peak, and whether it ran out of memory); nothing when neither held it.
    void logOutcome() const;

private:
    SandboxLayout m_layout;
    std::unique_ptr<JobMemoryCgroup> m_cgroup;
    std::string m_enter;
    std::string m_description;
    UniqueFd m_seccomp;
    // Without a cgroup, with the shared-memory bound: the tree is looked at.
    bool m_watched = false;
    // With a sized /tmp: the tree's /tmp is looked at.
    bool m_watchTmp = false;
    bool m_filledTmp = false;
    RunningProgram m_running;
    // The most the looks saw (private and shared memory of that look), and whether one ended the tree.
    std::int64_t m_peakBytes = -1;
    std::int64_t m_peakPrivate = 0;
    std::int64_t m_peakShared = 0;
    bool m_sharedFromFileSystem = false;
    bool m_endedTree = false;
};

// The seccomp program (classic BPF, as the sandbox reads it) that refuses memfd_create with
// ENOSYS and allows everything else; empty on a processor this does not know.
std::string memfdRefusingSeccompProgram();

} // namespace pelrano
