// The main document's firewall check on a fake probe: what it logs, when it warns, the help link
// and whether the window is kept shown.
#include "app/firewall_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/c_exception.h"
#include "support/posted_tasks.h"

namespace pelrano {
namespace {

// Every row keeps this page unless it sets another. The page appears bare in the warning text,
// while the help link is expected with "#linux" added to it.
constexpr const char* kHelpPage = "https://maker.test/help/firewall.html";
// The check's clock stands still at this value, so a row can give a last contact of an exact age,
// down to one second on either side of the limit.
constexpr double kNow = 800000000.0;

// Flags in the order of the log entry: enabled, exceptions disabled, port, listed, enabled.
std::string flagsEntry(const FirewallStatus& s)
{
    // Any nonzero flag reads as "true", not just 1.
    const auto text = [](int flag) { return flag != 0 ? "true" : "false"; };
    return std::string("\r\nfirewallEnabled=") + text(s.firewallEnabled) +
           "\r\nexceptionsDisabled=" + text(s.exceptionsDisabled) + "\r\nportEnabled=" + text(s.portEnabled) +
           "\r\nappIsException=" + text(s.appIsException) +
           "\r\nappExceptionEnabled=" + text(s.appExceptionEnabled);
}

// The warning is expected twice with this same text: once as a log line of its own and once in the
// warning shown to the user.
const std::string kWarningText = std::string(FirewallCheck::kWarning) + kHelpPage;

// What the fake probe answers and the check is run with.
struct ProbeAnswers {
    // The defaults count as expectations too: the "off, no products" row sets nothing and expects
    // a log with all five flags false.
    FirewallStatus status;
    SystemResult statusResult;
    std::string firewall;
    std::string antivirus;
    // Logged as a closing fwavProdResult line in the row that sets it to 6; the rows that leave it
    // at 0 expect no such line.
    int productsResult = 0;
    bool serviceMode = false;
    // In seconds on the same scale as kNow. The rows for a program that no app has ever contacted
    // leave it at 0.
    double lastContact = 0;
    std::string helpPage = kHelpPage;
    std::string readmePath;
    // Raised by the status probe.
    std::optional<CException> failure;
};

// Runs one check against the fake environment and records what the check does. The callbacks hold
// this object's address, so it must stay where it was built for as long as the check, or a probe
// it started, may call them.
class FirewallCheckRun {
public:
    explicit FirewallCheckRun(const ProbeAnswers& setup) : m_setup(setup)
    {
        FirewallCheck::Environment e;
        e.probeStatus = [this](std::uint16_t port, FirewallStatus& status) {
            // The port and the thread are noted before the failure is raised, so the exception row
            // also shows one probe, on the expected port.
            ports.push_back(port);
            probedOn = std::this_thread::get_id();
            if (m_setup.failure)
                throw *m_setup.failure;
            // The flags are handed over even when the result is an error. The row where the probe
            // fails after finding the firewall on depends on this.
            status = m_setup.status;
            return m_setup.statusResult;
        };
        e.probeProducts = [this](std::string& firewall, std::string& antivirus) {
            ++productQueries;
            firewall = m_setup.firewall;
            antivirus = m_setup.antivirus;
            return m_setup.productsResult;
        };
        // Reads the member at each call, so a test can change the port between two checks and
        // would see the new one if a second probe ran.
        e.serverPort = [this] { return port; };
        e.lastAppContact = [this] { return m_setup.lastContact; };
        e.now = [] { return kNow; };
        e.logLine = [this](const UString& line) { log.push_back(line.toMultiByte(65001)); };
        e.showWarning = [this](const UString& text) { warnings.push_back(text.toMultiByte(65001)); };
        e.setHelpLink = [this](const std::string& link) { helpLink = link; };
        e.helpPage = m_setup.helpPage;
        e.readmePath = m_setup.readmePath;
        e.serviceMode = m_setup.serviceMode;
        check = std::make_unique<FirewallCheck>(std::move(e));
    }

    ProbeAnswers m_setup;
    // Held by pointer so that a test can destroy the check early and still read the records around
    // it.
    std::unique_ptr<FirewallCheck> check;
    std::uint16_t port = 8080;
    std::vector<std::uint16_t> ports;
    int productQueries = 0;
    std::thread::id probedOn;
    std::vector<std::string> log;
    std::vector<std::string> warnings;
    // A start value that no check sets: finding it afterwards means that setHelpLink was not
    // called.
    std::string helpLink = "assistant";
};

// One row serves both the check that waits for its probes and the one that runs them aside, so the
// two must give the same results.
struct CheckCase {
    const char* name;
    ProbeAnswers setup;
    std::vector<std::string> log;
    bool warns;
    // Separate from warns: a blocked firewall warns in any case, but the window is kept shown only
    // if no app has been in contact within the last 7 days.
    bool keepsWindowShown;
};

std::vector<CheckCase> checkCases()
{
    const FirewallStatus blocked{1, 0, 0, 0, 0};
    const FirewallStatus portOpen{1, 0, 1, 0, 0};
    const FirewallStatus serviceDisabled{1, 0, 0, 1, 0};
    const FirewallStatus serviceEnabled{1, 0, 0, 1, 1};
    const FirewallStatus panicPortOpen{1, 1, 1, 0, 0};
    const FirewallStatus off{0, 0, 0, 0, 0};
    const std::string products = "\r\nfirewallProduct=nftables 1.0.6\r\nantivirusProduct=ClamAV 1.0.7";
    ProbeAnswers withProducts;
    withProducts.firewall = "nftables 1.0.6";
    withProducts.antivirus = "ClamAV 1.0.7";
    // Copies the shared answers each time, so setting a row's status and contact time leaves the
    // other rows alone.
    const auto with = [&withProducts](FirewallStatus status, double lastContact = 0) {
        ProbeAnswers setup = withProducts;
        setup.status = status;
        setup.lastContact = lastContact;
        return setup;
    };
    // Puts the fixed first and last entries around a row's own. For a blocked firewall that makes
    // six: start, flags, warning, product heading, products, end.
    const auto desktopLog = [&products](const std::vector<std::string>& middle) {
        std::vector<std::string> lines{"Checking firewall"};
        lines.insert(lines.end(), middle.begin(), middle.end());
        lines.insert(lines.end(), {"Checking FW/AV apps", products, "Completed firewall"});
        return lines;
    };
    // With the firewall on, an open port or an enabled program entry is enough to avoid the
    // warning, and a listed but disabled entry is not. The age limit is 7 * 86400 = 604800
    // seconds: exactly that age still counts as recent, 604801 does not. A contact of 0 is
    // 800000000 seconds old and so far past it, while a contact one hour ahead has an age of -3600
    // and counts as recent.
    std::vector<CheckCase> cases = {
        {"port open, program not listed", with(portOpen), desktopLog({flagsEntry(portOpen)}), false, false},
        {"port closed, service listed but disabled", with(serviceDisabled),
         desktopLog({flagsEntry(serviceDisabled), kWarningText}), true, true},
        {"port closed, service enabled", with(serviceEnabled), desktopLog({flagsEntry(serviceEnabled)}),
         false, false},
        {"panic mode with the port open", with(panicPortOpen), desktopLog({flagsEntry(panicPortOpen)}), false,
         false},
        {"blocked, no app ever", with(blocked), desktopLog({flagsEntry(blocked), kWarningText}), true, true},
        {"blocked, an app 6 days ago", with(blocked, kNow - 6 * 86400.0),
         desktopLog({flagsEntry(blocked), kWarningText}), true, false},
        {"blocked, an app exactly 7 days ago", with(blocked, kNow - 604800.0),
         desktopLog({flagsEntry(blocked), kWarningText}), true, false},
        {"blocked, an app 7 days and a second ago", with(blocked, kNow - 604801.0),
         desktopLog({flagsEntry(blocked), kWarningText}), true, true},
        {"blocked, an app in the future (clock set back)", with(blocked, kNow + 3600.0),
         desktopLog({flagsEntry(blocked), kWarningText}), true, false},
    };
    ProbeAnswers offNoProducts;
    cases.push_back({"off, no products",
                     offNoProducts,
                     {"Checking firewall", flagsEntry(off), "Checking FW/AV apps",
                      "\r\nfirewallProduct=\r\nantivirusProduct=", "Completed firewall"},
                     false,
                     false});
    // With the firewall on and no product found, the log names "<system?>" as the firewall; in the
    // row above, with it off, the name stays empty.
    ProbeAnswers onNoProducts;
    onNoProducts.status = portOpen;
    onNoProducts.productsResult = 6;
    cases.push_back(
        {"on, no firewall product, a product query failed",
         onNoProducts,
         {"Checking firewall", flagsEntry(portOpen), "Checking FW/AV apps",
          "\r\nfirewallProduct=<system?>\r\nantivirusProduct=\r\nfwavProdResult=6", "Completed firewall"},
         false,
         false});
    // A failed probe logs the negated errno (EACCES is 13 on Linux) in place of the flags. The
    // check still goes on to the products and completes.
    ProbeAnswers probeFails = withProducts;
    probeFails.statusResult = SystemResult::failure(EACCES);
    cases.push_back({"the probe fails",
                     probeFails,
                     {"Checking firewall", "Error in firewallStatus -13", "Checking FW/AV apps", products,
                      "Completed firewall"},
                     false,
                     false});
    // The flags say blocked, yet a failed probe neither warns nor keeps the window shown. Its
    // enabled flag still counts for the product entry, which gives "<system?>". ETIMEDOUT is 110
    // on Linux, hence -110.
    ProbeAnswers partial;
    partial.statusResult = SystemResult::failure(ETIMEDOUT);
    partial.status = blocked;
    cases.push_back({"the probe fails after finding the firewall on",
                     partial,
                     {"Checking firewall", "Error in firewallStatus -110", "Checking FW/AV apps",
                      "\r\nfirewallProduct=<system?>\r\nantivirusProduct=", "Completed firewall"},
                     false,
                     false});
    // The service warns as the desktop does, but logs a skip line and never queries the products.
    ProbeAnswers service = with(blocked);
    service.serviceMode = true;
    cases.push_back({"service mode",
                     service,
                     {"Checking firewall", flagsEntry(blocked), kWarningText,
                      "Running as service. Skipping FW/AV app check.", "Completed firewall"},
                     true,
                     true});
    // An exception ends the check on the spot: its first code is logged, and neither the product
    // lines nor "Completed firewall" follow.
    ProbeAnswers raises = withProducts;
    raises.failure = CException(-108, -1);
    cases.push_back(
        {"an exception", raises, {"Checking firewall", "Error checking firewall:-108"}, false, false});
    return cases;
}

TEST(FirewallCheck, LogsTheProbeAndWarnsOnlyWhenTheFirewallBlocks)
{
    for (const CheckCase& row : checkCases()) {
        SCOPED_TRACE(row.name);
        FirewallCheckRun run(row.setup);
        run.check->checkFirewall();
        EXPECT_EQ(run.log, row.log);
        EXPECT_EQ(run.ports, std::vector<std::uint16_t>{8080});
        // The condition groups as (serviceMode || failure) ? 0 : 1, so the products are queried
        // once except in the service and exception rows.
        EXPECT_EQ(run.productQueries, row.setup.serviceMode || row.setup.failure ? 0 : 1);
        EXPECT_EQ(run.warnings,
                  row.warns ? std::vector<std::string>{kWarningText} : std::vector<std::string>{});
        EXPECT_EQ(run.helpLink, row.warns ? std::string(kHelpPage) + "#linux" : "assistant");
        EXPECT_EQ(run.check->keepWindowShown(), row.keepsWindowShown);

        // Once per run: a second call (the start/stop command, with another port) does nothing.
        const std::size_t lines = run.log.size();
        run.port = 8081;
        run.check->checkFirewall();
        EXPECT_EQ(run.log.size(), lines);
        EXPECT_EQ(run.ports.size(), 1u);
    }
}

// The service's check: the probes run on a worker while the loop goes on; the check's lines,
// the warning and the help link all come in one task on the loop's thread, the same as a check
// that waits for the probes.
TEST(FirewallCheck, ASideCheckLogsTogetherOnTheLoopsThread)
{
    for (const CheckCase& row : checkCases()) {
        SCOPED_TRACE(row.name);
        FirewallCheckRun run(row.setup);
        test::PostedTasks posted;
        run.check->checkFirewallAside(posted.poster());
        // The task is handed back without being run, so the checks below see the state between the
        // end of the probes and the report.
        std::vector<std::function<void()>> tasks = posted.wait();
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_NE(run.probedOn, std::this_thread::get_id());
        // This covers "Checking firewall" too, which a waiting check logs before it probes.
        EXPECT_TRUE(run.log.empty()) << "nothing is logged off the loop's thread";
        EXPECT_TRUE(run.warnings.empty());
        // The probes are done but their report has not run, and the check still counts as under
        // way: a direct call now must not probe a second time.
        run.check->checkFirewall();
        EXPECT_EQ(run.ports.size(), 1u) << "a check under way is not started again";

        // The test's thread plays the loop here. In the exception row this is also where the error
        // raised on the worker must come out as a log line.
        tasks[0]();
        EXPECT_EQ(run.log, row.log);
        EXPECT_EQ(run.warnings,
                  row.warns ? std::vector<std::string>{kWarningText} : std::vector<std::string>{});
        EXPECT_EQ(run.helpLink, row.warns ? std::string(kHelpPage) + "#linux" : "assistant");
        EXPECT_EQ(run.check->keepWindowShown(), row.keepsWindowShown);
    }
}

// The window may close while the probes run: a report that comes after the check has gone
// reports nothing.
TEST(FirewallCheck, AReportAfterTheCheckHasGoneDoesNothing)
{
    ProbeAnswers blocked;
    // A blocked status would log, warn and set the link if it were reported, so the empty records
    // below mean something.
    blocked.status = FirewallStatus{1, 0, 0, 0, 0};
    FirewallCheckRun run(blocked);
    test::PostedTasks posted;
    run.check->checkFirewallAside(posted.poster());
    std::vector<std::function<void()>> tasks = posted.wait();
    ASSERT_EQ(tasks.size(), 1u);
    // Only the check goes; the run and its records stay alive, so a report that still came through
    // would show up in them.
    run.check.reset();

    tasks[0]();
    EXPECT_TRUE(run.log.empty());
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_EQ(run.helpLink, "assistant");
}

// Without a web host the warning points at the installed README's firewall section, and Help
// opens the README; with neither it names no address and the help link stays.
TEST(FirewallCheck, WithoutAHelpPageTheWarningNamesTheReadmesSection)
{
    const struct {
        const char* readme;
        std::string warning;
        std::string link;
    } cases[] = {
        {"/usr/share/doc/pelrano/README.md",
         std::string(FirewallCheck::kWarning) + "/usr/share/doc/pelrano/README.md (section \"Firewall\")",
         "/usr/share/doc/pelrano/README.md"},
        {"", FirewallCheck::kWarning, "assistant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readme);
        ProbeAnswers setup;
        setup.status = {1, 0, 0, 0, 0};
        // The answers start with a help page, and it has to be cleared for the README to be used.
        setup.helpPage.clear();
        setup.readmePath = c.readme;
        FirewallCheckRun run(setup);
        run.check->checkFirewall();
        EXPECT_EQ(run.warnings, std::vector<std::string>{c.warning});
        EXPECT_EQ(run.helpLink, c.link);
        // The check's own helpLink() gives the README's path as it was set, while run.helpLink
        // above shows whether the link was passed on to the window.
        EXPECT_EQ(run.check->helpLink(), c.readme);
    }
}

} // namespace
} // namespace pelrano
