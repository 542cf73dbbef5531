// The server's status: the status file the service writes and the display the desktop makes of
// it or of its own server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/server_status.h"
#include "core/system/process_identity.h"
#include "core/text/app_language.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {
namespace {

std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

// Records what the status tab and the other tabs show.
class FakePanes : public ServerStatusPanes {
public:
    void setServerButtonCaption(const UString& caption) override { this->caption = utf8(caption); }
    void setStatus(const UString& text, bool red) override
    {
        status = utf8(text);
        statusRed = red;
    }
    void setAddress(const UString& text) override { address = utf8(text); }
    void setPort(const UString& text) override { port = utf8(text); }
    bool isServiceNoticeVisible() const override { return serviceNotice; }
    void setServiceNoticeVisible(bool visible) override { serviceNotice = visible; }
    void setCheckNowVisible(bool visible) override { checkNow = visible; }
    bool isProgressPanelVisible() const override { return progress; }
    void hideMessageArea() override { ++messageAreaHidden; }
    void appendMessage(const UString& text) override { messages.push_back(utf8(text)); }
    void setRelayDisabledNoticeVisible(bool visible) override { relayDisabled = visible; }
    void setReceivingDisabledNoticeVisible(bool visible) override { receivingDisabled = visible; }
    void setManualAddress(const UString& text) override { manualAddress = utf8(text); }
    void paintNow() override { ++paints; }

    std::string caption, status, address = "-", port = "-", manualAddress;
    bool statusRed = false, serviceNotice = false, checkNow = false, progress = false;
    bool relayDisabled = false, receivingDisabled = false;
    int messageAreaHidden = 0, paints = 0;
    std::vector<std::string> messages;
};

class ServerStatusTest : public ::testing::Test {
protected:
    ServerStatus::Environment environment(bool serviceMode)
    {
        ServerStatus::Environment e;
        e.serviceMode = serviceMode;
        e.hasService = [this] { return serviceInstalled; };
        e.isServiceRunning = [this] { return serviceRunning; };
        e.serviceDataFolder = [this](UString& out) {
            out = UString(folder.path().c_str());
            return true;
        };
        e.testFlag = [this](std::uint32_t mask) { return (flags & mask) != 0; };
        e.lastManualAddress = [] { return UString("10.0.0.7"); };
        e.log = [this](const UString& line) { logLines.push_back(utf8(line)); };
        return e;
    }
    std::string statusFile() const { return readWholeFile(folder.dir() + "status.txt"); }
    // Writes the file as a service would, with a modification time that differs from the last.
    void serviceWrites(const std::string& content)
    {
        writeWholeFile(folder.dir() + "status.txt", content);
        const timespec times[2] = {{0, UTIME_OMIT}, {++fileSeconds, 0}};
        ::utimensat(AT_FDCWD, (folder.dir() + "status.txt").c_str(), times, 0);
    }

    TempFolder folder;
    bool serviceInstalled = false;
    bool serviceRunning = false;
    std::uint32_t flags = 0;
    std::vector<std::string> logLines;
    time_t fileSeconds = 1000000;
};

TEST_F(ServerStatusTest, ServiceWritesTheFileOnlyWhenTheTextChanges)
{
    ServerStatus status(environment(true));
    status.updateServerStatus();
    EXPECT_EQ(statusFile(), "status\tChecking...\naddress\t\nport\t\nstate\tchecking");
    EXPECT_EQ(logLines, (std::vector<std::string>{"Updating status",
                                                  "status=Checking...|address=|port=|state=checking"}));
    struct stat info {};
    ASSERT_EQ(::stat((folder.dir() + "status.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U);

    logLines.clear();
    status.updateServerStatus();
    EXPECT_TRUE(logLines.empty()) << "the same text is not written again";

    status.listenerRunning = true;
    status.serverStartAttempted = 1;
    status.serverAddress = "192.168.1.20";
    status.serverPortText = "8081";
    status.lastServerError = "Error starting server: Address in use\r\nagain 103";
    status.updateServerStatus();
    EXPECT_EQ(statusFile(), "status\tRunning\naddress\t192.168.1.20\nport\t8081\nstate\trunning\n"
                            "error\tError starting server: Address in use  again 103");

    status.listenerRunning = false;
    status.serverAddress.clear();
    status.serverPortText.clear();
    status.lastServerError.clear();
    status.updateServerStatus();
    EXPECT_EQ(statusFile(), "status\tError\naddress\t\nport\t\nstate\terror");

    // A text beyond Latin-1 goes out as UTF-8 as well, with no byte-order mark.
    UString error(u"\u65E5\u672C");
    error.setCodePage(65001);
    status.lastServerError = error;
    status.updateServerStatus();
    EXPECT_EQ(statusFile(), "status\tError\naddress\t\nport\t\nstate\terror\nerror\t\u65E5\u672C");
}

// The file is UTF-8 in every language: the translated state within Latin-1 (German) as well as
// beyond it (Russian), never Latin-1 bytes, never a byte-order mark.
TEST_F(ServerStatusTest, ServiceFileIsUtf8InEveryLanguage)
{
    struct Row {
        const char* language;
        const char* running;
    };
    for (const Row& row :
         {Row{"de", "L\u00E4uft"}, Row{"ru", "\u0420\u0430\u0431\u043E\u0442\u0430\u0435\u0442"}}) {
        SCOPED_TRACE(row.language);
        AppLanguage::shared().setLanguage(row.language);
        ServerStatus status(environment(true));
        status.listenerRunning = true;
        status.serverAddress = "192.168.1.20";
        status.serverPortText = "8081";
        status.updateServerStatus();
        EXPECT_EQ(statusFile(), std::string("status\t") + row.running +
                                    "\naddress\t192.168.1.20\nport\t8081\nstate\trunning");
    }
    AppLanguage::shared().setLanguage("en-us");
}

// What a killed run's writes left (a temporary file of a replacement of the status file) goes at
// the first write, and nothing else in the folder.
TEST_F(ServerStatusTest, ServiceRemovesTheTemporaryFilesAKilledRunLeft)
{
    const std::vector<std::string> left{".status.txt.tmp-Ab3xY9", ".status.txt.tmp-000000"};
    const std::vector<std::string> kept{".status.txt.tmp-Ab3xY", ".status.txt.tmp-Ab3xY9.x",
                                        ".Preferences.tmp-Ab3xY9", "status.txt.tmp-Ab3xY9"};
    for (const std::string& name : left)
        writeWholeFile(folder.dir() + name, "status\tRunning");
    for (const std::string& name : kept)
        writeWholeFile(folder.dir() + name, "x");
    ServerStatus status(environment(true));
    status.updateServerStatus();
    for (const std::string& name : left) {
        EXPECT_FALSE(std::filesystem::exists(folder.dir() + name)) << name;
        EXPECT_NE(
            std::find(logLines.begin(), logLines.end(),
                      "Removed the temporary file of an interrupted status write: " + folder.dir() + name),
            logLines.end())
            << name;
    }
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder.dir() + name)) << name;
    status.noteStopped();
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, kept.size() + 1) << "the status file and what is not a status write's";
}

// The program's end leaves "stopped" in the file, whatever it said, and no start error: a
// reader never takes a program that is gone for one that runs, nor a stop for a failure. The
// desktop writes nothing.
TEST_F(ServerStatusTest, ServiceFileSaysStoppedWhenTheProgramEnds)
{
    ServerStatus::Environment e = environment(true);
    e.printingNote = [] { return UString("Waiting for the printing system"); };
    ServerStatus status(std::move(e));
    status.listenerRunning = true;
    status.serverAddress = "192.168.1.20";
    status.serverPortText = "8081";
    status.updateServerStatus();
    ASSERT_NE(statusFile().find("state\trunning"), std::string::npos);
    status.noteStopped();
    EXPECT_EQ(statusFile(), "status\tStopped\naddress\t\nport\t\nstate\tstopped");

    // A start that failed on one port and then served on the next one, then a stop.
    ServerStatus retried(environment(true));
    retried.serverStartAttempted = 1;
    retried.lastServerError = "Error starting server: Address in use 103";
    retried.updateServerStatus();
    retried.listenerRunning = true;
    retried.serverPortText = "8081";
    retried.updateServerStatus();
    retried.noteStopped();
    EXPECT_EQ(statusFile(), "status\tStopped\naddress\t\nport\t\nstate\tstopped");

    writeWholeFile(folder.dir() + "status.txt", "state\trunning");
    ServerStatus desktop(environment(false));
    desktop.noteStopped();
    EXPECT_EQ(statusFile(), "state\trunning") << "the desktop's own server has no status file";
}

// While printing waits (documents for the printing system, or paused without settings), the
// file says why on a line of its own.
TEST_F(ServerStatusTest, ServiceFileSaysWhyPrintingWaits)
{
    std::string note;
    ServerStatus::Environment e = environment(true);
    e.printingNote = [&note] { return UString(note.c_str()); };
    ServerStatus status(std::move(e));
    status.listenerRunning = true;
    note = "Waiting for the printing system: 2 documents wait to try again (no cupsd\n126)";
    status.updateServerStatus();
    EXPECT_EQ(statusFile(),
              "status\tRunning\naddress\t\nport\t\nstate\trunning\n"
              "printing\tWaiting for the printing system: 2 documents wait to try again (no cupsd 126)");
    note.clear();
    status.updateServerStatus();
    EXPECT_EQ(statusFile(), "status\tRunning\naddress\t\nport\t\nstate\trunning");
}

// The firewall check's warning, which may come after the server started, is written at once on
// a line of its own, and goes with the program's end.
TEST_F(ServerStatusTest, ServiceFileSaysTheFirewallBlocksThePort)
{
    ServerStatus status(environment(true));
    status.listenerRunning = true;
    status.serverPortText = "8080";
    status.updateServerStatus();
    status.noteFirewallWarning(
        UString("Your firewall appears to be blocking incoming connections.\r\nCheck the help page at:\r\n"
                "https://maker.test/help/firewall.html"));
    EXPECT_EQ(statusFile(),
              "status\tRunning\naddress\t\nport\t8080\nstate\trunning\n"
              "firewall\tYour firewall appears to be blocking incoming connections. Check the help "
              "page at: https://maker.test/help/firewall.html");
    status.noteStopped();
    EXPECT_EQ(statusFile(), "status\tStopped\naddress\t\nport\t\nstate\tstopped");

    writeWholeFile(folder.dir() + "status.txt", "state\trunning");
    ServerStatus desktop(environment(false));
    desktop.noteFirewallWarning(UString("Your firewall appears to be blocking incoming connections."));
    EXPECT_EQ(statusFile(), "state\trunning") << "the desktop's own server has no status file";
}

TEST_F(ServerStatusTest, DesktopShowsItsOwnServerWithoutAService)
{
    struct Case {
        bool listener;
        bool progress;
        std::int32_t failed;
        const char* caption;
        const char* status;
        bool red;
    };
    const Case cases[] = {
        {true, false, 0, "Stop", "Running", false},
        {true, true, 0, "Stop", "Preparing", false},
        {false, false, 1, "Start", "Error", true},
        {false, false, 0, "Start", "Stopped", true},
    };
    for (const Case& c : cases) {
        FakePanes panes;
        panes.serviceNotice = true;
        panes.progress = c.progress;
        ServerStatus status(environment(false));
        status.setPanes(&panes);
        status.listenerRunning = c.listener;
        status.serverStartFailed = c.failed;
        status.updateServerStatus();
        EXPECT_EQ(panes.caption, c.caption);
        EXPECT_EQ(panes.status, c.status);
        EXPECT_EQ(panes.statusRed, c.red);
        EXPECT_FALSE(panes.serviceNotice);
        EXPECT_TRUE(panes.checkNow);
        EXPECT_EQ(panes.paints, 1);
    }

    // The other tabs follow the settings.
    FakePanes panes;
    ServerStatus status(environment(false));
    status.setPanes(&panes);
    flags = PreferencesFlag::proxyCloud;
    status.updateServerStatus();
    EXPECT_FALSE(panes.relayDisabled);
    EXPECT_TRUE(panes.receivingDisabled);
    EXPECT_EQ(panes.manualAddress, "10.0.0.7");
    flags = PreferencesFlag::allowClipReceive;
    status.updateServerStatus();
    EXPECT_TRUE(panes.relayDisabled);
    EXPECT_FALSE(panes.receivingDisabled);
    EXPECT_FALSE(ServerStatus(environment(true)).isServiceNoticeShown());
}

TEST_F(ServerStatusTest, DesktopFollowsTheInstalledServiceAndItsStatusFile)
{
    FakePanes panes;
    ServerStatus status(environment(false));
    status.setPanes(&panes);
    serviceInstalled = true;

    // Installed, not running.
    status.refreshServerStatus();
    EXPECT_EQ(panes.caption, "Start");
    EXPECT_EQ(panes.status, "Stopped");
    EXPECT_TRUE(panes.statusRed);
    EXPECT_TRUE(panes.serviceNotice);
    EXPECT_FALSE(panes.checkNow);
    EXPECT_EQ(panes.address, "");

    // Running, no file yet: "Started".
    serviceRunning = true;
    status.refreshServerStatus();
    EXPECT_EQ(panes.caption, "Stop");
    EXPECT_EQ(panes.status, "Started");
    EXPECT_FALSE(panes.statusRed);

    // The file's lines: a later line wins, a line without TAB has an empty value, an error is
    // appended every time the changed file is read, a CR before the LF ends the line.
    serviceWrites(
        "status\tRunning\naddress\t10.1.1.1\nport\t8080\r\nstate\trunning\nerror\tfirst\tcut\n\nbogus");
    status.refreshServerStatus();
    EXPECT_EQ(panes.status, "Running");
    EXPECT_FALSE(panes.statusRed);
    EXPECT_EQ(panes.address, "10.1.1.1");
    EXPECT_EQ(panes.port, "8080");
    EXPECT_EQ(panes.messages, (std::vector<std::string>{"first"}));
    EXPECT_EQ(panes.messageAreaHidden, 1);

    // Unchanged file: nothing read again.
    status.refreshServerStatus();
    EXPECT_EQ(panes.messageAreaHidden, 1);

    // A service in another language: its status word differs, its state line still says running.
    serviceWrites("status\tL\xC3\xA4uft\naddress\nstate\trunning");
    status.refreshServerStatus();
    EXPECT_EQ(panes.status, "L\xC3\xA4uft");
    EXPECT_FALSE(panes.statusRed);
    EXPECT_EQ(panes.address, "");
    // An older writer without the state line: the translated word decides.
    serviceWrites("status\tError\nport");
    status.refreshServerStatus();
    EXPECT_EQ(panes.status, "Error");
    EXPECT_TRUE(panes.statusRed);

    // Removed while the notice shows: one more refresh hides it.
    serviceInstalled = false;
    status.refreshServerStatus();
    EXPECT_FALSE(panes.serviceNotice);
    EXPECT_TRUE(panes.checkNow);
    const int paints = panes.paints;
    status.refreshServerStatus();
    EXPECT_EQ(panes.paints, paints) << "later refreshes leave the own server's display alone";
}

} // namespace
} // namespace pelrano::test

namespace pelrano::test {
namespace {

// A child that waits to be killed; its identity as the status file names it.
struct WaitingChild {
    WaitingChild()
    {
        pid = ::fork();
        if (pid == 0) {
            for (;;)
                ::pause();
        }
    }
    ~WaitingChild()
    {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;
    pid_t pid = -1;
    bool reaped = false;
};

// The service names itself in its status file; a reader tells a writer that still runs from one
// killed outright (-9: gone, or a zombie not yet reaped) and from another process that took its
// number since, and the desktop shows a service whose writer is gone as stopped, although the
// file still says "running".
TEST_F(ServerStatusTest, AReaderTellsAWriterKilledOutrightFromOneThatRuns)
{
    ServerStatus::Environment service = environment(true);
    service.writer = ownProcessIdentity().text();
    ServerStatus writer(std::move(service));
    writer.listenerRunning = true;
    writer.updateServerStatus();
    EXPECT_NE(statusFile().find("\nwriter\t" + ownProcessIdentity().text()), std::string::npos)
        << statusFile();
    EXPECT_FALSE(ServerStatus::writerGone(UString(statusFile().c_str())));

    WaitingChild child;
    ASSERT_GT(child.pid, 0);
    // A forked process has its start time from the fork on.
    const ProcessIdentity running = processIdentityOf(child.pid);
    ASSERT_GT(running.startTicks, 0u);
    const auto fileOf = [](const ProcessIdentity& identity) {
        return UString(("status\tRunning\nstate\trunning\nwriter\t" + identity.text()).c_str());
    };
    ProcessIdentity later = running;
    later.startTicks += 1;
    struct Row {
        const char* what;
        UString content;
        bool gone;
    };
    EXPECT_FALSE(ServerStatus::writerGone(fileOf(running))) << "it runs";
    EXPECT_TRUE(ServerStatus::writerGone(fileOf(later))) << "its number, another start";
    for (const Row& r :
         {Row{"no writer line", UString("status\tRunning\nstate\trunning"), false},
          Row{"a writer line that is no identity", UString("state\trunning\nwriter\tnone"), false}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ServerStatus::writerGone(r.content), r.gone);
    }

    // The desktop reads the service's file while its writer runs, then after a kill -9.
    FakePanes panes;
    ServerStatus desktop(environment(false));
    desktop.setPanes(&panes);
    serviceInstalled = true;
    serviceRunning = true;
    serviceWrites(utf8(fileOf(running)));
    desktop.refreshServerStatus();
    EXPECT_EQ(panes.status, "Running");
    EXPECT_FALSE(panes.statusRed);

    ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
    // Killed but not reaped (waitid with WNOWAIT waits for the end and leaves the zombie): a
    // zombie is no writer.
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(ServerStatus::writerGone(fileOf(running)));
    desktop.refreshServerStatus();
    EXPECT_EQ(panes.status, "Stopped") << "the file did not change, its writer did";
    EXPECT_TRUE(panes.statusRed);
    EXPECT_EQ(panes.address, "");
    ASSERT_EQ(::waitpid(child.pid, nullptr, 0), child.pid);
    child.reaped = true;
    EXPECT_TRUE(ServerStatus::writerGone(fileOf(running)));
}

} // namespace
} // namespace pelrano::test
