// The real program's main window on a private X display: its tabs, the status page and its server
// button, the error of ports held, the installed service seen from the desktop, and the transfer
// page reached from the send-to entry and a second instance.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "e2e/startup_e2e.h"

namespace pelrano::e2e {
namespace {

TEST_F(MainWindowE2E, TabsByMouseAndKeyboardShowTheirPages)
{
    // Showing the transfer page starts a device search, which alerts when no DNS-SD daemon
    // answers (none runs here): without the library there is no search to fail.
    m_box.env()["PELRANO_DNSSD_LIBRARY"] = "libdns_sd-absent.so.1";
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    const std::string geometry = run({"xdotool", "getwindowgeometry", window}, "geometry");
    EXPECT_NE(geometry.find("Position: 0,0 "), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 730x340\n"), std::string::npos) << geometry;

    std::string shown = dump(*program);
    ASSERT_EQ(shownPage(shown), "Status") << shown;
    // A click on a window in the background only brings it forward: the first click goes to an
    // empty spot of the status page.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--sync", "300", "200", "click", "1"});
    for (const char* page : {"Printers", "Print Remotely", "Transfer", "Status"}) {
        EXPECT_TRUE(clickStopUntil(
            *program, page, [&](const std::string& now) { return shownPage(now) == page; }, shown))
            << page << shown;
    }

    // The keyboard alone: a page forward and back, then Tab to the status page's Help, and Space.
    // A key is pressed again only while the window still shows what it showed before it.
    const auto pressWhile = [&](const char* key, const std::string& page) {
        return [&, key, page] {
            if (shownPage(dump(*program)) == page)
                xdotool({"windowfocus", "--sync", window, "key", key});
        };
    };
    EXPECT_TRUE(actUntil(pressWhile("ctrl+Tab", "Status"), [&] {
        return shownPage(shown = dump(*program)) == "Printers";
    })) << shown;
    EXPECT_TRUE(actUntil(pressWhile("ctrl+Prior", "Printers"), [&] {
        return shownPage(shown = dump(*program)) == "Status";
    })) << shown;
    EXPECT_TRUE(tabUntil(
        *program, window, [](const std::string& now) { return focused(now) == "Help"; }, shown, 12))
        << shown;
    EXPECT_TRUE(actUntil(
        [&] {
            if (readWholeFile(m_opened).empty())
                xdotool({"windowfocus", "--sync", window, "key", "space"});
        },
        [&] { return readWholeFile(m_opened).find("README.md|\n") != std::string::npos; }))
        << readWholeFile(m_opened) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(shownPage(dump(*program)), "Status");

    stopCleanly(*program);
}

// The machine's IPv4 addresses other than loopback's, on interfaces that are up: those a phone
// on its network may reach the server at. None on a machine (or network namespace) with loopback
// alone.
std::vector<std::string> reachableAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                    sizeof text);
        addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

// The page names the address a phone reaches the server at, one of the machine's own; none on a
// machine whose only IPv4 address is loopback's (a CI container without a network).
TEST_F(MainWindowE2E, TheStatusPageShowsTheServerAndItsButtonStopsAndStartsIt)
{
    // A port of its own: other cases' programs take the default ports 8080 to 8084 while this
    // one's server is stopped.
    const auto port = static_cast<std::uint16_t>(freePort());
    writeProgramSettings(m_box, false, {}, [&](Preferences& settings) { settings.serverPort = port; });
    auto program = startDesktop();
    const std::string window = mainWindowId();
    ASSERT_FALSE(window.empty());
    std::string shown;
    ASSERT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Running"; })) << shown;
    ServerValues values = serverValues(shown);
    EXPECT_EQ(values.statusColour, "#6E6E6E");
    const std::vector<std::string> addresses = reachableAddresses();
    if (addresses.empty()) {
        EXPECT_EQ(values.address, "");
    } else {
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), values.address), addresses.end())
            << values.address << " is none of the machine's addresses";
    }
    EXPECT_EQ(values.port, std::to_string(port));

    // "Stop" clicked with the mouse stops the server. A click on a window in the background only
    // brings it forward: the first click goes to an empty spot of the status page.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--sync", "300", "230", "click", "1"});
    EXPECT_TRUE(clickStopUntil(
        *program, "Stop", [&](const std::string& now) { return serverValues(now).status == "Stopped"; },
        shown))
        << shown;
    values = serverValues(shown);
    EXPECT_EQ(values.statusColour, "#FF0000");
    EXPECT_EQ(values.address, "");
    EXPECT_EQ(values.port, "");

    // "Start" reached by Tab and pressed by Space starts it again.
    tabUntil(
        *program, window, [](const std::string& now) { return focused(now) == "Start"; }, shown, 12);
    ASSERT_EQ(focused(shown), "Start") << shown;
    xdotool({"windowfocus", "--sync", window, "key", "space"});
    EXPECT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Running"; })) << shown;
    EXPECT_FALSE(serverValues(shown).port.empty());

    stopCleanly(*program);
}

// Listening sockets on the ports the server tries first, so that it finds none free; a port that
// something else holds already stays held by it.
std::vector<pelrano::UniqueFd> holdServerPorts()
{
    std::vector<pelrano::UniqueFd> held;
    for (std::uint16_t port = 8080; port <= 8084; ++port) {
        pelrano::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket.get(), 1) == 0)
            held.push_back(std::move(socket));
    }
    return held;
}

// With every port the server tries held, the status page says "Error" in red and the message
// pane says why.
TEST_F(MainWindowE2E, WithItsPortsHeldTheStatusPageShowsTheError)
{
    withTheFirstPortsAlone(m_box, [&] {
        const std::vector<pelrano::UniqueFd> held = holdServerPorts();
        auto program = startDesktop();
        std::string shown;
        ASSERT_TRUE(waitFor([&] { return serverValues(shown = dump(*program)).status == "Error"; })) << shown;
        const ServerValues values = serverValues(shown);
        EXPECT_EQ(values.statusColour, "#FF0000");
        EXPECT_TRUE(waitFor([&] {
            return messagePane(shown = dump(*program))
                       .find("Starting Server: The server could not listen on its port.") !=
                   std::string::npos;
        })) << shown;
        stopCleanly(*program);
    });
}

// The desktop beside a running service: both share the service's state folder
// (STATE_DIRECTORY), the desktop runs in a private mount namespace where systemd seems to run,
// and systemctl is the fake, whose is-active answer the test changes. The desktop shows what the
// service's status file says.
class ServiceStatusE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        if (const std::string refusal = mountNamespaceRefusal(m_box); !refusal.empty())
            GTEST_SKIP() << refusal;
        MainWindowE2E::SetUp();
        fs::create_directories(m_box.root() + "/bin");
        fs::create_symlink(PELRANO_FAKE_SYSTEMCTL, m_box.root() + "/bin/systemctl");
        m_box.env()["PATH"] = m_box.root() + "/bin:" + m_box.env()["PATH"];
        m_box.env()["FAKE_SYSTEMCTL_LOG"] = m_box.root() + "/calls";
        m_box.env()["FAKE_SYSTEMCTL_LOADSTATE"] = "loaded";
        m_box.env()["FAKE_SYSTEMCTL_ACTIVE_FILE"] = activeFile();
        m_box.env()["STATE_DIRECTORY"] = m_box.root() + "/state/";
    }
    std::string activeFile() const { return m_box.root() + "/active"; }
    std::string statusFile() const { return m_box.root() + "/state/status.txt"; }
    // The desktop program where /run/systemd/system exists.
    std::unique_ptr<Process> startDesktopBesideService()
    {
        if (!fs::exists(settingsFile()))
            writeProgramSettings(m_box, false, {}, {});
        const std::string script =
            "mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system && exec \"$1\"";
        auto process = std::make_unique<Process>(
            std::vector<std::string>{"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                                     "sh", PELRANO_PROGRAM},
            m_box.env(), m_box.root() + "/desktop");
        EXPECT_TRUE(process->started());
        return process;
    }
    // Whether the dump shows the service notice.
    static bool showsServiceNotice(const std::string& dump)
    {
        return test::TextPattern(R"re(CTextPane [^\n]* flags=V[^\n]* text="Running as service")re")
            .foundIn(dump);
    }
};

TEST_F(ServiceStatusE2E, TheDesktopShowsTheServiceFromItsStatusFileUntilItStops)
{
    pelrano::test::writeWholeFile(activeFile(), "active\n");
    auto service = start({"-s"}, "service");
    std::string status;
    ASSERT_TRUE(waitFor([&] {
        status = readWholeFile(statusFile());
        return status.find("\nstate\trunning") != std::string::npos || !service->running();
    })) << status
        << service->err();
    const std::size_t portAt = status.find("\nport\t") + 6;
    const std::string port = status.substr(portAt, status.find('\n', portAt) - portAt);
    ASSERT_FALSE(port.empty()) << status;

    auto desktop = startDesktopBesideService();
    // Its view dump answers SIGUSR1 once it runs.
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !desktop->running(); }))
        << readWholeFile(m_box.desktopLog()) << desktop->err();
    std::string shown;
    const auto showsService = [&] {
        shown = dump(*desktop);
        const ServerValues values = serverValues(shown);
        const std::vector<Stop> stops = visibleStops(shown);
        return values.status == "Running" && values.port == port && showsServiceNotice(shown) &&
               std::any_of(stops.begin(), stops.end(), [](const Stop& stop) { return stop.text == "Stop"; });
    };
    EXPECT_TRUE(waitFor(showsService)) << shown << readWholeFile(m_box.desktopLog());

    stopCleanly(*service);
    pelrano::test::writeWholeFile(activeFile(), "inactive\n");
    const auto showsStopped = [&] {
        shown = dump(*desktop);
        const ServerValues values = serverValues(shown);
        const std::vector<Stop> stops = visibleStops(shown);
        return values.status == "Stopped" && values.statusColour == "#FF0000" &&
               std::any_of(stops.begin(), stops.end(), [](const Stop& stop) { return stop.text == "Start"; });
    };
    EXPECT_TRUE(waitFor(showsStopped)) << shown;

    stopCleanly(*desktop);
}

// With the service installed (though stopped) the desktop leaves the relays to it: the relay panel
// shows without its "Check now" button, and its status field says so.
TEST_F(ServiceStatusE2E, RelaysLeftToTheInstalledServiceHideCheckNow)
{
    pelrano::test::writeWholeFile(activeFile(), "inactive\n");
    writeProgramSettings(m_box, false, {}, [](Preferences& settings) {
        settings.setFlag(pelrano::PreferencesFlag::proxyEmail, 1);
    });
    auto desktop = startDesktopBesideService();
    ASSERT_TRUE(waitFor([&] { return logHasLine(m_box.desktopLog(), "Run") || !desktop->running(); }))
        << readWholeFile(m_box.desktopLog()) << desktop->err();
    std::string shown;
    const auto leftToService = [&] {
        shown = mainWindow(dump(*desktop));
        return test::TextPattern(R"re(RoundedPanel [^\n]* flags=V[^\n]*\n +C3DButton [^\n]* )re"
                                 R"re(flags=-[^\n]* text="Check now" command=5006\n +)re"
                                 R"re(CEditText [^\n]* flags=V[^\n]* text="Running as service")re")
            .foundIn(shown);
    };
    EXPECT_TRUE(waitFor(leftToService)) << shown << readWholeFile(m_box.desktopLog());

    stopCleanly(*desktop);
}

TEST_F(MainWindowE2E, TheSendToEntryAndASecondInstanceReachTheTransferPage)
{
    // Showing the transfer page starts a device search, which alerts when no DNS-SD daemon
    // answers (none runs here): without the library there is no search to fail.
    m_box.env()["PELRANO_DNSSD_LIBRARY"] = "libdns_sd-absent.so.1";
    auto program = startDesktop();
    const std::string entry = m_box.root() + "/data/applications/pelrano-sendto.desktop";
    ASSERT_TRUE(waitFor([&] { return fs::exists(entry); })) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(run({"desktop-file-validate", entry}, "validate"), "");
    EXPECT_NE(readWholeFile(entry).find("Name=Send to Device @ Pelrano\n"), std::string::npos)
        << readWholeFile(entry);

    const std::string a = m_box.root() + "/a.txt";
    const std::string b = m_box.root() + "/b.jpg";
    std::ofstream(a) << "text\n";
    std::ofstream(b) << "jpeg\n";
    auto second = start({a, b}, "second");
    EXPECT_EQ(second->wait(), std::optional<int>(0)) << second->err();
    std::string shown;
    EXPECT_TRUE(waitFor([&] { return shownPage(shown = dump(*program)) == "Transfer"; })) << shown;

    stopCleanly(*program);
}

} // namespace
} // namespace pelrano::e2e
