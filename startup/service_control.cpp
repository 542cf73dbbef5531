#include "startup/service_control.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"
#include "core/system/run_command.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"

namespace pelrano {

namespace {

constexpr const char* kNoManagerDetail = "(systemd is not running)";

std::string quotedExecPath(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        else if (c == '%' || c == '$')
            quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

// The service's user and group as one line of systemd-sysusers: a system user "pelrano" with a
// group of its own, home in the state folder and no login shell.
std::string serviceUserLine()
{
    return std::string("u ") + kServiceUser + " - \"" + kServiceDisplayName + "\" " + kServiceStateFolder;
}

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 200)
        line.resize(200);
    return line;
}

std::string trimmed(const std::string& text)
{
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The group's entry, or null when there is none; `buffer` holds its texts.
group* findGroup(const std::string& name, group& entry, std::vector<char>& buffer)
{
    buffer.assign(65536, '\0');
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0)
        return nullptr;
    return found;
}

// Whether the user is listed as a member of the group (its supplementary groups).
bool isGroupMember(const char* user, const std::string& groupName)
{
    std::vector<char> buffer;
    group entry{};
    const group* found = findGroup(groupName, entry, buffer);
    for (char** member = found != nullptr ? found->gr_mem : nullptr; member != nullptr && *member != nullptr;
         ++member) {
        if (std::strcmp(*member, user) == 0)
            return true;
    }
    return false;
}

// Gives a regular file (never through a link) to root and `gid` with `mode`; success or the
// errno. The owner is changed first: a change of owner clears the setgid bit.
SystemResult setFileOwnerAndMode(const std::string& path, gid_t gid, mode_t mode)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0)
        return SystemResult::lastError();
    if (!S_ISREG(st.st_mode))
        return SystemResult::failure(EINVAL);
    if (::fchown(file.get(), 0, gid) != 0 || ::fchmod(file.get(), mode) != 0)
        return SystemResult::lastError();
    return SystemResult::success();
}

// The id of a group; false when there is no such group.
bool groupId(const std::string& name, gid_t& gid)
{
    std::vector<char> buffer;
    group entry{};
    const group* found = findGroup(name, entry, buffer);
    if (found != nullptr)
        gid = found->gr_gid;
    return found != nullptr;
}

} // namespace

std::string serviceUnitText(const std::string& programPath)
{
    if (programPath.empty() || programPath.front() != '/')
        throwAppException(AppException(kErrUnexpected, "The service needs the program's absolute path"));
    for (char c : programPath) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throwAppException(AppException(kErrUnexpected, "The program's path holds a control character"));
    }
    return std::string("[Unit]\n") + "Description=" + kServiceDisplayName + "\n" +
           "After=network-online.target\n"
           "Wants=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           quotedExecPath(programPath) + " -s\n" + "User=" + kServiceUser + "\n" + "Group=" + kServiceUser +
           "\n" +
           "StateDirectory=pelrano\n"
           "StateDirectoryMode=2770\n"
           // A process that ends broken (an always-on contract check aborts it) comes back.
           "Restart=on-failure\n"
           // The stop never waits on CUPS, so the service manager need not wait long.
           "TimeoutStopSec=15\n"
           "PrivateTmp=yes\n"
           // The service holds each converter to its memory ceiling in a cgroup of its own.
           "Delegate=memory\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

UString serviceErrorText(const char* text, int error, const std::string& detail)
{
    UString message;
    if (error == EACCES || error == EPERM) {
        message += "Access denied: Run Pelrano as administrator";
        message += "\r\n";
    }
    message += text;
    message += ":";
    message += static_cast<std::int32_t>(error);
    if (!detail.empty()) {
        message += " ";
        message.appendBytes(detail.data(), static_cast<std::int64_t>(detail.size()), kCodePageUTF8);
    }
    return message;
}

ServiceControl::ServiceControl() = default;

ServiceControl::ServiceControl(Setup setup) : m_setup(std::move(setup))
{
}

ServiceControl& serviceControl()
{
    static ServiceControl control;
    return control;
}

SystemResult ServiceControl::managerState() const
{
    struct stat st {};
    if (::stat(m_setup.systemdRunFolder.c_str(), &st) != 0)
        return SystemResult::lastError();
    return S_ISDIR(st.st_mode) ? SystemResult::success() : SystemResult::failure(ENOTDIR);
}

int ServiceControl::systemctl(const std::vector<std::string>& arguments, std::string* output,
                              std::string* detail)
{
    return runTool(m_setup.systemctl, arguments, output, detail);
}

int ServiceControl::runTool(const std::string& tool, const std::vector<std::string>& arguments,
                            std::string* output, std::string* detail)
{
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandResult result = runCommand(argv, m_setup.commandTimeout);
    if (output != nullptr)
        *output = result.output;
    if (detail != nullptr)
        *detail = firstLine(result.output);
    if (result.spawnError != 0)
        return result.spawnError;
    if (result.timedOut)
        return ETIMEDOUT;
    if (result.exitStatus != 0)
        return result.exitStatus > 0 ? result.exitStatus : EINTR;
    return 0;
}

void ServiceControl::reportServiceError(const char* text, int error, const std::string& detail)
{
    UString message = serviceErrorText(text, error, detail);
    logCoreLine(message);
    if (m_alert)
        m_alert(message);
}

bool ServiceControl::HasService(bool report)
{
    if (const SystemResult manager = managerState(); !manager.ok()) {
        if (report && !m_managerFailureReported) {
            logCoreLine(std::string("HasService. Error opening service manager ") + kNoManagerDetail + ":" +
                        std::to_string(manager.error()));
        }
        m_managerFailureReported = true;
        return false;
    }
    m_managerFailureReported = false;
    std::string output;
    std::string detail;
    int error = systemctl({"show", "--property=LoadState", "--value", kServiceUnitName}, &output, &detail);
    if (error != 0) {
        if (report)
            logCoreLine("Error opening service:" + std::to_string(error));
        return false;
    }
    return trimmed(output) == "loaded";
}

bool ServiceControl::IsServiceRunning(bool report)
{
    if (const SystemResult manager = managerState(); !manager.ok()) {
        if (report)
            logCoreLine("Error opening service manager :" + std::to_string(manager.error()));
        return false;
    }
    std::string output;
    // is-active answers non-zero for every state but active; its output names the state.
    int error = systemctl({"is-active", kServiceUnitName}, &output, nullptr);
    std::string state = trimmed(output);
    if (error != 0 && state.empty() && report)
        logCoreLine("Error querying service :" + std::to_string(error));
    return error == 0 && state == "active";
}

bool ServiceControl::StartService()
{
    logCoreLine("Starting service");
    if (const SystemResult manager = managerState(); !manager.ok()) {
        reportServiceError("StartService. Error opening service manager", manager.error(), kNoManagerDetail);
        return false;
    }
    std::string detail;
    if (int error = systemctl({"start", kServiceUnitName}, nullptr, &detail); error != 0) {
        reportServiceError("StartService. Error starting service", error, detail);
        return false;
    }
    return true;
}

bool ServiceControl::StopService()
{
    logCoreLine("Stopping service");
    if (const SystemResult manager = managerState(); !manager.ok()) {
        reportServiceError("StopService. Error opening service manager", manager.error(), kNoManagerDetail);
        return false;
    }
    if (!IsServiceRunning(false))
        return false; // a service that is not active is not reported
    std::string detail;
    if (int error = systemctl({"stop", kServiceUnitName}, nullptr, &detail); error != 0) {
        reportServiceError("StopService. Error changing state", error, detail);
        return false;
    }
    return true;
}

bool ServiceControl::InstallService(const std::string& programPath)
{
    logCoreLine("Installing service");
    if (const SystemResult manager = managerState(); !manager.ok()) {
        reportServiceError("InstallService. Error opening service manager", manager.error(),
                           kNoManagerDetail);
        return false;
    }
    std::string text;
    try {
        text = serviceUnitText(programPath);
    } catch (const AppException& e) {
        reportServiceError("InstallService. Error creating service", EINVAL,
                           e.message.toMultiByte(kCodePageUTF8));
        return false;
    }
    int error = 0;
    if (const SystemResult written = fileio::replaceFileWithBytes(unitPath(), text, 0644); !written.ok()) {
        reportServiceError("InstallService. Error creating service", written.error(), unitPath());
        return false;
    }
    std::string detail;
    if ((error = runTool(m_setup.sysusers, {"--inline", serviceUserLine()}, nullptr, &detail)) != 0) {
        reportServiceError("InstallService. Error creating the service's user", error, detail);
        return false;
    }
    // The password database is the account helper's to read, never the service's.
    if (isGroupMember(kServiceUser, m_setup.passwordGroup) &&
        (error = runTool(m_setup.gpasswd, {"-d", kServiceUser, m_setup.passwordGroup}, nullptr, &detail)) !=
            0) {
        reportServiceError("InstallService. Error taking the service's user out of the password group", error,
                           detail);
        return false;
    }
    if (m_pamInstaller) {
        detail.clear();
        if (const SystemResult installed = m_pamInstaller(detail); !installed.ok()) {
            reportServiceError("InstallService. Error installing the PAM service", installed.error(), detail);
            return false;
        }
    }
    if (const std::string helper = accountHelperPath(programPath); !helper.empty()) {
        gid_t passwordGid = 0;
        const SystemResult given = groupId(m_setup.passwordGroup, passwordGid)
                                       ? setFileOwnerAndMode(helper, passwordGid, 02755)
                                       : SystemResult::failure(ENOENT);
        if (!given.ok()) {
            reportServiceError("InstallService. Error installing the account helper", given.error(),
                               helper + " (group " + m_setup.passwordGroup + ")");
            return false;
        }
    }
    if ((error = systemctl({"daemon-reload"}, nullptr, &detail)) != 0 ||
        (error = systemctl({"enable", kServiceUnitName}, nullptr, &detail)) != 0) {
        reportServiceError("InstallService. Error creating service", error, detail);
        return false;
    }
    return true;
}

std::string ServiceControl::accountHelperPath(const std::string& programPath) const
{
    const std::size_t slash = programPath.rfind('/');
    if (m_accountHelper.empty() || slash == std::string::npos)
        return {};
    return programPath.substr(0, slash + 1) + m_accountHelper;
}

bool ServiceControl::DeleteService(const std::string& programPath)
{
    StopService();
    logCoreLine("Deleting service");
    if (const SystemResult manager = managerState(); !manager.ok()) {
        reportServiceError("DeleteService. Error opening service manager", manager.error(), kNoManagerDetail);
        return false;
    }
    struct stat st {};
    if (::lstat(unitPath().c_str(), &st) != 0) {
        reportServiceError("DeleteService. Error opening service", errno, unitPath());
        return false;
    }
    std::string detail;
    if (int error = systemctl({"disable", kServiceUnitName}, nullptr, &detail); error != 0) {
        reportServiceError("Error deleting service", error, detail);
        return false;
    }
    if (::unlink(unitPath().c_str()) != 0) {
        reportServiceError("Error deleting service", errno, unitPath());
        return false;
    }
    if (int error = systemctl({"daemon-reload"}, nullptr, &detail); error != 0) {
        reportServiceError("Error deleting service", error, detail);
        return false;
    }
    // Without the service nobody needs the helper's right to the password database.
    if (const std::string helper = accountHelperPath(programPath); !helper.empty()) {
        const SystemResult given = setFileOwnerAndMode(helper, 0, 0755);
        if (!given.ok() && given.error() != ENOENT) {
            reportServiceError("Error deleting service", given.error(), helper);
            return false;
        }
    }
    return true;
}

} // namespace pelrano
