#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/system/run_command.h"
#include "printing/convert/sandbox.h"

namespace pelrano {

class JobMemoryCgroup;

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
//   program gets no more.
//
// Either way every process keeps its own RLIMIT_DATA. The object owns the run's cgroup and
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
    // the descriptors `options` passes.
    std::vector<std::string> arguments(const std::vector<std::string>& program, CommandOptions& options);

    bool inCgroup() const { return m_cgroup != nullptr; }
    // Which bound the run is under, for the log ("memory cgroup v1 <folder>: 1024 MiB for all
    // its processes together", or the per-process and shared-memory ceilings and why there is
    // no cgroup).
    std::string description() const { return m_description; }
    // After the run, with a cgroup: whether the kernel ended a process of it for want of memory.
    bool ranOutOfMemory() const;
    // After the run: writes what the cgroup says of it to the log (the peak, and whether it ran
    // out of memory); nothing without a cgroup.
    void logOutcome() const;

private:
    SandboxLayout m_layout;
    std::unique_ptr<JobMemoryCgroup> m_cgroup;
    std::string m_enter;
    std::string m_description;
    UniqueFd m_seccomp;
};

// The seccomp program (classic BPF, as the sandbox reads it) that refuses memfd_create with
// ENOSYS and allows everything else; empty on a processor this does not know.
std::string memfdRefusingSeccompProgram();

} // namespace pelrano
