// The fixtures of the real program's start-up cases: the program in a sandbox of its own, and on a
// private X display with the tools that drive it, its main window read from its view dump.
#pragma once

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
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/system/version.h"
#include "e2e/private_avahi.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano::e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using pelrano::test::readWholeFile;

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
        return startDesktopInstance(m_box, name);
    }
    Sandbox m_box;
};

// Runs `body` with the server's first ports (8080 to 8084) its own: on a thread of its own in a
// new network namespace, its loopback up and 192.0.2.2/24 (the address the README's pictures
// show) on one end of a veth pair, so that what it holds and the programs it starts share no port
// with the machine's other cases, and it waits for none of them. Where no namespace can be made
// (not root), on this thread once every other case of the machine has let the first ports go.
inline void withTheFirstPortsAlone(Sandbox& box, const std::function<void()>& body)
{
    const bool made = runInPrivateNetwork([&] {
        ASSERT_EQ(runShell("ip link add pelrano0 type veth peer name pelrano1 && "
                           "ip addr add 192.0.2.2/24 dev pelrano0 && ip link set pelrano1 up && "
                           "ip link set pelrano0 up"),
                  0);
        box.defaultPorts.release();
        body();
    });
    if (made)
        return;
    box.defaultPorts.exclusive();
    body();
}

// Why the sandbox cannot run programs in a private mount namespace; empty when it can.
inline std::string mountNamespaceRefusal(Sandbox& box)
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
    void xdotool(const std::vector<std::string>& arguments) { runXdotool(m_box, arguments); }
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
        static const test::TextPattern stop(
            R"re(^\s+C3D(Tab|Button) .* global=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) .*flags=(\S+) )re"
            R"re(title="" text="([^"]*)" command=\d+( selected)?$)re");
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("    ") && !line.starts_with("     ") &&
                line.find(" border=") != std::string::npos)
                pageVisible = line.find("flags=V") != std::string::npos;
            if (!pageVisible)
                continue;
            const test::TextMatch match = stop.match(line);
            if (!match.empty()) {
                stops.push_back({match[7], (std::stoi(match[2]) + std::stoi(match[4])) / 2,
                                 (std::stoi(match[3]) + std::stoi(match[5])) / 2, match.matched(8),
                                 match[6].find('F') != std::string::npos});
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
        static const test::TextPattern tab(R"re(^\s+C3DTab .* text="([^"]*)" command=\d+ selected$)re");
        bool pageVisible = false;
        for (const std::string& line : settingsLines(dump)) {
            if (line.starts_with("    CPane "))
                pageVisible = line.find("flags=V") != std::string::npos;
            if (!pageVisible)
                continue;
            const test::TextMatch match = tab.match(line);
            if (!match.empty())
                return match[1];
        }
        return {};
    }
    // The settings dialog's control of a member kind (CIntegerText, C3DCheckBox...) whose line
    // holds `marker`: its text, and whether the keyboard walk is on it.
    static std::pair<std::string, bool> settingsControl(const std::string& dump, const std::string& kind,
                                                        const std::string& marker)
    {
        const test::TextPattern control("^\\s+" + kind +
                                        R"re( .*flags=(\S+) title="[^"]*" text="([^"]*)".*)re");
        for (const std::string& line : settingsLines(dump)) {
            if (line.find(marker) == std::string::npos)
                continue;
            const test::TextMatch match = control.match(line);
            if (!match.empty())
                return {match[2], match[1].find('F') != std::string::npos};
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
    // Clicks the visible page's tab or button named `text` (found in a fresh dump each time) until
    // `done(dump)` holds, again whenever it has not for ten seconds (actUntil): a click on a busy
    // window, or on one in the background, which only brings it forward, changes nothing. The last
    // dump is left in `shown`.
    template <typename Done>
    bool clickStopUntil(Process& program, const std::string& text, Done done, std::string& shown)
    {
        return actUntil(
            [&] {
                for (const Stop& stop : visibleStops(dump(program))) {
                    if (stop.text == text) {
                        click(stop.h, stop.v);
                        return;
                    }
                }
            },
            [&] { return done(shown = dump(program)); });
    }
    // The ids of the program's visible windows (its menus among them).
    std::vector<std::string> shownWindows(const Process& program)
    {
        return visibleWindows(m_box, {"--pid", std::to_string(program.pid())});
    }
    // Escape closes the open settings dialog, and the settings file still holds `before`, what it
    // held when the dialog opened.
    void escapeLeavesTheSettings(Process& program, const std::string& dialog, const std::string& before)
    {
        xdotool({"windowfocus", "--sync", dialog, "key", "Escape"});
        EXPECT_TRUE(waitFor([&] { return dump(program).find("title=\"Settings\"") == std::string::npos; }))
            << dump(program);
        EXPECT_EQ(readWholeFile(settingsFile()), before) << "Escape writes nothing";
    }
    // The centre of a window on the screen; none, with a failure, when xdotool does not tell.
    std::optional<std::pair<int, int>> windowCentre(const std::string& window)
    {
        const std::optional<WindowPlace> place = windowPlace(m_box, window);
        if (!place) {
            ADD_FAILURE() << "no geometry of " << window;
            return std::nullopt;
        }
        return std::pair{place->centreH, place->centreV};
    }
    // Empty when the window is in front: the window under the pointer at its centre, and with
    // `keyboard` also the one with the input focus; otherwise what is wrong.
    std::string whyNotInFront(const std::string& window, bool keyboard = true)
    {
        const auto centre = windowCentre(window);
        if (!centre)
            return "no geometry";
        const auto [h, v] = *centre;
        const std::string under = run({"xdotool", "mousemove", "--sync", std::to_string(h), std::to_string(v),
                                       "getmouselocation", "--shell"},
                                      "pointer");
        const std::string focus = keyboard ? run({"xdotool", "getwindowfocus"}, "focus") : std::string();
        const test::TextMatch found = test::TextPattern(R"(WINDOW=(\d+))").search(under);
        if (found.empty() || found[1] != window) {
            const std::string other = found[1];
            return "another window at the centre of " + window + " (" + std::to_string(h) + "," +
                   std::to_string(v) + "): " + under +
                   (other.empty() ? std::string() : run({"xwininfo", "-id", other}, "other-window"));
        }
        if (keyboard && focus.substr(0, focus.find('\n')) != window)
            return "the focus is elsewhere: " + focus;
        return std::string();
    }
    std::string openSettingsByClick(Process& program, std::string& shown);
    std::string openSettingsByKeyboard(Process& program, const std::string& window, std::string& shown,
                                       int presses);
    std::string openFieldMessageByClick(Process& program, std::string& shown);
    std::string mainWindowId() { return findWindow(m_box, "^Pelrano$"); }

    std::string m_opened;
};

// The settings dialog opened with a click on the status page's button, as a person opens it: the
// main window focused, a first click on an empty spot, then one on "Settings". The dialog's window
// id and the dump once its pages hold the settings; an empty id, with a failure, when it did not
// open.
inline std::string MainWindowE2E::openSettingsByClick(Process& program, std::string& shown)
{
    if (focusWindow(m_box, "^Pelrano$").empty())
        return {};
    xdotool({"mousemove", "--sync", "300", "200", "click", "1"});
    EXPECT_TRUE(clickStopUntil(
        program, "Settings",
        [&](const std::string&) {
            return !visibleWindows(m_box, {"--name", "^Settings$"}).empty();
        },
        shown))
        << "a click on Settings opened no dialog: " << shown;
    const std::vector<std::string> found = settingsWindows(m_box);
    const std::string dialog = found.empty() ? std::string() : found.front();
    EXPECT_FALSE(dialog.empty()) << "the settings dialog did not open";
    if (dialog.empty() || !waitFor([&] { return settingsLoaded(shown = dump(program)); })) {
        ADD_FAILURE() << "the settings were not loaded: " << shown;
        return {};
    }
    return dialog;
}

// The settings dialog opened by the keyboard alone: Tab in the main window `window` until the walk
// is on the status page's "Settings", at most `presses` times, then Space. The dialog's window id
// once it shows, with the last dump of the walk in `shown`; an empty id, with a failure, when the
// walk did not reach the button or the dialog did not open.
inline std::string MainWindowE2E::openSettingsByKeyboard(Process& program, const std::string& window,
                                                         std::string& shown, int presses)
{
    tabUntil(
        program, window, [](const std::string& now) { return focused(now) == "Settings"; }, shown, presses);
    if (focused(shown) != "Settings") {
        ADD_FAILURE() << "the walk stopped on \"" << focused(shown) << "\", not Settings: " << shown;
        return {};
    }
    // Space again only while no dialog shows and the walk still stands on the button.
    actUntil(
        [&] {
            if (visibleWindows(m_box, {"--name", "^Settings$"}).empty() &&
                focused(dump(program)) == "Settings")
                xdotool({"windowfocus", "--sync", window, "key", "space"});
        },
        [&] {
            return !visibleWindows(m_box, {"--name", "^Settings$"}).empty();
        });
    const std::vector<std::string> found = settingsWindows(m_box);
    return found.empty() ? std::string() : found.front();
}

// With the settings dialog open: a click into the text font size field, 51 typed over its text,
// and a click on Save, which refuses the number with the field's message box. The box's window id
// once it shows; empty, with a failure, when it did not come.
inline std::string MainWindowE2E::openFieldMessageByClick(Process& program, std::string& shown)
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

// The status page's value panes (status, address, port) in a dump: their texts and colours.
struct ServerValues {
    std::string status, statusColour, address, port;
};
inline ServerValues serverValues(const std::string& dump)
{
    // The panel's rows: label, value, label, value... each "text=... colour=#RRGGBB".
    static const test::TextPattern row(
        R"re(^\s+CTextPane .* text="([^"]*)" command=0 colour=(#[0-9A-F]{6})$)re");
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const test::TextMatch match = row.match(line);
        if (!match.empty())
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

} // namespace pelrano::e2e
