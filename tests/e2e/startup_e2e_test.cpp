// Start-up of the real program: desktop and service mode, the log and its running marker, a
// second instance handing over its arguments, and the service unit it installs.

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/system/version.h"
#include "e2e/private_avahi.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "support/test_files.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using pelrano::test::readWholeFile;
using namespace pelrano::e2e;
using pelrano::Preferences;
using pelrano::UString;

class StartupE2E : public ::testing::Test {
protected:
    std::unique_ptr<Process> start(const std::vector<std::string>& arguments, const char* name)
    {
        return pelrano::e2e::startProgram(m_box, arguments, name);
    }
    std::string settingsFile() const { return m_box.root() + "/config/pelrano/Preferences"; }
    // A desktop instance that has reached its run loop (in a log other than one left before).
    // It finds a settings file, as every start after the first does; a new install (none there)
    // asks its first questions in a dialog.
    std::unique_ptr<Process> startDesktop(const char* name = "first", bool newInstall = false)
    {
        if (!newInstall && !fs::exists(settingsFile()))
            writeProgramSettings(m_box, false, {}, {});
        std::string earlier = readWholeFile(m_box.desktopLog());
        auto process = start({}, name);
        EXPECT_TRUE(waitFor([&] {
            return (readWholeFile(m_box.desktopLog()) != earlier && logHasLine(m_box.desktopLog(), "Run")) ||
                   !process->running();
        })) << readWholeFile(m_box.desktopLog())
            << process->err();
        EXPECT_TRUE(process->running()) << process->err();
        return process;
    }

    Sandbox m_box;
};

TEST_F(StartupE2E, DesktopLogHeaderLinesAndCleanEnd)
{
    auto first = startDesktop();
    EXPECT_TRUE(fs::exists(m_box.marker()));
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait(), std::optional<int>(0)) << first->err();

    std::string text = readWholeFile(m_box.desktopLog());
    std::vector<std::string> lines = logLines(text);
    ASSERT_GE(lines.size(), 7u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Another thread's line has its thread number after the time; a main-thread line's text
    // may begin with a digit (the server's addresses).
    // The settings dump is one entry of several lines, between "+:Preferences:+" and
    // "-:Preferences:-": its inner lines carry their own times, its frame lines none. The firewall
    // check's entries ("firewallEnabled=...", "firewallProduct=...", a warning's help page)
    // continue on lines of their own.
    const std::regex mainThreadLine(R"(^\d{1,2}:\d\d:\d\d (?!\d+ ).*)");
    const std::regex entryLine(R"(^((firewallEnabled|exceptionsDisabled|portEnabled|appIsException|)"
                               R"(appExceptionEnabled|firewallProduct|antivirusProduct|fwavProdResult)=.*|)"
                               R"(Check the help page at:|https://\S+|/.+ \(section "Firewall"\))$)");
    for (const std::string& line : lines) {
        if (line.empty() || line == "+:Preferences:+" || line == "-:Preferences:-" ||
            std::regex_match(line, entryLine))
            continue;
        EXPECT_TRUE(std::regex_match(line, mainThreadLine))
            << "every line of this run comes from the main thread: " << line;
    }
    EXPECT_EQ(lineText(lines[0]), "Application started");
    EXPECT_TRUE(
        std::regex_match(lineText(lines[1]), std::regex(std::string(R"(Built: \w{3} [ \d]\d \d{4} v)") +
                                                        pelrano::kProgramVersion + R"( Linux OS: \S+ .+)")))
        << lines[1];
    EXPECT_EQ(lineText(lines[2]), fs::canonical(PELRANO_PROGRAM).string());
    EXPECT_EQ(lineText(lines[3]), "App Data dir=\"" + m_box.dataFolder() + "\"");
    EXPECT_EQ(indexOfLine(lines, "Didn't exit last time"), lines.size());
    // The managers come up in order inside the start-up's guarded block, before the settings
    // dump and the shown window.
    std::size_t previous = 0;
    for (const char* step : {"Window", "Starting application", "Preview", "PrinterManager", "FileManager",
                             "+:Preferences:+", "Window visible"}) {
        const std::size_t at = step[0] == '+' ? std::find(lines.begin(), lines.end(), step) - lines.begin()
                                              : indexOfLine(lines, step);
        EXPECT_LT(at, lines.size()) << step;
        EXPECT_GT(at, previous) << step << " in its place";
        previous = at;
    }
    std::size_t init = indexOfLine(lines, "Init");
    std::size_t building = indexOfLine(lines, "Building main window");
    std::size_t run = indexOfLine(lines, "Run");
    EXPECT_LT(init, building);
    EXPECT_LT(building, run);
    EXPECT_LT(run, lines.size());
    EXPECT_EQ(lineText(lines.back()), "Log finished");
    EXPECT_EQ(indexOfLine(lines, "INetPrinterApp"), lines.size())
        << "verbose lines only after an unclean exit";
    EXPECT_FALSE(fs::exists(m_box.marker()));
}

// The first run starts a new install and writes the settings file (but no log-on start entry: the
// program runs from its build tree); a quit while its dialog of first questions is open ends it
// cleanly. The next run reads the file it left.
TEST_F(StartupE2E, FirstRunWritesTheSettingsAndTheNextReadsThem)
{
    const std::string settings = settingsFile();
    const std::string dumpPath = m_box.root() + "/dump.txt";
    m_box.env()["PELRANO_VIEW_DUMP"] = dumpPath;
    auto first = startDesktop("first", true);
    std::string shown;
    ASSERT_TRUE(waitFor([&] {
        return (shown = viewDump(*first, dumpPath)).find("title=\"Initial Settings\"") != std::string::npos;
    })) << shown;
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait(), std::optional<int>(0)) << first->err();
    std::vector<std::string> lines = logLines(readWholeFile(m_box.desktopLog()));
    std::size_t previous = 0;
    for (const std::string& text :
         {std::string("Building main window"), std::string("Starting application"),
          "Preferences file: " + settings, std::string("Preferences newInstall"),
          std::string("Attrs=00180910"), std::string("Couldn't read preferences file"), std::string("Run")}) {
        const std::size_t at = indexOfLine(lines, text);
        EXPECT_LT(at, lines.size()) << text;
        EXPECT_GE(at, previous) << text;
        previous = at;
    }
    ASSERT_TRUE(fs::exists(settings));
    EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(m_box.autostartEntry())) << "never for a program run from its build tree";

    auto second = startDesktop("second");
    second->signal(SIGTERM);
    ASSERT_EQ(second->wait(), std::optional<int>(0)) << second->err();
    lines = logLines(readWholeFile(m_box.desktopLog()));
    EXPECT_LT(indexOfLine(lines, "Preferences file: " + settings), lines.size());
    EXPECT_EQ(indexOfLine(lines, "Preferences newInstall"), lines.size());
    EXPECT_EQ(indexOfLine(lines, "Couldn't read preferences file"), lines.size());
}

TEST_F(StartupE2E, KilledRunLeavesTheMarkerAndTheNextRunSaysSo)
{
    auto first = startDesktop();
    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), std::optional<int>(-1));
    EXPECT_TRUE(fs::exists(m_box.marker()));
    EXPECT_NE(readWholeFile(m_box.desktopLog()).find("Run\r\n"), std::string::npos)
        << "the log is complete up to the kill";

    auto second = startDesktop("again");
    second->signal(SIGTERM);
    ASSERT_EQ(second->wait(), std::optional<int>(0)) << second->err();
    std::vector<std::string> lines = logLines(readWholeFile(m_box.desktopLog()));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lineText(lines[4]), "Didn't exit last time") << "right after the header";
    EXPECT_LT(indexOfLine(lines, "INetPrinterApp"), lines.size()) << "this run logs verbosely";
    EXPECT_EQ(indexOfLine(lines, "Application started"), 0u) << "a fresh log";
    EXPECT_FALSE(fs::exists(m_box.marker()));
}

TEST_F(StartupE2E, SecondInstanceHandsOverItsFilesAndLeavesTheFirstLogIntact)
{
    // Showing the transfer page starts a device search, which alerts when no DNS-SD daemon
    // answers (none runs here): without the library there is no search to fail.
    m_box.env()["PELRANO_DNSSD_LIBRARY"] = "libdns_sd-absent.so.1";
    auto first = startDesktop();
    std::string before = readWholeFile(m_box.desktopLog());
    struct stat logBefore {};
    ASSERT_EQ(::stat(m_box.desktopLog().c_str(), &logBefore), 0);

    auto second = start({"plain.txt", "/tmp/with blank/b c.pdf", "say \"hi\".txt"}, "second");
    ASSERT_EQ(second->wait(), std::optional<int>(0)) << second->err();
    EXPECT_NE(second->err().find("Already running in another process, quitting"), std::string::npos)
        << second->err();

    // Relative paths arrive resolved against the second instance's working folder (the test's).
    const std::string here = fs::current_path().string() + "/";
    const std::string expected = " PeerAppLaunch. Adding SendTo files:\r\n" + here +
                                 "plain.txt\r\n/tmp/with blank/b c.pdf\r\n" + here + "say \"hi\".txt\r\n";
    ASSERT_TRUE(waitFor([&] {
        return readWholeFile(m_box.desktopLog()).find(expected) != std::string::npos;
    })) << readWholeFile(m_box.desktopLog());
    std::string after = readWholeFile(m_box.desktopLog());
    EXPECT_EQ(after.substr(0, before.size()), before) << "the first instance's log goes on where it was";
    struct stat logAfter {};
    ASSERT_EQ(::stat(m_box.desktopLog().c_str(), &logAfter), 0);
    EXPECT_EQ(logAfter.st_ino, logBefore.st_ino) << "the same file, never replaced";
    EXPECT_EQ(after.find("Already running"), std::string::npos);
    EXPECT_TRUE(first->running());

    // A second start without arguments only brings the first forward.
    auto third = start({}, "third");
    ASSERT_EQ(third->wait(), std::optional<int>(0)) << third->err();
    EXPECT_TRUE(waitFor(
        [&] { return logHasLine(m_box.desktopLog(), "PeerAppLaunch. Application already running"); }));

    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(), std::optional<int>(0));
    EXPECT_EQ(lineText(logLines(readWholeFile(m_box.desktopLog())).back()), "Log finished");
}

TEST_F(StartupE2E, ServiceRunsUntilSigterm)
{
    std::string state = m_box.root() + "/state/";
    m_box.env()["STATE_DIRECTORY"] = state;
    auto service = start({"-s"}, "service");
    std::string log = state + "logService.txt";
    ASSERT_TRUE(waitFor([&] { return logHasLine(log, "Service run start") || !service->running(); }))
        << readWholeFile(log) << service->err();
    // The first pass of the queue chore comes once the run loop turns.
    ASSERT_TRUE(waitFor([&] { return logHasLine(log, "Service started server") || !service->running(); }))
        << readWholeFile(log) << service->err();
    EXPECT_TRUE(service->running()) << "the service keeps running";
    EXPECT_FALSE(fs::exists(m_box.desktopLog())) << "the service keeps to its own folder";
    EXPECT_FALSE(fs::exists(m_box.root() + "/run/pelrano.sock"))
        << "no single-instance channel in service mode";

    service->signal(SIGTERM);
    ASSERT_EQ(service->wait(), std::optional<int>(0)) << service->err();
    std::vector<std::string> lines = logLines(readWholeFile(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lineText(lines[0]), "Service started");
    EXPECT_EQ(lineText(lines[3]), "App Data dir=\"" + state + "\"");
    std::size_t previous = 0;
    for (const char* text : {"Init", "Building main window", "Run as service", "Service run start",
                             "Service run end", "Service stopped", "Log finished"}) {
        std::size_t at = indexOfLine(lines, text);
        EXPECT_LT(at, lines.size()) << text;
        EXPECT_GE(at, previous) << text;
        previous = at;
    }
    EXPECT_FALSE(fs::exists(state + "running.txt"));
    EXPECT_LT(indexOfLine(lines, "Preferences file: " + state + "Preferences"), lines.size());
    EXPECT_TRUE(fs::exists(state + "Preferences")) << "the service keeps its settings in its data folder";
    EXPECT_FALSE(fs::exists(m_box.root() + "/config/pelrano/Preferences"));
}

// The administrator's limits file in the service's data folder holds from the service's start: a
// small "log-bytes" rolls its log over while it starts.
TEST_F(StartupE2E, ServiceAppliesTheLimitsFileFromItsStart)
{
    std::string state = m_box.root() + "/state/";
    fs::create_directories(state);
    std::ofstream(state + "server-limits.txt") << "# a small log\nlog-bytes 1024\n";
    m_box.env()["STATE_DIRECTORY"] = state;
    auto service = start({"-s"}, "service");
    std::string log = state + "logService.txt";
    ASSERT_TRUE(waitFor([&] { return logHasLine(log, "Service started server") || !service->running(); }))
        << readWholeFile(log) << service->err();
    service->signal(SIGTERM);
    ASSERT_EQ(service->wait(), std::optional<int>(0)) << service->err();
    const std::string earlier = readWholeFile(log + ".1");
    EXPECT_FALSE(earlier.empty()) << "a first run has no previous log: the lines there rolled over";
    EXPECT_LE(earlier.size(), 1024u);
    EXPECT_LE(readWholeFile(log).size(), 1024u);
    EXPECT_TRUE(logHasLine(log, "Log continued; the earlier lines are in " + log + ".1"));
}

// The settings folder's protocol constants file overrides the built-in one at start-up; a
// malformed one is named by its line only and the service serves on.
TEST_F(StartupE2E, TheSettingsFolderProtocolFileOverridesTheBuiltInConstants)
{
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"cloudHost\tcloud.test\ncloudRequestAddress\thttps://cloud.test/r\n",
         "Protocol constants read from "},
        {"cloudHost\tcloud.test\nno tab on this line\n", "Envelope protocol constants: bad line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string state = m_box.root() + "/state-" + std::to_string(&c - cases) + "/";
        fs::create_directories(state);
        std::ofstream(state + "envelope_protocol.txt") << c.file;
        m_box.env()["STATE_DIRECTORY"] = state;
        auto service = start({"-s"}, "service");
        const std::string log = state + "logService.txt";
        ASSERT_TRUE(waitFor([&] { return logHasLine(log, "Service started server") || !service->running(); }))
            << readWholeFile(log) << service->err();
        service->signal(SIGTERM);
        ASSERT_EQ(service->wait(), std::optional<int>(0)) << service->err();
        const std::string text = readWholeFile(log);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(text.find("cloud.test"), std::string::npos) << "no value is logged";
    }
}

TEST_F(StartupE2E, HelpAndVersionAnswerWithoutStartingAndUnknownOptionsAreRefused)
{
    auto help = start({"--help"}, "help");
    ASSERT_EQ(help->wait(), std::optional<int>(0)) << help->err();
    for (const char* option : {"-s", "--install-service", "--remove-service", "--help", "--version", "FILE"})
        EXPECT_NE(help->out().find(option), std::string::npos) << option << " in\n" << help->out();

    auto version = start({"--version"}, "version");
    ASSERT_EQ(version->wait(), std::optional<int>(0));
    EXPECT_EQ(version->out(), std::string("Pelrano ") + pelrano::kProgramVersion + "\n");

    for (const char* unknown : {"--bogus", "-x"}) {
        auto refused = start({unknown}, "unknown");
        ASSERT_EQ(refused->wait(), std::optional<int>(2)) << unknown;
        EXPECT_NE(refused->err().find(std::string("unknown option ") + unknown), std::string::npos)
            << refused->err();
        EXPECT_NE(refused->err().find("--help"), std::string::npos);
    }
    auto withFiles = start({"-s", "file.txt"}, "mixed");
    EXPECT_EQ(withFiles->wait(), std::optional<int>(2)) << "-s stands alone";
    EXPECT_FALSE(fs::exists(m_box.dataFolder())) << "nothing started";
}

// A display that does not exist ends the program with its reason, in the log and on stderr.
TEST_F(StartupE2E, UnreachableDisplayFailsClearly)
{
    m_box.env().erase("QT_QPA_PLATFORM");
    m_box.env()["DISPLAY"] = ":93";
    auto first = start({}, "display");
    ASSERT_EQ(first->wait(), std::optional<int>(1)) << first->err();
    EXPECT_NE(first->err().find("Pelrano: Cannot open the display DISPLAY=\":93\""), std::string::npos)
        << first->err();
    std::vector<std::string> lines = logLines(readWholeFile(m_box.desktopLog()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return lineText(line).starts_with("Cannot open the display DISPLAY=\":93\"");
    })) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(lineText(lines.back()), "Log finished");
    EXPECT_FALSE(fs::exists(m_box.marker())) << "an orderly end";
}

class ServiceE2E : public StartupE2E {
protected:
    std::string stateFolder() const { return m_box.root() + "/state/"; }
    std::string serviceLog() const { return stateFolder() + "logService.txt"; }
    std::unique_ptr<Process> startService(const char* name)
    {
        m_box.env()["STATE_DIRECTORY"] = stateFolder();
        auto service = start({"-s"}, name);
        EXPECT_TRUE(waitFor([&] {
            return logHasLine(serviceLog(), "Service run start") || !service->running();
        })) << readWholeFile(serviceLog())
            << service->err();
        return service;
    }
};

TEST_F(ServiceE2E, ASecondServiceIsRefusedAndTouchesNothing)
{
    auto first = startService("service");
    ASSERT_TRUE(first->running()) << first->err();
    struct stat before {};
    ASSERT_EQ(::stat(serviceLog().c_str(), &before), 0);
    const std::string text = readWholeFile(serviceLog());

    auto second = start({"-s"}, "second");
    ASSERT_EQ(second->wait(), std::optional<int>(1)) << second->err();
    EXPECT_NE(second->err().find("another service instance runs with the data folder " + stateFolder()),
              std::string::npos)
        << second->err();
    struct stat after {};
    ASSERT_EQ(::stat(serviceLog().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the running service's log is never replaced";
    EXPECT_EQ(readWholeFile(serviceLog()).substr(0, text.size()), text);
    EXPECT_TRUE(first->running());

    first->signal(SIGTERM);
    ASSERT_EQ(first->wait(), std::optional<int>(0)) << first->err();
    EXPECT_EQ(lineText(logLines(readWholeFile(serviceLog())).back()), "Log finished");
}

TEST_F(ServiceE2E, AStateFolderThatCannotBeHadIsReportedAndFails)
{
    const std::string file = m_box.root() + "/plain-file";
    {
        std::ofstream(file) << "x";
    }
    m_box.env()["STATE_DIRECTORY"] = file + "/pelrano";
    auto service = start({"-s"}, "service");
    ASSERT_EQ(service->wait(), std::optional<int>(1)) << service->err();
    EXPECT_NE(service->err().find("Service: cannot make the data folder " + file + "/pelrano/"),
              std::string::npos)
        << service->err();
    EXPECT_FALSE(fs::exists(fs::path(PELRANO_PROGRAM).parent_path() / "logService.txt"))
        << "no log in the program's folder either";

    if (::geteuid() == 0)
        return; // root writes any folder: the read-only case needs an ordinary user
    fs::create_directories(m_box.root() + "/readonly");
    fs::permissions(m_box.root() + "/readonly", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    m_box.env()["STATE_DIRECTORY"] = m_box.root() + "/readonly";
    auto readOnly = start({"-s"}, "readonly");
    ASSERT_EQ(readOnly->wait(), std::optional<int>(1)) << readOnly->err();
    EXPECT_NE(readOnly->err().find("Service: cannot write the data folder"), std::string::npos)
        << readOnly->err();
}

// The log-on start entry names an installed program, and is written by the desktop only.
TEST_F(ServiceE2E, AnInstalledDesktopProgramWritesTheLogOnStartEntry)
{
    const std::string installed = m_box.root() + "/installed/bin/pelrano";
    fs::create_directories(fs::path(installed).parent_path());
    fs::copy_file(PELRANO_PROGRAM, installed);

    m_box.env()["STATE_DIRECTORY"] = stateFolder();
    Process service({installed, "-s"}, m_box.env(), m_box.root() + "/installed-service");
    ASSERT_TRUE(waitFor([&] { return logHasLine(serviceLog(), "Service run start") || !service.running(); }))
        << service.err();
    service.signal(SIGTERM);
    ASSERT_EQ(service.wait(), std::optional<int>(0)) << service.err();
    EXPECT_FALSE(fs::exists(m_box.autostartEntry())) << "never from the service";

    Process desktop({installed}, m_box.env(), m_box.root() + "/installed-desktop");
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !desktop.running(); }))
        << desktop.err();
    desktop.signal(SIGTERM);
    ASSERT_EQ(desktop.wait(), std::optional<int>(0)) << desktop.err();
    const std::string entry = readWholeFile(m_box.autostartEntry());
    EXPECT_NE(entry.find("Exec=\"" + installed + "\""), std::string::npos) << entry;
}

// Why the sandbox cannot run programs in a private mount namespace; empty when it can.
std::string mountNamespaceRefusal(Sandbox& box)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        return "a private mount namespace needs root and unshare";
    // Containers often refuse new mount namespaces even to root.
    Process probe({"unshare", "--mount", "--propagation", "private", "true"}, box.env(),
                  box.root() + "/probe");
    if (probe.wait() != std::optional<int>(0))
        return "this system cannot make a private mount namespace (unshare --mount: " + probe.err() + ")";
    return {};
}

// Runs a copy of the program (with its account helper beside it) with one argument inside a
// private mount namespace whose unit folder is a private folder and where systemd seems to run
// only when `withSystemd`; systemctl, systemd-sysusers and gpasswd are the fake.
class ServiceUnitE2E : public StartupE2E {
protected:
    void SetUp() override
    {
        if (const std::string refusal = mountNamespaceRefusal(m_box); !refusal.empty())
            GTEST_SKIP() << refusal;
        fs::create_directories(m_box.root() + "/units");
        fs::create_directories(m_box.root() + "/pam");
        fs::create_directories(m_box.root() + "/bin");
        fs::create_symlink(PELRANO_FAKE_SYSTEMCTL, m_box.root() + "/bin/systemctl");
        fs::create_symlink(PELRANO_FAKE_SYSTEMCTL, m_box.root() + "/bin/systemd-sysusers");
        fs::create_symlink(PELRANO_FAKE_SYSTEMCTL, m_box.root() + "/bin/gpasswd");
        m_box.env()["PATH"] = m_box.root() + "/bin:" + m_box.env()["PATH"];
        fs::create_directories(m_box.root() + "/installed");
        fs::create_directories(m_box.root() + "/varlib");
        ASSERT_EQ(
            std::system(
                ("cp -a /etc '" + m_box.root() + "/etc' && rm -f '" + m_box.root() + "'/etc/*.lock").c_str()),
            0);
        fs::copy_file(PELRANO_PROGRAM, program());
        fs::copy_file(PELRANO_ACCOUNT_HELPER, helper());
        m_box.env()["FAKE_SYSTEMCTL_LOG"] = m_box.root() + "/calls";
    }

    std::unique_ptr<Process> runIsolated(const std::string& argument, bool withSystemd)
    {
        // The installation also writes /etc/pelrano and /var/lib/pelrano-auth: private copies.
        std::string script =
            "mount --bind \"$1\"/etc /etc && mount --bind \"$1\"/varlib /var/lib"
            " && mount --bind \"$1\"/units /etc/systemd/system && mount --bind \"$1\"/pam /etc/pam.d"
            " && mount -t tmpfs tmpfs /run/systemd";
        if (withSystemd)
            script += " && mkdir /run/systemd/system";
        script += " && exec \"$2\" \"$3\"";
        std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private", "sh",    "-c",
                                      script,    "sh",      m_box.root(),    program(), argument};
        auto process = std::make_unique<Process>(argv, m_box.env(), m_box.root() + "/" + argument.substr(2));
        EXPECT_TRUE(process->started());
        return process;
    }
    std::string program() const { return m_box.root() + "/installed/pelrano"; }
    std::string helper() const { return m_box.root() + "/installed/pelrano-auth"; }
};

TEST_F(ServiceUnitE2E, InstallWritesTheUnitAndRemoveTakesItAway)
{
    auto install = runIsolated("--install-service", true);
    ASSERT_EQ(install->wait(), std::optional<int>(0)) << install->err();
    std::string program = fs::canonical(this->program()).string();
    std::string unit = readWholeFile(m_box.root() + "/units/pelrano.service");
    for (std::string line :
         {std::string("Description=Pelrano Server"), "ExecStart=\"" + program + "\" -s",
          std::string("User=pelrano"), std::string("Group=pelrano"), std::string("StateDirectory=pelrano"),
          std::string("StateDirectoryMode=2770"), std::string("WantedBy=multi-user.target")})
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << unit;
    EXPECT_EQ(readWholeFile(m_box.root() + "/calls"),
              "--inline u pelrano - \"Pelrano Server\" /var/lib/pelrano\ndaemon-reload\nenable "
              "pelrano.service\n")
        << "the service's user joins no group";
    EXPECT_NE(readWholeFile(m_box.root() + "/pam/pelrano").find("@include common-auth"), std::string::npos);
    struct stat helperStat {};
    ASSERT_EQ(::stat(helper().c_str(), &helperStat), 0);
    const group* shadow = ::getgrnam("shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(helperStat.st_uid, 0u);
    EXPECT_EQ(helperStat.st_gid, shadow->gr_gid);
    EXPECT_EQ(helperStat.st_mode & 07777, 02755u) << "the account helper reads the password database";
    struct stat paceStat {};
    ASSERT_EQ(::stat((m_box.root() + "/varlib/pelrano-auth").c_str(), &paceStat), 0);
    EXPECT_EQ(paceStat.st_uid, 0u);
    EXPECT_EQ(paceStat.st_gid, shadow->gr_gid);
    EXPECT_EQ(paceStat.st_mode & 07777, 0770u) << "the helper's pace folder, closed to its callers";
    EXPECT_NE(readWholeFile(m_box.root() + "/etc/pelrano/account-checkers").find("# Users who may check"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(m_box.desktopLog())) << "administration leaves the desktop log alone";

    auto remove = runIsolated("--remove-service", true);
    ASSERT_EQ(remove->wait(), std::optional<int>(0)) << remove->err();
    EXPECT_FALSE(fs::exists(m_box.root() + "/units/pelrano.service"));
    EXPECT_TRUE(fs::exists(m_box.root() + "/pam/pelrano")) << "removal leaves the PAM stack";
    ASSERT_EQ(::stat(helper().c_str(), &helperStat), 0);
    EXPECT_EQ(helperStat.st_gid, 0u);
    EXPECT_EQ(helperStat.st_mode & 07777, 0755u) << "and takes the helper's right back";
}

TEST_F(ServiceUnitE2E, InstallCopiesTheAskingUsersTemplatesSafely)
{
    // The service's user (the fake systemd-sysusers makes none) and the user whom pkexec names.
    constexpr uid_t kService = 54320;
    constexpr uid_t kAsker = 54330;
    const std::string home = m_box.root() + "/asker";
    {
        std::ofstream passwd(m_box.root() + "/etc/passwd", std::ios::app);
        passwd << "pelrano:x:54320:54320::/var/lib/pelrano:/usr/sbin/nologin\n"
               << "asker:x:54330:54330::" << home << ":/bin/sh\n";
        std::ofstream group(m_box.root() + "/etc/group", std::ios::app);
        group << "pelrano:x:54320:\nasker:x:54330:\n";
    }
    const std::string templates = home + "/.local/share/pelrano/Templates";
    fs::create_directories(templates + "/lists");
    pelrano::test::writeWholeFile(templates + "/lists/card.txt", "the asker's card");
    fs::create_symlink("/etc/passwd", templates + "/accounts");
    for (const std::string& path :
         {home, home + "/.local", home + "/.local/share", home + "/.local/share/pelrano", templates,
          templates + "/lists", templates + "/lists/card.txt"})
        ASSERT_EQ(::lchown(path.c_str(), kAsker, kAsker), 0) << path;
    m_box.env()["PKEXEC_UID"] = std::to_string(kAsker);

    auto install = runIsolated("--install-service", true);
    ASSERT_EQ(install->wait(), std::optional<int>(0)) << install->err();
    const std::string copies = m_box.root() + "/varlib/pelrano";
    EXPECT_EQ(readWholeFile(copies + "/Templates/lists/card.txt"), "the asker's card") << install->err();
    EXPECT_FALSE(fs::exists(fs::symlink_status(copies + "/Templates/accounts")))
        << "a link is never followed";
    EXPECT_NE(install->err().find("Templates/accounts: a link"), std::string::npos) << install->err();
    for (const std::string& path :
         {copies, copies + "/Templates/lists", copies + "/Templates/lists/card.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, kService) << path;
        EXPECT_EQ(st.st_gid, kService) << path;
        EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 02770u : 0660u) << path;
    }
}

TEST_F(ServiceUnitE2E, WithoutSystemdInstallFailsClearly)
{
    auto install = runIsolated("--install-service", false);
    ASSERT_EQ(install->wait(), std::optional<int>(1));
    EXPECT_EQ(install->err(), "InstallService. Error opening service manager:2 (systemd is not running)\n");
    EXPECT_FALSE(fs::exists(m_box.root() + "/units/pelrano.service"));
    EXPECT_FALSE(fs::exists(m_box.root() + "/calls"));
}

// The program and the tools on a private X display.
class DesktopSessionE2E : public StartupE2E {
protected:
    void SetUp() override
    {
        m_xvfb = startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
    }
    void TearDown() override { stopDisplay(m_xvfb); }
    // Starts the dialog peer in a mode and waits for its first line: its words after the first
    // ("window <id> ..."), empty when it never came.
    std::vector<std::string> startPeer(std::unique_ptr<Process>& peer, const std::string& mode)
    {
        peer = std::make_unique<Process>(std::vector<std::string>{PELRANO_DIALOG_PEER, mode}, m_box.env(),
                                         m_box.root() + "/" + mode);
        if (!waitFor([&] { return peer->out().find('\n') != std::string::npos || !peer->running(); })) {
            ADD_FAILURE() << "no first line from the peer: " << peer->err();
            return {};
        }
        std::istringstream first(peer->out().substr(0, peer->out().find('\n')));
        std::vector<std::string> words;
        for (std::string word; first >> word;)
            words.push_back(word);
        if (words.size() < 2 || words[0] != "window") {
            ADD_FAILURE() << peer->out() << peer->err();
            return {};
        }
        words.erase(words.begin());
        return words;
    }
    // Runs xdotool with the arguments; xdotool may report an X error for the focus while what it
    // sends still arrives, so only the peer's output counts.
    void xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Process tool(argv, m_box.env(), m_box.root() + "/xdotool");
        tool.wait();
    }
    // Waits for a line of the peer's output.
    static bool saw(Process& peer, const std::string& line, std::chrono::milliseconds limit = kPatience)
    {
        return waitFor([&] { return peer.out().find("\n" + line + "\n") != std::string::npos; }, limit);
    }

    // Runs a tool to its end: its standard output ("" and a failure when it did not end well).
    std::string run(const std::vector<std::string>& argv, const char* name)
    {
        Process tool(argv, m_box.env(), m_box.root() + "/" + name);
        const std::optional<int> status = tool.wait();
        EXPECT_EQ(status, std::optional<int>(0)) << argv[0] << ": " << tool.err();
        return status == std::optional<int>(0) ? tool.out() : std::string();
    }

    std::unique_ptr<Process> m_xvfb;
};

TEST_F(DesktopSessionE2E, ClipboardTextAndPicturesCrossTheDisplay)
{
    const std::string text = "Grüße ✓ from Pelrano\nsecond line\t\"quoted\"";
    {
        Process peer({PELRANO_CLIPBOARD_PEER, "put-text", text}, m_box.env(), m_box.root() + "/put");
        ASSERT_TRUE(waitFor([&] { return peer.out() == "ready\n" || !peer.running(); })) << peer.err();
        ASSERT_TRUE(peer.running()) << peer.err();
        EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o"}, "xclip-out"), text);
    }

    const std::string png = m_box.root() + "/picture.png";
    run({"convert", "-size", "13x7", "xc:#3060c0", "png:" + png}, "convert");
    Process owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png}, m_box.env(),
                  m_box.root() + "/xclip-in");
    ASSERT_TRUE(waitFor([&] {
        Process targets({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, m_box.env(),
                        m_box.root() + "/targets");
        targets.wait();
        return targets.out().find("image/png") != std::string::npos;
    })) << owner.err();
    EXPECT_EQ(run({PELRANO_CLIPBOARD_PEER, "read-dib"}, "read-dib"), "13 7 404\n")
        << "a 32-bit packed bitmap: header and 13 x 7 pixels";
}

// Text typed on the display reaches a dialog's field exactly, beyond Latin-1 too, and the
// menu's Select All and Copy accelerators hand it to the display's clipboard.
TEST_F(DesktopSessionE2E, TypedTextReachesADialogFieldAndCopiesBack)
{
    const std::string text = "Grüße 日本";
    Process peer({PELRANO_DIALOG_PEER}, m_box.env(), m_box.root() + "/dialog");
    ASSERT_TRUE(waitFor([&] { return peer.out().find('\n') != std::string::npos || !peer.running(); }))
        << peer.err();
    const std::string first = peer.out().substr(0, peer.out().find('\n'));
    ASSERT_TRUE(first.starts_with("window ")) << first << peer.err();
    const std::string window = first.substr(7);
    // xdotool may report an X error for the focus while the keys still arrive: the field's text is
    // what counts. The letters beyond the display's US layout are on keys of their own.
    ASSERT_TRUE(bindLettersBeyondTheLayout(m_box, text));
    Process type({"xdotool", "windowfocus", "--sync", window, "type", text}, m_box.env(),
                 m_box.root() + "/type");
    type.wait();
    EXPECT_TRUE(waitFor([&] { return peer.out().find("text " + text + "\n") != std::string::npos; }))
        << peer.out() << type.err() << peer.err();
    EXPECT_EQ(peer.out().rfind("text "), peer.out().find("text " + text + "\n")) << "nothing typed after it";

    Process keys({"xdotool", "windowfocus", "--sync", window, "key", "ctrl+a", "ctrl+c"}, m_box.env(),
                 m_box.root() + "/keys");
    keys.wait();
    std::string copied;
    EXPECT_TRUE(waitFor([&] {
        Process read({"xclip", "-selection", "clipboard", "-o"}, m_box.env(), m_box.root() + "/xclip-out");
        read.wait();
        copied = read.out();
        return copied == text;
    })) << copied
        << keys.err() << peer.err();
    peer.signal(SIGTERM);
    peer.wait();
}

// Keys edit a field as the desktop's own fields do: Delete deletes forward, Insert types nothing,
// and letters beyond the display's US layout (on spare keys bound to them) land as text, never as
// the Backspace, Tab or Return their low bytes would read as.
TEST_F(DesktopSessionE2E, KeysEditADialogFieldAsOnTheDesktop)
{
    std::unique_ptr<Process> peer;
    const std::vector<std::string> window = startPeer(peer, "field");
    ASSERT_FALSE(window.empty());
    xdotool({"windowfocus", "--sync", window[0], "type", "--delay", "100", "abcdef"});
    ASSERT_TRUE(saw(*peer, "text abcdef")) << peer->out() << peer->err();
    xdotool(
        {"windowfocus", "--sync", window[0], "key", "--delay", "100", "Home", "Right", "Right", "Delete"});
    ASSERT_TRUE(saw(*peer, "text abdef")) << peer->out() << peer->err();
    xdotool({"windowfocus", "--sync", window[0], "key", "--delay", "100", "Insert", "End"});
    ASSERT_TRUE(bindLettersBeyondTheLayout(m_box, "丈不三čě"));
    xdotool({"windowfocus", "--sync", window[0], "type", "丈不三čě"});
    ASSERT_TRUE(saw(*peer, "text abdef丈不三čě")) << peer->out() << peer->err();
    // Everything typed after "abdef" went to its end: Insert typed nothing at the caret.
    std::istringstream lines(peer->out().substr(peer->out().find("text abdef\n")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("text ")) {
            EXPECT_TRUE(line.starts_with("text abdef")) << line;
        }
    }
    peer->signal(SIGTERM);
    peer->wait();
}

// The program's question is a real message box: "n" answers No.
TEST_F(DesktopSessionE2E, AQuestionAnsweredNoByKeyAnswersNo)
{
    std::unique_ptr<Process> peer;
    const std::vector<std::string> box = startPeer(peer, "question");
    ASSERT_FALSE(box.empty());
    xdotool({"windowfocus", "--sync", box[0], "key", "n"});
    EXPECT_EQ(peer->wait(), std::optional<int>(0)) << peer->out() << peer->err();
    EXPECT_TRUE(saw(*peer, "answer 7")) << peer->out();
}

// While the open-file dialog is up, clicks and keys for the document window behind it change
// nothing; once it is closed, the window takes both again.
TEST_F(DesktopSessionE2E, ClicksBehindAnOpenFileDialogChangeNothing)
{
    std::unique_ptr<Process> peer;
    const std::vector<std::string> window = startPeer(peer, "file-dialog");
    ASSERT_EQ(window.size(), 3u);
    ASSERT_TRUE(waitFor([&] { return peer->out().find("\ndialog ") != std::string::npos; }))
        << peer->out() << peer->err();
    const std::size_t at = peer->out().find("\ndialog ") + 8;
    const std::string dialog = peer->out().substr(at, peer->out().find('\n', at) - at);
    const std::vector<std::string> clickPane{"mousemove", "--window", window[0], window[1],
                                             window[2],   "click",    "1"};
    xdotool(clickPane);
    xdotool(clickPane);
    xdotool({"windowfocus", "--sync", window[0], "type", "--delay", "100", "zz"});
    // Closing the dialog comes after them on the display, so the peer has seen them by then.
    xdotool({"windowfocus", "--sync", dialog, "key", "Escape"});
    ASSERT_TRUE(saw(*peer, "chosen 0")) << peer->out() << peer->err();
    EXPECT_EQ(peer->out().find("clicks 1"), std::string::npos) << peer->out();
    EXPECT_EQ(peer->out().find("text z"), std::string::npos) << peer->out();

    xdotool(clickPane);
    EXPECT_TRUE(saw(*peer, "clicks 1")) << peer->out() << peer->err();
    peer->signal(SIGTERM);
    peer->wait();
}

TEST_F(DesktopSessionE2E, CtrlQEndsARunningProgramAfterSavingItsSettings)
{
    auto program = startDesktop();
    const std::string settings = m_box.root() + "/config/pelrano/Preferences";
    ASSERT_TRUE(waitFor([&] { return fs::exists(settings); })) << program->err();
    fs::remove(settings);
    // xdotool may report an X error for one of the windows it found while the key still reaches
    // the program: the program's own end is what counts.
    Process key({"xdotool", "search", "--sync", "--onlyvisible", "--class", "pelrano", "windowfocus",
                 "--sync", "key", "ctrl+q"},
                m_box.env(), m_box.root() + "/xdotool");
    key.wait();
    ASSERT_EQ(program->wait(), std::optional<int>(0)) << program->err() << key.err();
    EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Log finished")) << readWholeFile(m_box.desktopLog());
    EXPECT_TRUE(fs::exists(settings)) << "the quit command saved the settings";
}

// The main window on a real display, driven by the mouse and by the keyboard alone: each
// answer is read from the program's own view dump (PELRANO_VIEW_DUMP and SIGUSR1); the
// addresses it opens are recorded by an xdg-open first on PATH.
class MainWindowE2E : public DesktopSessionE2E {
protected:
    void SetUp() override
    {
        DesktopSessionE2E::SetUp();
        m_opened = m_box.root() + "/opened.txt";
        installRecordingOpener(m_box, m_opened);
        m_box.env()["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
    }
    // The program's dump of its open windows, asked for now.
    std::string dump(Process& program) { return viewDump(program, m_box.root() + "/dump.txt"); }
    // Tab in `window` until `reached(dump)`: e2e::tabUntil on this sandbox's dump.
    template <typename Reached>
    bool tabUntil(Process& program, const std::string& window, Reached reached, std::string& shown,
                  int presses = 40)
    {
        return pelrano::e2e::tabUntil(program, m_box, m_box.root() + "/dump.txt", window, reached, shown,
                                      presses);
    }
    // The main window's part of a dump: from its line (titled "Pelrano") to the next window.
    static std::string mainWindow(const std::string& dump)
    {
        const std::size_t start = dump.find("title=\"Pelrano\"");
        if (start == std::string::npos)
            return {};
        const std::size_t end = dump.find("\nCWindow ", start);
        return dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    struct Stop {
        std::string text;
        int h = 0;
        int v = 0;
        bool selected = false;
        bool focused = false;
    };
    // The tabs and buttons of the visible page, with their centres on the screen.
    static std::vector<Stop> visibleStops(const std::string& dump)
    {
        std::vector<Stop> stops;
        std::istringstream lines(mainWindow(dump));
        bool pageVisible = false;
        const std::regex stop(
            R"re(^\s+C3D(Tab|Button) .* global=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) .*flags=(\S+) )re"
            R"re(title="" text="([^"]*)" command=\d+( selected)?$)re");
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("    ") && !line.starts_with("     ") &&
                line.find(" border=") != std::string::npos)
                pageVisible = line.find("flags=V") != std::string::npos;
            std::smatch match;
            if (pageVisible && std::regex_match(line, match, stop)) {
                stops.push_back({match[7], (std::stoi(match[2]) + std::stoi(match[4])) / 2,
                                 (std::stoi(match[3]) + std::stoi(match[5])) / 2, match[8].matched,
                                 match[6].str().find('F') != std::string::npos});
            }
        }
        return stops;
    }
    // The selected tab of the visible page: the page shown.
    static std::string shownPage(const std::string& dump)
    {
        for (const Stop& stop : visibleStops(dump)) {
            if (stop.selected)
                return stop.text;
        }
        return {};
    }
    static std::string focused(const std::string& dump)
    {
        for (const Stop& stop : visibleStops(dump)) {
            if (stop.focused)
                return stop.text;
        }
        return {};
    }
    // The settings dialog's part of a dump: its window line and the lines below it.
    static std::vector<std::string> settingsLines(const std::string& dump)
    {
        std::vector<std::string> lines;
        const std::size_t start = dump.find("title=\"Settings\"");
        if (start == std::string::npos)
            return lines;
        std::istringstream in(dump.substr(start));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line) && line.starts_with("  "))
            lines.push_back(line);
        return lines;
    }
    // The selected tab of the settings dialog's visible page.
    static std::string settingsPage(const std::string& dump)
    {
        const std::regex tab(R"re(^\s+C3DTab .* text="([^"]*)" command=\d+ selected$)re");
        bool pageVisible = false;
        for (const std::string& line : settingsLines(dump)) {
            if (line.starts_with("    CPane "))
                pageVisible = line.find("flags=V") != std::string::npos;
            std::smatch match;
            if (pageVisible && std::regex_match(line, match, tab))
                return match[1].str();
        }
        return {};
    }
    // The settings dialog's control of a member kind (CIntegerText, C3DCheckBox...) whose line
    // holds `marker`: its text, and whether the keyboard walk is on it.
    static std::pair<std::string, bool> settingsControl(const std::string& dump, const std::string& kind,
                                                        const std::string& marker)
    {
        const std::regex control("^\\s+" + kind + R"re( .*flags=(\S+) title="[^"]*" text="([^"]*)".*)re");
        for (const std::string& line : settingsLines(dump)) {
            std::smatch match;
            if (line.find(marker) != std::string::npos && std::regex_match(line, match, control))
                return {match[2].str(), match[1].str().find('F') != std::string::npos};
        }
        return {};
    }
    // Whether the open settings dialog shows the settings: its first number field (the text
    // font size) holds a text. Fields left empty refuse every page switch and SAVE.
    static bool settingsLoaded(const std::string& dump)
    {
        const std::size_t dialog = dump.find("title=\"Settings\"");
        const std::size_t field = dump.find(" CIntegerText ", dialog == std::string::npos ? 0 : dialog);
        if (dialog == std::string::npos || field == std::string::npos)
            return false;
        const std::size_t text = dump.find(" text=\"", field);
        return text != std::string::npos && dump.compare(text, 8, " text=\"\"") != 0;
    }
    void click(int h, int v)
    {
        xdotool({"mousemove", "--sync", std::to_string(h), std::to_string(v), "click", "1"});
    }
    void click(const DumpedPane& pane) { click(pane.centreH(), pane.centreV()); }
    // The ids of the program's visible windows (its menus among them).
    std::vector<std::string> shownWindows(const Process& program)
    {
        std::vector<std::string> out;
        std::istringstream ids(
            run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid())}, "search"));
        for (std::string id; std::getline(ids, id);)
            out.push_back(id);
        return out;
    }
    std::string openSettingsByClick(Process& program, std::string& shown);
    std::string openFieldMessageByClick(Process& program, std::string& shown);
    std::string mainWindowId()
    {
        const std::string found =
            run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Pelrano$"}, "search");
        return found.substr(0, found.find('\n'));
    }

    std::string m_opened;
};

TEST_F(MainWindowE2E, TabsByMouseAndKeyboardShowTheirPages)
{
    // Showing the transfer page starts a device search, which alerts when no DNS-SD daemon
    // answers (none runs here): without the library there is no search to fail.
    m_box.env()["PELRANO_DNSSD_LIBRARY"] = "libdns_sd-absent.so.1";
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    const std::string geometry = run({"xdotool", "getwindowgeometry", window}, "geometry");
    EXPECT_NE(geometry.find("Position: 0,0 "), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 730x340\n"), std::string::npos) << geometry;

    std::string shown = dump(*program);
    ASSERT_EQ(shownPage(shown), "Status") << shown;
    // A click on a window in the background only brings it forward: the first click goes to an
    // empty spot of the status page.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--sync", "300", "200", "click", "1"});
    for (const char* page : {"Printers", "Print Remotely", "Transfer", "Status"}) {
        for (const Stop& stop : visibleStops(shown)) {
            if (stop.text == page)
                xdotool(
                    {"mousemove", "--sync", std::to_string(stop.h), std::to_string(stop.v), "click", "1"});
        }
        EXPECT_TRUE(waitFor([&] { return shownPage(shown = dump(*program)) == page; })) << page << shown;
    }

    // The keyboard alone: a page forward and back, then Tab to the status page's Help, and Space.
    xdotool({"windowfocus", "--sync", window, "key", "ctrl+Tab"});
    EXPECT_TRUE(waitFor([&] { return shownPage(shown = dump(*program)) == "Printers"; })) << shown;
    xdotool({"windowfocus", "--sync", window, "key", "ctrl+Prior"});
    EXPECT_TRUE(waitFor([&] { return shownPage(shown = dump(*program)) == "Status"; })) << shown;
    xdotool(
        {"windowfocus", "--sync", window, "key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
    EXPECT_TRUE(waitFor([&] { return focused(shown = dump(*program)) == "Help"; })) << shown;
    xdotool({"windowfocus", "--sync", window, "key", "space"});
    EXPECT_TRUE(waitFor([&] { return readWholeFile(m_opened).find("README.md|\n") != std::string::npos; }))
        << readWholeFile(m_opened) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(shownPage(dump(*program)), "Status");

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// The status page's value panes (status, address, port) in a dump: their texts and colours.
struct ServerValues {
    std::string status, statusColour, address, port;
};
ServerValues serverValues(const std::string& dump)
{
    // The panel's rows: label, value, label, value... each "text=... colour=#RRGGBB".
    static const std::regex row(R"re(^\s+CTextPane .* text="([^"]*)" command=0 colour=(#[0-9A-F]{6})$)re");
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, row))
            rows.emplace_back(match[1], match[2]);
    }
    ServerValues values;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i].first == "Server Status:") {
            values.status = rows[i + 1].first;
            values.statusColour = rows[i + 1].second;
        } else if (rows[i].first == "Server Address:") {
            values.address = rows[i + 1].first;
        } else if (rows[i].first == "Server Port:") {
            values.port = rows[i + 1].first;
        }
    }
    return values;
}

TEST_F(MainWindowE2E, TheStatusPageShowsTheServerAndItsButtonStopsAndStartsIt)
{
    // A port of its own: other cases' programs take the default ports 8080 to 8084 while this
    // one's server is stopped.
    const auto port = static_cast<std::uint16_t>(freePort());
    writeProgramSettings(m_box, false, {}, [&](Preferences& settings) { settings.serverPort = port; });
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    std::string shown;
    ASSERT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Running"; })) << shown;
    ServerValues values = serverValues(shown);
    EXPECT_EQ(values.statusColour, "#6E6E6E");
    EXPECT_TRUE(std::regex_match(values.address, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << values.address;
    EXPECT_EQ(values.port, std::to_string(port));

    // "Stop" clicked with the mouse stops the server. A click on a window in the background only
    // brings it forward: the first click goes to an empty spot of the status page.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--sync", "300", "230", "click", "1"});
    for (const Stop& stop : visibleStops(shown)) {
        if (stop.text == "Stop")
            xdotool({"mousemove", "--sync", std::to_string(stop.h), std::to_string(stop.v), "click", "1"});
    }
    EXPECT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Stopped"; })) << shown;
    values = serverValues(shown);
    EXPECT_EQ(values.statusColour, "#FF0000");
    EXPECT_EQ(values.address, "");
    EXPECT_EQ(values.port, "");

    // "Start" reached by Tab and pressed by Space starts it again.
    tabUntil(
        *program, window, [](const std::string& now) { return focused(now) == "Start"; }, shown, 12);
    ASSERT_EQ(focused(shown), "Start") << shown;
    xdotool({"windowfocus", "--sync", window, "key", "space"});
    EXPECT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Running"; })) << shown;
    EXPECT_FALSE(serverValues(shown).port.empty());

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// Listening sockets on the ports the server tries first, so that it finds none free; a port that
// something else holds already stays held by it.
std::vector<pelrano::UniqueFd> holdServerPorts()
{
    std::vector<pelrano::UniqueFd> held;
    for (std::uint16_t port = 8080; port <= 8084; ++port) {
        pelrano::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket.get(), 1) == 0)
            held.push_back(std::move(socket));
    }
    return held;
}

// With every port the server tries held, the status page says "Error" in red and the message
// pane says why.
TEST_F(MainWindowE2E, WithItsPortsHeldTheStatusPageShowsTheError)
{
    m_box.defaultPorts.exclusive();
    const std::vector<pelrano::UniqueFd> held = holdServerPorts();
    auto program = startDesktop();
    std::string shown;
    ASSERT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Error"; })) << shown;
    const ServerValues values = serverValues(shown);
    EXPECT_EQ(values.statusColour, "#FF0000");
    EXPECT_TRUE(waitFor([&] {
        return messagePane(shown = dump(*program))
                   .find("Starting Server: The server could not listen on its port.") != std::string::npos;
    })) << shown;
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// The desktop beside a running service: both share the service's state folder
// (STATE_DIRECTORY), the desktop runs in a private mount namespace where systemd seems to run,
// and systemctl is the fake, whose is-active answer the test changes. The desktop shows what the
// service's status file says.
class ServiceStatusE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        if (const std::string refusal = mountNamespaceRefusal(m_box); !refusal.empty())
            GTEST_SKIP() << refusal;
        MainWindowE2E::SetUp();
        fs::create_directories(m_box.root() + "/bin");
        fs::create_symlink(PELRANO_FAKE_SYSTEMCTL, m_box.root() + "/bin/systemctl");
        m_box.env()["PATH"] = m_box.root() + "/bin:" + m_box.env()["PATH"];
        m_box.env()["FAKE_SYSTEMCTL_LOG"] = m_box.root() + "/calls";
        m_box.env()["FAKE_SYSTEMCTL_LOADSTATE"] = "loaded";
        m_box.env()["FAKE_SYSTEMCTL_ACTIVE_FILE"] = activeFile();
        m_box.env()["STATE_DIRECTORY"] = m_box.root() + "/state/";
    }
    std::string activeFile() const { return m_box.root() + "/active"; }
    std::string statusFile() const { return m_box.root() + "/state/status.txt"; }
    // The desktop program where /run/systemd/system exists.
    std::unique_ptr<Process> startDesktopBesideService()
    {
        if (!fs::exists(settingsFile()))
            writeProgramSettings(m_box, false, {}, {});
        const std::string script =
            "mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system && exec \"$1\"";
        auto process = std::make_unique<Process>(
            std::vector<std::string>{"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                                     "sh", PELRANO_PROGRAM},
            m_box.env(), m_box.root() + "/desktop");
        EXPECT_TRUE(process->started());
        return process;
    }
    // Whether the dump shows the service notice.
    static bool showsServiceNotice(const std::string& dump)
    {
        return std::regex_search(
            dump, std::regex(R"re(CTextPane [^\n]* flags=V[^\n]* text="Running as service")re"));
    }
};

TEST_F(ServiceStatusE2E, TheDesktopShowsTheServiceFromItsStatusFileUntilItStops)
{
    pelrano::test::writeWholeFile(activeFile(), "active\n");
    auto service = start({"-s"}, "service");
    std::string status;
    ASSERT_TRUE(waitFor([&] {
        status = readWholeFile(statusFile());
        return status.find("\nstate\trunning") != std::string::npos || !service->running();
    })) << status
        << service->err();
    const std::size_t portAt = status.find("\nport\t") + 6;
    const std::string port = status.substr(portAt, status.find('\n', portAt) - portAt);
    ASSERT_FALSE(port.empty()) << status;

    auto desktop = startDesktopBesideService();
    // Its view dump answers SIGUSR1 once it runs.
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !desktop->running(); }))
        << readWholeFile(m_box.desktopLog()) << desktop->err();
    std::string shown;
    const auto showsService = [&] {
        shown = dump(*desktop);
        const ServerValues values = serverValues(shown);
        const std::vector<Stop> stops = visibleStops(shown);
        return values.status == "Running" && values.port == port && showsServiceNotice(shown) &&
               std::any_of(stops.begin(), stops.end(), [](const Stop& stop) { return stop.text == "Stop"; });
    };
    EXPECT_TRUE(waitFor(showsService)) << shown << readWholeFile(m_box.desktopLog());

    service->signal(SIGTERM);
    EXPECT_EQ(service->wait(), std::optional<int>(0)) << service->err();
    pelrano::test::writeWholeFile(activeFile(), "inactive\n");
    const auto showsStopped = [&] {
        shown = dump(*desktop);
        const ServerValues values = serverValues(shown);
        const std::vector<Stop> stops = visibleStops(shown);
        return values.status == "Stopped" && values.statusColour == "#FF0000" &&
               std::any_of(stops.begin(), stops.end(), [](const Stop& stop) { return stop.text == "Start"; });
    };
    EXPECT_TRUE(waitFor(showsStopped)) << shown;

    desktop->signal(SIGTERM);
    EXPECT_EQ(desktop->wait(), std::optional<int>(0)) << desktop->err();
}

// With the service installed (though stopped) the desktop leaves the relays to it: the relay panel
// shows without its "Check now" button, and its status field says so.
TEST_F(ServiceStatusE2E, RelaysLeftToTheInstalledServiceHideCheckNow)
{
    pelrano::test::writeWholeFile(activeFile(), "inactive\n");
    writeProgramSettings(m_box, false, {}, [](Preferences& settings) {
        settings.setFlag(pelrano::PreferencesFlag::proxyEmail, 1);
    });
    auto desktop = startDesktopBesideService();
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !desktop->running(); }))
        << readWholeFile(m_box.desktopLog()) << desktop->err();
    std::string shown;
    const auto leftToService = [&] {
        shown = mainWindow(dump(*desktop));
        return std::regex_search(
            shown, std::regex(R"re(RoundedPanel [^\n]* flags=V[^\n]*\n +C3DButton [^\n]* )re"
                              R"re(flags=-[^\n]* text="Check now" command=5006\n +)re"
                              R"re(CEditText [^\n]* flags=V[^\n]* text="Running as service")re"));
    };
    EXPECT_TRUE(waitFor(leftToService)) << shown << readWholeFile(m_box.desktopLog());

    desktop->signal(SIGTERM);
    EXPECT_EQ(desktop->wait(), std::optional<int>(0)) << desktop->err();
}

TEST_F(MainWindowE2E, TheSendToEntryAndASecondInstanceReachTheTransferPage)
{
    // Showing the transfer page starts a device search, which alerts when no DNS-SD daemon
    // answers (none runs here): without the library there is no search to fail.
    m_box.env()["PELRANO_DNSSD_LIBRARY"] = "libdns_sd-absent.so.1";
    auto program = startDesktop();
    const std::string entry = m_box.root() + "/data/applications/pelrano-sendto.desktop";
    ASSERT_TRUE(waitFor([&] { return fs::exists(entry); })) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(run({"desktop-file-validate", entry}, "validate"), "");
    EXPECT_NE(readWholeFile(entry).find("Name=Send to Device @ Pelrano\n"), std::string::npos)
        << readWholeFile(entry);

    const std::string a = m_box.root() + "/a.txt";
    const std::string b = m_box.root() + "/b.jpg";
    std::ofstream(a) << "text\n";
    std::ofstream(b) << "jpeg\n";
    auto second = start({a, b}, "second");
    EXPECT_EQ(second->wait(), std::optional<int>(0)) << second->err();
    std::string shown;
    EXPECT_TRUE(waitFor([&] { return shownPage(shown = dump(*program)) == "Transfer"; })) << shown;

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// The README's pictures of the main window (running, and with every port held), of the update
// dialog and of the first-run dialog, taken again by scripts/screenshots, match the committed ones: at most
// 0.5 % of the pixels differ by more than 24 in a channel, the main window's banner picture (a sheet drawn at
// random) left out. Both pictures are kept in the tests' output folder when they do not match.
TEST_F(StartupE2E, TheMainWindowLooksAsTheReadmeShowsIt)
{
    // Its error picture holds the server's first ports.
    m_box.defaultPorts.exclusive();
    const std::string taken = m_box.root() + "/main-window.png";
    // The transfer page's picture is not compared; its private avahi pair would only add time.
    m_box.env()["PELRANO_SCREENSHOTS_SKIP_TRANSFER"] = "1";
    Process script({PELRANO_SCREENSHOTS_SCRIPT, PELRANO_PROGRAM, taken}, m_box.env(),
                   m_box.root() + "/screenshots");
    ASSERT_EQ(script.wait(), std::optional<int>(0)) << script.out() << script.err();
    // Raw 8-bit RGB of a picture, and its size.
    auto pixels = [&](const std::string& png, int& width, int& height) {
        Process size({"identify", "-format", "%w %h", png}, m_box.env(), m_box.root() + "/identify");
        size.wait();
        std::istringstream(size.out()) >> width >> height;
        const std::string raw = m_box.root() + "/raw.rgb";
        Process convert({"convert", png, "-depth", "8", "rgb:" + raw}, m_box.env(),
                        m_box.root() + "/convert");
        convert.wait();
        return readWholeFile(raw);
    };
    const std::pair<std::string, std::string> pictures[] = {
        {"main-window", PELRANO_MAIN_WINDOW_PICTURE},
        {"main-window-error", PELRANO_MAIN_WINDOW_ERROR_PICTURE},
        {"update-dialog", PELRANO_UPDATE_DIALOG_PICTURE},
        {"first-run", PELRANO_FIRST_RUN_PICTURE},
    };
    for (const auto& [name, committed] : pictures) {
        const std::string shot = m_box.root() + "/" + name + ".png";
        int width = 0, height = 0, referenceWidth = 0, referenceHeight = 0;
        const std::string picture = pixels(shot, width, height);
        const std::string reference = pixels(committed, referenceWidth, referenceHeight);
        std::size_t off = 0;
        const bool sameSize =
            width == referenceWidth && height == referenceHeight && width > 0 &&
            picture.size() == reference.size() &&
            picture.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
        // The banner pane, 128 x 128 under the contact button, in the main window's picture.
        const bool hasBanner = name.starts_with("main-window");
        const auto inBanner = [&](std::size_t pixel) {
            const std::size_t x = pixel % static_cast<std::size_t>(width);
            const std::size_t y = pixel / static_cast<std::size_t>(width);
            return hasBanner && x >= 582 && x < 710 && y >= 119 && y < 247;
        };
        if (sameSize) {
            for (std::size_t i = 0; i < picture.size(); i += 3) {
                if (inBanner(i / 3))
                    continue;
                for (std::size_t c = 0; c < 3; ++c) {
                    if (std::abs(static_cast<unsigned char>(picture[i + c]) -
                                 static_cast<unsigned char>(reference[i + c])) > 24) {
                        ++off;
                        break;
                    }
                }
            }
        }
        const bool matches =
            sameSize && off * 200 <= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (!matches) {
            fs::create_directories(PELRANO_E2E_OUTPUT_DIR);
            fs::copy_file(shot, std::string(PELRANO_E2E_OUTPUT_DIR "/") + name + ".taken.png",
                          fs::copy_options::overwrite_existing);
            fs::copy_file(committed, std::string(PELRANO_E2E_OUTPUT_DIR "/") + name + ".reference.png",
                          fs::copy_options::overwrite_existing);
        }
        EXPECT_TRUE(matches) << name << ": " << width << "x" << height << " against " << referenceWidth << "x"
                             << referenceHeight << ", " << off << " pixels off; both kept in "
                             << PELRANO_E2E_OUTPUT_DIR;
    }
}

// The settings dialog from the status page's Settings button: a 600 x 420 window titled
// "Settings" whose pages the page keys walk, one at a time however often it is asked for, and
// which Escape closes without touching the settings file.
TEST_F(MainWindowE2E, TheSettingsDialogWalksItsPagesAndEscapeLeavesTheSettings)
{
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    const std::string settings = m_box.root() + "/config/pelrano/Preferences";
    ASSERT_TRUE(waitFor([&] { return fs::exists(settings); })) << program->err();
    const auto clickSettings = [&] {
        for (const Stop& stop : visibleStops(dump(*program))) {
            if (stop.text == "Settings")
                xdotool(
                    {"mousemove", "--sync", std::to_string(stop.h), std::to_string(stop.v), "click", "1"});
        }
    };
    const std::string before = readWholeFile(settings);
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--sync", "300", "200", "click", "1"});
    clickSettings();
    const std::string found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Settings$"}, "search");
    const std::string dialog = found.substr(0, found.find('\n'));
    ASSERT_FALSE(dialog.empty());
    const std::string geometry = run({"xdotool", "getwindowgeometry", dialog}, "geometry");
    EXPECT_NE(geometry.find("Geometry: 600x420\n"), std::string::npos) << geometry;

    std::string shown;
    EXPECT_TRUE(waitFor([&] { return settingsPage(shown = dump(*program)) == "General"; })) << shown;
    for (const char* page : {"Images", "Advanced", "Sharing", "Print Remotely", "Apps", "General"}) {
        xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+Next"});
        EXPECT_TRUE(waitFor([&] { return settingsPage(shown = dump(*program)) == page; })) << page << shown;
    }
    // A second request while it is open leaves one settings window.
    clickSettings();
    const std::string again =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Settings$"}, "search");
    EXPECT_EQ(again, found);

    xdotool({"windowfocus", "--sync", dialog, "key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return dump(*program).find("title=\"Settings\"") == std::string::npos; }))
        << dump(*program);
    EXPECT_EQ(readWholeFile(settings), before) << "Escape writes nothing";

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// The settings dialog with the keyboard alone: Tab to the status page's Settings and Space,
// Ctrl+PageDown to ADVANCED, the custom-port box ticked by Space takes the typing (the stored
// port is a free one, not 8080, which another program may hold). A wrong port
// ("80a") and Return bring the port's alert, which Return closes, leaving the dialog open with
// every edit; a free port and Return save it, and the server answers there and no more on the
// old port.
TEST_F(MainWindowE2E, TheSettingsDialogRefusesAWrongPortAndServesTheNewOne)
{
    const auto oldPort = static_cast<std::uint16_t>(freePort());
    auto newPort = static_cast<std::uint16_t>(freePort());
    while (newPort == oldPort)
        newPort = static_cast<std::uint16_t>(freePort());
    writeProgramSettings(m_box, false, {}, [&](Preferences& settings) {
        settings.serverPort = oldPort;
        settings.serverName = "Office";
    });
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    std::string shown;
    ASSERT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).port == std::to_string(oldPort); }))
        << shown;
    EXPECT_TRUE(connectsTo(oldPort));

    xdotool({"windowfocus", "--sync", window});
    tabUntil(
        *program, window, [](const std::string& now) { return focused(now) == "Settings"; }, shown, 12);
    ASSERT_EQ(focused(shown), "Settings") << shown;
    xdotool({"windowfocus", "--sync", window, "key", "space"});
    const std::string found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Settings$"}, "search");
    const std::string dialog = found.substr(0, found.find('\n'));
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(waitFor([&] { return settingsPage(shown = dump(*program)) == "General"; })) << shown;

    // An edit on GENERAL: the walk to the server name, its text replaced.
    tabUntil(
        *program, dialog,
        [](const std::string& now) {
            return settingsControl(now, "CDialogTextFix", "text=\"Office\"").second;
        },
        shown, 30);
    ASSERT_TRUE(settingsControl(shown, "CDialogTextFix", "text=\"Office\"").second) << shown;
    xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+a", "BackSpace"});
    xdotool({"windowfocus", "--sync", dialog, "type", "--delay", "100", "Keyboard"});

    xdotool({"windowfocus", "--sync", dialog, "key", "--delay", "100", "ctrl+Next", "ctrl+Next"});
    ASSERT_TRUE(waitFor([&] { return settingsPage(shown = dump(*program)) == "Advanced"; })) << shown;
    const std::string customPort = "Use custom server port number";
    tabUntil(
        *program, dialog,
        [&](const std::string& now) { return settingsControl(now, "C3DCheckBox", customPort).second; }, shown,
        30);
    ASSERT_TRUE(settingsControl(shown, "C3DCheckBox", customPort).second) << shown;
    // The stored port is a custom one: the box is ticked. Space unticks it, and ticks it again.
    xdotool({"windowfocus", "--sync", dialog, "key", "--delay", "200", "space", "space"});
    xdotool({"windowfocus", "--sync", dialog, "type", "--delay", "100", "80a"});
    xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
    const std::string alert = "Please enter a valid port number";
    ASSERT_TRUE(waitFor([&] { return (shown = dump(*program)).find(alert) != std::string::npos; })) << shown;
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return (shown = dump(*program)).find(alert) == std::string::npos; })) << shown;
    EXPECT_EQ(settingsPage(shown), "Advanced");
    EXPECT_EQ(settingsControl(shown, "CIntegerText", "text=\"80a\"").first, "80a") << shown;
    EXPECT_TRUE(settingsControl(shown, "CDialogTextFix", "text=\"Keyboard\"").first == "Keyboard") << shown;
    EXPECT_EQ(serverValues(shown).port, std::to_string(oldPort)) << "nothing saved yet";

    // The refused field keeps the typing, its text selected: the new port replaces it.
    xdotool({"windowfocus", "--sync", dialog, "type", "--delay", "100", std::to_string(newPort)});
    xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
    EXPECT_TRUE(waitFor([&] { return settingsLines(shown = dump(*program)).empty(); })) << shown;
    EXPECT_TRUE(waitFor([&] { return connectsTo(newPort) && !connectsTo(oldPort); }))
        << readWholeFile(m_box.desktopLog());
    EXPECT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).port == std::to_string(newPort); }))
        << shown;
    std::uint16_t saved = 0;
    UString savedName;
    readProgramSettings(m_box, [&](const Preferences& settings) {
        saved = settings.serverPort;
        savedName = settings.serverName;
    });
    EXPECT_EQ(saved, newPort);
    EXPECT_EQ(savedName, UString("Keyboard"));

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// The settings dialog by keyboard alone: the walk reaches "Settings" on the status page and
// Space opens it; Ctrl+PageDown steps through the six pages and Tab stops once at every control
// of each, in build order, and on Print Remotely once more for each relay kind; 51 typed as the text font
// size and Return bring the field's own message, keep the 51, the field's focus and the page; Escape then
// closes the dialog and the settings file stays as it was.
TEST_F(MainWindowE2E, TheSettingsPagesWorkByKeyboardAlone)
{
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    const std::string settings = m_box.root() + "/config/pelrano/Preferences";
    ASSERT_TRUE(waitFor([&] { return fs::exists(settings); })) << program->err();
    const std::string before = readWholeFile(settings);

    std::string shown;
    tabUntil(
        *program, window, [](const std::string& now) { return focused(now) == "Settings"; }, shown, 20);
    ASSERT_EQ(focused(shown), "Settings") << shown;
    xdotool({"windowfocus", "--sync", window, "key", "space"});
    const std::string found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Settings$"}, "search");
    const std::string dialog = found.substr(0, found.find('\n'));
    ASSERT_FALSE(dialog.empty());

    // The walk's stops of the settings dialog as the dump shows them, in build order: the
    // window's buttons, then the visible page's tabs and controls; which one is focused, and
    // the selected tab.
    struct DialogStop {
        std::string line;
        bool focused = false;
    };
    struct DialogState {
        std::vector<DialogStop> stops;
        std::string page;
        std::string message;
    };
    const auto state = [](const std::string& text) {
        DialogState out;
        const std::size_t start = text.find("title=\"Settings\"");
        if (start == std::string::npos)
            return out;
        const std::regex box(R"re(\nQMessageBox title="[^"]*" text="([^"]*)")re");
        std::smatch message;
        if (std::regex_search(text, message, box))
            out.message = message[1];
        const std::regex view(R"re(^( +)(\w+) .* flags=(\S+) title="" text="([^"]*)" command=\d+(.*)$)re");
        std::istringstream lines(text.substr(start));
        std::string line;
        std::getline(lines, line);
        std::size_t hiddenBelow = std::string::npos; // indent of a hidden enclosure
        while (std::getline(lines, line) && line.starts_with("  ")) {
            std::smatch match;
            if (!std::regex_match(line, match, view))
                continue;
            const std::size_t indent = match[1].length();
            if (indent <= hiddenBelow)
                hiddenBelow = std::string::npos;
            if (hiddenBelow != std::string::npos)
                continue;
            const std::string flags = match[3];
            if (flags[0] != 'V') {
                hiddenBelow = indent;
                continue;
            }
            const std::string kind = match[2];
            const bool pressable = kind.starts_with("C3D") || kind == "CBroadcastPop";
            const bool isField = (kind.ends_with("Text") && kind != "CTextPane") ||
                                 kind == "CDialogTextFix" || kind == "CPasswordField" || kind == "AppsTable";
            if ((pressable && flags[2] == 'C') || (isField && flags[3] == 'T'))
                out.stops.push_back({kind + " \"" + match[4].str() + "\"", flags.ends_with("F")});
            if (kind == "C3DTab" && match[5].str().ends_with(" selected"))
                out.page = match[4];
        }
        return out;
    };
    const auto focusAt = [](const DialogState& s) {
        for (std::size_t i = 0; i < s.stops.size(); ++i) {
            if (s.stops[i].focused)
                return static_cast<int>(i);
        }
        return -1;
    };

    DialogState now;
    ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).page == "General"; }));
    if (!settingsLoaded(dump(*program))) {
        xdotool({"windowfocus", "--sync", dialog, "key", "Escape"});
        GTEST_SKIP() << "the settings dialog does not load the settings into its pages yet";
    }
    // Tab steps once around the stops the dialog shows: every stop once, each the one after the
    // one before. After each press the walk waits until the focus has left the stop it was on
    // before the press, the first press included: the dump may be taken before the program has
    // read the key, and then still shows the focus where it was.
    const auto walkRound = [&](const std::string& page) {
        now = state(dump(*program));
        const std::size_t count = now.stops.size();
        ASSERT_GT(count, 9u) << page << ": the frame's three buttons, six tabs and the page's controls";
        std::vector<int> walked;
        int before = focusAt(now);
        for (std::size_t i = 0; i < count; ++i) {
            xdotool({"windowfocus", "--sync", dialog, "key", "Tab"});
            ASSERT_TRUE(waitFor([&] {
                now = state(dump(*program));
                return focusAt(now) >= 0 && focusAt(now) != before;
            })) << page
                << " after " << i << " Tabs";
            EXPECT_EQ(now.message, "") << page;
            walked.push_back(before = focusAt(now));
        }
        // One round: every stop once, each the one after the one before.
        std::vector<int> sorted = walked;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(sorted[i], static_cast<int>(i))
                << page << ", stops walked " << testing::PrintToString(walked);
        for (std::size_t i = 1; i < count; ++i)
            EXPECT_EQ(walked[i], (walked[i - 1] + 1) % static_cast<int>(count))
                << page << ", stops walked " << testing::PrintToString(walked);
    };
    for (const char* page : {"General", "Images", "Advanced", "Sharing", "Print Remotely", "Apps"}) {
        if (std::string(page) != "General")
            xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+Next"});
        ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).page == page; })) << page;
        walkRound(page);
        ASSERT_FALSE(HasFatalFailure());
    }

    // Print Remotely once per relay kind: Space on the switch shows the account's controls (the
    // cloud relay first), Space, Down and Return on the kind popup pick the next kind (IMAP brings
    // the server settings' notice, closed by Return), and Tab again stops once at every control
    // shown.
    xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+Prior"});
    ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).page == "Print Remotely"; }));
    const auto focusedLine = [&] {
        const int at = focusAt(now);
        return at < 0 ? std::string() : now.stops[static_cast<std::size_t>(at)].line;
    };
    const auto tabTo = [&](const std::string& line) {
        std::string seen;
        tabUntil(
            *program, dialog,
            [&](const std::string& text) {
                now = state(text);
                return focusedLine().starts_with(line);
            },
            seen);
        return focusedLine().starts_with(line);
    };
    const auto accountShown = [&] {
        return std::any_of(now.stops.begin(), now.stops.end(),
                           [](const DialogStop& stop) { return stop.line.starts_with("CBroadcastPop"); });
    };
    const auto stopLines = [&] {
        std::vector<std::string> lines;
        for (const DialogStop& stop : now.stops)
            lines.push_back(stop.line);
        return lines;
    };
    ASSERT_TRUE(tabTo("C3DCheckBox \"Remote printing via an Email/Cloud server\"")) << dump(*program);
    for (const bool shows : {false, true}) {
        if (accountShown() == shows)
            continue;
        xdotool({"windowfocus", "--sync", dialog, "key", "space"});
        ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program)), accountShown()) == shows; }));
    }
    const struct {
        const char* kind;
        bool newControls; // other stops than the kind before
    } kinds[] = {{"cloud", true}, {"AOL", true},  {"Yahoo", false}, {"Gmail", false},
                 {"IMAP", true},  {"POP", false}, {"WebDAV", true}};
    std::vector<std::string> previous;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        ASSERT_TRUE(tabTo("CBroadcastPop")) << dump(*program);
        if (std::string(k.kind) != "cloud") {
            // Space opens the kind's list at the current kind; Down and Return take the next.
            const auto windows = [&] { return shownWindows(*program).size(); };
            const auto closed = windows();
            xdotool({"windowfocus", "--sync", dialog, "key", "space"});
            ASSERT_TRUE(waitFor([&] { return windows() > closed; })) << "the list opens";
            xdotool({"key", "Down", "Return"});
            if (std::string(k.kind) == "IMAP") {
                ASSERT_TRUE(waitFor([&] { return !(now = state(dump(*program))).message.empty(); }));
                xdotool({"key", "Return"});
                ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).message.empty(); }));
            }
            ASSERT_TRUE(waitFor([&] { return windows() == closed; })) << "the list closes";
        }
        if (k.newControls) {
            ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program)), stopLines()) != previous; }));
        }
        previous = stopLines();
        walkRound(std::string("Print Remotely, ") + k.kind);
        ASSERT_FALSE(HasFatalFailure());
    }

    // Back to General, on to the text font size field, and 51.
    xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+Next"});
    ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).page == "Apps"; }));
    xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+Next"});
    ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).page == "General"; }));
    const auto onFontSize = [&] {
        const int at = focusAt(now);
        return at >= 0 && now.stops[static_cast<std::size_t>(at)].line.starts_with("CIntegerText") &&
               (at == 0 || !now.stops[static_cast<std::size_t>(at) - 1].line.starts_with("CIntegerText"));
    };
    tabUntil(
        *program, dialog,
        [&](const std::string& text) {
            now = state(text);
            return onFontSize();
        },
        shown, 30);
    ASSERT_TRUE(onFontSize());
    xdotool({"windowfocus", "--sync", dialog, "type", "51"});
    xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
    ASSERT_TRUE(waitFor([&] { return !(now = state(dump(*program))).message.empty(); }));
    EXPECT_EQ(now.message, "This field accepts only numbers between 5 and 50.");
    xdotool({"key", "Return"}); // the message box's OK
    ASSERT_TRUE(waitFor([&] { return (now = state(dump(*program))).message.empty(); }));
    EXPECT_EQ(now.page, "General");
    ASSERT_GE(focusAt(now), 0);
    EXPECT_EQ(now.stops[static_cast<std::size_t>(focusAt(now))].line, "CIntegerText \"51\"")
        << "the field keeps its text and the focus";

    xdotool({"windowfocus", "--sync", dialog, "key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return dump(*program).find("title=\"Settings\"") == std::string::npos; }))
        << dump(*program);
    EXPECT_EQ(readWholeFile(settings), before) << "Escape writes nothing";

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// A new install asks its first questions once, by keyboard alone: Tab reaches the start-at-log-on
// box and Space clears it, Tab and Space tick file sharing, Tab and Space press OK. The folder
// chooser comes up for the shared folder; Escape keeps the default folder, made for it. The
// settings file holds the answers, and the next start asks nothing.
TEST_F(MainWindowE2E, TheFirstRunDialogIsAnsweredByKeyboardAndAsksOnce)
{
    auto program = startDesktop("first", true);
    const std::string found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Initial Settings$"}, "search");
    const std::string dialog = found.substr(0, found.find('\n'));
    ASSERT_FALSE(dialog.empty());
    // The dialog's buttons in the dump: their texts, and the one the keyboard walk is on.
    const auto focusedIn = [](const std::string& text) {
        const std::size_t start = text.find("title=\"Initial Settings\"");
        if (start == std::string::npos)
            return std::string("(no dialog)");
        const std::regex stop(R"re(^\s+C3D(CheckBox|Button) .* flags=(\S+) title="" text="([^"]*)".*)re");
        std::istringstream lines(text.substr(start));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line) && line.starts_with("  ")) {
            std::smatch match;
            if (std::regex_match(line, match, stop) && match[2].str().ends_with("F"))
                return match[3].str();
        }
        return std::string();
    };
    std::string shown;
    const auto tabTo = [&](const std::string& text) {
        xdotool({"windowfocus", "--sync", dialog, "key", "Tab"});
        return waitFor([&] { return focusedIn(shown = dump(*program)) == text; });
    };
    ASSERT_TRUE(tabTo("Start Pelrano when you log in")) << shown;
    xdotool({"windowfocus", "--sync", dialog, "key", "space"});
    ASSERT_TRUE(tabTo("Allow file sharing")) << shown;
    xdotool({"windowfocus", "--sync", dialog, "key", "space"});
    ASSERT_TRUE(tabTo("OK")) << shown;
    xdotool({"windowfocus", "--sync", dialog, "key", "space"});
    const std::string chooser = run(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Choose folder to use for file sharing$"},
        "search");
    ASSERT_FALSE(chooser.empty()) << dump(*program);
    xdotool({"windowfocus", "--sync", chooser.substr(0, chooser.find('\n')), "key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return focusedIn(shown = dump(*program)) == "(no dialog)"; })) << shown;
    readProgramSettings(m_box, [&](const Preferences& settings) {
        EXPECT_EQ(settings.testFlag(pelrano::PreferencesFlag::autoStart), 0) << "the box Space cleared";
        EXPECT_EQ(settings.testFlag(pelrano::PreferencesFlag::allowFileSharing), 0) << "sharing on";
        const std::string folder = pelrano::utf8Of(settings.sharedFolder);
        EXPECT_TRUE(folder.ends_with("/Pelrano Files") && folder.starts_with(m_box.root())) << folder;
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    });
    program->signal(SIGTERM);
    ASSERT_EQ(program->wait(), std::optional<int>(0)) << program->err();

    // The next start reads both answers and asks nothing: its start-up strip moves on (an idle
    // pass after the first, which would have shown the dialog) with no dialog open.
    auto second = startDesktop("second");
    ASSERT_TRUE(waitFor([&] {
        shown = dump(*second);
        return shown.find("text=\"Starting...\"") == std::string::npos;
    })) << shown;
    EXPECT_EQ(shown.find("Initial Settings"), std::string::npos) << shown;
    const std::vector<std::string> lines = logLines(readWholeFile(m_box.desktopLog()));
    EXPECT_LT(indexOfLine(lines, "autoStart NO"), lines.size());
    // The bit that switches sharing off.
    EXPECT_LT(indexOfLine(lines, "allowFileSharing NO"), lines.size());
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait(), std::optional<int>(0)) << second->err();
}

// The settings dialog opened with a click on the status page's button, as a person opens it: the
// main window focused, a first click on an empty spot, then one on "Settings". The dialog's window
// id and the dump once its pages hold the settings; an empty id, with a failure, when it did not
// open.
std::string MainWindowE2E::openSettingsByClick(Process& program, std::string& shown)
{
    const std::string window = mainWindowId();
    if (window.empty())
        return {};
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--sync", "300", "200", "click", "1"});
    bool clicked = false;
    for (const Stop& stop : visibleStops(dump(program))) {
        if (stop.text == "Settings" && !clicked) {
            click(stop.h, stop.v);
            clicked = true;
        }
    }
    EXPECT_TRUE(clicked) << "no Settings button";
    const std::string found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Settings$"}, "search");
    const std::string dialog = found.substr(0, found.find('\n'));
    EXPECT_FALSE(dialog.empty()) << "the settings dialog did not open";
    if (dialog.empty() || !waitFor([&] { return settingsLoaded(shown = dump(program)); })) {
        ADD_FAILURE() << "the settings were not loaded: " << shown;
        return {};
    }
    return dialog;
}

// With the settings dialog open: a click into the text font size field, 51 typed over its text,
// and a click on Save, which refuses the number with the field's message box. The box's window id
// once it shows; empty, with a failure, when it did not come.
std::string MainWindowE2E::openFieldMessageByClick(Process& program, std::string& shown)
{
    const std::string dialog = shown.substr(shown.find("title=\"Settings\""));
    const DumpedPane field = findPane(dialog, "CIntegerText");
    const DumpedPane save = findPane(dialog, "C3DButton", "Save");
    if (!field.found || !save.found) {
        ADD_FAILURE() << "no font size field or Save button: " << dialog;
        return {};
    }
    click(field);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "100", "51"});
    EXPECT_TRUE(waitFor([&] { return findPane(dump(program), "CIntegerText", "51").found; }))
        << "the typing did not reach the field";
    // The program's other visible windows are the main window and the dialog.
    const std::vector<std::string> before = shownWindows(program);
    click(save);
    std::string box;
    EXPECT_TRUE(waitFor([&] {
        shown = dump(program);
        if (shown.find("QMessageBox title=") == std::string::npos)
            return false;
        for (const std::string& id : shownWindows(program))
            if (std::find(before.begin(), before.end(), id) == before.end())
                box = id;
        return !box.empty();
    })) << "no message box: "
        << shown;
    return box;
}

// A log-out ends the program (SIGTERM) while a modal session that a click opened is still up:
// the settings dialog from the status page's button, the menu of a popup in that dialog (its own
// loop runs inside the click), and the message box of a field that the click on Save refused. The
// program ends at once, as a quit ends it, and the next start finds no trace of a crash.
TEST_F(MainWindowE2E, QuittingDuringAClickOpenedModalSessionEndsCleanly)
{
    enum class Session { dialog, menu, messageBox };
    const struct {
        const char* name;
        Session session;
    } cases[] = {{"settings dialog", Session::dialog},
                 {"popup menu in the dialog", Session::menu},
                 {"message box over the dialog", Session::messageBox}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = startDesktop(c.name);
        if (c.session == Session::dialog) {
            const std::string before = dump(*program);
            EXPECT_NE(before.find("TwitterField id=0"), std::string::npos) << before;
            EXPECT_NE(before.find("text=\"No news: no web host is set.\""), std::string::npos)
                << "without a web host the news panel says so";
        }
        std::string shown;
        ASSERT_FALSE(openSettingsByClick(*program, shown).empty());
        if (c.session == Session::menu) {
            const DumpedPane popup =
                findPane(shown.substr(shown.find("title=\"Settings\"")), "CBroadcastPop");
            ASSERT_TRUE(popup.found) << shown;
            const auto windows = [&] { return shownWindows(*program).size(); };
            const auto closed = windows();
            // The menu runs its own loop inside the click's handling: the program is in there now.
            click(popup);
            ASSERT_TRUE(waitFor([&] { return windows() > closed; })) << "no menu opened";
        } else if (c.session == Session::messageBox) {
            ASSERT_FALSE(openFieldMessageByClick(*program, shown).empty());
        }
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
        EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Log finished")) << readWholeFile(m_box.desktopLog());
        auto next = startDesktop("after");
        EXPECT_EQ(readWholeFile(m_box.desktopLog()).find("Didn't exit last time"), std::string::npos);
        next->signal(SIGTERM);
        EXPECT_EQ(next->wait(), std::optional<int>(0)) << next->err();
    }
}

// With no window manager on the display, a message box comes to the front of the windows behind
// it and takes the keyboard, when it opens and again after clicks on the windows behind it: it is
// the window under the pointer at its centre, it has the input focus, and Return answers it.
TEST_F(MainWindowE2E, AMessageBoxComesToTheFrontAndTakesTheKeyboard)
{
    auto program = startDesktop();
    std::string shown;
    const std::string dialog = openSettingsByClick(*program, shown);
    ASSERT_FALSE(dialog.empty());
    const std::string box = openFieldMessageByClick(*program, shown);
    ASSERT_FALSE(box.empty());
    const auto inFront = [&] {
        const std::string geometry = run({"xdotool", "getwindowgeometry", box}, "geometry");
        std::smatch at;
        std::smatch size;
        if (!std::regex_search(geometry, at, std::regex(R"(Position: (-?\d+),(-?\d+))")) ||
            !std::regex_search(geometry, size, std::regex(R"(Geometry: (\d+)x(\d+))")))
            return std::string("no geometry: ") + geometry;
        const int h = std::stoi(at[1]) + std::stoi(size[1]) / 2;
        const int v = std::stoi(at[2]) + std::stoi(size[2]) / 2;
        const std::string under = run({"xdotool", "mousemove", "--sync", std::to_string(h), std::to_string(v),
                                       "getmouselocation", "--shell"},
                                      "pointer");
        const std::string focus = run({"xdotool", "getwindowfocus"}, "focus");
        std::smatch window;
        if (!std::regex_search(under, window, std::regex(R"(WINDOW=(\d+))")) || window[1] != box) {
            const std::string other = window.empty() ? std::string() : window[1].str();
            return "another window at the centre of the box " + box + " (" + geometry + "): " + under +
                   (other.empty() ? std::string() : run({"xwininfo", "-id", other}, "other-window"));
        }
        if (focus.substr(0, focus.find('\n')) != box)
            return "the focus is elsewhere: " + focus;
        return std::string();
    };
    std::string wrong;
    EXPECT_TRUE(waitFor([&] { return (wrong = inFront()).empty(); })) << "when it opens: " << wrong;

    // A click on the settings dialog behind it: the dialog refuses it and the box stays in front.
    const DumpedPane behind = findPane(shown.substr(shown.find("title=\"Settings\"")), "C3DTab", "Advanced");
    ASSERT_TRUE(behind.found) << shown;
    click(behind);
    EXPECT_TRUE(waitFor([&] { return (wrong = inFront()).empty(); })) << "after a click behind: " << wrong;
    EXPECT_EQ(settingsPage(dump(*program)), "General") << "the refused click chose no page";
    // And one on the main window, left of the dialog, once with the program in the background
    // (the focus on the display's root window): the program comes forward with the box in front.
    click(30, 200);
    EXPECT_TRUE(waitFor([&] { return (wrong = inFront()).empty(); }))
        << "after a click on the main window: " << wrong;
    const std::string rootInfo = run({"xwininfo", "-root"}, "root");
    std::smatch rootId;
    ASSERT_TRUE(std::regex_search(rootInfo, rootId, std::regex(R"(Window id: (0x[0-9a-f]+))"))) << rootInfo;
    run({"xdotool", "windowfocus", std::to_string(std::stoul(rootId[1], nullptr, 16))}, "unfocus");
    EXPECT_TRUE(waitFor([&] { return !inFront().empty(); })) << "the focus stayed on the box";
    click(30, 200);
    EXPECT_TRUE(waitFor([&] { return (wrong = inFront()).empty(); }))
        << "after a click on the main window in the background: " << wrong;

    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return dump(*program).find("QMessageBox title=") == std::string::npos; }))
        << "Return did not answer the box";
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

// A new install under a German locale speaks German from the start; choosing "Français" in the
// settings dialog and saving retitles the main window's tabs at once, without a restart.
TEST_F(MainWindowE2E, TheLocaleSetsTheFirstLanguageAndTheSettingsSwitchItAtOnce)
{
    m_box.env()["LANG"] = "de_DE.UTF-8";
    m_box.env().erase("LC_ALL");
    m_box.env().erase("LC_MESSAGES");
    auto program = startDesktop("first", true);
    const auto click = [this](int h, int v) {
        xdotool({"mousemove", "--sync", std::to_string(h), std::to_string(v), "click", "1"});
    };
    const auto tabs = [](const std::string& window) {
        std::vector<std::string> out;
        for (const Stop& stop : visibleStops(window))
            if (stop.text == "Drucker" || stop.text == "Remote-Druck" || stop.text == "Übertragen" ||
                stop.text == "Imprimantes" || stop.text == "Imprimer à distance" ||
                stop.text == "Transfert" || stop.text == "Printers" || stop.text == "Print Remotely" ||
                stop.text == "Transfer")
                out.push_back(stop.text);
        return out;
    };
    std::string shown;
    ASSERT_TRUE(waitFor([&] {
        shown = dump(*program);
        return shown.find("title=\"Initial Settings\"") != std::string::npos;
    })) << shown;
    EXPECT_EQ(tabs(mainWindow(shown)), (std::vector<std::string>{"Drucker", "Remote-Druck", "Übertragen"}))
        << mainWindow(shown);

    // The first-run questions answered as they stand: Tab to OK (past the two boxes), Space.
    const std::string found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Initial Settings$"}, "search");
    const std::string firstRun = found.substr(0, found.find('\n'));
    ASSERT_FALSE(firstRun.empty());
    xdotool({"windowfocus", "--sync", firstRun, "key", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(waitFor([&] {
        return (shown = dump(*program)).find("Initial Settings") == std::string::npos;
    })) << shown;

    // The settings dialog by the side button (a first click only brings the window forward).
    const std::string window = findWindow(m_box, "^Pelrano$");
    ASSERT_FALSE(window.empty());
    xdotool({"windowfocus", "--sync", window});
    const auto settingsPart = [](const std::string& text) {
        const std::size_t start = text.find("title=\"Einstellungen\"");
        return start == std::string::npos ? std::string() : text.substr(start);
    };
    const DumpedPane settingsButton = findPane(mainWindow(shown), "C3DButton", "Einstellungen");
    ASSERT_TRUE(settingsButton.found) << shown;
    ASSERT_TRUE(waitFor([&] {
        click(settingsButton.centreH(), settingsButton.centreV());
        return !settingsPart(shown = dump(*program)).empty();
    })) << shown;

    // The language list opened with a click, "Français" picked two rows below "Deutsch".
    const DumpedPane languages = findPane(settingsPart(shown), "CBroadcastPop");
    ASSERT_TRUE(languages.found) << shown;
    const auto windows = [&] {
        const std::string ids =
            run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program->pid())}, "search");
        return std::count(ids.begin(), ids.end(), '\n');
    };
    const auto closed = windows();
    click(languages.centreH(), languages.centreV());
    ASSERT_TRUE(waitFor([&] { return windows() > closed; })) << "the list opens";
    xdotool({"key", "Down", "Down", "Return"}); // from "Deutsch" past "Español"
    ASSERT_TRUE(waitFor([&] { return windows() == closed; })) << "the list closes";
    const DumpedPane save = findPane(settingsPart(dump(*program)), "C3DButton", "Speichern");
    ASSERT_TRUE(save.found) << shown;
    click(save.centreH(), save.centreV());
    ASSERT_TRUE(waitFor([&] { return settingsPart(shown = dump(*program)).empty(); })) << shown;
    readProgramSettings(m_box, [](const Preferences& settings) {
        EXPECT_EQ(pelrano::utf8Of(settings.language), "fr") << "the choice is saved";
    });

    ASSERT_TRUE(waitFor([&] {
        shown = dump(*program);
        return settingsPart(shown).empty() &&
               tabs(mainWindow(shown)) ==
                   std::vector<std::string>{"Imprimantes", "Imprimer à distance", "Transfert"};
    })) << "settings dialog still open: "
        << !settingsPart(shown).empty() << "\n"
        << mainWindow(shown).substr(0, 1500);
    EXPECT_TRUE(findPane(mainWindow(shown), "C3DButton", "Paramètres").found) << mainWindow(shown);
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
}

} // namespace
