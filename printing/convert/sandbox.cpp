#include "printing/convert/sandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include <QTemporaryDir>

#include "printing/convert/converter_memory_bound.h"
#include "printing/convert/cooperative_wait.h"
#include "startup/service_control.h"

namespace pelrano {

namespace {

// The overflow user and group ("nobody"): owns nothing on the system.
constexpr const char* kUnprivilegedId = "65534";
constexpr uid_t kNobodyId = 65534;
constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The base of root's job folders: made at the first job, removed at exit when empty. In /tmp
// itself, not TMPDIR, which may lie behind a folder that only root may enter.
class RootJobBase {
public:
    RootJobBase()
    {
        char pattern[] = "/tmp/pelrano-jobs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        if (::chmod(pattern, 0711) == 0)
            m_path = pattern;
        else
            ::rmdir(pattern);
    }
    ~RootJobBase()
    {
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }
    RootJobBase(const RootJobBase&) = delete;
    RootJobBase& operator=(const RootJobBase&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

std::optional<SandboxHostUser> sandboxHostUser()
{
    static const std::optional<SandboxHostUser> user = []() -> std::optional<SandboxHostUser> {
        if (::geteuid() != 0)
            return std::nullopt;
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwnam_r(kServiceUser, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_uid != 0 && found->pw_gid != 0)
            return SandboxHostUser{found->pw_uid, found->pw_gid};
        return SandboxHostUser{kNobodyId, kNobodyId};
    }();
    return user;
}

bool startsAsHostUser(const SandboxLayout& layout)
{
    return layout.unprivilegedUser && layout.hostUser.has_value();
}

std::vector<std::string> sandboxArguments(const SandboxLayout& layout)
{
    namespace fs = std::filesystem;
    const std::string job = kSandboxJobFolder;
    std::vector<std::string> argv;
    if (layout.dataBytes > 0)
        argv = {kPrlimit, "--data=" + std::to_string(layout.dataBytes), "--"};
    // Root starts the sandbox as a real unprivileged user, which its own user namespace maps to.
    if (startsAsHostUser(layout))
        argv.insert(argv.end(), {kSetpriv, "--reuid=" + std::to_string(layout.hostUser->uid),
                                 "--regid=" + std::to_string(layout.hostUser->gid), "--clear-groups", "--"});
    argv.insert(argv.end(),
                {layout.sandbox, "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL"});
    if (layout.shareNetwork)
        argv.emplace_back("--share-net");
    // Root keeps its identity in bubblewrap's namespaces unless told otherwise: with a user of
    // its own the program cannot remount /usr read-write or reach root's files.
    if (layout.unprivilegedUser)
        argv.insert(argv.end(), {"--unshare-user", "--uid", kUnprivilegedId, "--gid", kUnprivilegedId});
    // Temporary files go to the sized /tmp when there is one, counted with the memory bound, not
    // to the job folder on disk, where nothing but the disk would bound them.
    const std::string tmp = layout.tmpBytes > 0 ? std::string("/tmp") : job + "/tmp";
    argv.insert(argv.end(),
                {"--clearenv", "--setenv", "HOME", job + "/home", "--setenv", "TMPDIR", tmp, "--setenv",
                 "PATH", "/usr/bin:/bin", "--setenv", "LANG", "C.UTF-8", "--ro-bind", "/usr", "/usr"});
    // The merged /usr of current systems has these as links; older ones have folders.
    for (const char* top : {"bin", "sbin", "lib", "lib64"}) {
        const std::string path = std::string("/") + top;
        std::error_code ec;
        if (fs::is_symlink(path, ec)) {
            argv.insert(argv.end(), {"--symlink", fs::read_symlink(path, ec).string(), path});
        } else if (fs::exists(path, ec)) {
            argv.insert(argv.end(), {"--ro-bind", path, path});
        }
    }
    for (const std::string& etc : layout.etc)
        argv.insert(argv.end(), {"--ro-bind-try", etc, etc});
    argv.insert(argv.end(), {"--proc", "/proc", "--dev", "/dev"});
    if (layout.sharedMemoryBytes > 0)
        argv.insert(argv.end(), {"--size", std::to_string(layout.sharedMemoryBytes), "--tmpfs", "/dev/shm"});
    if (layout.seccompFd >= 0)
        argv.insert(argv.end(), {"--seccomp", std::to_string(layout.seccompFd)});
    // The devices' own file system is in memory and of no bounded size: nothing is written there
    // (the devices themselves, and a sized /dev/shm mounted on it, stay as they are).
    argv.insert(argv.end(), {"--remount-ro", "/dev"});
    if (layout.tmpBytes > 0)
        argv.insert(argv.end(), {"--size", std::to_string(layout.tmpBytes)});
    argv.insert(argv.end(), {"--tmpfs", "/tmp", "--bind", layout.jobFolder, job, "--chdir", job});
    return argv;
}

bool handJobFolderToSandbox(const SandboxLayout& layout)
{
    namespace fs = std::filesystem;
    if (!startsAsHostUser(layout))
        return true;
    const char* top = layout.jobFolder.c_str();
    struct stat status {};
    if (::lstat(top, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (::lchown(top, 0, 0) != 0 || ::chmod(top, 0700) != 0)
        return false;
    const uid_t uid = layout.hostUser->uid;
    const gid_t gid = layout.hostUser->gid;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(layout.jobFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (::lchown(it->path().c_str(), uid, gid) != 0)
            return false;
    }
    return !ec && ::lchown(top, uid, gid) == 0;
}

CommandResult runSandboxed(const SandboxLayout& layout, const std::vector<std::string>& program,
                           std::chrono::milliseconds timeout, CooperativeWait& wait, CommandOptions options)
{
    if (!handJobFolderToSandbox(layout)) {
        CommandResult refused;
        refused.output = "the job folder could not be handed to the sandbox's user";
        return refused;
    }
    ConverterMemoryBound bound(layout);
    const std::vector<std::string> argv = bound.arguments(program, options);
    CommandResult result = runCommandWhileWaiting(
        argv, timeout, wait, std::move(options), [&bound] { bound.look(); }, kTreeLookInterval);
    bound.logOutcome();
    // First, on a line of its own: the program's own output may fill what a log line keeps.
    if (bound.ranOutOfMemory())
        result.output =
            "the run's processes ran out of memory: they passed their ceiling together\n" + result.output;
    else if (bound.filledTmp())
        result.output = "the run was ended when it filled its /tmp, which holds at most " +
                        std::to_string(bound.tmpBytes() >> 20) + " MiB (a part of its memory ceiling)\n" +
                        result.output;
    return result;
}

std::string programBesideThis(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (program.parent_path() / name).string();
}

bool isSandboxOutputFile(const std::string& jobFolder, const std::string& relative)
{
    namespace fs = std::filesystem;
    fs::path path(jobFolder);
    const fs::path inside(relative);
    std::error_code ec;
    for (auto part = inside.begin(); part != inside.end(); ++part) {
        if (part->empty() || *part == "." || *part == "..")
            return false;
        path /= *part;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec)
            return false;
        const bool last = std::next(part) == inside.end();
        if (status.type() != (last ? fs::file_type::regular : fs::file_type::directory))
            return false;
    }
    return !inside.empty();
}

std::string sandboxJobBase(const std::string& workFolder)
{
    if (!sandboxHostUser())
        return workFolder;
    static const RootJobBase base;
    return base.path().empty() ? workFolder : base.path();
}

std::unique_ptr<QTemporaryDir> newSandboxJobFolder(const std::string& workFolder, const std::string& prefix)
{
    const std::string base = sandboxJobBase(workFolder);
    if (base == workFolder) {
        std::error_code ec;
        std::filesystem::create_directories(workFolder, ec);
        ::chmod(workFolder.c_str(), 0700);
    }
    auto job = std::make_unique<QTemporaryDir>(QString::fromStdString(base + "/" + prefix + "-XXXXXX"));
    if (!job->isValid())
        return nullptr;
    ::chmod(job->path().toStdString().c_str(), 0700);
    return job;
}

bool isRunnableProgram(const std::string& path)
{
    return !path.empty() && path.front() == '/' && ::access(path.c_str(), X_OK) == 0;
}

} // namespace pelrano
