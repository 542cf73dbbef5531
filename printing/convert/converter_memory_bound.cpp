#include "printing/convert/converter_memory_bound.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/bytes/data_file_io.h"
#include "core/text/app_hooks.h"
#include "printing/convert/memory_cgroup.h"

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
constexpr std::uint32_t kArch = 0;
#endif
// The x32 calls of an x86-64 kernel carry this bit in their number.
constexpr std::uint32_t kX32Bit = 0x40000000U;

std::string mebibytes(std::int64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// The parent that /proc/<pid>/stat names; 0 when it cannot be read.
pid_t parentOfProcess(const char* pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    char line[512];
    const ssize_t n = file.valid() ? ::read(file.get(), line, sizeof line - 1) : -1;
    if (n <= 0)
        return 0;
    line[n] = '\0';
    // The name in parentheses may hold anything; the state and the parent follow its last ')'.
    const char* close = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    return close != nullptr && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// The processes of the tree under `root`, `root` first and each before its children, from the
// parents that the system's processes name now.
std::vector<pid_t> processTreeOf(pid_t root)
{
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid > 0 && *end == '\0')
                children[parentOfProcess(entry->d_name)].push_back(static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t next = 0; next < tree.size(); ++next)
        if (const auto found = children.find(tree[next]); found != children.end())
            tree.insert(tree.end(), found->second.begin(), found->second.end());
    return tree;
}

// What the sandbox's /dev/shm of `size` bytes holds now, seen through the root of the first
// process of `tree` in another mount namespace than this process (the sandbox's own first
// process; the browser's sandboxed processes see an empty root of their own); -1 while none
// shows it.
std::int64_t sandboxSharedMemoryHeld(const std::vector<pid_t>& tree, std::int64_t size)
{
    struct stat own {};
    if (::stat("/proc/self/ns/mnt", &own) != 0)
        return -1;
    for (const pid_t pid : tree) {
        const std::string base = "/proc/" + std::to_string(pid);
        struct stat ns {};
        if (::stat((base + "/ns/mnt").c_str(), &ns) != 0 ||
            (ns.st_dev == own.st_dev && ns.st_ino == own.st_ino))
            continue;
        struct statfs shm {};
        if (::statfs((base + "/root/dev/shm").c_str(), &shm) != 0 || shm.f_type != TMPFS_MAGIC)
            continue;
        const auto block = static_cast<std::int64_t>(shm.f_bsize);
        // The host's own /dev/shm, should the sandbox show it, is not the one of this run.
        if (std::abs(static_cast<std::int64_t>(shm.f_blocks) * block - size) >= block)
            continue;
        return static_cast<std::int64_t>(shm.f_blocks - shm.f_bfree) * block;
    }
    return -1;
}

} // namespace

std::string memfdRefusingSeccompProgram()
{
    if (kArch == 0)
        return {};
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArchOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumberOffset),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~kX32Bit),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(SYS_memfd_create), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kErrno | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
    };
    return std::string(reinterpret_cast<const char*>(program), sizeof program);
}

ConverterMemoryBound::ConverterMemoryBound(const SandboxLayout& layout) : m_layout(layout)
{
    const std::int64_t ceiling = layout.dataBytes;
    if (ceiling <= 0) {
        m_description = "no memory ceiling";
        return;
    }
    std::string noCgroup;
    m_enter = layout.cgroupEnter.empty() ? programBesideThis("pelrano-cgroup-enter") : layout.cgroupEnter;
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
                        ": " + mebibytes(ceiling) + " for all its processes together";
        m_layout.sharedMemoryBytes = 0;
        return;
    }
    m_description = mebibytes(ceiling) + " of private memory for each process";
    if (layout.sharedMemoryBytes > 0 && !memfdRefusingSeccompProgram().empty())
        m_description += " less what shared memory holds, " + mebibytes(layout.sharedMemoryBytes) +
                         " of shared memory in all";
    else
        m_layout.sharedMemoryBytes = 0;
    m_description += " (no memory cgroup: " + noCgroup + ")";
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
            const UniqueFd writeEnd(ends[1]);
            if (fileio::writeAll(writeEnd.get(), filter.data(), static_cast<std::int64_t>(filter.size()))) {
                m_layout.seccompFd = 3 + static_cast<int>(options.passFds.size());
                options.passFds.push_back(m_seccomp.get());
            }
        }
        // Without the seccomp program memfd_create stays, and the file system alone bounds nothing.
        if (m_layout.seccompFd < 0) {
            m_layout.sharedMemoryBytes = 0;
        } else {
            m_watch = [this](pid_t program) { holdTogether(program); };
            options.whileRunning = &m_watch;
        }
    }
    std::vector<std::string> argv;
    if (m_cgroup)
        argv = {m_enter, m_cgroup->path()};
    const std::vector<std::string> sandbox = sandboxArguments(m_layout);
    argv.insert(argv.end(), sandbox.begin(), sandbox.end());
    argv.insert(argv.end(), program.begin(), program.end());
    logCoreLine("Converter memory bound: " + m_description);
    return argv;
}

void ConverterMemoryBound::holdTogether(pid_t program)
{
    const std::vector<pid_t> tree = processTreeOf(program);
    const std::int64_t held = sandboxSharedMemoryHeld(tree, m_layout.sharedMemoryBytes);
    if (held < 0)
        return;
    const auto left = static_cast<rlim_t>(std::max<std::int64_t>(m_layout.dataBytes - held, 0));
    for (const pid_t pid : tree) {
        // Only the soft limit moves: it goes up again, to the ceiling at most, as shared memory is
        // freed. A process that has gone meanwhile is skipped.
        rlimit now{};
        int failed = ::prlimit(pid, RLIMIT_DATA, nullptr, &now);
        if (failed == 0 && now.rlim_cur != std::min(left, now.rlim_max)) {
            const rlimit moved{std::min(left, now.rlim_max), now.rlim_max};
            failed = ::prlimit(pid, RLIMIT_DATA, &moved, nullptr);
        }
        // Refused where this process may not change the limits of the sandbox's user (a sandbox
        // that starts as another user, run by root without CAP_SYS_RESOURCE): said once a run.
        if (failed != 0 && errno == EPERM && !m_refusalLogged) {
            m_refusalLogged = true;
            logCoreLine("Converter memory bound: the private ceiling of process " + std::to_string(pid) +
                        " cannot be lowered: " + std::strerror(errno));
        }
    }
}

bool ConverterMemoryBound::ranOutOfMemory() const
{
    return m_cgroup && m_cgroup->ranOutOfMemory();
}

void ConverterMemoryBound::logOutcome() const
{
    if (!m_cgroup)
        return;
    const std::int64_t peak = m_cgroup->peakBytes();
    logCoreLine("Converter memory: peak " + (peak < 0 ? std::string("unknown") : mebibytes(peak)) + " of " +
                mebibytes(m_cgroup->ceiling()) + (ranOutOfMemory() ? ", ran out of memory" : ""));
}

} // namespace pelrano
