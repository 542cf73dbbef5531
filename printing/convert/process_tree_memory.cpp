#include "printing/convert/process_tree_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "core/bytes/unique_dir.h"
#include "core/bytes/unique_fd.h"

namespace pelrano {

namespace {

// A status file is about 1.5 KB; a children file holds a few numbers per child.
constexpr std::size_t kMaxProcFileBytes = 64 * 1024;

// The file's text, at most kMaxProcFileBytes; empty when it cannot be read.
std::string readProcFile(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid())
        return text;
    char buffer[4096];
    while (text.size() < kMaxProcFileBytes) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The number in kB after "<field>:" at a line's start, in bytes; 0 when the field is missing.
std::int64_t statusBytes(std::string_view status, std::string_view field)
{
    for (std::size_t at = 0; at < status.size();) {
        const std::size_t end = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (line.size() <= field.size() || line.substr(0, field.size()) != field || line[field.size()] != ':')
            continue;
        std::string_view rest = line.substr(field.size() + 1);
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
        std::int64_t kilobytes = 0;
        std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
        return kilobytes * 1024;
    }
    return 0;
}

// Appends the process ids of a children file ("12 345 "), up to kMaxTreeProcesses in all.
void appendChildren(std::string_view text, std::vector<pid_t>& pids)
{
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end && pids.size() < static_cast<std::size_t>(kMaxTreeProcesses)) {
        pid_t pid = 0;
        const auto [next, error] = std::from_chars(at, end, pid);
        if (error == std::errc() && pid > 0)
            pids.push_back(pid);
        at = error == std::errc() ? next : at + 1;
    }
}

// What a file system of the sandbox holds, seen from outside.
struct SandboxFileSystemUse {
    // -1: the path is not the sandbox's file system.
    std::int64_t usedBytes = -1;
    bool full = false;
};

// What the file system at `path` (a process's root/dev/shm or root/tmp) holds, when it is the
// sandbox's (its size, another device than this process's own at `own`).
SandboxFileSystemUse sandboxFileSystemUse(const std::string& path, const char* own, std::int64_t size)
{
    SandboxFileSystemUse use;
    struct stat ours {};
    struct stat seen {};
    struct statvfs fs {};
    if (::stat(path.c_str(), &seen) != 0 || ::statvfs(path.c_str(), &fs) != 0 || fs.f_frsize == 0)
        return use;
    if (::stat(own, &ours) == 0 && ours.st_dev == seen.st_dev)
        return use;
    const auto block = static_cast<std::int64_t>(fs.f_frsize);
    if (static_cast<std::int64_t>(fs.f_blocks) != (size + block - 1) / block)
        return use;
    use.usedBytes = static_cast<std::int64_t>(fs.f_blocks - fs.f_bfree) * block;
    use.full = fs.f_bfree == 0;
    return use;
}

} // namespace

ProcessTreeMemory readProcessTreeMemory(const std::string& proc, pid_t root,
                                        std::int64_t sharedFileSystemBytes, std::int64_t tmpFileSystemBytes)
{
    return readProcessTreeMemory(proc, root, sharedFileSystemBytes, tmpFileSystemBytes, readProcFile);
}

ProcessTreeMemory readProcessTreeMemory(const std::string& proc, pid_t root,
                                        std::int64_t sharedFileSystemBytes, std::int64_t tmpFileSystemBytes,
                                        ProcFileReader readFile)
{
    ProcessTreeMemory memory;
    std::int64_t largestShared = 0;
    std::int64_t fileSystemShared = -1;
    SandboxFileSystemUse tmp;
    int threads = 0;
    std::vector<pid_t> pids{root};
    for (std::size_t next = 0; next < pids.size() && memory.processes < kMaxTreeProcesses; ++next) {
        const std::string folder = proc + "/" + std::to_string(pids[next]);
        const std::string status = readFile(folder + "/status");
        // Gone since its parent named it (or the root itself has ended).
        if (status.empty())
            continue;
        ++memory.processes;
        memory.privateBytes += statusBytes(status, "RssAnon");
        largestShared = std::max(largestShared, statusBytes(status, "RssShmem"));
        if (next > 0 && fileSystemShared < 0 && sharedFileSystemBytes > 0)
            fileSystemShared =
                sandboxFileSystemUse(folder + "/root/dev/shm", "/dev/shm", sharedFileSystemBytes).usedBytes;
        if (next > 0 && tmp.usedBytes < 0 && tmpFileSystemBytes > 0)
            tmp = sandboxFileSystemUse(folder + "/root/tmp", "/tmp", tmpFileSystemBytes);
        const UniqueDir tasks = UniqueDir::open(folder + "/task");
        if (!tasks.valid())
            continue;
        while (const dirent* task = ::readdir(tasks.get())) {
            if (task->d_name[0] == '.')
                continue;
            if (++threads > kMaxTreeThreads)
                break;
            appendChildren(readFile(folder + "/task/" + task->d_name + "/children"), pids);
        }
    }
    memory.sharedFromFileSystem = fileSystemShared >= 0;
    memory.sharedBytes = memory.sharedFromFileSystem ? fileSystemShared : largestShared;
    memory.tmpBytes = std::max<std::int64_t>(tmp.usedBytes, 0);
    memory.tmpFull = tmp.full;
    return memory;
}

} // namespace pelrano
