// The real program's pictures as the README shows them, and its settings dialog on a private X
// display: its pages walked by mouse and by keyboard alone, a refused port, and the first-run
// dialog.
#include "e2e/startup_e2e.h"

namespace pelrano::e2e {
namespace {

// The README's pictures of the main window (running, and with every port held), of the update
// dialog and of the first-run dialog, taken again by scripts/screenshots, match the committed ones: at most
// 0.5 % of the pixels differ by more than 24 in a channel, the main window's banner picture (a sheet drawn at
// random) left out. Both pictures are kept in the tests' output folder when they do not match. The
// windows miss every fifth click or key the script makes (dropping_xdotool.sh, as a window that is
// still busy would): the script makes each of those again once nothing changed.
TEST_F(StartupE2E, TheMainWindowLooksAsTheReadmeShowsIt)
{
    const std::string taken = m_box.root() + "/main-window.png";
    // Only the four pictures compared below are taken: the settings pages, the printers page, the
    // question in Chinese and the transfer page would cost two more starts and a dialog's walk.
    m_box.env()["PELRANO_SCREENSHOTS_SKIP_EXTRA"] = "1";
    const std::string tools = m_box.root() + "/tools";
    fs::create_directories(tools);
    fs::create_symlink(PELRANO_DROPPING_XDOTOOL, tools + "/xdotool");
    m_box.env()["PATH"] = tools + ":" + m_box.env()["PATH"];
    m_box.env()["PELRANO_DROP_EVERY"] = "5";
    const std::string acts = m_box.root() + "/xdotool-acts";
    m_box.env()["PELRANO_DROP_COUNTER"] = acts;
    // Its error picture holds the server's first ports; the address its pictures show is the
    // private network's. The display stays in the machine's network (the script's own would
    // take another display's name there).
    std::unique_ptr<Process> display = startDisplay(m_box);
    ASSERT_TRUE(display);
    m_box.env()["PELRANO_SCREENSHOTS_DISPLAY"] = m_box.env()["DISPLAY"];
    std::optional<int> ended;
    std::string said;
    withTheFirstPortsAlone(m_box, [&] {
        Process script({PELRANO_SCREENSHOTS_SCRIPT, PELRANO_PROGRAM, taken}, m_box.env(),
                       m_box.root() + "/screenshots");
        // The script starts the program three times and waits on each of its windows in turn:
        // about half a minute on two quiet cores.
        ended = script.wait(kPatience);
        said = script.out() + script.err();
    });
    stopDisplay(display);
    ASSERT_EQ(ended, std::optional<int>(0)) << said;
    EXPECT_TRUE(fs::exists(acts + ".log")) << "no click or key was dropped";
    // Raw 8-bit RGB of a picture, and its size.
    auto pixels = [&](const std::string& png, int& width, int& height) {
        Process size({"identify", "-format", "%w %h", png}, m_box.env(), m_box.root() + "/identify");
        EXPECT_EQ(size.wait(), std::optional<int>(0)) << "identify " << png << ": " << size.err();
        std::istringstream(size.out()) >> width >> height;
        const std::string raw = m_box.root() + "/raw.rgb";
        fs::remove(raw);
        Process convert({"convert", png, "-depth", "8", "rgb:" + raw}, m_box.env(),
                        m_box.root() + "/convert");
        EXPECT_EQ(convert.wait(), std::optional<int>(0)) << "convert " << png << ": " << convert.err();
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
    const std::string settings = settingsFile();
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
    const std::vector<std::string> found = settingsWindows(m_box);
    ASSERT_FALSE(found.empty());
    const std::string dialog = found.front();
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
    EXPECT_EQ(settingsWindows(m_box), found);

    escapeLeavesTheSettings(*program, dialog, before);

    stopCleanly(*program);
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
    const std::string dialog = openSettingsByKeyboard(*program, window, shown, 12);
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

    stopCleanly(*program);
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
    const std::string settings = settingsFile();
    ASSERT_TRUE(waitFor([&] { return fs::exists(settings); })) << program->err();
    const std::string before = readWholeFile(settings);

    std::string shown;
    const std::string dialog = openSettingsByKeyboard(*program, window, shown, 20);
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
        // Compiled once: the state is read at every poll of a wait.
        static const test::TextPattern box(R"re(\nQMessageBox title="[^"]*" text="([^"]*)")re");
        const test::TextMatch message = box.search(text);
        if (!message.empty())
            out.message = message[1];
        static const test::TextPattern view(
            R"re(^( +)(\w+) .* flags=(\S+) title="" text="([^"]*)" command=\d+(.*)$)re");
        std::istringstream lines(text.substr(start));
        std::string line;
        std::getline(lines, line);
        std::size_t hiddenBelow = std::string::npos; // indent of a hidden enclosure
        while (std::getline(lines, line) && line.starts_with("  ")) {
            const test::TextMatch match = view.match(line);
            if (match.empty())
                continue;
            const std::size_t indent = match[1].size();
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
                out.stops.push_back({kind + " \"" + match[4] + "\"", flags.ends_with("F")});
            if (kind == "C3DTab" && match[5].ends_with(" selected"))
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
    ASSERT_TRUE(waitFor([&] { return settingsLoaded(shown = dump(*program)); }))
        << "the settings were not loaded: " << shown;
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
    ASSERT_TRUE(waitFor([&] { return settingsLoaded(shown = dump(*program)); }))
        << "the settings were not loaded: " << shown;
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

    escapeLeavesTheSettings(*program, dialog, before);

    stopCleanly(*program);
}

// A new install asks its first questions once, by keyboard alone: Tab reaches the start-at-log-on
// box and Space clears it, Tab and Space tick file sharing, Tab and Space press OK. The folder
// chooser comes up for the shared folder; Escape keeps the default folder, made for it. The
// settings file holds the answers, and the next start asks nothing.
TEST_F(MainWindowE2E, TheFirstRunDialogIsAnsweredByKeyboardAndAsksOnce)
{
    auto program = startDesktop("first", true);
    const std::string dialog = findWindow(m_box, "^Initial Settings$");
    ASSERT_FALSE(dialog.empty());
    // The dialog's buttons in the dump: their texts, and the one the keyboard walk is on.
    const auto focusedIn = [](const std::string& text) {
        const std::size_t start = text.find("title=\"Initial Settings\"");
        if (start == std::string::npos)
            return std::string("(no dialog)");
        static const test::TextPattern stop(
            R"re(^\s+C3D(CheckBox|Button) .* flags=(\S+) title="" text="([^"]*)".*)re");
        std::istringstream lines(text.substr(start));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line) && line.starts_with("  ")) {
            const test::TextMatch match = stop.match(line);
            if (!match.empty() && match[2].ends_with("F"))
                return match[3];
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
    const std::string chooser = findWindow(m_box, "^Choose folder to use for file sharing$");
    ASSERT_FALSE(chooser.empty()) << dump(*program);
    xdotool({"windowfocus", "--sync", chooser, "key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return focusedIn(shown = dump(*program)) == "(no dialog)"; })) << shown;
    readProgramSettings(m_box, [&](const Preferences& settings) {
        EXPECT_EQ(settings.testFlag(pelrano::PreferencesFlag::autoStart), 0) << "the box Space cleared";
        EXPECT_EQ(settings.testFlag(pelrano::PreferencesFlag::allowFileSharing), 0) << "sharing on";
        const std::string folder = pelrano::utf8Of(settings.sharedFolder);
        EXPECT_TRUE(folder.ends_with("/Pelrano Files") && folder.starts_with(m_box.root())) << folder;
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    });
    ASSERT_NO_FATAL_FAILURE(stopCleanly(*program));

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
    // The settings dump says sharing as the user set it: on.
    EXPECT_LT(indexOfLine(lines, "allowFileSharing YES"), lines.size());
    stopCleanly(*second);
}

} // namespace
} // namespace pelrano::e2e
