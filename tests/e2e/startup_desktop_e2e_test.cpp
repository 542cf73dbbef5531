// The real program on a private X display: the clipboard, typed text and keys in its dialogs,
// clicks behind a file dialog, Ctrl+Q; modal sessions ended by a log-out, message boxes taking the
// keyboard, and the language the locale sets.
#include "e2e/startup_e2e.h"

#include <fstream>
#include <map>
#include <set>

namespace pelrano::e2e {
namespace {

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
    })) << owner.err()
        << (m_xvfb->running() ? "the display runs: " : "the display ended: ") << m_xvfb->err();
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

// An installed program (its folder read-only) whose user's data home cannot be used has no
// documents folder: its own folder is no fallback. It says so, once and in the user's language,
// on its error output and, on a display, in one alert that takes the keyboard without a window
// manager, and ends with 1; it never runs on with folders it cannot make.
TEST_F(DesktopSessionE2E, NoWritableDocumentsFolderIsAlertedAndEndsTheStart)
{
    if (const std::string refusal = mountNamespaceRefusal(m_box); !refusal.empty())
        GTEST_SKIP() << refusal;
    const std::string folder = m_box.root() + "/installed/bin";
    fs::create_directories(folder);
    fs::copy_file(PELRANO_PROGRAM, folder + "/pelrano");
    const std::string plainFile = m_box.root() + "/plain-file";
    std::ofstream(plainFile) << "x";
    m_box.env()["HOME"] = plainFile;
    m_box.env()["XDG_DATA_HOME"] = plainFile;
    m_box.env()["LANG"] = "de_DE.UTF-8";
    m_box.env()["LC_ALL"] = "de_DE.UTF-8";
    const auto startInstalled = [&](const char* name) {
        const std::string script =
            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$1\"/pelrano";
        return std::make_unique<Process>(std::vector<std::string>{"unshare", "--mount", "--propagation",
                                                                  "private", "sh", "-c", script, "sh",
                                                                  folder},
                                         m_box.env(), m_box.root() + "/" + name);
    };
    const auto occurrences = [](const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    };
    const std::string said = "Der Dokumentordner des Programms konnte nicht angelegt werden";
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "on a display" : "without a display");
        m_box.env()["QT_QPA_PLATFORM"] = display ? "xcb" : "offscreen";
        auto program = startInstalled(display ? "shown" : "headless");
        // On the wrong road the start goes on with folders it cannot make, a line for each try.
        const auto wentOn = [&] { return program->err().find("Error creating dir") != std::string::npos; };
        if (display) {
            std::vector<std::string> alert;
            ASSERT_TRUE(waitFor([&] {
                return !(alert = visibleWindows(m_box, {"--name", "^Pelrano$"})).empty() ||
                       !program->running() || wentOn();
            }));
            ASSERT_FALSE(wentOn()) << program->err();
            ASSERT_FALSE(alert.empty()) << "no alert: " << program->err();
            EXPECT_TRUE(program->running()) << "the alert waits for its answer";
            // With no window manager to hand it over, the alert takes the keyboard itself.
            // (It has it at once; the bound only spares a busy machine.)
            std::string focus;
            const bool focused = waitFor(
                [&] {
                    Process tool({"xdotool", "getwindowfocus"}, m_box.env(), m_box.root() + "/focus");
                    tool.wait();
                    focus = tool.out().substr(0, tool.out().find('\n'));
                    return focus == alert.front();
                },
                std::chrono::seconds(20));
            EXPECT_TRUE(focused) << "the focus is on " << focus << ", the alert is " << alert.front();
            if (focused) {
                // Return, sent to whatever has the keyboard, answers it, and no other alert follows.
                xdotool({"key", "Return"});
                EXPECT_TRUE(waitFor([&] {
                    const std::vector<std::string> next = visibleWindows(m_box, {"--name", "^Pelrano$"});
                    return !program->running() || (!next.empty() && next.front() != alert.front());
                }));
                EXPECT_FALSE(program->running()) << "a second alert: " << program->err();
            }
            if (program->running()) {
                program->signal(SIGKILL);
                program->wait();
                continue;
            }
        }
        EXPECT_TRUE(waitFor([&] { return !program->running() || wentOn(); }));
        EXPECT_FALSE(wentOn()) << program->err();
        EXPECT_EQ(program->wait(), std::optional<int>(1)) << program->err();
        EXPECT_EQ(occurrences(program->err(), said), 1U) << program->err();
        EXPECT_EQ(program->err().find("Error creating app document directory"), std::string::npos)
            << "an alert in English: " << program->err();
        EXPECT_FALSE(fs::exists(folder + "/Pelrano"));
    }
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
        stopCleanly(*program);
        EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Log finished")) << readWholeFile(m_box.desktopLog());
        auto next = startDesktop("after");
        EXPECT_EQ(readWholeFile(m_box.desktopLog()).find("Didn't exit last time"), std::string::npos);
        stopCleanly(*next);
    }
}

// A log-out (SIGTERM, or the terminal's SIGINT, or the SIGHUP of its closing) while a page's
// alert is up, with no discovery daemon to answer: the transfer page's failed device search, shown
// by a click on its tab or by a file a second start hands over, and the status page's help on
// making phones find the server. The alert's handler goes on after the alert with the page it
// belongs to: the program ends only then, cleanly, and the next start finds no trace of a crash.
TEST_F(MainWindowE2E, AQuitWhileAPagesAlertIsOpenEndsCleanly)
{
    m_box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + m_box.root() + "/no-bus";
    enum class Alert { transferTab, handedFile, statusHelp };
    const struct {
        const char* name;
        Alert alert;
        int signal;
    } cases[] = {{"transfer tab, SIGTERM", Alert::transferTab, SIGTERM},
                 {"handed file, SIGTERM", Alert::handedFile, SIGTERM},
                 {"status help, SIGTERM", Alert::statusHelp, SIGTERM},
                 {"transfer tab, SIGINT", Alert::transferTab, SIGINT},
                 {"transfer tab, SIGHUP", Alert::transferTab, SIGHUP}};
    const std::string searchFailed = "Error starting search for devices";
    pelrano::test::writeWholeFile(m_box.root() + "/handed.txt", "handed over");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = startDesktop(c.name);
        std::string shown;
        const std::size_t windows = shownWindows(*program).size();
        if (c.alert == Alert::transferTab) {
            ASSERT_TRUE(clickStopUntil(
                *program, "Transfer",
                [&](const std::string& now) { return now.find(searchFailed) != std::string::npos; }, shown))
                << shown;
        } else if (c.alert == Alert::handedFile) {
            auto second = start({m_box.root() + "/handed.txt"}, "second");
            EXPECT_EQ(second->wait(), std::optional<int>(0)) << second->err();
            ASSERT_TRUE(waitFor([&] {
                return (shown = dump(*program)).find(searchFailed) != std::string::npos;
            })) << shown;
        } else {
            std::string button;
            for (const Stop& stop : visibleStops(dump(*program)))
                if (stop.text == "Start" || stop.text == "Install")
                    button = stop.text;
            ASSERT_FALSE(button.empty()) << "no button beside the discovery notice";
            ASSERT_TRUE(clickStopUntil(
                *program, button, [&](const std::string&) { return shownWindows(*program).size() > windows; },
                shown))
                << "no help alert: " << shown;
        }
        ASSERT_NO_FATAL_FAILURE(stopCleanly(*program, c.signal));
        EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Log finished")) << readWholeFile(m_box.desktopLog());
        auto next = startDesktop("after");
        EXPECT_EQ(readWholeFile(m_box.desktopLog()).find("Didn't exit last time"), std::string::npos);
        stopCleanly(*next);
    }
}

// A user's Quit while the transfer page's alert is up (no discovery daemon answers its device
// search): the main window's close box, and the tray menu's Quit under a tray host. The alert
// ends, the page's handler goes on after it, the program ends cleanly (exit 0, "Log finished")
// and the next start finds no trace of a crash.
TEST_F(MainWindowE2E, AUsersQuitWhileTheTransferAlertIsUpEndsCleanly)
{
    m_box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + m_box.root() + "/no-bus";
    enum class Route { closeBox, trayMenu };
    const struct {
        const char* name;
        Route route;
    } cases[] = {{"tray menu", Route::trayMenu}, {"close box", Route::closeBox}};
    const std::string searchFailed = "Error starting search for devices";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Process> trayHost;
        if (c.route == Route::trayMenu) {
            trayHost = startTrayHost(m_box);
            ASSERT_TRUE(trayHost);
        }
        // The tray icon is asked for by the settings.
        writeProgramSettings(m_box, false, {}, [&c](Preferences& settings) {
            settings.setFlag(PreferencesFlag::runHidden, c.route == Route::trayMenu ? 1 : 0);
        });
        auto program = startDesktop(c.name);
        std::string shown;
        ASSERT_TRUE(clickStopUntil(
            *program, "Transfer",
            [&](const std::string& now) { return now.find(searchFailed) != std::string::npos; }, shown))
            << shown;
        if (c.route == Route::closeBox)
            ASSERT_NO_FATAL_FAILURE(askToClose(m_box, mainWindowId()));
        else
            ASSERT_NO_FATAL_FAILURE(quitFromTray(m_box, *program));
        EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
        EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Log finished")) << readWholeFile(m_box.desktopLog());
        if (trayHost)
            stopDisplayTool(*trayHost);
        auto next = startDesktop("after");
        EXPECT_EQ(readWholeFile(m_box.desktopLog()).find("Didn't exit last time"), std::string::npos);
        stopCleanly(*next);
    }
}

// The display goes away under the running program (the X server ends): the program ends as a quit
// ends it, its log finished and no marker of a crash left for the next start.
TEST_F(MainWindowE2E, ALostDisplayEndsTheProgramCleanly)
{
    auto program = startDesktop();
    stopDisplay(m_xvfb);
    EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err();
    const std::string log = readWholeFile(m_box.desktopLog());
    EXPECT_TRUE(logHasLine(m_box.desktopLog(), "The connection to the display broke: the program ends"))
        << log;
    EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Log finished")) << log;
    m_xvfb = startDisplay(m_box);
    ASSERT_TRUE(m_xvfb);
    auto next = startDesktop("after");
    EXPECT_EQ(readWholeFile(m_box.desktopLog()).find("Didn't exit last time"), std::string::npos);
    stopCleanly(*next);
}

// A start that finds its settings file, as every start after the first: the main window is in
// front and undimmed, and its first click acts, although the windows kept off the screen to print
// from are made after it. Under a window manager also once it was minimised and restored as a task
// bar restores it.
class SecondStartE2E : public MainWindowE2E {
protected:
    // Waits until the main window is in front, undimmed; false, with a failure, when it never was.
    // A window manager says which window is active (the pointer finds its frame around the window);
    // without one, the window is in front when the pointer at its centre finds it.
    bool inFrontUndimmed(const std::string& window, const char* when)
    {
        std::string wrong;
        std::string pixel;
        const bool front = waitFor([&] {
            if (!m_managed)
                return (wrong = whyNotInFront(window, false)).empty();
            Process active({"xdotool", "getactivewindow"}, m_box.env(), m_box.root() + "/active");
            active.wait();
            wrong = "the active window is " + active.out() + active.err();
            return active.out() == window + "\n";
        });
        const bool undimmed = waitFor([&] {
            pixel = pixels(window);
            const std::size_t first = pixel.find("#FFFFFF ");
            return first != std::string::npos && pixel.find("#FFFFFF ", first + 1) != std::string::npos;
        });
        EXPECT_TRUE(front) << when << ": " << wrong;
        EXPECT_TRUE(undimmed) << when << ", dimmed: " << pixel;
        return front && undimmed;
    }
    std::string pixels(const std::string& window)
    {
        return run({"import", "-window", window, "-crop", "1x1+575+230", "-depth", "8", "txt:-"}, "pixel") +
               run({"import", "-window", window, "-crop", "1x1+600+300", "-depth", "8", "txt:-"}, "pixel");
    }
    // One click on the visible page's tab `page`: the page shows (never clicked again).
    void firstClickShows(Process& program, const std::string& page, const char* when)
    {
        std::string shown = dump(program);
        const std::vector<Stop> stops = visibleStops(shown);
        const auto tab =
            std::find_if(stops.begin(), stops.end(), [&](const Stop& stop) { return stop.text == page; });
        ASSERT_NE(tab, stops.end()) << shown;
        click(tab->h, tab->v);
        EXPECT_TRUE(waitFor([&] { return shownPage(shown = dump(program)) == page; }))
            << when << ": the first click did not act\n"
            << shown;
    }
    void startsInFront(bool windowManager)
    {
        std::unique_ptr<Process> manager;
        if (windowManager) {
            manager = startWindowManager(m_box);
            ASSERT_TRUE(manager);
            m_managed = true;
        }
        auto program = startDesktop();
        const std::string window = mainWindowId();
        ASSERT_FALSE(window.empty());
        // The print windows are made by then (the queue is restored and the controllers wait).
        std::string shown;
        ASSERT_TRUE(waitFor([&] {
            return (shown = dump(*program)).find("Pelrano Contact") != std::string::npos;
        })) << shown;
        inFrontUndimmed(window, "started");
        firstClickShows(*program, "Printers", "started");
        if (windowManager) {
            xdotool({"windowminimize", "--sync", window});
            xdotool({"windowactivate", "--sync", window});
            inFrontUndimmed(window, "restored");
            firstClickShows(*program, "Print Remotely", "restored");
        }
        stopCleanly(*program);
    }

    bool m_managed = false;
};

TEST_F(SecondStartE2E, TheMainWindowStartsInFrontWithoutAWindowManager)
{
    startsInFront(false);
}

TEST_F(SecondStartE2E, TheMainWindowStartsInFrontUnderAWindowManager)
{
    if (const std::string reason = windowManagerSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    startsInFront(true);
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
    const auto inFront = [&] { return whyNotInFront(box); };
    std::string wrong;
    EXPECT_TRUE(waitFor([&] { return (wrong = inFront()).empty(); })) << "when it opens: " << wrong;
    // Centred on the settings dialog it belongs to.
    const auto boxCentre = windowCentre(box);
    const auto dialogCentre = windowCentre(dialog);
    ASSERT_TRUE(boxCentre && dialogCentre);
    EXPECT_LE(std::abs(boxCentre->first - dialogCentre->first) +
                  std::abs(boxCentre->second - dialogCentre->second),
              2)
        << "box centre " << boxCentre->first << "," << boxCentre->second << ", dialog centre "
        << dialogCentre->first << "," << dialogCentre->second;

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
    const test::TextMatch rootId = test::TextPattern(R"(Window id: (0x[0-9a-f]+))").search(rootInfo);
    ASSERT_FALSE(rootId.empty()) << rootInfo;
    run({"xdotool", "windowfocus", std::to_string(std::stoul(rootId[1], nullptr, 16))}, "unfocus");
    EXPECT_TRUE(waitFor([&] { return !inFront().empty(); })) << "the focus stayed on the box";
    click(30, 200);
    EXPECT_TRUE(waitFor([&] { return (wrong = inFront()).empty(); }))
        << "after a click on the main window in the background: " << wrong;

    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return dump(*program).find("QMessageBox title=") == std::string::npos; }))
        << "Return did not answer the box";
    stopCleanly(*program);
}

// Without a window manager nothing but the program keeps a dialog in front of the window it belongs
// to. The first-run question stays in front when the start-up places the main window (shown and
// raised, since a dialog is in front); once answered, the main window shows undimmed at once,
// without a click.
TEST_F(MainWindowE2E, TheFirstRunQuestionStaysInFrontOfTheMainWindow)
{
    auto program = startDesktop("first", true);
    const std::string dialog = findWindow(m_box, "^Initial Settings$");
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Showing window for pause or error"); }))
        << readWholeFile(m_box.desktopLog());
    // A dump asked after the line comes once the placement has done its part.
    ASSERT_NE(dump(*program).find("title=\"Initial Settings\""), std::string::npos);
    std::string wrong;
    EXPECT_TRUE(waitFor([&] { return (wrong = whyNotInFront(dialog, false)).empty(); })) << wrong;

    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    // White places of the main window beside the dialog (black at a quarter dims them to #BFBFBF):
    // the window's own, and its news field's (a Qt widget on it).
    const auto pixels = [&] {
        return run({"import", "-window", window, "-crop", "1x1+575+230", "-depth", "8", "txt:-"}, "pixel") +
               run({"import", "-window", window, "-crop", "1x1+600+300", "-depth", "8", "txt:-"}, "pixel");
    };
    const auto both = [](const std::string& text, const std::string& colour) {
        const std::size_t first = text.find(colour);
        return first != std::string::npos && text.find(colour, first + 1) != std::string::npos;
    };
    std::string pixel;
    EXPECT_TRUE(waitFor([&] { return both(pixel = pixels(), "#BFBFBF "); })) << "not dimmed: " << pixel;
    xdotool({"windowfocus", "--sync", dialog, "key", "Tab", "Tab", "Tab", "space"});
    std::string shown;
    ASSERT_TRUE(waitFor([&] {
        return (shown = dump(*program)).find("Initial Settings") == std::string::npos;
    })) << shown;
    EXPECT_TRUE(waitFor([&] { return both(pixel = pixels(), "#FFFFFF "); })) << "still dimmed: " << pixel;
    // OK with "Start Pelrano when you log in" ticked (as it starts) writes the log-on entry of the
    // program as it runs here, from its build tree.
    const std::string entry = readWholeFile(m_box.autostartEntry());
    EXPECT_NE(entry.find("Exec=\"" + fs::canonical(PELRANO_PROGRAM).string() + "\"\n"), std::string::npos)
        << entry;
    stopCleanly(*program);
}

// Every key's text in a language's tables (the sources' copy), line breaks as written there.
std::map<std::string, std::string> languageTable(const std::string& code)
{
    std::map<std::string, std::string> out;
    for (const char* module : {"common", "print", "email", "pelrano"}) {
        std::ifstream file(std::string(PELRANO_E2E_DATA_DIR "/../../resources/lang/") + module + "." + code +
                           ".txt");
        std::string line;
        while (std::getline(file, line)) {
            const std::size_t tab1 = line.find('\t');
            const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
            if (tab2 != std::string::npos && !line.starts_with("#"))
                out[line.substr(0, tab1)] = line.substr(tab2 + 1);
        }
    }
    return out;
}

// A new install under a German locale speaks German from the start; choosing "Français" in the
// settings dialog and saving retitles the whole main window at once, without a restart: no text
// of any page stays German.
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
    const std::string firstRun = findWindow(m_box, "^Initial Settings$");
    ASSERT_FALSE(firstRun.empty());
    xdotool({"windowfocus", "--sync", firstRun, "key", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(waitFor([&] {
        return (shown = dump(*program)).find("Initial Settings") == std::string::npos;
    })) << shown;

    // The settings dialog by the side button (a first click only brings the window forward).
    ASSERT_FALSE(focusWindow(m_box, "^Pelrano$").empty());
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
        return visibleWindows(m_box, {"--pid", std::to_string(program->pid())}).size();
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
    // No text of any page, shown or hidden, stays German: the status labels, the server's state
    // and its button, the printers page, the transfer page.
    std::set<std::string> germanOnly;
    const std::map<std::string, std::string> german = languageTable("de");
    const std::map<std::string, std::string> french = languageTable("fr");
    for (const auto& [key, text] : german) {
        if (const auto other = french.find(key); other == french.end() || other->second != text) {
            germanOnly.insert(text);
            germanOnly.insert(text + ":");
        }
    }
    std::vector<std::string> stale;
    const std::string window = mainWindow(shown);
    for (std::size_t at = window.find(" text=\""); at != std::string::npos;
         at = window.find(" text=\"", at + 1)) {
        const std::size_t end = window.find("\" command=", at + 7);
        if (end != std::string::npos && germanOnly.count(window.substr(at + 7, end - at - 7)) != 0)
            stale.push_back(window.substr(at + 7, end - at - 7));
    }
    EXPECT_EQ(stale, std::vector<std::string>{}) << window;
    stopCleanly(*program);
}

} // namespace
} // namespace pelrano::e2e
