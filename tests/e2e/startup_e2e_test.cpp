// Start-up of the real program: desktop and service mode, the log and its running marker, a
// second instance handing over its arguments, and the service unit it installs.
#include "e2e/startup_e2e.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "core/bytes/unique_fd.h"

namespace pelrano::e2e {
namespace {

TEST_F(StartupE2E, DesktopLogHeaderLinesAndCleanEnd)
{
    auto first = startDesktop();
    EXPECT_TRUE(fs::exists(m_box.marker()));
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*first));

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
    const test::TextPattern mainThreadLine(R"(^\d{1,2}:\d\d:\d\d (?!\d+ ).*)");
    const test::TextPattern entryLine(
        R"(^((firewallEnabled|exceptionsDisabled|portEnabled|appIsException|)"
        R"(appExceptionEnabled|firewallProduct|antivirusProduct|fwavProdResult)=.*|)"
        R"(Check the help page at:|https://\S+|/.+ \(section "Firewall"\))$)");
    for (const std::string& line : lines) {
        if (line.empty() || line == "+:Preferences:+" || line == "-:Preferences:-" || entryLine.matches(line))
            continue;
        EXPECT_TRUE(mainThreadLine.matches(line))
            << "every line of this run comes from the main thread: " << line;
    }
    EXPECT_EQ(lineText(lines[0]), "Application started");
    EXPECT_TRUE(test::TextPattern(std::string(R"(Built: \w{3} [ \d]\d \d{4} v)") + pelrano::kProgramVersion +
                                  R"( Linux OS: \S+ .+)")
                    .matches(lineText(lines[1])))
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

// The first run starts a new install and writes the settings file (but no log-on start entry before
// the user answered: the program runs from its build tree); a quit while its dialog of first questions is
// open ends it cleanly. The next run reads the file it left.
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
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*first));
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
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*second));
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
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*second));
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

    stopCleanly(*first);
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

    ASSERT_NO_FATAL_FAILURE(stopCleanly(*service));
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

// A service whose server phones cannot find, the discovery daemon not answering, says so and how
// to mend it: in its log and in its status file (which scripts/run shows on its terminal). With the
// daemon answering it says nothing of the kind.
TEST_F(StartupE2E, AServiceThatPhonesCannotFindSaysWhyInItsLogAndStatusFile)
{
    const std::string notAnnounced =
        "The server is not announced on the network: phones and tablets cannot find it.";
    for (const bool daemon : {false, true}) {
        SCOPED_TRACE(daemon ? "daemon answers" : "no daemon");
        Sandbox box;
        if (daemon) {
            useSharedDiscoveryDaemon(box);
            if (box.env().count("DBUS_SYSTEM_BUS_ADDRESS") == 0)
                continue; // no daemon can run on this machine
        } else {
            box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + box.root() + "/no-bus";
        }
        const std::string state = box.root() + "/state/";
        box.env()["STATE_DIRECTORY"] = state;
        auto service = startProgram(box, {"-s"}, "service");
        const std::string log = state + "logService.txt";
        std::string status;
        ASSERT_TRUE(waitFor([&] {
            status = readWholeFile(state + "status.txt");
            return status.find("\nstate\trunning") != std::string::npos || !service->running();
        })) << readWholeFile(log)
            << service->err();
        const std::size_t line = status.find("\ndiscovery\t");
        if (!daemon) {
            ASSERT_NE(line, std::string::npos) << status;
            const std::size_t start = line + std::string("\ndiscovery\t").size();
            const std::string note = status.substr(start, status.find('\n', start) - start);
            EXPECT_TRUE(note.starts_with(notAnnounced + " ")) << note;
            EXPECT_NE(note.find("Avahi"), std::string::npos) << "why: " << note;
            EXPECT_NE(note.find("avahi-daemon"), std::string::npos) << "how to mend it: " << note;
            EXPECT_TRUE(logHasLine(log, note)) << readWholeFile(log);
        } else {
            EXPECT_EQ(line, std::string::npos) << status;
            EXPECT_EQ(readWholeFile(log).find(notAnnounced), std::string::npos) << readWholeFile(log);
        }
        ASSERT_NO_FATAL_FAILURE(stopCleanly(*service));
    }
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
    // The lines written once the server is up (the printer list, the firewall check's) may roll the
    // line over into the earlier log.
    ASSERT_TRUE(waitFor([&] {
        return logHasLine(log, "Service started server") ||
               logHasLine(log + ".1", "Service started server") || !service->running();
    })) << readWholeFile(log)
        << service->err();
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*service));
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
        ASSERT_NO_FATAL_FAILURE(stopCleanly(*service));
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

    ASSERT_NO_FATAL_FAILURE(stopCleanly(*first));
    EXPECT_EQ(lineText(logLines(readWholeFile(serviceLog())).back()), "Log finished");
}

// Ctrl-C on a terminal that runs the service from a script gives it two stop requests a few
// milliseconds apart (the terminal's SIGINT and the script's SIGTERM); the second, wherever it
// falls in the stop, changes nothing: the stop runs to its end.
TEST_F(ServiceE2E, ASecondStopSignalDuringTheStopChangesNothing)
{
    for (const int gapMs : {0, 2, 5, 10, 20}) {
        SCOPED_TRACE("SIGTERM " + std::to_string(gapMs) + " ms after SIGINT");
        fs::remove(serviceLog()); // the lines awaited are this run's
        auto service = startService("service");
        ASSERT_TRUE(waitFor([&] {
            return logHasLine(serviceLog(), "Service started server") || !service->running();
        })) << readWholeFile(serviceLog())
            << service->err();
        service->signal(SIGINT);
        // The spacing of the two requests is what is tested, not a wait for the program.
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        service->signal(SIGTERM);
        ASSERT_EQ(service->wait(), std::optional<int>(0)) << readWholeFile(serviceLog()) << service->err();
        const std::vector<std::string> lines = logLines(readWholeFile(serviceLog()));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lineText(lines.back()), "Log finished");
        EXPECT_NE(readWholeFile(stateFolder() + "status.txt").find("\nstate\tstopped"), std::string::npos)
            << readWholeFile(stateFolder() + "status.txt");
        EXPECT_FALSE(fs::exists(stateFolder() + "running.txt"));
    }
}

// A CUPS that takes connections and never answers: a listening UNIX socket whose connections
// are taken (and held) as the test looks for them.
class FrozenCups {
public:
    explicit FrozenCups(const std::string& path) : m_path(path)
    {
        m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_ready =
            m_listener.get() >= 0 &&
            ::bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener.get(), 64) == 0;
    }
    bool ready() const { return m_ready; }
    // Takes the connections waiting; how many were taken in all.
    std::size_t taken()
    {
        for (int fd; (fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_held.emplace_back(fd);
        return m_held.size();
    }

private:
    std::string m_path;
    UniqueFd m_listener;
    std::vector<UniqueFd> m_held;
    bool m_ready = false;
};

// The unit's stop time (TimeoutStopSec, in seconds) as the installed unit says it; 0 when unset.
int unitStopSeconds()
{
    const std::string unit = readWholeFile(PELRANO_E2E_DATA_DIR "/../../resources/pelrano.service.in");
    const test::TextMatch found = test::TextPattern(R"(\nTimeoutStopSec=(\d+)\n)").search(unit);
    return found.empty() ? 0 : std::stoi(found[1]);
}

// A stop while CUPS hangs (it takes the program's connection and never answers) ends within the
// unit's stop time, as the service manager would otherwise kill it; a further stop request while
// it stops says that it is still stopping.
TEST_F(ServiceE2E, AStopWhileCupsHangsEndsInTheUnitsStopTime)
{
    const int stopSeconds = unitStopSeconds();
    ASSERT_GT(stopSeconds, 0) << "the unit names its stop time";
    FrozenCups cups(m_box.root() + "/cups.sock");
    ASSERT_TRUE(cups.ready()) << std::strerror(errno);
    m_box.env()["CUPS_SERVER"] = m_box.root() + "/cups.sock";
    auto service = startService("service");
    ASSERT_TRUE(service->running()) << service->err();
    // The printer list's first survey waits on CUPS.
    ASSERT_TRUE(waitFor([&] { return cups.taken() > 0 || !service->running(); }));
    ASSERT_TRUE(service->running()) << service->err();

    // Ctrl-C on a terminal that runs it from a script: two requests, the second while it stops
    // (a stop takes far longer than the step between them).
    service->signal(SIGTERM);
    service->signal(SIGINT);
    // The bound is the service manager's; a stop that still waits on CUPS passes it.
    EXPECT_EQ(service->wait(std::chrono::seconds(stopSeconds)), std::optional<int>(0))
        << readWholeFile(serviceLog()) << service->err();
    if (service->running()) {
        service->signal(SIGKILL);
        service->wait();
        return;
    }
    EXPECT_EQ(lineText(logLines(readWholeFile(serviceLog())).back()), "Log finished");
    EXPECT_NE(service->err().find("Pelrano is still stopping; it ends once its clean-up is done.\n"),
              std::string::npos)
        << service->err();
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
    ASSERT_NO_FATAL_FAILURE(stopCleanly(service));
    EXPECT_FALSE(fs::exists(m_box.autostartEntry())) << "never from the service";

    Process desktop({installed}, m_box.env(), m_box.root() + "/installed-desktop");
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !desktop.running(); }))
        << desktop.err();
    ASSERT_NO_FATAL_FAILURE(stopCleanly(desktop));
    const std::string entry = readWholeFile(m_box.autostartEntry());
    EXPECT_NE(entry.find("Exec=\"" + installed + "\""), std::string::npos) << entry;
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

} // namespace
} // namespace pelrano::e2e
