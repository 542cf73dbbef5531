#include "printing/convert/memory_cgroup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"

namespace pelrano {

namespace {

// The kernel's files of a cgroup, by version.
struct ControlFiles {
    const char* ceiling;
    const char* swapCeiling;
    const char* peak;
};
constexpr ControlFiles kVersion1{"memory.limit_in_bytes", "memory.memsw.limit_in_bytes",
                                 "memory.max_usage_in_bytes"};
constexpr ControlFiles kVersion2{"memory.max", "memory.swap.max", "memory.peak"};

const ControlFiles& filesOf(int version)
{
    return version == 1 ? kVersion1 : kVersion2;
}

std::vector<std::string_view> fieldsOf(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t end = line.find(separator);
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            return fields;
        line.remove_prefix(end + 1);
    }
}

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::string_view line : fieldsOf(text, '\n'))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

bool listHas(std::string_view list, std::string_view item)
{
    for (std::string_view entry : fieldsOf(list, ','))
        if (entry == item)
            return true;
    return false;
}

// A mount of a cgroup hierarchy: where it is, and which folder of the hierarchy it shows there.
struct CgroupMount {
    std::string root;
    std::string point;
};

// The mount of the v2 hierarchy (`controller` empty) or of the v1 one with `controller`.
std::optional<CgroupMount> mountOf(std::string_view mountInfo, std::string_view controller)
{
    for (std::string_view line : linesOf(mountInfo)) {
        const std::vector<std::string_view> fields = fieldsOf(line, ' ');
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash + 3 >= fields.size() || fields.size() < 5)
            continue;
        const std::string_view type = fields[dash + 1];
        const bool wanted = controller.empty() ? type == "cgroup2"
                                               : type == "cgroup" && listHas(fields[dash + 3], controller);
        // A mount point with a blank or other escaped character is passed over.
        if (wanted && fields[4].find('\\') == std::string_view::npos)
            return CgroupMount{std::string(fields[3]), std::string(fields[4])};
    }
    return std::nullopt;
}

// The folder of the cgroup `path` under `mount`; empty when the mount does not show it.
std::string folderOf(const CgroupMount& mount, std::string_view path)
{
    std::string_view root = mount.root;
    if (root == "/")
        root = "";
    if (path.substr(0, root.size()) != root || (path.size() > root.size() && path[root.size()] != '/'))
        return {};
    std::string folder = mount.point + std::string(path.substr(root.size()));
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string parentOf(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
}

bool writeText(const std::string& path, const std::string& text)
{
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return file.valid() &&
           fileio::writeAll(file.get(), text.data(), static_cast<std::int64_t>(text.size())).ok();
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The count after `key` on a "key count" line of a kernel file; 0 when there is none.
std::int64_t countAfter(const std::string& text, std::string_view key)
{
    for (std::string_view line : linesOf(text)) {
        const std::vector<std::string_view> fields = fieldsOf(line, ' ');
        if (fields.size() == 2 && fields[0] == key)
            return std::atoll(std::string(fields[1]).c_str());
    }
    return 0;
}

std::string newName()
{
    static std::atomic<int> made{0};
    return "pelrano-job-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
}

// Ends what still runs in the cgroup and removes it: its processes may still be ending after the
// sandbox's own end, so removal is tried again for a while.
bool endAndRemove(int version, const std::string& path)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
            return true;
        if (errno != EBUSY)
            return false;
        if (!(version == 2 && writeText(path + "/cgroup.kill", "1"))) {
            std::istringstream pids(readText(path + "/cgroup.procs"));
            for (long pid = 0; pids >> pid;)
                if (pid > 1)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Whether the v2 cgroup folder gives its children the memory controller.
bool hasMemoryForChildren(const std::string& folder)
{
    std::string controllers = readText(folder + "/cgroup.subtree_control");
    while (!controllers.empty() && (controllers.back() == '\n' || controllers.back() == ' '))
        controllers.pop_back();
    for (std::string_view controller : fieldsOf(controllers, ' '))
        if (controller == "memory")
            return true;
    return false;
}

// Whether the cgroup folder was handed to this process: systemd marks what it delegates, and a
// folder of this (unprivileged) process's own user is its to use.
bool isDelegated(const std::string& folder)
{
    for (const char* mark : {"trusted.delegate", "user.delegate"})
        if (::getxattr(folder.c_str(), mark, nullptr, 0) >= 0)
            return true;
    struct stat status {};
    return ::geteuid() != 0 && ::stat(folder.c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

// Moves this whole process into a leaf of its delegated cgroup, "pelrano-service", so that the
// cgroup may take job cgroups with the memory controller beside it.
void moveIntoLeaf(const std::string& folder)
{
    const std::string leaf = folder + "/pelrano-service";
    if (::mkdir(leaf.c_str(), 0755) == 0 || errno == EEXIST)
        writeText(leaf + "/cgroup.procs", "0");
}

} // namespace

std::vector<CgroupPlace> cgroupCandidates(std::string_view procSelfCgroup, std::string_view mountInfo)
{
    std::vector<CgroupPlace> places;
    std::string v1Path;
    std::string v2Path;
    for (std::string_view line : linesOf(procSelfCgroup)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty())
            v2Path = path;
        else if (listHas(controllers, "memory"))
            v1Path = path;
    }
    if (!v1Path.empty()) {
        if (const std::optional<CgroupMount> mount = mountOf(mountInfo, "memory")) {
            const std::string own = folderOf(*mount, v1Path);
            if (!own.empty())
                places.push_back({1, own});
        }
    } else if (!v2Path.empty()) {
        if (const std::optional<CgroupMount> mount = mountOf(mountInfo, "")) {
            const std::string own = folderOf(*mount, v2Path);
            if (!own.empty()) {
                places.push_back({2, own});
                if (own != mount->point)
                    places.push_back({2, parentOf(own)});
            }
        }
    }
    return places;
}

std::optional<CgroupPlace> converterCgroupPlace()
{
    static const std::optional<CgroupPlace> found = []() -> std::optional<CgroupPlace> {
        const std::vector<CgroupPlace> places =
            cgroupCandidates(readText("/proc/self/cgroup"), readText("/proc/self/mountinfo"));
        for (std::size_t i = 0; i < places.size(); ++i) {
            const CgroupPlace& place = places[i];
            // Under v2 a folder above this process's own is used only when it was handed to
            // this process; its own only when it may take children, as a delegated one may
            // once the process keeps itself in a leaf of it.
            if (place.version == 2 && i > 0 && !isDelegated(place.parent))
                continue;
            if (place.version == 2 && !hasMemoryForChildren(place.parent)) {
                if (i == 0 && isDelegated(place.parent))
                    moveIntoLeaf(place.parent);
                writeText(place.parent + "/cgroup.subtree_control", "+memory");
            }
            if (JobMemoryCgroup::make(place, std::int64_t{64} << 20))
                return place;
        }
        return std::nullopt;
    }();
    return found;
}

JobMemoryCgroup::JobMemoryCgroup(int version, std::string path, std::int64_t ceiling)
    : m_version(version), m_path(std::move(path)), m_ceiling(ceiling)
{
}

std::unique_ptr<JobMemoryCgroup> JobMemoryCgroup::make(const CgroupPlace& place, std::int64_t ceilingBytes)
{
    const std::string path = place.parent + "/" + newName();
    if (ceilingBytes <= 0 || ::mkdir(path.c_str(), 0755) != 0)
        return nullptr;
    std::unique_ptr<JobMemoryCgroup> made(new JobMemoryCgroup(place.version, path, ceilingBytes));
    const ControlFiles& files = filesOf(place.version);
    const std::string ceiling = std::to_string(ceilingBytes);
    if (!writeText(path + "/" + files.ceiling, ceiling) || !exists(path + "/cgroup.procs"))
        return nullptr;
    // The v1 controller counts memory and swap together there; v2 counts swap alone.
    if (exists(path + "/" + files.swapCeiling))
        writeText(path + "/" + files.swapCeiling, place.version == 1 ? ceiling : "0");
    return made;
}

JobMemoryCgroup::~JobMemoryCgroup()
{
    endAndRemove(m_version, m_path);
}

std::int64_t JobMemoryCgroup::peakBytes() const
{
    const std::string text = readText(m_path + "/" + filesOf(m_version).peak);
    return text.empty() ? -1 : std::atoll(text.c_str());
}

bool JobMemoryCgroup::ranOutOfMemory() const
{
    return m_version == 1 ? countAfter(readText(m_path + "/memory.oom_control"), "oom_kill") > 0
                          : countAfter(readText(m_path + "/memory.events"), "oom_kill") > 0;
}

} // namespace pelrano
