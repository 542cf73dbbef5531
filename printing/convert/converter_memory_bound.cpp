/*
 * Settles when constructed how a converter run is held to its memory ceiling, then carries that
 * choice through the run. The constructor adjusts its own copy of the layout, and a
 * sharedMemoryBytes left above zero there is what later turns on the seccomp program and the watch
 * on shared memory. arguments() comes next, before the run starts, since it fills in the options
 * that publish the process id. look() is then called repeatedly while the run goes, and
 * ranOutOfMemory() and logOutcome() read what it and the cgroup recorded.
 */
#include "printing/convert/converter_memory_bound.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/bytes/data_file_io.h"
#include "core/text/app_hooks.h"
#include "printing/convert/memory_cgroup.h"
#include "printing/convert/process_tree_memory.h"

namespace pelrano {

namespace {

// The seccomp program's answers and the offsets of its input (struct seccomp_data).
constexpr std::uint32_t kAllow = 0x7fff0000U;
constexpr std::uint32_t kErrno = 0x00050000U;
constexpr std::uint32_t kNumberOffset = 0;
constexpr std::uint32_t kArchOffset = 4;
#if defined(__x86_64__)
constexpr std::uint32_t kArch = 0xC000003EU;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = 0xC00000B7U;
#else
// Zero stands for a processor without a filter: the program comes out empty, and the constructor
// then gives up the shared-memory bound.
constexpr std::uint32_t kArch = 0;
#endif
// The x32 calls of an x86-64 kernel carry this bit in their number.
constexpr std::uint32_t kX32Bit = 0x40000000U;

std::string mebibytes(std::int64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

std::string memfdRefusingSeccompProgram()
{
    if (kArch == 0)
        return {};
    // The jumps count the instructions to skip. Another architecture skips four, straight to the
    // final allow; a matching one has the x32 bit cleared from its call number, so both forms of
    // the call compare equal. memfd_create falls into the ENOSYS answer, and other calls skip one
    // to allow.
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArchOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumberOffset),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~kX32Bit),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(SYS_memfd_create), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kErrno | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
    };
    // Seven instructions of 8 bytes make 56 bytes, with zero bytes among them, so the length is
    // given rather than found from a terminator.
    return std::string(reinterpret_cast<const char*>(program), sizeof program);
}

ConverterMemoryBound::ConverterMemoryBound(const SandboxLayout& layout) : m_layout(layout)
{
    const std::int64_t ceiling = layout.dataBytes;
    // A file system in memory that no process's RLIMIT_DATA counts: a part of the ceiling, held
    // to a whole number of pages.
    if (m_layout.tmpBytes <= 0 && ceiling > 0)
        m_layout.tmpBytes = tmpBytesWithin(ceiling);
    const std::string tmpNote =
        m_layout.tmpBytes > 0 ? "; its /tmp holds at most " + mebibytes(m_layout.tmpBytes) : std::string();
    if (ceiling <= 0) {
        m_description = layout.ownAddressSpaceBytes > 0
                            ? mebibytes(layout.ownAddressSpaceBytes) +
                                  " of address space, a limit the program sets on itself"
                            : std::string("no memory ceiling");
        m_description += tmpNote;
        return;
    }
    std::string noCgroup;
    m_enter = layout.cgroupEnter.empty() ? programBesideThis("pelrano-cgroup-enter") : layout.cgroupEnter;
    // The first test that fails leaves its reason in noCgroup. The variable place, declared in one
    // condition, stays in scope for the branches after it, and make() runs only when all earlier
    // tests have passed.
    if (!layout.memoryCgroup) {
        noCgroup = "none asked for";
    } else if (!isRunnableProgram(m_enter)) {
        noCgroup = "its program cannot be run";
    } else if (const std::optional<CgroupPlace> place = converterCgroupPlace(); !place) {
        noCgroup = "the system gives none";
    } else if (m_cgroup = JobMemoryCgroup::make(*place, ceiling); !m_cgroup) {
        noCgroup = "none could be made in " + place->parent;
    }
    if (m_cgroup) {
        m_description = "memory cgroup v" + std::to_string(m_cgroup->version()) + " " + m_cgroup->path() +
                        ": " + mebibytes(ceiling) + " for all its processes together" + tmpNote;
        // The kernel counts shared memory in the cgroup, so zero here keeps arguments() from
        // adding the filter and the watch.
        m_layout.sharedMemoryBytes = 0;
        return;
    }
    m_description = mebibytes(ceiling) + " of private memory for each process";
    if (layout.sharedMemoryBytes > 0 && !memfdRefusingSeccompProgram().empty())
        m_description += ", " + mebibytes(layout.sharedMemoryBytes) + " of shared memory in all";
    else
        m_layout.sharedMemoryBytes = 0;
    m_description += " (no memory cgroup: " + noCgroup + ")";
    if (m_layout.sharedMemoryBytes > 0)
        m_description += ", " + mebibytes(ceiling) + " of both in all its processes together";
    m_description += tmpNote;
}

ConverterMemoryBound::~ConverterMemoryBound() = default;

std::vector<std::string> ConverterMemoryBound::arguments(const std::vector<std::string>& program,
                                                         CommandOptions& options)
{
    if (m_layout.sharedMemoryBytes > 0) {
        const std::string filter = memfdRefusingSeccompProgram();
        int ends[2];
        // The program is far smaller than a pipe holds: it is all there before the sandbox reads.
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_seccomp.reset(ends[0]);
            // The write end closes with this block, so whoever reads the other end meets the end
            // of the data after the filter instead of waiting for more.
            const UniqueFd writeEnd(ends[1]);
            if (fileio::writeAll(writeEnd.get(), filter.data(), static_cast<std::int64_t>(filter.size()))
                    .ok()) {
                // The passed descriptors are numbered after the three standard ones, so with two
                // already listed this one becomes 5; the number is taken before the list grows.
                m_layout.seccompFd = 3 + static_cast<int>(options.passFds.size());
                options.passFds.push_back(m_seccomp.get());
            }
        }
        // Without the seccomp program memfd_create stays, and the file system alone bounds nothing.
        if (m_layout.seccompFd < 0)
            m_layout.sharedMemoryBytes = 0;
    }
    // Decided only now, because a failed pipe above may have set the shared memory to zero.
    m_watched = !m_cgroup && m_layout.sharedMemoryBytes > 0;
    m_watchTmp = m_layout.tmpBytes > 0;
    if (m_watched || m_watchTmp)
        options.running = &m_running;
    std::vector<std::string> argv;
    if (m_cgroup)
        argv = {m_enter, m_cgroup->path()};
    const std::vector<std::string> sandbox = sandboxArguments(m_layout);
    argv.insert(argv.end(), sandbox.begin(), sandbox.end());
    argv.insert(argv.end(), program.begin(), program.end());
    logCoreLine("Converter memory bound: " + m_description);
    return argv;
}

void ConverterMemoryBound::look()
{
    if ((!m_watched && !m_watchTmp) || m_endedTree || m_filledTmp)
        return;
    // The lock keeps the run from being reaped meanwhile: the id stays the run's up to the kill.
    const std::lock_guard lock(m_running.mutex);
    // Besides there being no run to look at, kill() with 0 or a negative id would signal a whole
    // process group or more.
    if (m_running.pid <= 0)
        return;
    const ProcessTreeMemory memory =
        readProcessTreeMemory("/proc", m_running.pid, m_layout.sharedMemoryBytes, m_layout.tmpBytes);
    if (memory.tmpFull) {
        // A write there was refused: the program cannot go on as the document asked.
        ::kill(m_running.pid, SIGKILL);
        m_filledTmp = true;
        return;
    }
    if (!m_watched)
        return;
    // The parts are kept from the same look as the peak, so in the log they belong to one moment
    // rather than being separate maxima.
    if (memory.total() > m_peakBytes) {
        m_peakBytes = memory.total();
        m_peakPrivate = memory.privateBytes;
        m_peakShared = memory.sharedBytes;
        m_sharedFromFileSystem = memory.sharedFromFileSystem;
    }
    if (memory.total() <= m_layout.dataBytes)
        return;
    // The sandbox's own process: its end takes down its process namespace, and with it the tree.
    ::kill(m_running.pid, SIGKILL);
    m_endedTree = true;
}

// A run ended for a full /tmp is not counted here; filledTmp() tells of that.
bool ConverterMemoryBound::ranOutOfMemory() const
{
    return m_endedTree || (m_cgroup && m_cgroup->ranOutOfMemory());
}

void ConverterMemoryBound::logOutcome() const
{
    // The peak starts at -1, so a watched run that ended before a look recorded anything writes no
    // peak line.
    if (m_watched && m_peakBytes >= 0) {
        logCoreLine("Converter memory: peak " + mebibytes(m_peakBytes) + " of " +
                    mebibytes(m_layout.dataBytes) + " (private " + mebibytes(m_peakPrivate) + ", shared " +
                    mebibytes(m_peakShared) +
                    (m_sharedFromFileSystem ? " in /dev/shm" : " in the largest process") + ")" +
                    (m_endedTree ? ", ran out of memory" : "") + (m_filledTmp ? ", filled its /tmp" : ""));
        return;
    }
    if (m_filledTmp)
        logCoreLine("Converter memory: the run filled its /tmp of " + mebibytes(m_layout.tmpBytes) +
                    " and was ended");
    if (!m_cgroup)
        return;
    const std::int64_t peak = m_cgroup->peakBytes();
    logCoreLine("Converter memory: peak " + (peak < 0 ? std::string("unknown") : mebibytes(peak)) + " of " +
                mebibytes(m_cgroup->ceiling()) + (ranOutOfMemory() ? ", ran out of memory" : ""));
}

} // namespace pelrano
