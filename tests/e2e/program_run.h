#pragma once

// Runs of the real program for the end-to-end tests: a private home with XDG folders, one
// process with its output in files, and readers of the program's log.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/service_process.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano::e2e {

// Holds a machine-wide lock for the life of a test, so that tests which need something of the
// machine to themselves take turns.
class ExclusiveRun {
public:
    // `shared`: beside other shared holders, never beside an exclusive one. No `name`: holds
    // nothing, and exclusive() waits for nobody.
    explicit ExclusiveRun(const char* name, bool shared = false)
    {
        if (name == nullptr)
            return;
        m_name = name;
        m_fd = ::open((std::string("/tmp/pelrano-e2e-") + name + ".lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        take(shared ? LOCK_SH : LOCK_EX);
    }
    // Turns a shared hold into an exclusive one (waits for the other holders to end).
    void exclusive() { take(LOCK_EX); }
    // Holds nothing any more (a case that no longer listens on what the lock guards).
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    ~ExclusiveRun() { release(); }
    ExclusiveRun(const ExclusiveRun&) = delete;
    ExclusiveRun& operator=(const ExclusiveRun&) = delete;

private:
    // The lock is held by the cases of every run on the machine, other checkouts' too: a case may
    // wait here for minutes before it starts, all counted in its time limit, and says so on its
    // error output when the wait begins (a case whose limit ends meanwhile has said why) and when
    // it ends.
    void take(int operation)
    {
        if (m_fd < 0)
            return;
        if (::flock(m_fd, operation | LOCK_NB) == 0)
            return;
        std::fprintf(stderr, "waiting for the lock %s, held by other end-to-end cases of this machine\n",
                     m_name);
        const auto asked = std::chrono::steady_clock::now();
        while (::flock(m_fd, operation) != 0 && errno == EINTR) {
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - asked)
                .count();
        std::fprintf(stderr, "waited %lld s for the lock %s\n", static_cast<long long>(waited), m_name);
    }

    int m_fd = -1;
    const char* m_name = "";
};

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pelrano::test::readWholeFile;

// A private home with XDG folders, and the environment the program runs in.
class Sandbox {
public:
    // Where the sandbox's programs listen: the server's first ports, or only ports handed to
    // them (a benchmark's service, which must not wait behind the tests that hold the first ports).
    enum class Ports { first, own };

    // Programs find the server's first ports free beside others, but not beside a test that
    // holds them all (it turns this into an exclusive hold first). A sandbox of Ports::own
    // holds nothing.
    ExclusiveRun defaultPorts;

    explicit Sandbox(Ports ports = Ports::first)
        : defaultPorts(ports == Ports::first ? "default-ports" : nullptr, true)
    {
        for (const char* folder : {"home", "data", "config", "run", "state"})
            fs::create_directories(m_root + "/" + folder);
        fs::permissions(m_root + "/run", fs::perms::owner_all, fs::perm_options::replace);
        m_env = {
            {"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", m_root + "/home"},
            {"XDG_DATA_HOME", m_root + "/data"},
            {"XDG_CONFIG_HOME", m_root + "/config"},
            {"XDG_RUNTIME_DIR", m_root + "/run"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LANG", "C.UTF-8"},
        };
        // The number and date form the run asks for (scripts/test runs the cases under a German
        // LC_NUMERIC) reaches the program; the language of its window stays the case's own.
        for (const char* name : {"LC_NUMERIC", "LC_TIME"})
            if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0')
                m_env[name] = value;
    }

    const std::string& root() const { return m_root; }
    std::string dataFolder() const { return m_root + "/data/pelrano/"; }
    std::string desktopLog() const { return dataFolder() + "log.txt"; }
    std::string marker() const { return dataFolder() + "running.txt"; }
    std::string autostartEntry() const { return m_root + "/config/autostart/pelrano.desktop"; }
    std::map<std::string, std::string>& env() { return m_env; }

private:
    pelrano::test::TempFolder m_folder;
    std::string m_root = m_folder.path();
    std::map<std::string, std::string> m_env;
};

// One run of a program, its output in files; killed and reaped at the end when still running.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outputPrefix)
        : m_outPath(outputPrefix + ".out"), m_errPath(outputPrefix + ".err")
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envText;
        for (const auto& [name, value] : env)
            envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : envText)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        int error = ::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            m_pid = -1;
    }
    ~Process()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Sends the signal while the process is still this run's: once it has been reaped, its id may
    // already be another process's (ids wrap at the kernel's pid_max, 32768 on many systems),
    // another test's display or cupsd, say. A run that ended keeps its status for wait().
    void signal(int number)
    {
        if (m_pid > 0 && !m_status)
            ::kill(m_pid, number);
    }
    bool running()
    {
        poll();
        return !m_status.has_value();
    }
    // The exit status once it ended within `limit` (-1 for an end by a signal); nothing otherwise.
    std::optional<int> wait(std::chrono::milliseconds limit = kPatience)
    {
        waitFor([this] { return !running(); }, limit);
        return m_status;
    }
    std::string out() const { return readWholeFile(m_outPath); }
    std::string err() const { return readWholeFile(m_errPath); }

private:
    void poll()
    {
        int status = 0;
        if (!m_status && m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_outPath;
    std::string m_errPath;
};

// Starts the program (the build's, or `program`) with the arguments in the sandbox; its output goes
// to files named after `name` in the sandbox's root.
inline std::unique_ptr<Process> startProgram(Sandbox& box, const std::vector<std::string>& arguments,
                                             const char* name, const std::string& program = PELRANO_PROGRAM)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = std::make_unique<Process>(argv, box.env(), box.root() + "/" + name);
    EXPECT_TRUE(process->started());
    return process;
}

// SIGTERM, as a log-out sends it (or `signal`, such as a terminal's SIGINT), ends the program with
// status 0. A fatal failure with the program's error output when it does not:
// ASSERT_NO_FATAL_FAILURE where the case must not go on.
inline void stopCleanly(Process& program, int signal = SIGTERM)
{
    program.signal(signal);
    ASSERT_EQ(program.wait(), std::optional<int>(0)) << program.err();
}

inline std::vector<std::string> logLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The text of a log line after its time (and thread id), or the whole line when it has no prefix
// (the continuation of a line that holds CR LF itself).
inline std::string lineText(const std::string& line)
{
    static const test::TextPattern prefix(R"(^\d{1,2}:\d\d:\d\d (\d+ )?)");
    return prefix.replaceFirst(line, "");
}

inline bool logHasLine(const std::string& path, const std::string& text)
{
    for (const std::string& line : logLines(readWholeFile(path)))
        if (lineText(line) == text)
            return true;
    return false;
}

// Starts the program without arguments (a desktop instance) and waits until it has reached its
// run loop: "Run" in a log other than the one an earlier run left (each start makes its log
// anew). A failure with the log and the error output when it did not, or ended.
inline std::unique_ptr<Process> startDesktopInstance(Sandbox& box, const char* name)
{
    const std::string earlier = readWholeFile(box.desktopLog());
    auto process = startProgram(box, {}, name);
    EXPECT_TRUE(waitFor([&] {
        return (readWholeFile(box.desktopLog()) != earlier && logHasLine(box.desktopLog(), "Run")) ||
               !process->running();
    })) << readWholeFile(box.desktopLog())
        << process->err();
    EXPECT_TRUE(process->running()) << process->err();
    return process;
}

inline std::size_t indexOfLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lineText(lines[i]) == text)
            return i;
    return lines.size();
}

// The dump of the program's open windows, asked for now by SIGUSR1: the program runs with
// PELRANO_VIEW_DUMP set to `path`.
inline std::string viewDump(Process& program, const std::string& path)
{
    fs::remove(path);
    program.signal(SIGUSR1);
    EXPECT_TRUE(waitFor([&] { return fs::exists(path); })) << program.err();
    return readWholeFile(path);
}

// The focused panes of a dump: each line whose flags hold 'F', up to its flags. A key that moves
// the focus changes it.
inline std::string focusOf(const std::string& dump)
{
    std::string focus;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t flags = line.find(" flags=");
        if (flags == std::string::npos)
            continue;
        const std::size_t end = std::min(line.find(' ', flags + 1), line.size());
        if (line.substr(flags, end - flags).find('F') != std::string::npos)
            focus += line.substr(0, end) + "\n";
    }
    return focus;
}

// One pane's line of a dump: its text, flags and frame on the screen.
struct DumpedPane {
    bool found = false;
    std::string text;
    std::string flags;
    std::string marks;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int centreH() const { return (left + right) / 2; }
    int centreV() const { return (top + bottom) / 2; }
    bool focused() const { return flags.find('F') != std::string::npos; }
    // A window's line: the program's front window, whose director takes the keys the program
    // gets (whichever of its windows has the display's input focus).
    bool active() const { return flags.size() > 1 && flags[1] == 'A'; }
};

// A line of a dump read as a pane, with its class; not found when the line is no pane's. The
// text keeps the dump's escapes (a quote is \", a backslash \\).
inline DumpedPane paneOfLine(const std::string& row, std::string* className = nullptr)
{
    static const test::TextPattern line(
        R"re(^\s*(\S+) id=\S+ frame=\S+ global=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) )re"
        R"re(aperture=\S+ flags=(\S+) title="[^"]*" text="([^"]*)" command=\S+(.*)$)re");
    // An escaped quote or backslash stands in as a control byte (the dump escapes those too)
    // while the line is matched.
    std::string plain;
    for (std::size_t at = 0; at < row.size(); ++at) {
        if (row[at] == '\\' && at + 1 < row.size() && (row[at + 1] == '"' || row[at + 1] == '\\'))
            plain += row[++at] == '"' ? '\x01' : '\x02';
        else
            plain += row[at];
    }
    const test::TextMatch match = line.match(plain);
    if (match.empty())
        return {};
    if (className != nullptr)
        *className = match[1];
    const auto escaped = [](const std::string& part) {
        std::string text;
        for (const char c : part)
            text += c == '\x01' ? std::string("\\\"") : c == '\x02' ? std::string("\\\\") : std::string(1, c);
        return text;
    };
    return {true,
            escaped(match[7]),
            match[6],
            escaped(match[8]),
            std::stoi(match[2]),
            std::stoi(match[3]),
            std::stoi(match[4]),
            std::stoi(match[5])};
}

// The first pane of the class whose text starts with `text` (any text when empty) on a visible
// line of the dump.
inline DumpedPane findPane(const std::string& dump, const std::string& className,
                           const std::string& text = {})
{
    std::istringstream lines(dump);
    for (std::string row; std::getline(lines, row);) {
        std::string rowClass;
        const DumpedPane pane = paneOfLine(row, &rowClass);
        if (pane.found && rowClass == className && pane.flags.find('V') != std::string::npos &&
            pane.text.rfind(text, 0) == 0)
            return pane;
    }
    return {};
}

// The window of the dump (a line without indentation) that holds a visible pane whose text
// starts with `text`; not found when no window does.
inline DumpedPane windowHolding(const std::string& dump, const std::string& text)
{
    std::istringstream lines(dump);
    DumpedPane window;
    for (std::string row; std::getline(lines, row);) {
        const DumpedPane pane = paneOfLine(row);
        if (!pane.found)
            continue;
        if (row[0] != ' ')
            window = pane;
        else if (window.found && pane.flags.find('V') != std::string::npos && pane.text.rfind(text, 0) == 0)
            return window;
    }
    return {};
}

inline int markValue(const DumpedPane& pane, const std::string& name)
{
    const std::size_t at = pane.marks.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(pane.marks.substr(at + name.size() + 1));
}

// The text of the status page's message pane (its one edit pane) in a view dump; empty without one.
inline std::string messagePane(const std::string& dump)
{
    static const test::TextPattern pane(
        R"re(^\s+CEditText .* global=\(\d+,\d+,\d+,\d+\) .* text="([^"]*)" command=0 .*$)re");
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const test::TextMatch match = pane.match(line);
        if (!match.empty())
            return match[1];
    }
    return {};
}

// A private X display: Xvfb picks a free display itself (-displayfd) and is stopped by its PID.
// The sandbox's programs then run on it (Qt's xcb platform). Null, with a failure, when it did
// not start.
inline std::unique_ptr<Process> startDisplay(Sandbox& box)
{
    auto xvfb = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
        box.env(), box.root() + "/xvfb");
    if (!xvfb->started())
        return nullptr;
    if (!waitFor([&] { return xvfb->out().find('\n') != std::string::npos || !xvfb->running(); }) ||
        xvfb->out().find('\n') == 0) {
        ADD_FAILURE() << "no display: " << xvfb->err();
        return nullptr;
    }
    box.env()["DISPLAY"] = ":" + xvfb->out().substr(0, xvfb->out().find('\n'));
    box.env()["QT_QPA_PLATFORM"] = "xcb";
    return xvfb;
}

// Puts an xdg-open first on the sandbox's PATH that appends every argument it is given, each
// followed by "|" and a newline, to the file `record`.
inline void installRecordingOpener(Sandbox& box, const std::string& record)
{
    fs::create_directories(box.root() + "/bin");
    const std::string opener = box.root() + "/bin/xdg-open";
    pelrano::test::writeWholeFile(opener, "#!/bin/sh\nprintf '%s|\\n' \"$@\" >> \"" + record + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    box.env()["PATH"] = box.root() + "/bin:" + box.env()["PATH"];
}

// Runs xdotool with the arguments on the sandbox's display and waits for it.
inline void runXdotool(Sandbox& box, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process tool(argv, box.env(), box.root() + "/xdotool");
    tool.wait();
}

// Binds every letter of `text` that the display's keyboard layout lacks to a spare key of its own
// for the rest of the display's life, as a desktop's layout that has them would: xdotool then types
// them as it types the layout's own letters. Left to xdotool, such a letter gets a spare key bound
// for its one press and bound back right after, and a program that reads the changed layout late
// sees the key bound back and loses the letter. False, with a failure, when it could not be done.
inline bool bindLettersBeyondTheLayout(Sandbox& box, const std::string& text)
{
    Process listing({"xmodmap", "-pke"}, box.env(), box.root() + "/xmodmap-keys");
    if (listing.wait() != std::optional<int>(0)) {
        ADD_FAILURE() << "xmodmap -pke: " << listing.err();
        return false;
    }
    // "keycode  93 =" with nothing after it: a key without symbols (keycode 8 is no real key).
    std::vector<std::string> spare;
    std::istringstream lines(listing.out());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keycode, number, equals, symbol;
        if (words >> keycode >> number >> equals && keycode == "keycode" && equals == "=" &&
            !(words >> symbol) && std::stoi(number) > 8)
            spare.push_back(number);
    }
    std::vector<std::string> argv{"xmodmap"};
    std::vector<char32_t> bound;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t letter = length == 1 ? lead : lead & (0x3f >> (length - 1));
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            letter = (letter << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        at += length;
        if (letter < 0x80 || std::find(bound.begin(), bound.end(), letter) != bound.end())
            continue;
        if (bound.size() == spare.size()) {
            ADD_FAILURE() << "more letters beyond the layout than spare keys (" << spare.size() << ")";
            return false;
        }
        char symbol[16];
        std::snprintf(symbol, sizeof symbol, "U%04X", static_cast<unsigned>(letter));
        argv.insert(argv.end(), {"-e", "keycode " + spare[bound.size()] + " = " + symbol + " " + symbol});
        bound.push_back(letter);
    }
    Process binding(argv, box.env(), box.root() + "/xmodmap");
    if (binding.wait() != std::optional<int>(0)) {
        ADD_FAILURE() << "xmodmap: " << binding.err();
        return false;
    }
    return true;
}

// Presses Tab in `window` until `reached(dump)` holds, at most `presses` times; the last dump is
// left in `shown`. After each press it waits until the focus has moved before it looks again:
// the program handles a key some time after xdotool sent it, and a look before that would press
// Tab twice for one step; a press after which the focus stood still for ten seconds is made again.
// False when the goal was not reached, or the focus stood still for kPatience.
template <typename Reached>
bool tabUntil(Process& program, Sandbox& box, const std::string& dumpPath, const std::string& window,
              Reached reached, std::string& shown, int presses = 40)
{
    shown = viewDump(program, dumpPath);
    for (int i = 0; i < presses && !reached(shown); ++i) {
        const std::string before = focusOf(shown);
        if (!actUntil(
                [&] {
                    runXdotool(box, {"windowfocus", "--sync", window, "key", "Tab"});
                },
                [&] { return focusOf(shown = viewDump(program, dumpPath)) != before; })) {
            ADD_FAILURE() << "the focus did not move on Tab within " << kPatience.count() << " ms:\n"
                          << shown;
            return false;
        }
    }
    return reached(shown);
}

// The ids of the visible windows on the sandbox's display that xdotool's search finds by
// `selector` (such as {"--name", "^Settings$"}), in its order; none when it finds none. The search
// looks at every window and stops with an X error when one closes under it (a menu or a dialog
// going away): such a search is made again, so that a window closing elsewhere never hides one.
inline std::vector<std::string> visibleWindows(Sandbox& box, const std::vector<std::string>& selector)
{
    std::vector<std::string> argv{"xdotool", "search", "--onlyvisible"};
    argv.insert(argv.end(), selector.begin(), selector.end());
    std::string found;
    for (int tries = 20; tries > 0; --tries) {
        Process search(argv, box.env(), box.root() + "/search");
        search.wait();
        found = search.out();
        if (search.err().find("X Error") == std::string::npos)
            break;
    }
    std::vector<std::string> ids;
    std::istringstream lines(found);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

// The visible windows that `selector` finds, once there is one; none, with a failure, after
// kPatience without one.
inline std::vector<std::string> awaitWindows(Sandbox& box, const std::vector<std::string>& selector)
{
    std::vector<std::string> ids;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while ((ids = visibleWindows(box, selector)).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ids.empty()) << "no visible window found by " << ::testing::PrintToString(selector)
                              << " within " << kPatience.count() << " ms";
    return ids;
}

// The first visible window whose name matches, on the sandbox's display; empty, with a failure,
// after kPatience without one.
inline std::string findWindow(Sandbox& box, const std::string& pattern)
{
    const std::vector<std::string> ids = awaitWindows(box, {"--name", pattern});
    return ids.empty() ? std::string() : ids.front();
}

// findWindow, and that window then given the input focus; empty, with a failure, without one.
inline std::string focusWindow(Sandbox& box, const std::string& pattern)
{
    const std::string window = findWindow(box, pattern);
    if (!window.empty())
        runXdotool(box, {"windowfocus", "--sync", window});
    return window;
}

// The program's settings dialogs on the sandbox's display (its visible windows titled "Settings"),
// once one shows: their window ids. Empty, with a failure, when none showed within kPatience.
inline std::vector<std::string> settingsWindows(Sandbox& box)
{
    return awaitWindows(box, {"--name", "^Settings$"});
}

// Stops the display of startDisplay.
inline void stopDisplay(std::unique_ptr<Process>& xvfb)
{
    if (xvfb && xvfb->running()) {
        xvfb->signal(SIGTERM);
        xvfb->wait();
    }
}

// Why this machine cannot put a window manager on a display (openbox is not installed); empty
// when it can.
inline std::string windowManagerSkipReason()
{
    return ::access("/usr/bin/openbox", X_OK) == 0 ? std::string() : "openbox is not installed";
}

// Starts openbox on the sandbox's display and waits until it manages the display (the root window
// names the manager's check window). Null, with a failure and its error output, when it did not.
inline std::unique_ptr<Process> startWindowManager(Sandbox& box)
{
    auto manager = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"}, box.env(),
                                             box.root() + "/openbox");
    const auto managing = [&] {
        Process check({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, box.env(), box.root() + "/wm-check");
        return check.wait() == std::optional<int>(0) && check.out().find("window id #") != std::string::npos;
    };
    if (!manager->started() || !waitFor([&] { return managing() || !manager->running(); }) ||
        !manager->running()) {
        ADD_FAILURE() << "openbox did not start: " << manager->err();
        return nullptr;
    }
    return manager;
}

// Stops a tool started on the display (a tray host, a window manager) and waits for its end.
inline void stopDisplayTool(Process& tool)
{
    tool.signal(SIGTERM);
    tool.wait();
}

// The width and the centre of a window on the sandbox's display; none when xdotool does not tell.
struct WindowPlace {
    int width = 0;
    int centreH = 0;
    int centreV = 0;
};
inline std::optional<WindowPlace> windowPlace(Sandbox& box, const std::string& window)
{
    Process geometry({"xdotool", "getwindowgeometry", window}, box.env(), box.root() + "/geometry");
    geometry.wait();
    const test::TextMatch at = test::TextPattern(R"(Position: (-?\d+),(-?\d+))").search(geometry.out());
    const test::TextMatch size = test::TextPattern(R"(Geometry: (\d+)x(\d+))").search(geometry.out());
    if (at.empty() || size.empty())
        return std::nullopt;
    return WindowPlace{std::stoi(size[1]), std::stoi(at[1]) + std::stoi(size[1]) / 2,
                       std::stoi(at[2]) + std::stoi(size[2]) / 2};
}

// A tray host (trayer) on the sandbox's display, as a desktop's panel holds the notification
// area: a row at the bottom of the screen (below the main window) as wide as its icons. Null, with a failure,
// when it did not show.
inline std::unique_ptr<Process> startTrayHost(Sandbox& box)
{
    auto host =
        std::make_unique<Process>(std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "center",
                                                           "--widthtype", "request", "--height", "24"},
                                  box.env(), box.root() + "/trayer");
    if (!host->started() || awaitWindows(box, {"--class", "trayer"}).empty()) {
        ADD_FAILURE() << "the tray host did not show: " << host->err();
        return nullptr;
    }
    return host;
}

// The program's Quit from its tray icon's menu, as a user chooses it: a right click on the icon
// (the tray host's only one, once it is in), then the menu's last item by the keyboard. A failure
// when the icon or the menu did not show.
inline void quitFromTray(Sandbox& box, const Process& program)
{
    const std::vector<std::string> hosts = awaitWindows(box, {"--class", "trayer"});
    ASSERT_FALSE(hosts.empty());
    std::optional<WindowPlace> tray;
    // The host is as wide as its icons: two pixels of frame without one.
    ASSERT_TRUE(waitFor([&] { return (tray = windowPlace(box, hosts.front())) && tray->width > 10; }))
        << "the program's icon did not come into the tray";
    const std::vector<std::string> before = visibleWindows(box, {"--pid", std::to_string(program.pid())});
    runXdotool(box, {"mousemove", "--sync", std::to_string(tray->centreH), std::to_string(tray->centreV),
                     "click", "3"});
    ASSERT_TRUE(waitFor([&] {
        return visibleWindows(box, {"--pid", std::to_string(program.pid())}).size() > before.size();
    })) << "no menu opened at the tray icon";
    // From no item, Up goes to the last one: Quit.
    runXdotool(box, {"key", "Up", "Return"});
}

#ifdef PELRANO_CLOSE_REQUEST
// Asks the window to close as a window manager's close box does (WM_DELETE_WINDOW).
inline void askToClose(Sandbox& box, const std::string& window)
{
    ASSERT_FALSE(window.empty());
    Process request({PELRANO_CLOSE_REQUEST, window}, box.env(), box.root() + "/close-request");
    ASSERT_EQ(request.wait(), std::optional<int>(0)) << request.err();
}
#endif

// For the program run inside the announcement script's namespace: the script's D-Bus bus, and
// no warning of the dns_sd compatibility layer.
inline void useAnnouncementBus(Sandbox& box)
{
    if (const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
        box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = bus;
    box.env()["AVAHI_COMPAT_NOWARN"] = "1";
}

// The first step on the way to `path` (a folder from "/" down, or the file itself) that the user
// `uid` of group `gid`, without other groups, may not search or run: the kernel's own answer to a
// child process that became that user, so modes, owners and access lists all count. Empty when
// every step is open; the reason when the child could not become the user. Needs root.
inline std::string firstClosedStepFor(uid_t uid, gid_t gid, const std::string& path)
{
    std::vector<std::string> steps;
    fs::path walked("/");
    steps.push_back(walked.string());
    for (const fs::path& part : fs::absolute(path).relative_path()) {
        walked /= part;
        steps.push_back(walked.string());
    }
    constexpr int kCannotBecomeUser = 255;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(kCannotBecomeUser);
        for (std::size_t i = 0; i < steps.size() && i + 1 < kCannotBecomeUser; ++i) {
            if (::access(steps[i].c_str(), X_OK) != 0)
                ::_exit(static_cast<int>(i + 1));
        }
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "(the check as user " + std::to_string(uid) + " did not run)";
    const int step = WEXITSTATUS(status);
    if (step == kCannotBecomeUser)
        return "(could not become user " + std::to_string(uid) + ")";
    return step == 0 ? std::string() : steps[static_cast<std::size_t>(step - 1)];
}

// Why user `uid` (group `gid`) cannot run the build's programs `paths`, as a test's skip reason;
// empty when it can reach every one of them.
inline std::string whyUserCannotReach(uid_t uid, gid_t gid, std::initializer_list<const char*> paths)
{
    for (const char* needed : paths) {
        const std::string closed = firstClosedStepFor(uid, gid, needed);
        if (!closed.empty())
            return "user " + std::to_string(uid) + " cannot reach " + needed + ": " + closed +
                   " is closed to it (the build tree lies under a folder that only its owner may enter)";
    }
    return {};
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool connectsTo(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

// Whether something accepts connections on the Unix socket `path`: a server may have bound it,
// so that the file is there, before it listens.
inline bool connectsToSocket(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

} // namespace pelrano::e2e
