// The main document's commands: each web command opens its address through xdg-open (a
// recording one first on PATH), links from outside only when they are http or https, help and
// contact the README without a web host; the page commands; service mode drops every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/clip_send/clip_panel.h"
#include "app/document_commands.h"
#include "app/prefs/preferences_dialog.h"
#include "app/server_doc.h"
#include "app/server_wind_templ.h"
#include "core/system/version.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/recording_opener.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/shell_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Runs DocumentCommands by command number and observes what comes out: targets handed to the
// opener, log lines, alerts and visible pages. Everything the commands depend on enters through an
// Environment of values and callbacks; make() fills the one for web commands, while the install
// and page tests build their own. The opener's log grows through a whole test, so the table tests
// extend an expected text and a count beside it. The page test also goes through ServerDoc, to see
// which commands reach the application.
class DocumentCommandsTest : public test::DesktopTest {
protected:
    void SetUp() override
    {
        test::DesktopTest::SetUp();
        root = dir.path();
        readme = root + "/README.md";
        // The unnamed stream closes at the end of this statement, so the README is complete on
        // disk before a command can open it.
        std::ofstream(readme) << "# Pelrano\n";
        opener = std::make_unique<test::RecordingOpener>(root);
        // Alerts from the framework land in the fixture's list, which lets a test require that
        // none came up.
        app->SetAlertHook([this](std::string_view text) { alerts.emplace_back(text); });
    }
    void TearDown() override
    {
        opener.reset();
        test::DesktopTest::TearDown();
    }
    // The settings dialog's language popup takes its menu from the menu bar.
    void prepareApplication(test::DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<CBartender>(0); };
    }
    // An empty host means there is no web host, and help and contact then fall back to the README.
    // The news, product and DNS-SD pages are set whatever the host is, each under its own address,
    // so a mix-up between them shows in the log. The returned object's log callback points at this
    // fixture and must not outlive it.
    DocumentCommands make(const std::string& host)
    {
        DocumentCommands::Environment environment;
        environment.web.host = UString(host.c_str());
        environment.web.newsServicePage = "https://news.example/pelrano";
        environment.web.productPage = "https://example.org/products/app";
        environment.web.dnsSdHelpPage = "https://dnssd.example/install";
        environment.readmePath = readme;
        // The real shellOpen runs, so the log shows the argument as the program found on PATH
        // received it.
        environment.open = [](const std::string& target) { return shellOpen(target); };
        environment.logLine = [this](const UString& line) { logged.push_back(utf8Of(line)); };
        return DocumentCommands(std::move(environment));
    }

    test::TempFolder dir;
    std::string root;
    std::string readme;
    std::unique_ptr<test::RecordingOpener> opener;
    std::vector<std::string> logged;
    std::vector<std::string> alerts;
};

TEST_F(DocumentCommandsTest, EachWebCommandOpensItsAddress)
{
    const std::string version = kProgramVersion;
    // The host decides only some rows: 5011 opens help.html#remotePrint on maker.example but the
    // README when the host is empty, while 5009, 5019 and 5005 open their configured pages without
    // any host. The two addresses with a version name and order their parameters differently:
    // version then app for 1002, app then v for 5007.
    const struct {
        std::string host;
        std::int32_t command;
        std::string opened; // empty: nothing is opened
    } cases[] = {
        {"maker.example", 1002, "https://maker.example/assistant/index.html?version=" + version + "&app=pel"},
        {"maker.example", 5007, "https://maker.example/contact.html?app=pel&v=" + version},
        {"maker.example", 5011, "https://maker.example/help.html#remotePrint"},
        {"maker.example", 5012, "https://maker.example/help/help_index.html#txpcmac"},
        {"", 1002, readme},
        {"", 5007, readme},
        {"", 5011, readme},
        {"", 5012, readme},
        {"", 5009, "https://news.example/pelrano"},
        {"", 5019, "https://example.org/products/app"},
        {"", 5005, "https://dnssd.example/install"},
    };
    // Each opening adds the target, a bar and a newline to the log. After the second row it must
    // equal both addresses in order with a count of 2, so an extra or repeated opening fails at
    // the row that caused it.
    std::string expected;
    std::size_t count = 0;
    for (const auto& c : cases) {
        DocumentCommands commands = make(c.host);
        EXPECT_TRUE(commands.execute(c.command)) << c.command;
        if (!c.opened.empty()) {
            expected += c.opened + "|\n";
            ++count;
        }
        EXPECT_EQ(opener->recorded(count), expected) << c.host << " " << c.command;
    }
    EXPECT_TRUE(alerts.empty());
}

// Install without a DNS-SD page of the administrator's: an alert says, in the user's language,
// which of the service and the library is missing and the package each comes in on this system,
// or that the service is to be started; the commands to run as root go whole into a field of
// their own (no sudo assumed); nothing is opened.
TEST_F(DocumentCommandsTest, InstallWithoutAPageShowsWhatToDoOnThisSystem)
{
    // The os-release text picks the install tool: apt for Debian and Ubuntu, dnf for Rocky, zypper
    // for openSUSE, pacman for Arch, and apt again for an empty file. Only missing parts are
    // installed, so Debian lacking both gets two packages and Debian lacking the service gets one;
    // on Arch the single package avahi covers both. With both present, only the systemctl line is
    // left.
    const struct {
        const char* language;
        const char* osRelease;
        bool libraryLoads;
        bool daemonInstalled;
        const char* commands;
        std::vector<std::string> named; // package names the text gives
    } cases[] = {
        {"en-us",
         "PRETTY_NAME=\"Debian GNU/Linux 12\"\nID=debian\n",
         false,
         false,
         "apt install avahi-daemon libavahi-compat-libdnssd1\nsystemctl enable --now avahi-daemon",
         {"avahi-daemon", "libavahi-compat-libdnssd1", "libdns_sd.so.1"}},
        // Debian installs the library without the service: only the service is missing.
        {"en-us",
         "ID=debian\n",
         true,
         false,
         "apt install avahi-daemon\nsystemctl enable --now avahi-daemon",
         {"avahi-daemon"}},
        {"de",
         "ID=ubuntu\nID_LIKE=debian\n",
         false,
         true,
         "apt install libavahi-compat-libdnssd1\nsystemctl enable --now avahi-daemon",
         {"libavahi-compat-libdnssd1", "libdns_sd.so.1"}},
        {"ru",
         "ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n",
         false,
         false,
         "dnf install avahi avahi-compat-libdns_sd\nsystemctl enable --now avahi-daemon",
         {"avahi", "avahi-compat-libdns_sd"}},
        {"jp",
         "ID=opensuse-tumbleweed\nID_LIKE=\"opensuse suse\"\n",
         false,
         true,
         "zypper install libdns_sd\nsystemctl enable --now avahi-daemon",
         {"libdns_sd"}},
        {"fr", "ID=arch\n", false, false, "pacman -S avahi\nsystemctl enable --now avahi-daemon", {"avahi"}},
        {"cn",
         "",
         true,
         false,
         "apt install avahi-daemon\nsystemctl enable --now avahi-daemon",
         {"avahi-daemon"}},
        {"de", "ID=debian\n", true, true, "systemctl enable --now avahi-daemon", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.osRelease);
        AppLanguage::shared().setLanguage(c.language);
        const std::string osRelease = root + "/os-release";
        test::writeWholeFile(osRelease, c.osRelease);
        // Built by hand because make() sets a DNS-SD help page, and with one the install command
        // opens that page instead of raising the alert.
        DocumentCommands::Environment environment;
        environment.readmePath = readme;
        environment.open = [](const std::string& target) { return shellOpen(target); };
        std::vector<std::string> shownCommands;
        // The explanation and the commands arrive as separate arguments and are kept apart, so
        // each can be checked without the other's words.
        environment.alert = [&](const UString& text, const std::string& lines) {
            alerts.push_back(utf8Of(text));
            shownCommands.push_back(lines);
        };
        // These two answers replace a look at the machine running the test, whose own Avahi setup
        // would otherwise decide the result. They refer to the current row, which outlives the
        // commands object of this pass.
        environment.dnssdLibraryLoads = [&c] { return c.libraryLoads; };
        environment.dnssdDaemonInstalled = [&c] { return c.daemonInstalled; };
        environment.osReleasePath = osRelease;
        DocumentCommands commands(std::move(environment));
        // The list belongs to the fixture and still holds the previous row's alert; the size check
        // below must count this row's alone.
        alerts.clear();
        EXPECT_TRUE(commands.execute(DocumentCommands::kDnsSdInstallCommand));
        // Stops the test here on a wrong count, since front() on an empty vector is undefined.
        ASSERT_EQ(alerts.size(), 1u);
        ASSERT_EQ(shownCommands.size(), 1u);
        EXPECT_EQ(shownCommands.front(), c.commands);
        EXPECT_EQ(shownCommands.front().find("sudo"), std::string::npos);
        const std::string& shown = alerts.front();
        for (const std::string& name : c.named)
            EXPECT_NE(shown.find(name), std::string::npos) << name << " in " << shown;
        // Searches the explanation, not the commands, because every row's commands end in
        // avahi-daemon. In the Ubuntu row the service is present, so the explanation must leave
        // the name out although the systemctl line has it.
        const bool daemonNamed = shown.find("avahi-daemon") != std::string::npos;
        EXPECT_EQ(daemonNamed, !c.daemonInstalled) << shown;
        EXPECT_EQ(shown.find(kDnssdLibraryFile) != std::string::npos, !c.libraryLoads) << shown;
        // The start text applies only when both parts are present; one missing part is enough for
        // the install text.
        const char* key = c.libraryLoads && c.daemonInstalled ? "DNSSD_START_HELP" : "DNSSD_INSTALL_HELP";
        if (std::string(c.language) != "en-us") {
            EXPECT_NE(AppLanguage::lookup(key), AppLanguage::lookup(key, true))
                << "the help is in the user's language";
        }
    }
    // The language is shared by the whole process, so it is put back for the tests that run
    // afterwards.
    AppLanguage::shared().setLanguage("en-us");
    EXPECT_EQ(opener->recorded(0), "") << "nothing is opened";
}

// The Avahi service counts as installed by its systemd unit or its program, in any of their
// folders.
TEST_F(DocumentCommandsTest, TheAvahiServiceIsFoundByItsUnitOrItsProgram)
{
    // A root folder that does not exist counts as not installed.
    EXPECT_FALSE(avahiDaemonInstalled(root + "/none"));
    for (const char* place : {"/lib/systemd/system/avahi-daemon.service",
                              "/usr/lib/systemd/system/avahi-daemon.service", "/usr/sbin/avahi-daemon"}) {
        // Each place gets a root of its own, so a file made for an earlier place cannot satisfy a
        // later one. The hash turns a path with slashes into a single folder name.
        const std::string system = root + "/system-" + std::to_string(std::hash<std::string>()(place));
        // Joined as strings: the places begin with a slash, and the path operator / would drop the
        // root in front of an absolute path.
        std::filesystem::create_directories(std::filesystem::path(system + place).parent_path());
        // An empty file is enough, as only its presence counts.
        test::writeWholeFile(system + place, "");
        EXPECT_TRUE(avahiDaemonInstalled(system)) << place;
    }
}

TEST_F(DocumentCommandsTest, LinksFromOutsideOpenOnlyAsWebAddresses)
{
    const struct {
        std::string link;
        bool opened;
    } cases[] = {
        {"https://news.example/item?id=1", true},
        {"HTTP://banner.example/", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.org", false},
        {"https://", false},
        {"", false},
    };
    std::string expected;
    std::size_t count = 0;
    for (const auto& c : cases) {
        // Both links hold the same value, and each command is tried on it. An accepted link is
        // therefore opened twice, and the two accepted rows leave four lines in the log.
        for (std::int32_t command :
             {DocumentCommands::kNewsLinkCommand, DocumentCommands::kBannerLinkCommand}) {
            DocumentCommands commands = make("");
            commands.setNewsLink(c.link);
            commands.setBannerLink(c.link);
            logged.clear();
            // The command counts as handled even when its link is refused or empty; the result
            // does not tell whether something was opened.
            EXPECT_TRUE(commands.execute(command));
            if (c.opened) {
                expected += c.link + "|\n";
                ++count;
            }
            EXPECT_EQ(opener->recorded(count), expected) << c.link;
            // The condition reads as (opened or empty) ? 0 : 1. A refused link such as mailto:
            // leaves one log line, while an opened link and an empty one leave none.
            EXPECT_EQ(logged.size(), c.opened || c.link.empty() ? 0u : 1u) << c.link;
        }
    }
}

// The built-in banners' links are paths: pages of the maker's web host, or the README without
// one. A news link is never taken as such a path, nor a banner's "//host" form.
TEST_F(DocumentCommandsTest, ABannerLinkThatIsAPathOpensOnTheWebHostOrTheReadme)
{
    const struct {
        std::string host;
        std::int32_t command;
        std::string link;
        std::string opened; // empty: nothing is opened
    } cases[] = {
        {"maker.example", DocumentCommands::kBannerLinkCommand, "/apps/print.html?appId=pip&mevref=banner",
         "https://maker.example/apps/print.html?appId=pip&mevref=banner"},
        {"", DocumentCommands::kBannerLinkCommand, "/contact.html", readme},
        {"", DocumentCommands::kBannerLinkCommand, "//other.example/x", ""},
        {"", DocumentCommands::kBannerLinkCommand, "/", ""},
        {"maker.example", DocumentCommands::kNewsLinkCommand, "/apps/print.html", ""},
    };
    std::string expected;
    std::size_t count = 0;
    for (const auto& c : cases) {
        DocumentCommands commands = make(c.host);
        // Both links are set in every row, so the news row shows that its command refuses the path
        // even with a web host and a usable banner link at hand.
        commands.setBannerLink(c.link);
        commands.setNewsLink(c.link);
        EXPECT_TRUE(commands.execute(c.command));
        if (!c.opened.empty()) {
            expected += c.opened + "|\n";
            ++count;
        }
        EXPECT_EQ(opener->recorded(count), expected) << c.link;
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DocumentCommandsTest, PageCommandsSwitchPagesAndOthersPassOn)
{
    ServerDoc* document = new ServerDoc();
    document->BuildWindow();
    // A reference into the document, also used by the callback below, so the document is closed
    // only at the end of the test.
    const MainWindowPages& pages = document->pages();
    int transferShown = 0;
    DocumentCommands::Environment environment;
    environment.pages = pages;
    // Checks the order from inside the callback: the transfer page has to be visible already when
    // its work begins.
    environment.afterTransferShown = [&] {
        ++transferShown;
        EXPECT_TRUE(pages.transferPage->IsVisible()) << "the page shows before its work";
    };
    DocumentCommands commands(std::move(environment));
    // 5018 shows the transfer page and runs twice with another page between, which gives the
    // expected count of 2. 5015 comes last and must be the page left visible.
    for (std::int32_t command : {5018, 5016, 5018, 5017, 5015})
        EXPECT_TRUE(commands.execute(command));
    EXPECT_EQ(visiblePageCommand(pages), 5015);
    EXPECT_EQ(transferShown, 2);
    // False means not handled, which leaves the command to the caller.
    EXPECT_FALSE(commands.execute(1001));
    EXPECT_FALSE(commands.execute(5013)) << "the settings dialog comes with its own change";

    // The settings commands open the settings dialog at their tab; the document passes what it
    // does not handle up to the application, and nothing at all in service mode.
    test::DialogDriver driver(*app);
    std::vector<std::int32_t> openedAt;
    for (std::int32_t command : {1001, 5014, 5013}) {
        // Queued before the command is sent, because the step has to run while the dialog is up:
        // it notes the visible tab, then closes the dialog with Escape.
        driver.then([&openedAt] {
            PreferencesDialog* dialog = openPreferencesDialog();
            // A missing dialog is noted as 0, which fails the comparison below instead of
            // dereferencing null.
            openedAt.push_back(dialog != nullptr ? dialog->visibleTab() : 0);
            test::DialogDriver::pressEscape();
        });
        document->ExecuteCommand(command);
    }
    EXPECT_EQ(openedAt, (std::vector<std::int32_t>{3000, 3002, 3003}));
    // Sent once here and once in service mode. The application must end up with a single 256,
    // which shows that the first was passed up and the second dropped.
    document->ExecuteCommand(256);
    setServiceMode(true);
    // No driver step is queued for this one, since service mode must not open the dialog.
    document->ExecuteCommand(1001);
    document->ExecuteCommand(256);
    // Service mode is switched off again before the document closes and later tests run.
    setServiceMode(false);
    EXPECT_EQ(app->commands, (std::vector<std::int32_t>{256}));
    EXPECT_TRUE(document->Close(true));
}

} // namespace
} // namespace pelrano
