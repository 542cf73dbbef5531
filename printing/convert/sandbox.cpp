#include "printing/convert/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <QTemporaryDir>

#include "printing/convert/cooperative_wait.h"

namespace pelrano {

namespace {

// The overflow user and group ("nobody"): owns nothing on the system.
constexpr const char* kUnprivilegedId = "65534";
constexpr const char* kPrlimit = "/usr/bin/prlimit";

} // namespace

std::vector<std::string> sandboxArguments(const SandboxLayout& layout)
{
    namespace fs = std::filesystem;
    const std::string job = kSandboxJobFolder;
    std::vector<std::string> argv;
    if (layout.dataBytes > 0)
        argv = {kPrlimit, "--data=" + std::to_string(layout.dataBytes), "--"};
    argv.insert(argv.end(),
                {layout.sandbox, "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL"});
    if (layout.shareNetwork)
        argv.emplace_back("--share-net");
    // Root keeps its identity in bubblewrap's namespaces unless told otherwise: with a user of
    // its own the program cannot remount /usr read-write or reach root's files.
    if (layout.unprivilegedUser)
        argv.insert(argv.end(), {"--unshare-user", "--uid", kUnprivilegedId, "--gid", kUnprivilegedId});
    argv.insert(argv.end(), {"--clearenv", "--setenv", "HOME", job + "/home", "--setenv", "TMPDIR",
                             job + "/tmp", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "LANG", "C.UTF-8",
                             "--ro-bind", "/usr", "/usr"});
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
    argv.insert(argv.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--bind",
                             layout.jobFolder, job, "--chdir", job});
    return argv;
}

CommandResult runSandboxed(const SandboxLayout& layout, const std::vector<std::string>& program,
                           std::chrono::milliseconds timeout, CooperativeWait& wait)
{
    std::vector<std::string> argv = sandboxArguments(layout);
    argv.insert(argv.end(), program.begin(), program.end());
    return runCommandWhileWaiting(argv, timeout, wait);
}

std::string programBesideThis(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (program.parent_path() / name).string();
}

std::unique_ptr<QTemporaryDir> newSandboxJobFolder(const std::string& workFolder, const std::string& prefix)
{
    std::error_code ec;
    std::filesystem::create_directories(workFolder, ec);
    auto job = std::make_unique<QTemporaryDir>(QString::fromStdString(workFolder + "/" + prefix + "-XXXXXX"));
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
