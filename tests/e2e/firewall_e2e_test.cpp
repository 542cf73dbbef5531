// The firewall check of the running program: the service and a desktop instance inside a private
// network namespace whose nftables ruleset the test sets (as root; skipped otherwise), an
// unprivileged service that cannot read the ruleset, and a scripted firewalld on a private
// system bus.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "platform/support/private_firewalld.h"
#include "support/text_pattern.h"

namespace pelrano::e2e {
namespace {

constexpr const char* kWarningLine = "Your firewall appears to be blocking incoming connections.";
constexpr const char* kServiceLine = "Running as service. Skipping FW/AV app check.";

// An input chain that drops what it does not accept; `accept` adds the rules at its end.
std::string inputRuleset(const std::string& accept = "")
{
    return "table inet filter {\n  chain input {\n    type filter hook input priority 0; policy drop;\n"
           "    iifname \"lo\" accept\n" +
           accept + "  }\n}\n";
}

class FirewallE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_box.env()["STATE_DIRECTORY"] = stateFolder();
        // No firewalld of the machine answers: the ruleset alone counts.
        m_box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + m_box.root() + "/no-bus";
        // The web host whose firewall help page the warning names, in the settings folders of the
        // desktop and of the service.
        for (const std::string& folder : {m_box.root() + "/config/pelrano/", stateFolder()}) {
            fs::create_directories(folder);
            std::ofstream(folder + "WebHost") << "maker.test\n";
        }
    }
    // Skips the test unless this process may make network namespaces and set their rulesets.
    bool needsRoot()
    {
        if (::geteuid() != 0) {
            m_skip = "the ruleset of a private network namespace needs root";
            return false;
        }
        for (const char* tool : {"unshare", "nft", "setpriv"}) {
            if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
                m_skip = std::string(tool) + " is missing";
                return false;
            }
        }
        return true;
    }
    std::string stateFolder() const { return m_box.root() + "/state/"; }
    std::string serviceLog() const { return stateFolder() + "logService.txt"; }

    // The program with the arguments in a new network namespace with the ruleset loaded (as
    // `user` when not empty); the process is the program itself.
    std::unique_ptr<Process> startInNamespace(const std::string& ruleset,
                                              const std::vector<std::string>& arguments, const char* name,
                                              const std::string& user = "")
    {
        const std::string rules = m_box.root() + "/" + name + ".nft";
        std::ofstream(rules) << ruleset;
        std::vector<std::string> argv{"unshare", "-n", "sh", "-c", "nft -f \"$0\" || exit 97; exec \"$@\"",
                                      rules};
        if (!user.empty())
            argv.insert(argv.end(),
                        {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--"});
        argv.push_back(m_program);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto process = std::make_unique<Process>(argv, m_box.env(), m_box.root() + "/" + name);
        EXPECT_TRUE(process->started());
        return process;
    }
    // Waits for the check's last line in the log and ends the program.
    std::vector<std::string> checkLines(Process& program, const std::string& log)
    {
        EXPECT_TRUE(waitFor([&] { return logHasLine(log, "Completed firewall") || !program.running(); }))
            << readWholeFile(log) << program.err();
        stopCleanly(program);
        std::vector<std::string> texts;
        for (const std::string& line : logLines(readWholeFile(log)))
            texts.push_back(lineText(line));
        return texts;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    Sandbox m_box;
    std::string m_skip;
    // The program that startInNamespace runs.
    std::string m_program = PELRANO_PROGRAM;
};

TEST_F(FirewallE2E, TheServiceWarnsBehindADropPolicyAndNotWithTheAcceptRule)
{
    if (!needsRoot())
        GTEST_SKIP() << m_skip;
    auto blocked = startInNamespace(inputRuleset(), {"-s"}, "blocked");
    // The status file says it too, for scripts/run's terminal, while the service runs.
    const std::string statusFile = stateFolder() + "status.txt";
    const std::string firewallLine = std::string("\nfirewall\t") + kWarningLine +
                                     " Check the help page at: https://maker.test/help/firewall.html";
    EXPECT_TRUE(waitFor([&] {
        return readWholeFile(statusFile).find(firewallLine) != std::string::npos || !blocked->running();
    }));
    EXPECT_NE(readWholeFile(statusFile).find(firewallLine), std::string::npos) << readWholeFile(statusFile);
    std::vector<std::string> lines = checkLines(*blocked, serviceLog());
    const std::size_t checking = indexOfLine(lines, "Checking firewall");
    ASSERT_LT(checking, lines.size()) << readWholeFile(serviceLog());
    // The five flags stand on lines of their own after the entry's time stamp.
    const std::vector<std::string> flags(lines.begin() + static_cast<long>(checking) + 1,
                                         lines.begin() + static_cast<long>(checking) + 7);
    EXPECT_EQ(flags, (std::vector<std::string>{"", "firewallEnabled=true", "exceptionsDisabled=false",
                                               "portEnabled=false", "appIsException=false",
                                               "appExceptionEnabled=false"}));
    const std::size_t warning = indexOfLine(lines, kWarningLine);
    ASSERT_LT(warning + 2, lines.size());
    EXPECT_EQ(lines[warning + 1], "Check the help page at:");
    EXPECT_EQ(lines[warning + 2], "https://maker.test/help/firewall.html");
    EXPECT_LT(warning, indexOfLine(lines, kServiceLine));
    EXPECT_LT(indexOfLine(lines, kServiceLine), indexOfLine(lines, "Completed firewall"));
    EXPECT_FALSE(has(lines, "Checking FW/AV apps"));

    fs::remove(serviceLog());
    auto open = startInNamespace(inputRuleset("    tcp dport 8080 accept\n"), {"-s"}, "open");
    lines = checkLines(*open, serviceLog());
    EXPECT_EQ(readWholeFile(statusFile).find("\nfirewall\t"), std::string::npos) << readWholeFile(statusFile);
    EXPECT_TRUE(has(lines, "firewallEnabled=true"));
    EXPECT_TRUE(has(lines, "portEnabled=true")) << readWholeFile(serviceLog());
    EXPECT_FALSE(has(lines, kWarningLine));
    EXPECT_TRUE(has(lines, "Completed firewall"));
}

TEST_F(FirewallE2E, AServiceThatMayNotReadTheRulesetLogsTheErrorAndDoesNotWarn)
{
    if (!needsRoot())
        GTEST_SKIP() << m_skip;
    // The user runs a copy in its own folder: the build tree may be closed to it.
    m_program = test::copyProgramsForEveryone(m_box.root() + "/programs", {PELRANO_PROGRAM});
    ASSERT_FALSE(m_program.empty());
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + m_box.root() + "'").c_str()), 0);
    ASSERT_EQ(e2e::whyUserCannotReach(65534, 65534, {m_program.c_str()}), "");
    auto service = startInNamespace(inputRuleset(), {"-s"}, "nobody", "65534");
    const std::vector<std::string> lines = checkLines(*service, serviceLog());
    EXPECT_TRUE(has(lines, "Error in firewallStatus -1")) << readWholeFile(serviceLog()); // -EPERM
    EXPECT_FALSE(has(lines, "firewallEnabled=true"));
    EXPECT_FALSE(has(lines, kWarningLine));
    EXPECT_TRUE(has(lines, kServiceLine));
}

TEST_F(FirewallE2E, ADesktopShowsTheWarningAndItsHelpOpensTheLinuxSection)
{
    if (!needsRoot())
        GTEST_SKIP() << m_skip;
    auto xvfb = startDisplay(m_box);
    ASSERT_TRUE(xvfb);
    m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
    // A recording xdg-open first on PATH, and the program's view dump on SIGUSR1.
    const std::string opened = m_box.root() + "/opened.txt";
    e2e::installRecordingOpener(m_box, opened);
    const std::string dumpPath = m_box.root() + "/dump.txt";
    m_box.env()["PELRANO_VIEW_DUMP"] = dumpPath;

    // Not a new install: no dialog of first questions stands before the main window.
    writeProgramSettings(m_box, false, {}, {});
    auto program = startInNamespace(inputRuleset(), {}, "desktop");
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !program->running(); }))
        << readWholeFile(m_box.desktopLog());
    ASSERT_TRUE(program->running()) << program->err();
    const auto dump = [&] {
        fs::remove(dumpPath);
        program->signal(SIGUSR1);
        EXPECT_TRUE(waitFor([&] { return fs::exists(dumpPath); })) << program->err();
        return readWholeFile(dumpPath);
    };
    // The message pane holds the warning (line breaks dumped as \x0a) and is shown.
    const std::string pane = std::string("flags=V.* text=\"") + kWarningLine +
                             "\\\\x0aCheck the help page at:\\\\x0ahttps://maker.test/help/firewall.html";
    std::string shown;
    const test::TextPattern warningPane("CEditText .*" + pane);
    EXPECT_TRUE(waitFor([&] { return warningPane.foundIn(shown = dump()); })) << shown;
    EXPECT_TRUE(logHasLine(m_box.desktopLog(), "Checking FW/AV apps"));

    // "Help" clicked: the firewall help page at its Linux section.
    const test::TextPattern help(
        R"re(C3DButton .* global=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) .*flags=V.* text="Help" command=1002)re");
    const test::TextMatch match = help.search(shown);
    ASSERT_FALSE(match.empty()) << shown;
    const std::string h = std::to_string((std::stoi(match[1]) + std::stoi(match[3])) / 2);
    const std::string v = std::to_string((std::stoi(match[2]) + std::stoi(match[4])) / 2);
    focusWindow(m_box, "^Pelrano$");
    // A click on a window in the background only brings it forward: the first goes to an empty
    // spot of the status page.
    runXdotool(m_box, {"mousemove", "--sync", "300", "230", "click", "1"});
    EXPECT_TRUE(actUntil(
        [&] {
            runXdotool(m_box, {"mousemove", "--sync", h, v, "click", "1"});
        },
        [&] { return readWholeFile(opened).find("#linux|") != std::string::npos; }))
        << readWholeFile(opened);
    EXPECT_EQ(readWholeFile(opened), "https://maker.test/help/firewall.html#linux|\n");

    stopCleanly(*program);
    stopDisplay(xvfb);
}

TEST_F(FirewallE2E, AScriptedFirewalldGivesTheFiveFlags)
{
    test::PrivateFirewalld firewalld(
        {"--services", "ssh,pelrano", "--enabled", "pelrano", "--ports", "22/tcp"});
    ASSERT_EQ(firewalld.failure(), "");
    m_box.env()["DBUS_SYSTEM_BUS_ADDRESS"] = firewalld.address();
    auto service = startProgram(m_box, {"-s"}, "firewalld");
    const std::vector<std::string> lines = checkLines(*service, serviceLog());
    const std::size_t enabled = indexOfLine(lines, "firewallEnabled=true");
    ASSERT_LT(enabled + 4, lines.size()) << readWholeFile(serviceLog());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(enabled) + 1,
                                       lines.begin() + static_cast<long>(enabled) + 5),
              (std::vector<std::string>{"exceptionsDisabled=false", "portEnabled=false",
                                        "appIsException=true", "appExceptionEnabled=true"}));
    // The program's service is let in: no warning.
    EXPECT_FALSE(has(lines, kWarningLine));
    EXPECT_NE(firewalld.calls().find("queryPort public 8080 tcp\n"), std::string::npos) << firewalld.calls();
    EXPECT_NE(firewalld.calls().find("queryService public pelrano\n"), std::string::npos)
        << firewalld.calls();
}

} // namespace
} // namespace pelrano::e2e
