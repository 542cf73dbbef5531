/*
 * Checks the text of a generated systemd unit and the steps that install, remove, start, stop and
 * query the service it describes. The fixture points systemctl, sysusers and gpasswd at one fake
 * script that logs its arguments, so a test calls the control object and then compares the logged
 * calls, the alert texts and the files on disk. Environment variables held for a scope choose the
 * fake's answers and failures. The order of the logged calls is part of what is tested, because
 * each installation step relies on the ones before it.
 */
#include "startup/service_control.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/system/run_command.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "startup/log_file.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using test::fileExists;
using test::readWholeFile;
using test::ScopedEnv;
using test::TempFolder;

// Alerts and error texts arrive as UString; as UTF-8 they can be compared with plain literals.
std::string text8(const UString& text)
{
    return text.toMultiByte(kCodePageUTF8);
}

TEST(ServiceUnit, TextNamesTheServiceItsProgramAndItsUser)
{
    // The whole text is compared, so a changed, added or reordered line fails here. The leading 2
    // in mode 2770 is the setgid bit: files created in the state folder take its group, and other
    // users get no access.
    EXPECT_EQ(serviceUnitText("/usr/bin/pelrano"), "[Unit]\n"
                                                   "Description=Pelrano Server\n"
                                                   "After=network-online.target\n"
                                                   "Wants=network-online.target\n"
                                                   "\n"
                                                   "[Service]\n"
                                                   "Type=simple\n"
                                                   "ExecStart=\"/usr/bin/pelrano\" -s\n"
                                                   "User=pelrano\n"
                                                   "Group=pelrano\n"
                                                   "StateDirectory=pelrano\n"
                                                   "StateDirectoryMode=2770\n"
                                                   "Restart=on-failure\n"
                                                   "TimeoutStopSec=15\n"
                                                   "PrivateTmp=yes\n"
                                                   "Delegate=memory\n"
                                                   "\n"
                                                   "[Install]\n"
                                                   "WantedBy=multi-user.target\n");
}

TEST(ServiceUnit, ProgramPathIsOneEscapedWord)
{
    struct Case {
        const char* path;
        const char* execStart;
    };
    // In ExecStart systemd expands percent specifiers and dollar variables, so both signs are
    // doubled: /opt/100%/pel$rano becomes /opt/100%%/pel$$rano. Quotes and backslashes get a
    // backslash, and the surrounding quotes keep a path with blanks one word.
    const Case cases[] = {
        {"/opt/My Apps/pelrano", "ExecStart=\"/opt/My Apps/pelrano\" -s\n"},
        {"/opt/100%/pel$rano", "ExecStart=\"/opt/100%%/pel$$rano\" -s\n"},
        {"/opt/a\"b\\c/pelrano", "ExecStart=\"/opt/a\\\"b\\\\c/pelrano\" -s\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(serviceUnitText(c.path).find(c.execStart), std::string::npos) << c.path;
    // Empty paths, relative paths and paths with control characters throw. A raw newline would end
    // the ExecStart line, and systemd would read the rest as another line of the unit.
    for (const char* bad : {"", "pelrano", "relative/pelrano", "/opt/new\nline", "/opt/tab\there"})
        EXPECT_THROW(serviceUnitText(bad), AppException) << bad;
}

TEST(ServiceUnit, PassesSystemdVerify)
{
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    TempFolder folder;
    // The blank and the percent sign put the quoting and the doubling before systemd's own parser.
    std::string program = folder.dir() + "with blank/pel%rano";
    std::filesystem::create_directories(folder.dir() + "with blank");
    // The verification also looks for the program that ExecStart names, so a real executable has
    // to stand at that path.
    std::filesystem::copy_file("/bin/true", program);
    std::string unit = folder.dir() + "pelrano.service";
    {
        FILE* f = std::fopen(unit.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::string text = serviceUnitText(program);
        std::fwrite(text.data(), 1, text.size(), f);
        // The file must be closed before the verification reads it, since the text may sit in the
        // stdio buffer until then.
        std::fclose(f);
    }
    CommandResult verify = runCommand({"systemd-analyze", "verify", unit}, 60s);
    EXPECT_EQ(verify.exitStatus, 0) << verify.output;
    // Empty output is required besides status 0, so a mere warning fails the test too.
    EXPECT_EQ(verify.output, "");
}

TEST(ServiceUnit, ErrorTexts)
{
    // EACCES, 13 on Linux, puts an extra line ended by CR LF before the message. An empty detail
    // leaves nothing after the code, while a given one follows it after a blank, as in "5 Job
    // failed".
    EXPECT_EQ(text8(serviceErrorText("InstallService. Error opening service manager", EACCES, "")),
              "Access denied: Run Pelrano as administrator\r\n"
              "InstallService. Error opening service manager:13");
    EXPECT_EQ(text8(serviceErrorText("StartService. Error starting service", 5, "Job failed")),
              "StartService. Error starting service:5 Job failed");
}

// A ServiceControl over a fake systemctl, a private unit folder and a fake systemd marker folder,
// with the program log in the temporary folder.
class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_folder.dir() + "units");
        // The control takes this folder's existence as the sign that systemd is running;
        // stopSystemd() removes it to simulate the opposite.
        std::filesystem::create_directories(m_folder.dir() + "run-systemd");
        ServiceControl::Setup setup;
        setup.unitFolder = m_folder.dir() + "units/";
        setup.systemdRunFolder = m_folder.dir() + "run-systemd";
        setup.systemctl = PELRANO_TEST_DATA_DIR "/fake_systemctl";
        setup.sysusers = PELRANO_TEST_DATA_DIR "/fake_systemctl";
        setup.gpasswd = PELRANO_TEST_DATA_DIR "/fake_systemctl";
        setup.commandTimeout = 10s;
        m_control = std::make_unique<ServiceControl>(setup);
        // Alerts are collected in the order they are raised, so tests can check both their number
        // and their sequence.
        m_control->setAlert([this](const UString& text) { m_alerts.push_back(text8(text)); });
    }

    // Splits the fake's log at its newlines, one entry for each command run: "a\nb\n" gives a and
    // b. Text after the last newline would be dropped, and an empty log gives an empty list.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::string text = readWholeFile(m_calls);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    // The plain remove is enough because the marker folder is empty; it would fail on a folder
    // with content.
    void stopSystemd() { std::filesystem::remove(m_folder.dir() + "run-systemd"); }

    // The order of these members matters: m_calls is built from m_folder's path and m_env from
    // m_calls, and members are initialized in the order they are declared.
    TempFolder m_folder;
    std::string m_calls = m_folder.dir() + "calls";
    ScopedEnv m_env{"FAKE_SYSTEMCTL_LOG", m_calls.c_str()};
    std::unique_ptr<ServiceControl> m_control;
    std::vector<std::string> m_alerts;
};

// How the fake records the creation of the service's user and group.
constexpr const char* kUserCall = "--inline u pelrano - \"Pelrano Server\" /var/lib/pelrano";

TEST_F(ServiceControlTest, InstallWritesTheUnitAndEnablesIt)
{
    ASSERT_TRUE(m_control->InstallService("/opt/pelrano/pelrano"));
    EXPECT_EQ(readWholeFile(m_control->unitPath()), serviceUnitText("/opt/pelrano/pelrano"));
    // The user has to exist before a unit that names it is loaded, and systemd has to reread its
    // unit files before it can enable the new one.
    EXPECT_EQ(calls(), (std::vector<std::string>{kUserCall, "daemon-reload", "enable pelrano.service"}));
    EXPECT_TRUE(m_alerts.empty());
    struct stat st {};
    ASSERT_EQ(::stat(m_control->unitPath().c_str(), &st), 0);
    // The mask removes the file type bits. Mode 0644 lets everyone read the unit but only its
    // owner change it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ServiceControlTest, DeleteStopsDisablesAndRemoves)
{
    ASSERT_TRUE(m_control->InstallService("/opt/pelrano/pelrano"));
    // Set only after the installation, so that DeleteService finds a running service and has to
    // stop it first.
    ScopedEnv active("FAKE_SYSTEMCTL_ACTIVE", "active");
    ASSERT_TRUE(m_control->DeleteService());
    EXPECT_FALSE(fileExists(m_control->unitPath()));
    // The log still holds the three calls of the installation. The deletion asks whether the
    // service is active, stops it, disables it, and reloads so that systemd forgets the removed
    // unit.
    EXPECT_EQ(calls(), (std::vector<std::string>{kUserCall, "daemon-reload", "enable pelrano.service",
                                                 "is-active pelrano.service", "stop pelrano.service",
                                                 "disable pelrano.service", "daemon-reload"}));

    EXPECT_FALSE(m_control->DeleteService()) << "nothing left to delete";
    ASSERT_EQ(m_alerts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The code 2 is ENOENT, and the wording after it is left open.
    EXPECT_EQ(m_alerts[0].rfind("DeleteService. Error opening service:2 ", 0), 0u) << m_alerts[0];
}

TEST_F(ServiceControlTest, QueriesReadSystemctlsAnswers)
{
    // With no answer configured the fake reports neither a loaded nor an active unit, so both
    // queries say no before the variables are set.
    EXPECT_FALSE(m_control->HasService(true));
    EXPECT_FALSE(m_control->IsServiceRunning(true));
    ScopedEnv loaded("FAKE_SYSTEMCTL_LOADSTATE", "loaded");
    ScopedEnv active("FAKE_SYSTEMCTL_ACTIVE", "active");
    EXPECT_TRUE(m_control->HasService(true));
    EXPECT_TRUE(m_control->IsServiceRunning(true));
    // Entries 0 and 1 come from the first pair of queries, one command for each query.
    EXPECT_EQ(calls()[0], "show --property=LoadState --value pelrano.service");
    EXPECT_EQ(calls()[1], "is-active pelrano.service");
    EXPECT_TRUE(m_alerts.empty()) << "queries never alert";
}

TEST_F(ServiceControlTest, StartAndStop)
{
    // Stopping an idle service returns false like a failure does, but raises no alert, so a caller
    // cannot tell the two apart by the result alone.
    EXPECT_FALSE(m_control->StopService()) << "a service that is not running";
    EXPECT_TRUE(m_alerts.empty()) << "is not reported";
    EXPECT_TRUE(m_control->StartService());
    {
        // The fake fails just the command named here, with the status set below. That status
        // becomes the code in the alert and the command's output follows it. Both settings end
        // with this block, before the stop is tried.
        ScopedEnv fail("FAKE_SYSTEMCTL_FAIL", "start");
        ScopedEnv status("FAKE_SYSTEMCTL_STATUS", "4");
        EXPECT_FALSE(m_control->StartService());
    }
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0],
              "StartService. Error starting service:4 Failed to start pelrano.service: Access denied");
    // StopService asks for the state first, so the fake has to answer "active" before a stop
    // command is issued.
    ScopedEnv active("FAKE_SYSTEMCTL_ACTIVE", "active");
    EXPECT_TRUE(m_control->StopService());
    EXPECT_EQ(calls().back(), "stop pelrano.service");
}

TEST_F(ServiceControlTest, WithoutSystemdEveryOperationFailsClearly)
{
    stopSystemd();
    EXPECT_FALSE(m_control->InstallService("/opt/pelrano/pelrano"));
    EXPECT_FALSE(m_control->StartService());
    EXPECT_FALSE(m_control->StopService());
    EXPECT_FALSE(m_control->DeleteService());
    EXPECT_FALSE(m_control->HasService(true));
    EXPECT_FALSE(m_control->IsServiceRunning(false));
    EXPECT_FALSE(fileExists(m_control->unitPath())) << "nothing is written";
    EXPECT_TRUE(calls().empty()) << "systemctl is never run";
    // Four failing operations give five alerts, because DeleteService tries StopService first and
    // that failure is reported under its own name. The two queries add none.
    EXPECT_EQ(m_alerts, (std::vector<std::string>{
                            "InstallService. Error opening service manager:2 (systemd is not running)",
                            "StartService. Error opening service manager:2 (systemd is not running)",
                            "StopService. Error opening service manager:2 (systemd is not running)",
                            "StopService. Error opening service manager:2 (systemd is not running)",
                            "DeleteService. Error opening service manager:2 (systemd is not running)",
                        }));
}

TEST_F(ServiceControlTest, UnitFolderThatRefusesTheFileIsReported)
{
    // Only the unit folder differs from the fixture's setup. The new path was never created, so
    // writing the unit fails with ENOENT, the 2 in the alert.
    ServiceControl::Setup setup = m_control->setup();
    setup.unitFolder = m_folder.dir() + "calls-is-not-a-folder/";
    ServiceControl control(setup);
    std::vector<std::string> alerts;
    control.setAlert([&](const UString& text) { alerts.push_back(text8(text)); });
    EXPECT_FALSE(control.InstallService("/opt/pelrano/pelrano"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("InstallService. Error creating service:2 ", 0), 0u) << alerts[0];
}

TEST_F(ServiceControlTest, UserThatCannotBeMadeStopsTheInstall)
{
    // The call that creates the user begins with --inline, so the installation fails at its first
    // command.
    ScopedEnv fail("FAKE_SYSTEMCTL_FAIL", "--inline");
    ScopedEnv status("FAKE_SYSTEMCTL_STATUS", "4");
    EXPECT_FALSE(m_control->InstallService("/opt/pelrano/pelrano"));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].rfind("InstallService. Error creating the service's user:4 ", 0), 0u)
        << m_alerts[0];
    // The failed attempt itself is logged, but nothing after it.
    EXPECT_EQ(calls(), std::vector<std::string>{kUserCall}) << "the unit is neither loaded nor enabled";
}

TEST_F(ServiceControlTest, PamFileIsWrittenAfterTheUserIsMadeAndBeforeEnabling)
{
    std::vector<std::string> callsBeforePam;
    int pamWrites = 0;
    // The hook takes a snapshot of the log while it runs, which shows where among the commands the
    // PAM step falls.
    m_control->setPamInstaller([&](std::string&) {
        callsBeforePam = calls();
        ++pamWrites;
        return SystemResult::success();
    });
    ASSERT_TRUE(m_control->InstallService("/opt/pelrano/pelrano"));
    EXPECT_EQ(pamWrites, 1);
    // Only the user's creation came before the hook, so daemon-reload and enable both follow it.
    EXPECT_EQ(callsBeforePam, (std::vector<std::string>{kUserCall}));
    EXPECT_EQ(calls().back(), "enable pelrano.service");

    ASSERT_TRUE(m_control->DeleteService());
    EXPECT_EQ(pamWrites, 1) << "removing the service leaves the PAM file alone";
    EXPECT_TRUE(m_alerts.empty());
}

// The account helper beside the program becomes setgid to the password group with the service,
// and loses it with the service; the service's user joins no group.
TEST_F(ServiceControlTest, AccountHelperIsSetgidWhileTheServiceIsInstalled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to root and the password group needs root";
    const std::string program = m_folder.dir() + "pelrano";
    const std::string helper = m_folder.dir() + "pelrano-auth";
    // The helper starts without the setgid bit and, after the chmod below, with mode 0700, so the
    // installation has to change its mode to pass.
    test::writeWholeFile(helper, "#!/bin/sh\n");
    ::chmod(helper.c_str(), 0700);
    // Only a file name is given here; the folder comes from the program path passed to
    // InstallService and DeleteService.
    m_control->setAccountHelper("pelrano-auth");
    ASSERT_TRUE(m_control->InstallService(program)) << (m_alerts.empty() ? "" : m_alerts[0]);
    struct stat st {};
    ASSERT_EQ(::stat(helper.c_str(), &st), 0);
    const group* password = ::getgrnam(m_control->setup().passwordGroup.c_str());
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, password->gr_gid);
    // 02755 is setgid plus 0755: whoever runs the helper gets the password group's rights, but
    // only root can write to it.
    EXPECT_EQ(st.st_mode & 07777, 02755u);
    // gpasswd also leads to the fake, so a change of group membership would show up in this list.
    EXPECT_EQ(calls(), (std::vector<std::string>{kUserCall, "daemon-reload", "enable pelrano.service"}));

    ASSERT_TRUE(m_control->DeleteService(program));
    ASSERT_EQ(::stat(helper.c_str(), &st), 0);
    // Deleting the service keeps the helper file, but returns it to group 0 and turns 02755 back
    // into 0755.
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(m_alerts.empty());
}

// A step that fails is reported, and the steps after it, enabling the unit among them, do not run.
TEST_F(ServiceControlTest, AccountCheckStepsThatFailStopTheInstall)
{
    // The detail filled in by the hook ends up behind the error code in the alert, and EACCES adds
    // the line about access.
    m_control->setPamInstaller([](std::string& detail) {
        detail = "/etc/pam.d/pelrano";
        return SystemResult::failure(EACCES);
    });
    EXPECT_FALSE(m_control->InstallService("/opt/pelrano/pelrano"));
    // An empty function switches the PAM step off, so the next two installations get as far as the
    // helper.
    m_control->setPamInstaller({});
    // A helper that is missing, or a link in its place, is not given the group's right.
    const std::string helper = m_folder.dir() + "pelrano-auth";
    m_control->setAccountHelper("pelrano-auth");
    EXPECT_FALSE(m_control->InstallService(m_folder.dir() + "pelrano"));
    std::filesystem::create_symlink("/bin/true", helper);
    EXPECT_FALSE(m_control->InstallService(m_folder.dir() + "pelrano"));
    // Three installations each created the user and then stopped, so no daemon-reload or enable
    // appears.
    EXPECT_EQ(calls(), (std::vector<std::string>{kUserCall, kUserCall, kUserCall}));
    ASSERT_EQ(m_alerts.size(), 3u);
    EXPECT_EQ(m_alerts[0], "Access denied: Run Pelrano as administrator\r\n"
                           "InstallService. Error installing the PAM service:13 /etc/pam.d/pelrano");
    EXPECT_EQ(m_alerts[1],
              "InstallService. Error installing the account helper:2 " + helper + " (group shadow)");
    // 40 is ELOOP on Linux: the link itself is refused, although it leads to an existing program.
    // The missing helper above gave 2, ENOENT.
    EXPECT_EQ(m_alerts[2],
              "InstallService. Error installing the account helper:40 " + helper + " (group shadow)");
}

TEST(ServiceControlLog, ManagerFailureIsLoggedOncePerRunOfFailures)
{
    TempFolder folder;
    ServiceControl::Setup setup;
    // This folder does not exist yet, so the first queries fail as they would without systemd.
    setup.systemdRunFolder = folder.dir() + "absent";
    setup.systemctl = PELRANO_TEST_DATA_DIR "/fake_systemctl";
    ServiceControl control(setup);
    LogFileSetup log;
    // Both folders are the temporary one, so the log lands there whichever of them is used.
    log.dataFolder = log.fallbackFolder = folder.dir();
    programLog().open(log);
    sendLogLinesTo(programLog());
    ScopedEnv calls("FAKE_SYSTEMCTL_LOG", (folder.dir() + "calls").c_str());
    control.HasService(true);
    control.HasService(true);
    // Creating the marker folder lets the next query reach the manager, which ends the first run
    // of failures.
    std::filesystem::create_directories(folder.dir() + "absent");
    control.HasService(true);
    std::filesystem::remove(folder.dir() + "absent");
    control.HasService(true);
    // The hook is removed before the log is closed, so no later line is sent to a closed log.
    setLogLineHook({});
    programLog().close();
    std::string text = readWholeFile(programLog().path());
    std::size_t count = 0;
    for (std::size_t at = 0;
         (at = text.find("HasService. Error opening service manager (systemd is not running):2", at)) !=
         std::string::npos;
         ++at)
        ++count;
    // The four queries fail, fail, succeed and fail. The second failure repeats the first and is
    // not logged; the success in between makes the last one count as new, which gives two lines.
    EXPECT_EQ(count, 2u) << text;
}

} // namespace
} // namespace pelrano
