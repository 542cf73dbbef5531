// The printers page of the running desktop program on a private X display, with manual printing
// on and the private CUPS: documents sent by the reference client wait as "Manual" rows; the
// mouse (xdotool) releases one to the cups-pdf queue (through the print dialog a manual document
// brings) and deletes another, and the keyboard alone releases the last. Every answer is read
// from the program's own view dump.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "e2e/window_e2e_test.h"
#include "settings/admin/server_limits.h"
#include "settings/pam_service.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using e2e::Process;
using e2e::Sandbox;
using test::readWholeFile;

using e2e::DumpedPane;
using e2e::findPane;
using e2e::markValue;

class PrintersPageE2E : public e2e::WindowE2ETest {
protected:
    void SetUp() override
    {
        cupslab::PrivateCups& cups = cupslab::sharedCups();
        PELRANO_NEED_PEER(cups.startError, cups.skipReason);
        if (cupslab::run("command -v Xvfb").empty() || cupslab::run("command -v xdotool").empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        // The cupsd is shared: what an earlier case sent has come out before the PDFs already
        // there are noted, so that none of them counts as this case's.
        std::string left;
        ASSERT_TRUE(cups.awaitNoJobs(left)) << "jobs an earlier case left:\n" << left;
        m_out = cups.work / "out";
        for (const auto& entry : std::filesystem::directory_iterator(m_out))
            m_before.insert(entry.path().string());
        ASSERT_TRUE(openDisplay());
        m_box.env()["CUPS_SERVER"] = cups.server;
    }

    std::string findWindow(const std::string& pattern) { return e2e::findWindow(m_box, pattern); }
    std::string send(std::uint16_t port, const std::string& name)
    {
        const std::string file = m_box.root() + "/" + name;
        test::writeWholeFile(file, "The document " + name + "\n");
        return cupslab::run("python3 '" PELRANO_E2E_DATA_DIR
                            "/send_print.py' --constants '" PELRANO_ENVELOPE_CONSTANTS "' --port " +
                            std::to_string(port) + " --printer labpdf --format TEXT --file '" + file +
                            "' --name '" + name + "'");
    }
    // The PDFs cups-pdf wrote since the test began.
    std::size_t printedCount()
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_out))
            if (m_before.count(entry.path().string()) == 0 &&
                cupslab::run("pdfinfo '" + entry.path().string() + "'").find("Pages:") != std::string::npos)
                ++count;
        return count;
    }
    std::size_t queueFiles() const
    {
        const std::string folder = m_box.dataFolder() + "Queue";
        std::size_t count = 0;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                count += entry.path().extension() == ".q" ? 1 : 0;
        return count;
    }
    // The print dialog that a released manual document brings: labpdf chosen by typing its name
    // into the printer list (which has the focus), then Return.
    void answerPrintDialog()
    {
        const std::string dialog = findWindow("^Print$");
        ASSERT_FALSE(dialog.empty()) << "no print dialog";
        xdotool({"windowfocus", "--sync", dialog, "type", "--delay", "100", "labpdf"});
        xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
    }
    // Clicks the queue's row and waits until the dump shows it selected.
    void selectRow(Process& program, int row)
    {
        std::string shown = dump(program);
        const DumpedPane queue = findPane(shown, "QueueTable");
        const int height = markValue(queue, "rowHeight");
        ASSERT_GT(height, 0) << shown;
        click(queue.left + 150, queue.top + height * row + height / 2);
        EXPECT_TRUE(e2e::waitFor([&] {
            return markValue(findPane(shown = dump(program), "QueueTable"), "selected") == row;
        })) << shown;
    }

    // The settings of a program on `port` whose printer labeve asks for a computer account's
    // password.
    void writeSettingsWithPasswordPrinter(std::uint16_t port)
    {
        e2e::writeProgramSettings(m_box, false, m_box.root() + "/state/", [port](Preferences& settings) {
            settings.serverPort = port;
            settings.authorisationType = Preferences::kAuthoriseComputerAccount;
            // The question whether the first print came out well was answered before.
            settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
            settings.getPrinterSettings(UString("labeve"))->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        });
    }
    // Brings the main window forward and clicks the printers page's tab; the dump afterwards.
    std::string openPrintersPage(Process& program)
    {
        EXPECT_FALSE(e2e::focusWindow(m_box, "^Pelrano$").empty());
        // A first click only brings the window forward.
        click(300, 300);
        const std::string shown = dump(program);
        const DumpedPane tab = findPane(shown, "C3DTab", "Printers");
        EXPECT_TRUE(tab.found) << shown;
        click(tab);
        return shown;
    }

    std::filesystem::path m_out;
    std::set<std::string> m_before;
};

TEST_F(PrintersPageE2E, ManualDocumentsReleasedByMouseAndKeyboardAndOneDeleted)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    e2e::writeProgramSettings(m_box, false, m_box.root() + "/state/", [port](Preferences& settings) {
        settings.serverPort = port;
        settings.setFlag(PreferencesFlag::printManually, 1);
        // The question whether the first print came out well was answered before.
        settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
    });
    auto program = e2e::startProgram(m_box, {}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !program->running(); }))
        << readWholeFile(m_box.desktopLog());
    ASSERT_TRUE(program->running()) << program->err();

    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
        const std::string answer = send(port, name);
        EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    }
    const std::string threeManual =
        "Manual | first.txt | labpdf; Manual | second.txt | labpdf; Manual | third.txt | labpdf";
    std::string shown;
    ASSERT_TRUE(e2e::waitFor([&] {
        return findPane(shown = dump(*program), "QueueTable").text == threeManual;
    })) << shown
        << readWholeFile(m_box.desktopLog());

    // The printers page by its tab; a first click only brings the window forward.
    const std::string id = e2e::focusWindow(m_box, "^Pelrano$");
    ASSERT_FALSE(id.empty());
    click(300, 300);
    const DumpedPane tab = findPane(shown, "C3DTab", "Printers");
    ASSERT_TRUE(tab.found) << shown;
    click(tab.centreH(), tab.centreV());
    ASSERT_TRUE(e2e::waitFor([&] { return findPane(shown = dump(*program), "QueueTable").found; })) << shown;

    // Row 2 by the mouse, then "Print": its PDF arrives and its row goes.
    selectRow(*program, 1);
    DumpedPane print = findPane(shown = dump(*program), "C3DButton", "Print");
    ASSERT_TRUE(print.found) << shown;
    click(print.centreH(), print.centreV());
    answerPrintDialog();
    EXPECT_TRUE(e2e::waitFor([&] { return printedCount() == 1; })) << readWholeFile(m_box.desktopLog());
    EXPECT_TRUE(e2e::waitFor([&] {
        return findPane(shown = dump(*program), "QueueTable").text ==
               "Manual | first.txt | labpdf; Manual | third.txt | labpdf";
    })) << shown
        << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(queueFiles(), 2u);

    // Row 1 by the mouse, then "Delete": its queue file goes.
    selectRow(*program, 0);
    const DumpedPane remove = findPane(shown = dump(*program), "C3DButton", "Delete");
    ASSERT_TRUE(remove.found) << shown;
    click(remove.centreH(), remove.centreV());
    EXPECT_TRUE(e2e::waitFor([&] { return queueFiles() == 1; }));
    EXPECT_EQ(findPane(shown = dump(*program), "QueueTable").text, "Manual | third.txt | labpdf") << shown;

    // The keyboard alone: Tab to the table, Down, Tab to "Print", Space.
    e2e::tabUntil(
        *program, m_box, m_box.root() + "/dump.txt", id,
        [](const std::string& now) { return findPane(now, "QueueTable").focused(); }, shown, 30);
    ASSERT_TRUE(findPane(shown, "QueueTable").focused()) << shown;
    xdotool({"windowfocus", "--sync", id, "key", "Down"});
    ASSERT_TRUE(e2e::waitFor([&] {
        return markValue(findPane(shown = dump(*program), "QueueTable"), "selected") == 0;
    })) << shown;
    e2e::tabUntil(
        *program, m_box, m_box.root() + "/dump.txt", id,
        [](const std::string& now) { return findPane(now, "C3DButton", "Print").focused(); }, shown, 30);
    ASSERT_TRUE(findPane(shown, "C3DButton", "Print").focused()) << shown;
    xdotool({"windowfocus", "--sync", id, "key", "space"});
    answerPrintDialog();
    EXPECT_TRUE(e2e::waitFor([&] { return printedCount() == 2; })) << readWholeFile(m_box.desktopLog());
    EXPECT_TRUE(e2e::waitFor([&] { return queueFiles() == 0; })) << readWholeFile(m_box.desktopLog());

    e2e::stopCleanly(*program);
}

// CUPS started after the program: the program's CUPS_SERVER names a socket with no cupsd behind
// it, so the page first shows the preview printer alone; then a cupsd of its own, with two
// queues, starts listening there. Once a later look finds them, the printer table shows every
// printer, the panel names the highlighted one (and a row chosen among the new ones as itself),
// and the Document Queue shows what then waits: a print for a printer that rejects jobs and one
// waiting for its sender's authorisation.
TEST_F(PrintersPageE2E, ThePageFollowsCupsStartedAfterTheProgram)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettingsWithPasswordPrinter(port);
    const std::string socket = m_box.root() + "/late-cups.sock";
    m_box.env()["CUPS_SERVER"] = socket;
    auto program = e2e::startProgram(m_box, {}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !program->running(); }))
        << readWholeFile(m_box.desktopLog());
    ASSERT_TRUE(program->running()) << program->err();

    std::string shown = openPrintersPage(*program);
    ASSERT_TRUE(e2e::waitFor([&] { return findPane(shown = dump(*program), "PrinterTable").found; }))
        << shown;
    EXPECT_EQ(findPane(shown, "PrinterTable").text, "2043 Preview") << shown;
    // The panel's name of the highlighted printer, found by where it stands.
    const DumpedPane name = findPane(shown, "CTextPane", "Preview");
    ASSERT_TRUE(name.found) << shown;
    const auto nameShown = [&](const std::string& now) {
        std::istringstream lines(now);
        for (std::string row; std::getline(lines, row);) {
            std::string rowClass;
            const DumpedPane pane = e2e::paneOfLine(row, &rowClass);
            if (pane.found && rowClass == "CTextPane" && pane.left == name.left && pane.top == name.top)
                return pane.text;
        }
        return std::string("(no name)");
    };

    cupslab::PrivateCups late;
    struct Stop {
        cupslab::PrivateCups& cups;
        ~Stop() { cups.stop(); }
    } stop{late};
    late.start(false, false, socket);
    ASSERT_TRUE(late.startError.empty() && late.skipReason.empty()) << late.startError << late.skipReason;
    ASSERT_EQ(cupslab::run("CUPS_SERVER='" + socket + "' cupsreject labpdf && echo rejecting"),
              "rejecting\n");

    // labeve asks for a password: the padlock.
    const std::string every = "2044 labeve; 2043 labpdf; 2043 Preview";
    ASSERT_TRUE(e2e::waitFor([&] { return findPane(shown = dump(*program), "PrinterTable").text == every; }))
        << shown << readWholeFile(m_box.desktopLog());
    const DumpedPane printers = findPane(shown, "PrinterTable");
    EXPECT_EQ(markValue(printers, "selected"), 2) << "the chosen printer stays chosen";
    EXPECT_EQ(nameShown(shown), "Preview");
    const int height = markValue(printers, "rowHeight");
    ASSERT_GT(height, 0) << shown;
    click(printers.left + 60, printers.top + height / 2);
    EXPECT_TRUE(e2e::waitFor([&] {
        return markValue(findPane(shown = dump(*program), "PrinterTable"), "selected") == 0;
    })) << shown;
    EXPECT_EQ(nameShown(shown), "labeve");

    // A print for the rejecting printer waits to be tried again; one for labeve without
    // credentials waits for them.
    for (const auto& [printer, file] :
         {std::pair{"labpdf", "refused.txt"}, std::pair{"labeve", "waiting.txt"}}) {
        const std::string path = m_box.root() + "/" + file;
        test::writeWholeFile(path, std::string("The document ") + file + "\n");
        const std::string answer =
            cupslab::run("python3 '" PELRANO_E2E_DATA_DIR
                         "/send_print.py' --constants '" PELRANO_ENVELOPE_CONSTANTS "' --port " +
                         std::to_string(port) + " --printer " + printer + " --format TEXT --file '" + path +
                         "' --name '" + file + "'");
        EXPECT_NE(answer.find("\"type\""), std::string::npos) << answer;
    }
    EXPECT_TRUE(e2e::waitFor([&] {
        return findPane(shown = dump(*program), "QueueTable").text ==
               "Authorizing | waiting.txt | labeve; Queued | refused.txt | labpdf";
    })) << shown
        << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(queueFiles(), 2u);

    e2e::stopCleanly(*program);
}

// A user's Quit while the printers page's "Edit users" dialog is up (the printer labeve asks for
// a password from the custom user list): the main window's close box, and the tray menu's Quit
// under a tray host. The dialog ends, the printer table's handler saves the settings after it,
// and the program ends cleanly: exit 0, "Log finished", no trace of a crash at the next start.
TEST_F(PrintersPageE2E, AUsersQuitWhileEditUsersIsUpEndsCleanly)
{
    enum class Route { closeBox, trayMenu };
    const struct {
        const char* name;
        Route route;
    } cases[] = {{"close box", Route::closeBox}, {"tray menu", Route::trayMenu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Process> trayHost;
        if (c.route == Route::trayMenu) {
            trayHost = e2e::startTrayHost(m_box);
            ASSERT_TRUE(trayHost);
        }
        const auto port = static_cast<std::uint16_t>(cupslab::freePort());
        e2e::writeProgramSettings(m_box, false, m_box.root() + "/state/", [port, &c](Preferences& settings) {
            settings.serverPort = port;
            settings.authorisationType = Preferences::kAuthoriseUserList;
            settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
            settings.setFlag(PreferencesFlag::runHidden, c.route == Route::trayMenu ? 1 : 0);
            settings.getPrinterSettings(UString("labeve"))->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        });
        auto program = e2e::startDesktopInstance(m_box, c.name);
        std::string shown = openPrintersPage(*program);
        ASSERT_TRUE(e2e::waitFor([&] { return findPane(shown = dump(*program), "C3DButton", "Edit").found; }))
            << shown;
        const DumpedPane edit = findPane(shown, "C3DButton", "Edit");
        click(edit);
        ASSERT_TRUE(e2e::waitFor([&] { return findPane(shown = dump(*program), "UserTable").found; }))
            << "no user list: " << shown;
        if (c.route == Route::closeBox)
            ASSERT_NO_FATAL_FAILURE(e2e::askToClose(m_box, findWindow("^Pelrano$")));
        else
            ASSERT_NO_FATAL_FAILURE(e2e::quitFromTray(m_box, *program));
        EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
        EXPECT_TRUE(e2e::logHasLine(m_box.desktopLog(), "Log finished")) << readWholeFile(m_box.desktopLog());
        if (trayHost)
            e2e::stopDisplayTool(*trayHost);
        auto next = e2e::startDesktopInstance(m_box, "after");
        EXPECT_EQ(readWholeFile(m_box.desktopLog()).find("Didn't exit last time"), std::string::npos);
        e2e::stopCleanly(*next);
    }
}

// The login test of the authorisation pane against PAM, as root with a test account and the
// program's PAM service file in a private mount namespace: the right password is accepted, a
// wrong one refused (after PAM's delay), and a print request sent while the refused check runs
// is answered within a second.
class LoginTestE2E : public PrintersPageE2E {
protected:
    void SetUp() override
    {
        PrintersPageE2E::SetUp();
        if (IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "checking another account's password needs root";
        for (const char* tool : {"useradd", "chpasswd", "unshare"})
            if (cupslab::run(std::string("command -v ") + tool).empty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_EQ(cupslab::run("useradd --no-create-home --shell /usr/sbin/nologin " + m_user + " && echo '" +
                               m_user + ":" + m_password + "' | chpasswd && echo made"),
                  "made\n");
        m_madeUser = true;
        // The program's service file, in a copy of /etc/pam.d that the program's namespace sees.
        m_pamFolder = m_box.root() + "/pam.d";
        std::filesystem::copy("/etc/pam.d", m_pamFolder, std::filesystem::copy_options::recursive);
        ASSERT_TRUE(installPamService(m_pamFolder, kPamServiceName));
        // While the file "hold" exists, a check waits in the stack until the test writes "release"
        // (a hang guard lets it go after kPatience, within the helper's time the case sets
        // through the server's limits): the print sent meanwhile is answered before the verdict,
        // however busy the machine.
        const std::string wait = m_box.root() + "/pam-wait.sh";
        const auto patience = std::chrono::duration_cast<std::chrono::seconds>(e2e::kPatience).count();
        test::writeWholeFile(wait, "#!/bin/sh\n"
                                   "[ -e '" +
                                       m_box.root() +
                                       "/hold' ] || exit 0\n"
                                       "for i in $(seq " +
                                       std::to_string(patience * 10) + "); do [ -e '" + m_box.root() +
                                       "/release' ] && exit 0; sleep 0.1; done\n"
                                       "exit 0\n");
        std::filesystem::permissions(wait, std::filesystem::perms::owner_all);
        const std::string service = m_pamFolder + "/" + kPamServiceName;
        test::writeWholeFile(service,
                             "auth optional pam_exec.so quiet " + wait + "\n" + readWholeFile(service));
    }
    void TearDown() override
    {
        if (m_madeUser)
            cupslab::run("userdel " + m_user + " 2>/dev/null");
        PrintersPageE2E::TearDown();
    }
    // The visible windows of the program.
    std::set<std::string> programWindows()
    {
        const std::vector<std::string> ids = visibleWindows(m_box, {"--class", "pelrano"});
        return std::set<std::string>(ids.begin(), ids.end());
    }
    // The program's window that came up beside the ones known.
    std::string newWindow(const std::set<std::string>& known)
    {
        std::string found;
        e2e::waitFor([&] {
            for (const std::string& id : programWindows())
                if (known.count(id) == 0)
                    found = id;
            return !found.empty();
        });
        return found;
    }
    // Clicks Test, answers the prompt and comes back with the window of the alert that says
    // `verdict`; `meanwhile` runs once the prompt is answered.
    std::string testLogin(Process& program, const std::string& password, const char* verdict,
                          const std::function<void()>& meanwhile)
    {
        const std::set<std::string> before = programWindows();
        const DumpedPane test = findPane(dump(program), "C3DButton", "Test");
        EXPECT_TRUE(test.found);
        click(test.centreH(), test.centreV());
        const std::string prompt = newWindow(before);
        EXPECT_FALSE(prompt.empty()) << "no prompt";
        xdotool({"windowfocus", "--sync", prompt, "type", "--delay", "50", m_user});
        xdotool({"windowfocus", "--sync", prompt, "key", "Tab"});
        xdotool({"windowfocus", "--sync", prompt, "type", "--delay", "50", password});
        xdotool({"windowfocus", "--sync", prompt, "key", "Return"});
        if (meanwhile)
            meanwhile();
        // The alert is looked for once the program shows it: a window that comes and goes
        // before it (the program is busy meanwhile) is not the alert.
        std::string shown;
        EXPECT_TRUE(e2e::waitFor([&] {
            return findPane(shown = dump(program), "CDialogTextFix", verdict).found;
        })) << shown;
        std::set<std::string> known = before;
        known.insert(prompt);
        return newWindow(known);
    }

    std::string m_user = "pelranologin" + std::to_string(::getpid());
    std::string m_password = "Login-pass-3";
    std::string m_pamFolder;
    bool m_madeUser = false;
};

TEST_F(LoginTestE2E, TheRightPasswordPassesAndTheServerServesWhileAWrongOneIsChecked)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettingsWithPasswordPrinter(port);
    // The account helper may take as long as the held check: twice the hold's guard.
    const auto patience = std::chrono::duration_cast<std::chrono::seconds>(e2e::kPatience).count();
    test::writeWholeFile(m_box.root() + "/config/pelrano/" + ServerLimits::kFileName,
                         "account-check-seconds " + std::to_string(2 * patience) + "\n");
    Process program({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                     "mount --bind \"$0\" /etc/pam.d && exec \"$1\"", m_pamFolder, PELRANO_PROGRAM},
                    m_box.env(), m_box.root() + "/desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !program.running(); }))
        << program.err() << readWholeFile(m_box.desktopLog());
    std::string shown = openPrintersPage(program);
    ASSERT_TRUE(e2e::waitFor([&] { return findPane(shown = dump(program), "C3DButton", "Test").found; }))
        << shown;

    const std::string accepted = testLogin(program, m_password, "Login successful", {});
    ASSERT_FALSE(accepted.empty()) << "no alert";
    EXPECT_TRUE(findPane(shown = dump(program), "CDialogTextFix", "Login successful").found) << shown;
    xdotool({"windowfocus", "--sync", accepted, "key", "Return"});

    bool alertFirst = true;
    test::writeWholeFile(m_box.root() + "/hold", "");
    const std::string refused = testLogin(program, "wrong-pass", "Invalid username or password", [&] {
        const std::string file = m_box.root() + "/meanwhile.txt";
        test::writeWholeFile(file, "Printed while a login is checked\n");
        const std::string answer =
            cupslab::run("python3 '" PELRANO_E2E_DATA_DIR
                         "/send_print.py' --constants '" PELRANO_ENVELOPE_CONSTANTS "' --port " +
                         std::to_string(port) + " --printer labpdf --format TEXT --file '" + file + "'");
        EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
        alertFirst = findPane(dump(program), "CDialogTextFix", "Invalid username or password").found;
        test::writeWholeFile(m_box.root() + "/release", "");
    });
    ASSERT_FALSE(refused.empty()) << "no alert";
    // Answered before the check's verdict showed: the check did not hold the server up.
    EXPECT_FALSE(alertFirst) << "the request was answered while the check ran";
    EXPECT_TRUE(findPane(shown = dump(program), "CDialogTextFix", "Invalid username or password").found)
        << shown;
    xdotool({"windowfocus", "--sync", refused, "key", "Return"});
    // The document sent meanwhile prints (a quit while its print runs is not what this tests).
    EXPECT_TRUE(e2e::waitFor([&] { return printedCount() == 1 && queueFiles() == 0; }))
        << readWholeFile(m_box.desktopLog());
    const std::string log = readWholeFile(m_box.desktopLog());
    EXPECT_EQ(log.find(m_password), std::string::npos) << "the password is never logged";
    EXPECT_EQ(log.find("wrong-pass"), std::string::npos);

    e2e::stopCleanly(program);
}

} // namespace
} // namespace pelrano
