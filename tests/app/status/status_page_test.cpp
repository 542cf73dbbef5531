// The status page: its golden dumps with and without DNS-SD (no library, or no daemon), the places of its
// panes, and the panes as the server status, the main logger and the start-up drive them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QTextEdit>

#include "app/dnssd_help.h"
#include "app/rounded_panel.h"
#include "app/server_wind_templ.h"
#include "app/status/status_page.h"
#include "app/support/shell_director.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/view_dump.h"
#include "net/sockets/dnssd_binding.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::placeOf;

class StatusPageTest : public test::MainWindowTest {
protected:
    test::DnssdLibraryScope dnssd{"libdns_sd.so.1"};

    void expectGolden(const CView& root, const std::string& name)
    {
        const std::string dump = dumpViewTree(root);
        const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/" + name;
        if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
            test::writeWholeFile(path, dump);
        EXPECT_EQ(dump, test::readWholeFile(path)) << path;
    }
};

TEST_F(StatusPageTest, ThePanesLieWhereThePageWantsThem)
{
    // The system's bus address points where nothing listens: the real library then finds no
    // daemon, whatever runs on the machine. The stand-in library's daemon always answers.
    test::TempFolder folder;
    const std::string noBus = "unix:path=" + folder.file("no-bus");
    test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str());
    struct Case {
        const char* library;
        bool dnssd;
        const char* golden;
        const char* button;
    };
    // With the library there but no daemon answering, the button starts an installed daemon and
    // installs a missing one.
    const bool daemonInstalled = avahiDaemonInstalled();
    for (const Case& c : {Case{PELRANO_FAKE_DNS_SD, true, "status_page.txt", ""},
                          Case{"libpelrano-missing-dnssd.so", false, "status_page_no_dnssd.txt", "Install"},
                          Case{"libdns_sd.so.1", false,
                               daemonInstalled ? "status_page_dnssd_stopped.txt" : "status_page_no_dnssd.txt",
                               daemonInstalled ? "Start" : "Install"}}) {
        SCOPED_TRACE(c.library);
        setDnssdLibraryName(c.library);
        test::ShellDirector& director = build();
        const StatusPagePanes& panes = director.templ.statusPanes();
        expectGolden(*director.templ.pages().statusPage, c.golden);

        // What the dumps must show, checked on their own so a rewrite cannot hide a fault.
        using Place = std::vector<std::int32_t>;
        EXPECT_EQ(placeOf(panes.appIcon), (Place{572, 109, 128, 128}));
        EXPECT_EQ(placeOf(panes.startButton), (Place{10, 25, 100, 28}));
        EXPECT_EQ(placeOf(panes.serverStatusPanel), (Place{13, 66, 250, 80}));
        EXPECT_EQ(placeOf(panes.serverStatusText), (Place{131, 5, 100, 20}));
        EXPECT_EQ(placeOf(panes.serverAddressText), (Place{131, 30, 100, 20}));
        EXPECT_EQ(placeOf(panes.serverPortText), (Place{131, 55, 100, 20}));
        EXPECT_EQ(placeOf(panes.serviceNotice), (Place{13, 149, 220, 20}));
        EXPECT_EQ(placeOf(panes.messageText), (Place{271, 63, 297, 137}));
        EXPECT_FALSE(panes.messageText->IsVisible());
        EXPECT_EQ(placeOf(panes.downloadNotice), (Place{301, 30, 267, 20}));
        EXPECT_EQ(placeOf(panes.newsPanel), (Place{13, 245, 684, 65}));
        EXPECT_EQ(placeOf(panes.newsField), (Place{45, 17, 639, 49}));
        EXPECT_EQ(placeOf(panes.startupPanel), (Place{13, 200, 552, 40}));
        EXPECT_FALSE(panes.startupPanel->IsVisible());
        ASSERT_EQ(panes.installButton != nullptr, !c.dnssd);
        ASSERT_EQ(panes.dnssdNotice != nullptr, !c.dnssd);
        if (!c.dnssd) {
            EXPECT_EQ(placeOf(panes.installButton), (Place{10, 168, 80, 28}));
            EXPECT_EQ(panes.installButton->GetCommand(), DocumentCommands::kDnsSdInstallCommand);
            EXPECT_EQ(std::string(panes.installButton->GetTitle().toMultiByte(kCodePageUTF8)), c.button);
            EXPECT_EQ(placeOf(panes.dnssdNotice).at(0), 93);
            EXPECT_EQ(placeOf(panes.dnssdNotice).at(1), 173);
        }
        EXPECT_EQ(panes.startButton->GetCommand(), kStartServerCommand);
        EXPECT_EQ(panes.newsField->TextEdit()->toPlainText(), QStringLiteral("Loading news..."));
        EXPECT_EQ(panes.messageText->GetLength(), 0);
    }
}

TEST_F(StatusPageTest, ClicksOnTheBannerTheNewsAndInstallSendTheirCommands)
{
    setDnssdLibraryName("libpelrano-missing-dnssd.so");
    test::ShellDirector& director = build();
    const StatusPagePanes& panes = director.templ.statusPanes();
    const EventRecord event{};
    panes.appIcon->HandleClick(event, 5, 5, 0, 0);
    panes.newsField->HandleClick(event, 5, 5, 0, 0);
    panes.installButton->DoCommand();
    EXPECT_EQ(director.commands, (std::vector<std::int32_t>{DocumentCommands::kBannerLinkCommand,
                                                            DocumentCommands::kNewsLinkCommand,
                                                            DocumentCommands::kDnsSdInstallCommand}));
}

} // namespace
} // namespace pelrano
