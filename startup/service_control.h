#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/errors/system_result.h"
#include "core/text/ustring.h"

namespace pelrano {

// The program's system service: a systemd unit "pelrano.service" that runs the program with
// "-s" as the dedicated system user and group "pelrano" (never root), its data in the state
// folder /var/lib/pelrano. The folder belongs to that group and passes it on to new files
// (mode 2770), so desktop users whom the administrator puts in the group can leave the
// service a copy of their settings.

inline constexpr const char* kServiceName = "Pelrano";
inline constexpr const char* kServiceDisplayName = "Pelrano Server";
inline constexpr const char* kServiceUnitName = "pelrano.service";
inline constexpr const char* kServiceUser = "pelrano";
// The group that may read the password database. The service's user is not in it: the account
// helper beside the program is installed setgid to it (root-owned, mode 2755, as unix_chkpwd
// is), so that the service's PAM checks (pam_unix) can check any local account while the
// service's own process cannot read a password hash.
inline constexpr const char* kServicePasswordGroup = "shadow";
// The service's state folder (systemd's StateDirectory=pelrano), without a trailing '/'.
inline constexpr const char* kServiceStateFolder = "/var/lib/pelrano";

// The unit file's text for a program path. The path is written as one quoted word with systemd's
// escapes ('\\', '"', and "%%" / "$$" for the specifier and variable signs). Raises AppException
// 105 for a path that is not absolute or holds a control character.
std::string serviceUnitText(const std::string& programPath);

// The message of a failed change of the service: text, ":", the error number, and a detail after a
// blank when there is one; access refused (EACCES, EPERM) puts "Access denied: Run Pelrano as
// administrator" and CR LF in front.
UString serviceErrorText(const char* text, int error, const std::string& detail);

// Installs, removes, starts, stops and asks after the service through systemctl (argument vectors,
// never a shell). Where systemd is not running, every operation fails as an unavailable service
// manager. The changing operations log and report their failures (`alert`); the queries log only
// when asked to (`report`) and never alert.
//
// Thread: one thread at a time (the main thread in the program). Each call may block for up to
// the command time-out per systemctl run.
class ServiceControl {
public:
    struct Setup {
        std::string unitFolder = "/etc/systemd/system/";
        // The folder that exists only while systemd is the running service manager.
        std::string systemdRunFolder = "/run/systemd/system";
        std::string systemctl = "systemctl";
        // Creates the service's system user and group.
        std::string sysusers = "systemd-sysusers";
        // Takes the service's user out of a group (an earlier installation put it in the
        // password group).
        std::string gpasswd = "gpasswd";
        std::string passwordGroup = kServicePasswordGroup;
        std::chrono::milliseconds commandTimeout{30000};
    };
    // Shows a failure to the user (an alert in desktop mode); null: the log line is all.
    using Alert = std::function<void(const UString&)>;
    // Writes the PAM service file of the program's account checks (a layer above start-up owns
    // it); answers success, or the errno of the failure with the file's path in `detail`.
    using PamInstaller = std::function<SystemResult(std::string& detail)>;

    ServiceControl();
    explicit ServiceControl(Setup setup);

    void setAlert(Alert alert) { m_alert = std::move(alert); }
    // Null (the default): the installation writes no PAM file.
    void setPamInstaller(PamInstaller installer) { m_pamInstaller = std::move(installer); }
    // The file name of the account helper beside the program (a layer above start-up builds
    // it); empty (the default): the installation sets up no helper.
    void setAccountHelper(std::string fileName) { m_accountHelper = std::move(fileName); }
    const Setup& setup() const { return m_setup; }
    std::string unitPath() const { return m_setup.unitFolder + kServiceUnitName; }

    // Whether the unit is known to systemd. A missing service manager is logged (when `report`)
    // once per run of failures.
    bool HasService(bool report);
    // Whether the unit is active.
    bool IsServiceRunning(bool report);
    bool StartService();
    // False without a word when the service is not running.
    bool StopService();
    // Writes the unit for `programPath`, creates the service's user and group when missing
    // (systemd-sysusers), takes the user out of the password group when an earlier installation
    // put it there (gpasswd -d), writes the PAM service file (the PAM installer), makes the
    // account helper beside the program root-owned, of the password group and setgid (mode
    // 2755), reloads systemd and enables the unit (it starts with the system). The first step
    // that fails is reported and ends the installation; the unit is then not enabled. Running it
    // again repeats every step harmlessly.
    bool InstallService(const std::string& programPath);
    // Stops, disables and removes the unit, reloads systemd, and gives the account helper beside
    // `programPath` back to root's group without setgid (mode 0755). The service's user, its
    // data and the PAM service file stay (the desktop program's account checks use that file
    // too).
    bool DeleteService(const std::string& programPath = {});

    // Logs the failure and shows it.
    void reportServiceError(const char* text, int error, const std::string& detail);

private:
    // Success when systemd runs, else the errno of the probe.
    SystemResult managerState() const;
    // Runs systemctl with the arguments; answers 0 or the failure's number (the exit status, or
    // the errno of a failed start, or ETIMEDOUT) with systemctl's first output line as detail.
    int systemctl(const std::vector<std::string>& arguments, std::string* output, std::string* detail);
    // The same for another tool.
    int runTool(const std::string& tool, const std::vector<std::string>& arguments, std::string* output,
                std::string* detail);
    // The account helper's path beside the program; empty when there is none to set up.
    std::string accountHelperPath(const std::string& programPath) const;

    Setup m_setup;
    Alert m_alert;
    PamInstaller m_pamInstaller;
    std::string m_accountHelper;
    bool m_managerFailureReported = false;
};

// The program's service control, with the system's folders.
ServiceControl& serviceControl();

} // namespace pelrano
