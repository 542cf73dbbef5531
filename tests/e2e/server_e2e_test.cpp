// The running print server, the real program: in service mode its status file, its port
// fallback, a port change in its settings and its stop; and the main road from the reference
// client through the queue to a cups-pdf queue of the executable's private CUPS, in service
// mode (a photo, a PDF page range and an office document; web addresses and unknown formats are
// refused) and in desktop mode, also across a port change mid-upload; conversations under load
// (10,000 requests in one write, 300 stalled connections from one address); and the queue
// across a kill of the paused service, a kill while a document prints and a clean quit.
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"
#include "core/time/units.h"
#include "e2e/private_avahi.h"
#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "net/support/avahi_announce.h"
#include "net/support/tls_peer.h"
#include "printing/logger.h"
#include "printing/preview_manager.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using cupslab::sharedCups;
using e2e::indexOfLine;
using e2e::lineText;
using e2e::logLines;
using e2e::Process;
using e2e::Sandbox;
using pelrano::test::readWholeFile;
using pelrano::test::writeWholeFile;
namespace fs = std::filesystem;

// A listening socket on every address, as another program holding the port would have it.
class HeldPort {
public:
    explicit HeldPort(std::uint16_t port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_held = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(m_socket, 4) == 0;
    }
    ~HeldPort() { ::close(m_socket); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held() const { return m_held; }

private:
    int m_socket = -1;
    bool m_held = false;
};

// Runs `body` on a thread of its own inside a new network namespace with its loopback up: the
// sockets it makes and the programs it starts share no port with the rest of the machine. False
// when the namespace could not be made (errno says why).
bool runInPrivateNetwork(const std::function<void()>& body)
{
    bool made = false;
    int error = 0;
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            error = errno;
            return;
        }
        made = true;
        ASSERT_EQ(e2e::runShell("ip link set lo up"), 0);
        body();
    });
    inside.join();
    errno = error;
    return made;
}

// The key/value lines of a status file.
std::map<std::string, std::string> statusOf(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::stringstream lines(readWholeFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

void ensureQtApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "cups_e2e_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

class ServerE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApplication();
        if (const char* server = std::getenv("CUPS_SERVER"))
            m_box.env()["CUPS_SERVER"] = server;
        m_box.env()["STATE_DIRECTORY"] = stateFolder();
        fs::create_directories(stateFolder());
    }

    std::string stateFolder() const { return m_box.root() + "/state/"; }
    std::string serviceLog() const { return stateFolder() + "logService.txt"; }
    std::string statusFile() const { return stateFolder() + "status.txt"; }
    std::string serviceQueue() const { return stateFolder() + "Queue"; }

    // Writes the settings file the service reads (in its data folder), or the desktop's (in
    // the sandbox's XDG config folder), with the port and what `adjust` sets.
    void writeSettings(bool serviceMode, std::uint16_t port,
                       const std::function<void(Preferences&)>& adjust = {})
    {
        e2e::writeProgramSettings(m_box, serviceMode, stateFolder(), [&](Preferences& settings) {
            settings.serverPort = port;
            if (adjust)
                adjust(settings);
        });
    }
    std::uint16_t storedServicePort()
    {
        PreferencesContext context;
        context.serviceMode = true;
        context.folders.serviceMode = true;
        context.folders.startupDataFolder = UString(stateFolder().c_str());
        Preferences settings(std::move(context));
        settings.load();
        return settings.serverPort;
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& arguments, const char* name)
    {
        return e2e::startProgram(m_box, arguments, name);
    }
    // A service whose status file says it runs (or gave up).
    //
    // The case's port was reserved for the service (see e2e::freePort), yet a start that finds it
    // taken is repeated once, when it is free again: the test then names what held it rather than
    // failing a case that has nothing to do with ports.
    std::unique_ptr<Process> startService(const char* name = "service")
    {
        for (int attempt = 1;; ++attempt) {
            // The file an earlier run left says what that run did.
            fs::remove(statusFile());
            auto service = start({"-s"}, name);
            EXPECT_TRUE(e2e::waitFor([&] {
                const std::string state = statusOf(statusFile())["state"];
                return state == "running" || state == "error" || !service->running();
            })) << readWholeFile(serviceLog());
            EXPECT_TRUE(service->running()) << service->err() << readWholeFile(serviceLog());
            std::map<std::string, std::string> status = statusOf(statusFile());
            const bool portTaken =
                status["state"] == "error" &&
                status["error"].find(" " + std::to_string(kErrBindingSocket)) != std::string::npos;
            if (attempt == 1 && portTaken && service->running()) {
                const int port = storedServicePort();
                std::cerr << "The service's port " << port << " was taken; its users:\n"
                          << cupslab::run("ss -tanpe 'sport = :" + std::to_string(port) + "' 2>&1") << "\n"
                          << readWholeFile(statusFile()) << "\n";
                stop(*service);
                EXPECT_TRUE(e2e::waitFor([&] { return e2e::portBindable(port); }))
                    << "port " << port << " stayed taken";
                continue;
            }
            // The status file's error line and the log say why a start failed.
            EXPECT_EQ(status["state"], "running")
                << readWholeFile(statusFile()) << readWholeFile(serviceLog());
            return service;
        }
    }
    void stop(Process& process)
    {
        process.signal(SIGTERM);
        EXPECT_EQ(process.wait(), std::optional<int>(0)) << process.err();
    }
    std::vector<std::string> serviceLines() const { return logLines(readWholeFile(serviceLog())); }
    // What conversation_load.py writes for the mode and its arguments against the port.
    static std::string load(std::uint16_t port, const std::string& arguments)
    {
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                            "/conversation_load.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                            "' --port " + std::to_string(port) + " " + arguments);
    }
    std::size_t countLines(const std::string& text) const
    {
        const std::vector<std::string> lines = serviceLines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return lineText(l) == text; }));
    }

    Sandbox m_box;
};

TEST_F(ServerE2E, ServiceReportsItsStateFollowsAPortChangeAndStopsOnSigterm)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    std::map<std::string, std::string> status = statusOf(statusFile());
    EXPECT_EQ(status["state"], "running");
    EXPECT_EQ(status["status"], "Running");
    EXPECT_EQ(status["port"], std::to_string(port));
    EXPECT_TRUE(status.count("address") == 1);

    // The start-up in its order; the status file says "checking" before the server runs. The status
    // file can say "running" a moment before the last start-up line reaches the log.
    ASSERT_TRUE(e2e::waitFor([&] { return countLines("Service started server") > 0; }))
        << readWholeFile(serviceLog());
    const std::vector<std::string> lines = serviceLines();
    std::size_t previous = 0;
    for (const std::string& text :
         {std::string("Window"), std::string("Starting application"), std::string("Preview"),
          std::string("PrinterManager"), std::string("Updating status"),
          std::string("status=Checking...|address=|port=|state=checking"), std::string("Window visible"),
          std::string("Init queue idle"), std::string("Service starting server"),
          std::string("Starting server"), "Using IP address: " + status["address"],
          std::string("Service started server")}) {
        const std::size_t at = indexOfLine(lines, text);
        EXPECT_LT(at, lines.size()) << text << "\n" << readWholeFile(serviceLog());
        EXPECT_GE(at, previous) << text;
        previous = at;
    }
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port); }));

    const auto other = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, other);
    ASSERT_TRUE(e2e::waitFor([&] { return statusOf(statusFile())["port"] == std::to_string(other); }))
        << readWholeFile(serviceLog());
    EXPECT_EQ(statusOf(statusFile())["state"], "running");
    EXPECT_EQ(countLines("Port changed. Restarting server"), 1u);
    EXPECT_TRUE(e2e::connectsTo(other));
    EXPECT_FALSE(e2e::connectsTo(port)) << "the old port is closed";

    stop(*service);
    EXPECT_EQ(countLines("Service stopped"), 1u);
    EXPECT_EQ(countLines("Port changed. Restarting server"), 1u);
}

TEST_F(ServerE2E, HeldPortMovesTheServiceToTheNextAndIsStored)
{
    // The first port of the fallback range, held by the test; the next one is free in a network of
    // the case's own, whatever else listens on the machine.
    constexpr std::uint16_t kHeld = 8080;
    const bool ran = runInPrivateNetwork([&] {
        HeldPort holder(kHeld);
        ASSERT_TRUE(holder.held());
        writeSettings(true, kHeld);
        auto service = startService();
        std::map<std::string, std::string> status = statusOf(statusFile());
        EXPECT_EQ(status["state"], "running");
        EXPECT_EQ(status["port"], std::to_string(kHeld + 1)) << readWholeFile(serviceLog());
        EXPECT_EQ(status["error"].rfind("Error starting server: ", 0), 0u) << status["error"];
        const std::vector<std::string> lines = serviceLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return lineText(l).rfind("Starting Server: ", 0) == 0;
        })) << readWholeFile(serviceLog());
        stop(*service);
        EXPECT_EQ(storedServicePort(), kHeld + 1);
    });
    EXPECT_TRUE(ran) << "making a network namespace failed: " << std::strerror(errno);
}

// The service inside the announcement script's network namespace: it announces itself under its
// server name on its port, stops when asked, and prints its log for the script. Switched off in
// ordinary runs (a skipped case would mark the whole executable skipped); the script's run
// switches it on.
TEST_F(ServerE2E, TheSharedFolderServesAppsAndChangesNothingBesideIt)
{
    const fs::path parent = fs::path(m_box.root()) / "files";
    const fs::path shared = parent / "shared";
    fs::create_directories(shared);
    fs::create_directories(parent / "canary");
    fs::permissions(shared, fs::perms::owner_all, fs::perm_options::replace);
    writeWholeFile((parent / "canary/p.png").string(), "\x89PNG canary");
    writeWholeFile((parent / "canary/secret.txt").string(), "secret");
    writeWholeFile((parent / "beside.txt").string(), "beside");
    struct Mode {
        const char* name;
        bool sharing;
        bool deleting;
        // The script's last line: each mode runs its own cases and skips the others.
        const char* verdict;
    };
    for (const Mode& mode :
         {Mode{"round", true, true, "\nOK (skipped=2)"}, Mode{"nodelete", true, false, "\nOK (skipped=7)"},
          Mode{"off", false, true, "\nOK (skipped=7)"}}) {
        SCOPED_TRACE(mode.name);
        const auto port = static_cast<std::uint16_t>(cupslab::freePort());
        writeSettings(true, port, [&](Preferences& settings) {
            settings.sharedFolder = shared.c_str();
            settings.setFlag(PreferencesFlag::allowFileSharing, mode.sharing ? 0 : 1);
            settings.setFlag(PreferencesFlag::fileSharingCanDelete, mode.deleting ? 0 : 1);
        });
        auto service = startService();
        EXPECT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port); })) << readWholeFile(serviceLog());
        const std::string out =
            cupslab::run("(python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                         "/files_client_test.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " +
                         std::to_string(port) + " --shared '" + shared.string() + "' --parent '" +
                         parent.string() + "' --mode " + mode.name + ") 2>&1; echo rc=$?");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out << readWholeFile(serviceLog());
        EXPECT_NE(out.find(mode.verdict), std::string::npos) << out;
        EXPECT_TRUE(service->running()) << readWholeFile(serviceLog());
        stop(*service);
    }
}

TEST_F(ServerE2E, DISABLED_HelperServiceAnnounced)
{
    const std::string control = test::announcementControlFolder();
    if (control.empty())
        GTEST_SKIP() << "run by avahi_announce.sh only";
    e2e::useAnnouncementBus(m_box);
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port, [](Preferences& settings) { settings.serverName = "PelranoLab"; });
    auto service = startService();
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port); }));
    test::writeWholeFile(control + "/port", std::to_string(port));
    EXPECT_TRUE(e2e::waitFor([&] { return test::fileExists(control + "/stop"); }));
    stop(*service);
    test::writeWholeFile(control + "/closed", "");
    e2e::waitFor([&] { return test::fileExists(control + "/exit"); });
    std::cout << readWholeFile(serviceLog());
}

// A private avahi-daemon sees the running service with its TXT entries, and not after it stopped.
TEST_F(ServerE2E, AvahiSeesTheRunningServiceUntilItStops)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const int status = test::runAnnouncementScript(
        {self, "ServerE2E.DISABLED_HelperServiceAnnounced", "PelranoLab", "plid=[0-9a-f]{32}", "model=pel"});
    if (status == 77)
        GTEST_SKIP() << "no root or no avahi-daemon here";
    EXPECT_EQ(status, 0);
}

// --- The main road -------------------------------------------------------------------------------

class ServerPrintE2E : public ServerE2E {
protected:
    void SetUp() override
    {
        ServerE2E::SetUp();
        if (!cups().skipReason.empty())
            GTEST_SKIP() << cups().skipReason;
        m_box.env()["CUPS_SERVER"] = cups().server;
        // The cupsd is shared: what an earlier case left printing comes out before this case's
        // PDFs are counted.
        std::string left;
        ASSERT_TRUE(cups().awaitNoJobs(left)) << "jobs an earlier case left:\n" << left;
        for (const auto& entry : fs::directory_iterator(outFolder()))
            m_before.insert(entry.path().string());
    }
    // The private CUPS the service prints to.
    virtual cupslab::PrivateCups& cups() const { return sharedCups(); }
    fs::path outFolder() const { return cups().work / "out"; }

    // The reference client's answer to one print request on the port: its type and elements
    // as the driver's JSON text.
    std::string send(std::uint16_t port, const std::string& file, const char* format, const std::string& name,
                     const std::vector<std::string>& options = {})
    {
        std::string command;
        for (const std::string& argument : sendCommand(port, file, format, name))
            command += "'" + argument + "' ";
        for (const std::string& option : options)
            command += "--option '" + option + "' ";
        return cupslab::run(command);
    }
    struct PrintedJob {
        std::string path; // the PDF that cups-pdf wrote
        int pages = 0;
    };
    // The next `count` PDFs that cups-pdf writes, once they are complete; fewer when they did
    // not come within `limit` (0: what is there now).
    std::vector<PrintedJob> printedJobs(std::size_t count, std::chrono::milliseconds limit = e2e::kPatience)
    {
        std::vector<PrintedJob> jobs;
        cupslab::waitFor(
            [&] {
                for (const auto& entry : fs::directory_iterator(outFolder())) {
                    const std::string path = entry.path().string();
                    if (m_before.count(path) != 0)
                        continue;
                    const std::string info = cupslab::run("pdfinfo '" + path + "'");
                    const std::size_t at = info.find("Pages:");
                    if (at == std::string::npos)
                        continue;
                    m_before.insert(path);
                    jobs.push_back({path, std::stoi(info.substr(at + 6))});
                }
                return jobs.size() >= count;
            },
            limit);
        return jobs;
    }
    std::vector<int> printedPages(std::size_t count, std::chrono::milliseconds limit = e2e::kPatience)
    {
        std::vector<int> pages;
        for (const PrintedJob& job : printedJobs(count, limit))
            pages.push_back(job.pages);
        return pages;
    }
    int nextPrintedPages()
    {
        const std::vector<int> pages = printedPages(1);
        return pages.empty() ? 0 : pages[0];
    }
    PrintedJob nextPrintedJob()
    {
        const std::vector<PrintedJob> jobs = printedJobs(1);
        return jobs.empty() ? PrintedJob() : jobs[0];
    }
    // The spool file of a printed job's document, as the private cupsd received it (it keeps
    // its spool files); empty when the job's file name has no number. The job number is the one
    // cups-pdf puts at the end of its file name ("..._job_<n>.pdf").
    std::string receivedFile(const PrintedJob& job) const
    {
        const std::size_t end = job.path.rfind(".pdf");
        const std::size_t start = job.path.rfind("job_");
        if (end == std::string::npos || start == std::string::npos || start > end)
            return std::string();
        char name[32];
        std::snprintf(name, sizeof name, "d%05d-001", std::stoi(job.path.substr(start + 4, end - start - 4)));
        return (cups().work / "spool" / name).string();
    }
    // The text of a printed job's document: cups-pdf's rewriting does not keep the text.
    std::string receivedText(const PrintedJob& job) const
    {
        const std::string received = receivedFile(job);
        return received.empty() ? received
                                : cupslab::run("pdftotext '" + received + "' - | tr -s ' \\n\\f' ' '");
    }
    std::vector<std::string> sendCommand(std::uint16_t port, const std::string& file, const char* format,
                                         const std::string& name)
    {
        return {"python3",     std::string(PELRANO_E2E_DATA_DIR) + "/send_print.py",
                "--constants", PELRANO_ENVELOPE_CONSTANTS,
                "--port",      std::to_string(port),
                "--printer",   "labpdf",
                "--file",      file,
                "--format",    format,
                "--name",      name};
    }
    static bool emptyFolder(const std::string& folder) { return !fs::exists(folder) || fs::is_empty(folder); }
    std::string writePhoto()
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::string path = m_box.root() + "/photo.jpg";
        EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG"));
        return path;
    }
    std::string writePdf(int pages)
    {
        const std::string path = m_box.root() + "/pages.pdf";
        QPdfWriter writer(QString::fromStdString(path));
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int n = 1; n <= pages; ++n) {
            if (n > 1)
                writer.newPage();
            painter.drawText(100, 100, QStringLiteral("Page %1").arg(n));
        }
        painter.end();
        return path;
    }

    std::set<std::string> m_before;
};

// --- The apps' conversations with the running program ----------------------------------------------

// The reference client's conversation tests (request_server_test.py) against the running service,
// whose printers are cups-pdf queues of the private CUPS under the names the tests use. The set-up
// is one list of options: the settings are written from it, and the script skips the tests that
// ask for another.
class ServerConversationE2E : public ServerPrintE2E {
protected:
    using Setup = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        for (const char* queue : kQueues)
            cupslab::run(std::string("lpadmin -p ") + queue +
                         " -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            for (const char* queue : kQueues)
                cupslab::run(std::string("lpadmin -x ") + queue);
        }
    }

    static Setup setupWith(const std::string& password)
    {
        Setup setup = {{"--printers", "Office,Secure,Hidden"},
                       {"--needs-auth", "Secure"},
                       {"--hidden", "Hidden"},
                       {"--user", "anna:pw-anna"},
                       {"--versions", std::string(PELRANO_E2E_DATA_DIR) + "/version_rules.txt"}};
        if (!password.empty())
            setup.emplace_back("--password", password);
        return setup;
    }
    // The service on a free port with the settings the set-up names.
    std::unique_ptr<Process> startWith(const Setup& setup, std::uint16_t port)
    {
        writeSettings(true, port, [&setup](Preferences& settings) {
            settings.serverName = "Pelrano test server";
            settings.authorisationType = Preferences::kAuthoriseUserList;
            for (const auto& [option, value] : setup) {
                if (option == "--needs-auth")
                    settings.getPrinterSettings(value.c_str())
                        ->setFlag(PrinterSettings::kNeedsAuthentication, 1);
                else if (option == "--hidden")
                    settings.getPrinterSettings(value.c_str())->setFlag(PrinterSettings::kHidden, 1);
                else if (option == "--password")
                    settings.password = value.c_str();
                else if (option == "--versions")
                    settings.clientAppVersionList.assign(readWholeFile(value).c_str(), kCodePageUTF8);
                else if (option == "--user") {
                    const std::size_t colon = value.find(':');
                    settings.userList.append(
                        new UserAccess(value.substr(0, colon).c_str(), value.substr(colon + 1).c_str()));
                }
            }
        });
        // The status file of an earlier run may still say "running": wait for the port too.
        auto service = startService();
        EXPECT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port); })) << readWholeFile(serviceLog());
        return service;
    }
    // The conversation script's run against the service on the port; its output ends in "rc=" and
    // its exit code.
    std::string converse(std::uint16_t port, const Setup& setup, const std::string& photo,
                         const char* only = nullptr)
    {
        std::string options;
        for (const auto& [option, value] : setup)
            options += option + " " + value + " ";
        std::string command = "python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                              "/request_server_test.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                              "' --program-port " + std::to_string(port) + " --program-setup '" + options +
                              "' --cups-uri " + cupsUri() + " --cups-out '" + outFolder().string() +
                              "' --photo '" + photo + "'";
        if (only != nullptr)
            command += std::string(" -k ") + only;
        return cupslab::run("(" + command + ") 2>&1; echo rc=$?");
    }
    // The private CUPS's address on loopback, from its configuration.
    static std::string cupsUri()
    {
        const std::string conf = readWholeFile((sharedCups().work / "etc/cupsd.conf").string());
        const std::size_t at = conf.find("Listen 127.0.0.1:");
        const std::size_t end = conf.find('\n', at);
        return "ipp://127.0.0.1:" + conf.substr(at + 17, end - at - 17);
    }

    static constexpr const char* kQueues[] = {"Office", "Secure", "Hidden"};
};

TEST_F(ServerConversationE2E, TheAppsConversationsWithTheRunningService)
{
    const std::string photo = writePhoto();
    {
        const auto port = static_cast<std::uint16_t>(cupslab::freePort());
        const Setup setup = setupWith("");
        auto service = startWith(setup, port);
        const std::string out = converse(port, setup, photo);
        // Only the password and connection-limit tests ask for another set-up.
        EXPECT_NE(out.find("OK (skipped=2)"), std::string::npos) << out << readWholeFile(serviceLog());
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        stop(*service);
    }
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    const Setup setup = setupWith("secret");
    auto service = startWith(setup, port);
    const std::string out = converse(port, setup, photo, "test_refusals");
    EXPECT_NE(out.find("Ran 1 test"), std::string::npos) << out;
    EXPECT_NE(out.find("\nOK\n"), std::string::npos) << out << readWholeFile(serviceLog());
    stop(*service);
}

TEST_F(ServerPrintE2E, ServicePrintsPhotosPdfRangesAndOfficeDocuments)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    ASSERT_EQ(statusOf(statusFile())["state"], "running");

    const std::string answer = send(port, writePhoto(), "JPEG", "holiday.jpg");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_EQ(nextPrintedPages(), 1) << readWholeFile(serviceLog());
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); })) << "the queue is emptied";
    const std::string log = readWholeFile(serviceLog());
    EXPECT_NE(log.find("f=\"holiday.jpg\" format=\"JPEG\" printer=\"labpdf\""), std::string::npos) << log;

    // Nothing of a PDF or an office document needs a desktop.
    const std::string pdf =
        send(port, writePdf(5), "PDF", "report.pdf", {"Print from page=2", "Print to page=4"});
    EXPECT_NE(pdf.find("\"type\": \"success\""), std::string::npos) << pdf;
    const PrintedJob range = nextPrintedJob();
    EXPECT_EQ(range.pages, 3) << readWholeFile(serviceLog());
    EXPECT_EQ(receivedText(range), "Page 2 Page 3 Page 4 ") << range.path;
    if (!cupslab::run("command -v soffice").empty()) {
        const std::string docx = m_box.root() + "/note.docx";
        cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) + "/make_docx.py' '" + docx + "'");
        const std::string office = send(port, docx, "DOC", "note.docx");
        EXPECT_NE(office.find("\"type\": \"success\""), std::string::npos) << office;
        const PrintedJob note = nextPrintedJob();
        EXPECT_EQ(note.pages, 1) << readWholeFile(serviceLog());
        EXPECT_NE(receivedText(note).find("A note for the printer."), std::string::npos) << note.path;
    }

    // A page of HTML text prints in the service too, rendered in the browser's sandbox.
    if (!cupslab::run("command -v bwrap").empty() && fs::exists("/usr/lib/chromium/chromium")) {
        const std::string page = m_box.root() + "/page.html";
        writeWholeFile(page, "<html><body><h1>A page for the service</h1></body></html>");
        const std::string html = send(port, page, "HTML", "page.html");
        EXPECT_NE(html.find("\"type\": \"success\""), std::string::npos) << html;
        const PrintedJob rendered = nextPrintedJob();
        EXPECT_NE(receivedText(rendered).find("A page for the service"), std::string::npos)
            << rendered.path << readWholeFile(serviceLog());
    }

    // A format nobody prints is refused as the desktop refuses it; a web address needs a desktop.
    const std::string unknown = send(port, writePhoto(), "NOPE", "photo.nope");
    EXPECT_NE(unknown.find("Document type not supported"), std::string::npos) << unknown;
    const std::string address = send(port, writePhoto(), "URL", "https://example.org/");
    EXPECT_NE(address.find("when running as a service"), std::string::npos) << address;
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); }))
        << "refused documents are not queued";
    stop(*service);
}

// A port change while an app is halfway through sending a document: the new port listens, the
// old one is closed, and the conversation on it still completes, its document printed.
TEST_F(ServerPrintE2E, APortChangeMidUploadCompletesThatUpload)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    const std::string marker = m_box.root() + "/marker";
    fs::create_directories(marker);
    const std::string photo = writePhoto();
    auto upload = std::async(std::launch::async, [&] {
        return load(port, "upload --file '" + photo + "' --printer labpdf --marker '" + marker + "'");
    });
    ASSERT_TRUE(e2e::waitFor([&] { return fs::exists(marker + "/half"); }));
    const auto other = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, other);
    ASSERT_TRUE(e2e::waitFor([&] { return statusOf(statusFile())["port"] == std::to_string(other); }))
        << readWholeFile(serviceLog());
    EXPECT_FALSE(e2e::connectsTo(port)) << "the old port is closed";
    test::writeWholeFile(marker + "/go", "");
    const std::string answer = upload.get();
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos)
        << answer << readWholeFile(serviceLog());
    EXPECT_EQ(nextPrintedPages(), 1) << readWholeFile(serviceLog());
    stop(*service);
}

// With a download host set, the service fetches the version rules over HTTPS once it runs; a rule
// that refuses this program's own version then turns a print request away with error 155 and
// sends one failure report.
TEST_F(ServerPrintE2E, ServiceFetchesTheVersionRulesAndReportsTheRefusalTheyBring)
{
    ASSERT_TRUE(test::testCertificates().ok);
    const std::string rules = "pel,99,<b,0\r\n";
    test::TlsPeer host(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(rules.size()) + "\r\n\r\n" + rules, 2);
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    test::writeWholeFile(stateFolder() + "VersionsHost", "localhost:" + std::to_string(host.port()) + "\n");
    m_box.env()["SSL_CERT_FILE"] = test::testCertificates().caFile;
    auto service = startService();
    ASSERT_TRUE(e2e::waitFor([&] { return countLines("Version checked") == 1; }))
        << readWholeFile(serviceLog());
    EXPECT_LT(indexOfLine(serviceLines(), "Versions"), indexOfLine(serviceLines(), "Version checked"));

    const std::string answer = send(port, writePhoto(), "JPEG", "refused.jpg");
    EXPECT_NE(answer.find("\"type\": \"error\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("[\"statusMessage\", \"155\"]"), std::string::npos) << answer;
    EXPECT_TRUE(emptyFolder(serviceQueue())) << "a refused request queues nothing";
    const std::string log = readWholeFile(serviceLog());
    EXPECT_NE(log.find("Pelrano App update required v=3.21-"), std::string::npos) << log;

    host.finish(); // the fetch and the report have both come
    ASSERT_EQ(host.requests().size(), 2u) << readWholeFile(serviceLog());
    EXPECT_EQ(host.requests()[0].rfind("GET /download/versions.txt HTTP/1.1\r\n", 0), 0u)
        << host.requests()[0];
    const std::string& report = host.requests()[1];
    EXPECT_EQ(report.rfind("GET /download/fail.txt?l=pel%2C99%2C%3Cb%2C0&app=3.21-", 0), 0u) << report;
    EXPECT_NE(report.find("&r=print&win=3.2.0.7 HTTP/1.1\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nHost: localhost:" + std::to_string(host.port()) + "\r\n"), std::string::npos)
        << report;
    stop(*service);
}

// The desktop prints documents that another program converts: a PDF cut to the page range that
// the client chose, and a .docx converted by the office program, each as one PDF job of its own.
TEST_F(ServerPrintE2E, DesktopPrintsAPdfPageRangeAndAnOfficeDocument)
{
    Preferences settings;
    if (PreviewManager(settings).controller(PreviewManager::genericDoc) == nullptr)
        GTEST_SKIP() << "this build has no controller for PDF and office documents";
    if (cupslab::run("command -v soffice").empty())
        GTEST_SKIP() << "the office program is not installed";
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    // The desktop asks once whether the first job came out; that question was answered before.
    writeSettings(false, port, [](Preferences& settings) {
        settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
    });
    auto desktop = start({}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !desktop->running(); }))
        << readWholeFile(m_box.desktopLog());
    ASSERT_TRUE(desktop->running()) << desktop->err();

    const std::string answer =
        send(port, writePdf(5), "PDF", "report.pdf", {"Print from page=2", "Print to page=4"});
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    const PrintedJob range = nextPrintedJob();
    EXPECT_EQ(range.pages, 3) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(receivedText(range), "Page 2 Page 3 Page 4 ") << range.path;

    const std::string docx = m_box.root() + "/note.docx";
    cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) + "/make_docx.py' '" + docx + "'");
    const std::string office = send(port, docx, "DOC", "note.docx");
    EXPECT_NE(office.find("\"type\": \"success\""), std::string::npos) << office;
    const PrintedJob note = nextPrintedJob();
    EXPECT_EQ(note.pages, 1) << readWholeFile(m_box.desktopLog());
    EXPECT_NE(receivedText(note).find("A note for the printer."), std::string::npos) << note.path;

    const std::string queue = m_box.dataFolder() + "Queue";
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(queue); }));
    const std::string log = readWholeFile(m_box.desktopLog());
    EXPECT_NE(log.find("f=\"report.pdf\""), std::string::npos) << log;
    EXPECT_NE(log.find("Printing PDF using page range from 2 to 4 of 4"), std::string::npos) << log;
    EXPECT_NE(log.find("f=\"note.docx\""), std::string::npos) << log;
    stop(*desktop);
}

// --- Conversations under load --------------------------------------------------------------------

// 10,000 requests in one write are all answered, and an app that asks meanwhile is answered
// between them: its request comes in the log before the last of the first app's.
TEST_F(ServerE2E, PipelinedRequestsAreAnsweredWhileAnotherAppIsServed)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    const std::string out = load(port, "pipelined --count 10000");
    EXPECT_NE(out.find("\"answers\": 10000"), std::string::npos) << out;
    EXPECT_NE(out.find("\"other_answered\": \"printerList\""), std::string::npos) << out;
    std::string firstBatch;
    std::size_t otherAt = 0;
    std::size_t lastOfFirst = 0;
    const std::vector<std::string> lines = serviceLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string text = lineText(lines[i]);
        if (text.rfind("Got request", 0) != 0)
            continue;
        const std::string batch = text.substr(text.find("batch="));
        if (firstBatch.empty())
            firstBatch = batch;
        if (batch == firstBatch)
            lastOfFirst = i;
        else if (otherAt == 0)
            otherAt = i;
    }
    EXPECT_GT(otherAt, 0u);
    EXPECT_LT(otherAt, lastOfFirst) << "the other app waited for all 10,000 answers";
    stop(*service);
}

// 300 connections from one address that each send one byte and stall hold at most that
// address's share of the server: another app is served, and the rest are told the server is busy.
TEST_F(ServerE2E, TricklingConnectionsFromOneAddressLeaveOthersServed)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    const std::string out = load(port, "trickle --count 300 --source 127.0.0.2");
    EXPECT_NE(out.find("\"other_answered\": \"printerList\""), std::string::npos) << out;
    const std::size_t at = out.find("\"refused\": ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GE(std::stoi(out.substr(at + 11)), 300 - ServerLimits().connectionsPerPeer) << out;
    stop(*service);
}

// A thousand apps, each holding its conversation open, are all served by a service with no limits
// of its own, started under the common soft limit of 1024 descriptors: it takes what the hard
// limit allows. Each address keeps to its share, as phones on a network would.
TEST_F(ServerE2E, AThousandIdleAppsAreServedOutOfTheBox)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 4096)
        GTEST_SKIP() << "the hard limit of open files is " << files.rlim_max << ", too few for 1,000 apps";
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    rlimit common = files;
    common.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &common), 0);
    auto service = startService();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const std::string out =
        load(port, "idle --count 1000 --per-address " + std::to_string(ServerLimits().connectionsPerPeer));
    EXPECT_NE(out.find("\"hellos\": 1000,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"last_answered\": \"printerList\""), std::string::npos) << out;
    stop(*service);
}

// --- Printing through failures -------------------------------------------------------------------

std::string jsonText(const std::string& text);

// The service while its CUPS hangs, restarts or refuses a print for authorisation, and after its
// settings file was damaged: it keeps serving, and every document it answered "success" for
// prints exactly once, without a restart of its own.
class OutageE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        m_firstJob = lastJob() + 1;
    }
    void TearDown() override
    {
        // Whatever failed, CUPS answers again for the next case.
        if (!IsSkipped() && sharedCups().cupsdPid() > 0)
            kill(sharedCups().cupsdPid(), SIGCONT);
    }

    static int lastJob()
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        int last = 0;
        for (int i = 0; i < count; ++i)
            last = std::max(last, jobs[i].id);
        cupsFreeJobs(count, jobs);
        return last;
    }
    // The titles of this case's jobs that CUPS completed, with how often each was.
    std::map<std::string, int> completedJobs() const
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        std::map<std::string, int> completed;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id >= m_firstJob && jobs[i].state == IPP_JSTATE_COMPLETED)
                ++completed[jobs[i].title != nullptr ? jobs[i].title : ""];
        cupsFreeJobs(count, jobs);
        return completed;
    }
    // Waits until CUPS completed the titles and the service's queue is empty: each title once.
    void expectPrintedOnce(const std::set<std::string>& titles, std::size_t leftInQueue = 0)
    {
        std::map<std::string, int> expected;
        for (const std::string& title : titles)
            expected[title] = 1;
        const auto done = [&] {
            std::size_t printed = 0;
            for (const auto& [title, times] : completedJobs())
                printed += titles.count(title);
            const std::size_t queued =
                fs::exists(serviceQueue())
                    ? static_cast<std::size_t>(
                          std::distance(fs::directory_iterator(serviceQueue()), fs::directory_iterator()))
                    : 0;
            return printed >= titles.size() && queued == leftInQueue;
        };
        EXPECT_TRUE(e2e::waitFor(done, 300s)) << readWholeFile(serviceLog());
        EXPECT_EQ(completedJobs(), expected) << readWholeFile(serviceLog());
    }
    bool logHas(const std::string& part) const
    {
        return readWholeFile(serviceLog()).find(part) != std::string::npos;
    }
    std::string listPrinters()
    {
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                            "/send_print.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " +
                            std::to_string(m_port) + " --list");
    }

    std::uint16_t m_port = 0;
    int m_firstJob = 0;
};

// While cupsd is stopped, the print that waits for it does not stop the service: another app
// gets its hello and printer list at once and its print is answered. The call to CUPS is given
// up after its time-out and the documents wait; once cupsd goes on, each prints exactly once.
TEST_F(OutageE2E, AHungCupsStopsNobodyAndEveryAcceptedJobPrintsOnceAfter)
{
    writeSettings(true, m_port);
    // The service gives up on CUPS after a minute, not the usual 30 s: the two requests below
    // must be answered before that on however busy a machine.
    fs::create_directories(stateFolder());
    test::writeWholeFile(stateFolder() + "server-limits.txt", "print-system-seconds 60\n");
    auto service = startService();
    const std::string photo = writePhoto();
    ASSERT_GT(sharedCups().cupsdPid(), 0);
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGSTOP), 0);

    const std::string first = send(m_port, photo, "JPEG", "while-stopped-1.jpg");
    EXPECT_NE(first.find("\"type\": \"success\""), std::string::npos) << first;
    ASSERT_TRUE(e2e::waitFor([&] { return logHas("Printing  batch="); })) << readWholeFile(serviceLog());

    const std::string listed = listPrinters();
    EXPECT_NE(listed.find("\"type\": \"printerList\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"labpdf\""), std::string::npos) << listed;
    const std::string second = send(m_port, photo, "JPEG", "while-stopped-2.jpg");
    EXPECT_NE(second.find("\"type\": \"success\""), std::string::npos) << second;
    // Answered while the first document's call to CUPS still hangs: a request held up behind it
    // would be answered only after the service gave up on CUPS.
    EXPECT_FALSE(logHas("Printing system unreachable")) << readWholeFile(serviceLog());

    EXPECT_TRUE(e2e::waitFor([&] { return logHas("Printing system unreachable"); }))
        << readWholeFile(serviceLog());
    ASSERT_EQ(kill(sharedCups().cupsdPid(), SIGCONT), 0);
    expectPrintedOnce({"while-stopped-1.jpg", "while-stopped-2.jpg"});
    stop(*service);
}

// cupsd restarts while documents wait: those it could not take are tried again, and nothing is
// lost or printed twice.
TEST_F(OutageE2E, ACupsRestartMidQueueLosesNothing)
{
    writeSettings(true, m_port);
    auto service = startService();
    const std::string photo = writePhoto();
    sharedCups().stopCupsd();
    for (const char* name : {"restart-1.jpg", "restart-2.jpg", "restart-3.jpg"}) {
        const std::string answer = send(m_port, photo, "JPEG", name);
        EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    }
    EXPECT_TRUE(e2e::waitFor([&] { return logHas("Printing system unreachable"); }))
        << readWholeFile(serviceLog());
    EXPECT_NE(statusOf(statusFile())["printing"].find("Waiting for the printing system"), std::string::npos)
        << readWholeFile(statusFile());
    ASSERT_TRUE(sharedCups().startCupsd());
    expectPrintedOnce({"restart-1.jpg", "restart-2.jpg", "restart-3.jpg"});
    stop(*service);
}

// A conversation whose later print is refused for authorisation: the document answered
// "success" before it prints when the conversation ends; the refused one waits.
TEST_F(OutageE2E, TheEarlierDocumentPrintsAtTheCloseWhenALaterOneIsRefused)
{
    cupslab::run("lpadmin -p Secure -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
    writeSettings(true, m_port, [](Preferences& settings) {
        settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        settings.authorisationType = Preferences::kAuthoriseUserList;
        settings.userList.append(new UserAccess("anna", "pw-anna"));
    });
    auto service = startService();
    const std::string photo = writePhoto();
    const std::string plan = m_box.root() + "/plan.json";
    test::writeWholeFile(plan, "[{\"connection\":0,\"printer\":\"labpdf\",\"file\":" + jsonText(photo) +
                                   ",\"format\":\"JPEG\",\"name\":\"accepted.jpg\"},"
                                   "{\"connection\":0,\"printer\":\"Secure\",\"file\":" +
                                   jsonText(photo) + ",\"format\":\"JPEG\",\"name\":\"refused.jpg\"}]");
    const std::string answers = cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                                             "/send_print.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                                             "' --port " + std::to_string(m_port) + " --plan '" + plan + "'");
    EXPECT_NE(answers.find("\"name\": \"accepted.jpg\", \"type\": \"success\""), std::string::npos)
        << answers;
    // The reference client does not announce printer authorisation: it is told to upgrade.
    EXPECT_NE(answers.find("\"name\": \"refused.jpg\", \"type\": \"error\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("App upgrade required to support printer authentication"), std::string::npos)
        << answers;
    expectPrintedOnce({"accepted.jpg"}, 1);
    stop(*service);
    cupslab::run("lpadmin -x Secure");
}

// A damaged settings file gives way to the previous good one: the service still asks for its
// password.
TEST_F(OutageE2E, ADamagedSettingsFileKeepsThePassword)
{
    const auto withPassword = [](Preferences& settings) { settings.password = "secret"; };
    writeSettings(true, m_port, withPassword);
    writeSettings(true, m_port, withPassword); // the first is kept as the previous good file
    const std::string file = stateFolder() + "Preferences";
    std::string bytes = readWholeFile(file);
    ASSERT_GT(bytes.size(), 64u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    test::writeWholeFile(file, bytes);

    auto service = startService();
    EXPECT_TRUE(logHas("Preferences read from the previous good file " + file + ".bak"))
        << readWholeFile(serviceLog());
    const std::string answer = send(m_port, writePhoto(), "JPEG", "no-password.jpg");
    EXPECT_NE(answer.find("\"type\": \"error\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("[\"statusMessage\", \"132\"]"), std::string::npos) << answer;
    stop(*service);
}

// --- The queue across kills and restarts ---------------------------------------------------------

// One request of the mixed load the crash cases send: over which conversation, and what its
// queue file must keep. `body` names one of the fixture's files ("photo", "large", "page1"..).
struct PlannedPrint {
    using Options = std::vector<std::pair<std::string, std::string>>;
    PlannedPrint(int onConnection, std::string fileName, std::string formatCode, std::string bodyFile,
                 int copyCount = 1, int group = 0, int part = 0, Options printOptions = {},
                 std::string user = {}, bool compress = false)
        : connection(onConnection), name(std::move(fileName)), format(std::move(formatCode)),
          body(std::move(bodyFile)), copies(copyCount), did(group), pnx(part),
          options(std::move(printOptions)), credentialsUser(std::move(user)), compressed(compress)
    {
    }

    int connection;
    std::string name;
    std::string format;
    std::string body;
    int copies;
    int did;
    int pnx;
    Options options;
    std::string credentialsUser;
    bool compressed;

    // The user the queued document carries: the request's own, else the sender's name option.
    std::string expectedUser() const
    {
        if (!credentialsUser.empty())
            return credentialsUser;
        for (const auto& [option, value] : options)
            if (option == "From name")
                return value;
        return {};
    }
};

// Twenty requests over two conversations, interleaved: a three-part group of rendered pages on
// the first, a compressed frame, a body large enough to be received into a file, two copies,
// print options and users both ways on the second.
std::vector<PlannedPrint> mixedLoad()
{
    std::vector<PlannedPrint> plan = {
        {0, "1-photo.jpg", "JPEG", "photo"},
        {1, "2-photo.jpg", "JPEG", "photo", 1, 0, 0, {}, "ann"},
        {0, "3-pages.png", "WIMG", "page1", 1, 7, 0},
        {1, "4-packed.jpg", "JPEG", "photo", 1, 0, 0, {}, "", true},
        {0, "5-pages.png", "WIMG", "page2", 1, 7, 1},
        {1, "6-large.jpg", "JPEG", "large"},
        {0, "7-pages.png", "WIMG", "page3", 1, 7, 2},
        {1, "8-twice.jpg", "JPEG", "photo", 2},
        {0, "9-grey.jpg", "JPEG", "photo", 1, 0, 0, {{"Grayscale", "true"}}},
        {1, "10-from.jpg", "JPEG", "photo", 1, 0, 0, {{"From name", "bob"}, {"Image size", "Fill page"}}},
    };
    for (int n = 11; n <= 20; ++n)
        plan.emplace_back(n % 2, std::to_string(n) + "-photo.jpg", "JPEG", "photo");
    return plan;
}

// A queued document as its queue file holds it, read with the program's own reader.
struct StoredDocument {
    std::string file;
    std::string printer;
    int copies = 0;
    std::string format;
    int did = 0;
    int pnx = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;
    int batch = 0;
    std::string user;
    std::string bodySha256;
    int arrival = 0;
    int status = 0;
    int printStarts = 0;
};

// A job of the cups-pdf queue: its id, title and owner.
struct CupsJob {
    int id = 0;
    std::string title;
    std::string user;
};

std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

std::string sha256Hex(const std::string& bytes)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

class QueueCrashE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_jobsBefore = lastJobId();
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        m_bodies["photo"] = writePhoto();
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int page = 1; page <= 3; ++page) {
            QImage image(300, 400, QImage::Format_RGB32);
            image.fill(colours[page - 1]);
            const std::string path = m_box.root() + "/page" + std::to_string(page) + ".png";
            ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
            m_bodies["page" + std::to_string(page)] = path;
        }
        // Noise does not compress: well over the half megabyte a conversation keeps in memory.
        QImage noise(800, 800, QImage::Format_RGB32);
        std::uint32_t seed = 12345;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, seed >> 8);
            }
        m_bodies["large"] = m_box.root() + "/large.jpg";
        ASSERT_TRUE(noise.save(QString::fromStdString(m_bodies["large"]), "JPEG", 100));
        ASSERT_GT(fs::file_size(m_bodies["large"]), 600000u);
    }

    static int lastJobId()
    {
        int last = 0;
        for (const CupsJob& job : jobsSince(0))
            last = std::max(last, job.id);
        return last;
    }
    // The jobs of the cups-pdf queue with an id above `after`, by id.
    static std::vector<CupsJob> jobsSince(int after)
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "labpdf", 0, CUPS_WHICHJOBS_ALL);
        std::vector<CupsJob> out;
        for (int i = 0; i < count; ++i) {
            if (jobs[i].id > after)
                out.push_back({jobs[i].id, jobs[i].title != nullptr ? jobs[i].title : "",
                               jobs[i].user != nullptr ? jobs[i].user : ""});
        }
        cupsFreeJobs(count, jobs);
        std::sort(out.begin(), out.end(), [](const CupsJob& a, const CupsJob& b) { return a.id < b.id; });
        return out;
    }
    // The jobs since the case began, but those of printSentinel.
    std::vector<CupsJob> newJobs() const
    {
        std::vector<CupsJob> jobs = jobsSince(m_jobsBefore);
        std::erase_if(jobs, [](const CupsJob& job) { return job.title.rfind(kSentinelPrefix, 0) == 0; });
        return jobs;
    }
    std::map<std::string, int> jobsPerTitle() const
    {
        std::map<std::string, int> counts;
        for (const CupsJob& job : newJobs())
            ++counts[job.title];
        return counts;
    }

    // Sends the plan with the reference client; with `hold` the conversations stay open.
    std::unique_ptr<Process> sendPlan(const std::vector<PlannedPrint>& plan, bool hold)
    {
        std::string json = "[";
        for (const PlannedPrint& p : plan) {
            if (json.size() > 1)
                json += ",";
            json += "{\"connection\":" + std::to_string(p.connection) +
                    ",\"printer\":\"labpdf\",\"file\":" + jsonText(m_bodies.at(p.body)) +
                    ",\"format\":" + jsonText(p.format) + ",\"name\":" + jsonText(p.name) +
                    ",\"copies\":" + std::to_string(p.copies) + ",\"did\":" + std::to_string(p.did) +
                    ",\"pnx\":" + std::to_string(p.pnx) + ",\"user\":" + jsonText(p.credentialsUser) +
                    ",\"compress\":" + (p.compressed ? "true" : "false") + ",\"options\":[";
            for (std::size_t i = 0; i < p.options.size(); ++i)
                json += (i > 0 ? "," : "") + std::string("[") + jsonText(p.options[i].first) + "," +
                        jsonText(p.options[i].second) + "]";
            json += "]}";
        }
        json += "]";
        const std::string planFile = m_box.root() + "/plan.json";
        test::writeWholeFile(planFile, json);
        std::vector<std::string> command = {
            "python3",     std::string(PELRANO_E2E_DATA_DIR) + "/send_print.py",
            "--constants", PELRANO_ENVELOPE_CONSTANTS,
            "--port",      std::to_string(m_port),
            "--plan",      planFile};
        if (hold)
            command.emplace_back("--hold");
        return std::make_unique<Process>(command, m_box.env(), m_box.root() + "/client");
    }
    // Waits until the client has an answer for every request; true when all say success.
    static bool allAcknowledged(Process& client, std::size_t expected)
    {
        const auto answers = [&] {
            const std::string out = client.out();
            return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        };
        e2e::waitFor([&] { return answers() >= expected || !client.running(); });
        const std::string out = client.out();
        std::size_t successes = 0;
        for (std::size_t at = 0; (at = out.find("\"type\": \"success\"", at)) != std::string::npos; ++at)
            ++successes;
        return successes == expected;
    }

    // The program's queue-file writer and reader, on the service's queue folder.
    std::unique_ptr<PrinterManager> queueFileTool()
    {
        PrinterManagerContext context;
        context.logger = &m_queueLogger;
        context.queueFolder = UString(serviceQueue().c_str());
        return std::make_unique<PrinterManager>(std::move(context));
    }

    // Puts a document in the held state into the queue folder, written by the program's own
    // writer, as the queue table leaves one.
    void plantHeldDocument()
    {
        const std::unique_ptr<PrinterManager> writer = queueFileTool();
        QueueDocument held;
        held.setVersion(2);
        held.setPrinterName(UString("labpdf"));
        held.setFilename(UString("held.jpg"));
        held.setFormat(UString("JPEG"));
        held.setCredentials(UString("carol"), UString());
        const std::string body = readWholeFile(m_bodies.at("photo"));
        held.getBodyData().appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        held.printStatus = QueueStatus::held;
        held.batch = 4242;
        held.arrival = 1;
        ASSERT_TRUE(writer->saveDocFile(&held));
    }

    // The queue folder read back with the program's queue-file reader, in arrival order; the
    // names of anything else in the folder go to `strays`.
    std::vector<StoredDocument> readQueue(std::vector<std::string>& strays)
    {
        const std::unique_ptr<PrinterManager> reader = queueFileTool();
        std::vector<StoredDocument> documents;
        for (const auto& entry : fs::directory_iterator(serviceQueue())) {
            const std::string file = entry.path().filename().string();
            if (entry.path().extension() != ".q" || file[0] == '.') {
                strays.push_back(file);
                continue;
            }
            std::unique_ptr<QueueDocument> d;
            try {
                d = reader->loadQueueFile(UString(entry.path().c_str()));
            } catch (const CException& failure) {
                ADD_FAILURE() << file << " does not read: " << utf8(AppException(failure).message);
                continue;
            }
            StoredDocument stored;
            stored.file = file;
            stored.printer = utf8(d->getPrinterName());
            stored.copies = d->getCopies();
            stored.format = utf8(d->getFormat());
            stored.did = d->getDid();
            stored.pnx = d->getPnx();
            stored.name = utf8(d->getFilename());
            const List<PrintAttribute>& attributes = d->getFormatAttributes();
            for (std::int32_t i = 0; i < attributes.count(); ++i)
                stored.options.emplace_back(utf8(attributes.get(i)->name), utf8(attributes.get(i)->option));
            stored.batch = d->batch;
            stored.user = utf8(d->getUserName());
            std::string body(static_cast<std::size_t>(d->getBodyData().length()), '\0');
            d->getBodyData().read(body.data(), 0, static_cast<std::int64_t>(body.size()));
            stored.bodySha256 = sha256Hex(body);
            stored.arrival = d->arrival;
            stored.status = d->printStatus;
            stored.printStarts = d->printStarts;
            documents.push_back(std::move(stored));
        }
        std::sort(documents.begin(), documents.end(),
                  [](const StoredDocument& a, const StoredDocument& b) { return a.arrival < b.arrival; });
        return documents;
    }

    // Every field of the queued documents against the plan, in arrival order after the held
    // document: one file per request, one batch per conversation.
    void expectQueuedAsSent(const std::vector<StoredDocument>& stored, const std::vector<PlannedPrint>& plan)
    {
        ASSERT_EQ(stored.size(), plan.size() + 1) << "the held document and one file per request";
        const StoredDocument& held = stored[0];
        EXPECT_EQ(held.name, "held.jpg");
        EXPECT_EQ(held.status, QueueStatus::held);
        EXPECT_EQ(held.batch, 4242);
        EXPECT_EQ(held.user, "carol");
        std::map<int, int> batchOf;
        std::set<int> batches;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const PlannedPrint& p = plan[i];
            const StoredDocument& d = stored[i + 1];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(d.name, p.name) << "arrival order";
            EXPECT_EQ(d.printer, "labpdf");
            EXPECT_EQ(d.copies, p.copies);
            EXPECT_EQ(d.format, p.format);
            EXPECT_EQ(d.did, p.did);
            EXPECT_EQ(d.pnx, p.pnx);
            EXPECT_EQ(d.options, p.options);
            EXPECT_EQ(d.user, p.expectedUser());
            EXPECT_EQ(d.bodySha256, sha256Hex(readWholeFile(m_bodies.at(p.body))));
            EXPECT_EQ(d.status, QueueStatus::queued);
            EXPECT_GT(d.arrival, stored[i].arrival);
            if (batchOf.count(p.connection) == 0) {
                batchOf[p.connection] = d.batch;
                EXPECT_TRUE(batches.insert(d.batch).second) << "each conversation has a batch of its own";
            }
            EXPECT_EQ(d.batch, batchOf[p.connection]);
        }
    }

    // A restart of the service in the sandbox (every run writes a fresh log), once its queue has
    // been read.
    std::unique_ptr<Process> restartService(const char* name)
    {
        auto service = startService(name);
        EXPECT_EQ(countLines("Init queue idle"), 1u) << readWholeFile(serviceLog());
        return service;
    }

    // Waits until the running service's queue step has run with the settings it has. The service
    // takes a changed settings file at the end of its queue chore's pass, after the queue step,
    // so the server's restart on a new port follows a queue step. `adjust` keeps what the case
    // set (the pause); m_port follows the service to its new port.
    void waitForAQueueStep(const std::function<void(Preferences&)>& adjust)
    {
        const std::size_t before = countLines("Port changed. Restarting server");
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        writeSettings(true, m_port, adjust);
        ASSERT_TRUE(e2e::waitFor([&] { return countLines("Port changed. Restarting server") > before; }))
            << readWholeFile(serviceLog());
        ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port); })) << readWholeFile(serviceLog());
    }

    // Prints one more document, on a conversation of its own, and waits until its job reached
    // CUPS and its queue file is gone. The queue hands its documents to CUPS one at a time in
    // their order, so a job still due from before (a repeat of a printed document) has reached
    // CUPS first. newJobs() leaves the sentinel's job out.
    void printSentinel()
    {
        const std::string name = kSentinelPrefix + std::to_string(++m_sentinels) + ".jpg";
        const auto queued = [&] {
            return std::distance(fs::directory_iterator(serviceQueue()), fs::directory_iterator());
        };
        const auto before = queued();
        const std::string answer = send(m_port, m_bodies.at("photo"), "JPEG", name);
        ASSERT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
        ASSERT_TRUE(e2e::waitFor(
            [&] {
                const std::vector<CupsJob> jobs = jobsSince(m_jobsBefore);
                return std::any_of(jobs.begin(), jobs.end(),
                                   [&](const CupsJob& job) { return job.title == name; });
            },
            300s))
            << readWholeFile(serviceLog());
        EXPECT_TRUE(e2e::waitFor([&] { return queued() == before; }));
    }

    // The names that a "Printing" line of the log names, in order.
    std::vector<std::string> printingLines() const
    {
        std::vector<std::string> names;
        for (const std::string& line : serviceLines()) {
            const std::string text = lineText(line);
            if (text.rfind("Printing  batch=", 0) != 0)
                continue;
            const std::size_t open = text.find('"');
            names.push_back(text.substr(open + 1, text.find('"', open + 1) - open - 1));
        }
        return names;
    }

    // Waits until `count` new jobs reached the cups-pdf queue and the queue folder holds only
    // `left` files, then until a sentinel printed after them: any further job has shown by then.
    void waitForPrints(std::size_t count, std::size_t left)
    {
        EXPECT_TRUE(e2e::waitFor([&] { return newJobs().size() >= count; }, 300s))
            << newJobs().size() << "\n"
            << readWholeFile(serviceLog());
        EXPECT_TRUE(e2e::waitFor([&] {
            return static_cast<std::size_t>(std::distance(fs::directory_iterator(serviceQueue()),
                                                          fs::directory_iterator())) == left;
        }));
        printSentinel();
    }

    // The titles of the jobs the plan makes: one per document, one for a whole group (its head).
    static std::map<std::string, int> oncePerJob(const std::vector<PlannedPrint>& plan)
    {
        std::map<std::string, int> titles;
        for (const PlannedPrint& p : plan)
            if (p.pnx == 0)
                titles[p.name] = 1;
        return titles;
    }

    static constexpr const char* kSentinelPrefix = "sentinel-";

    ConditionalLogger m_queueLogger;
    int m_sentinels = 0;
    int m_jobsBefore = 0;
    std::uint16_t m_port = 0;
    std::map<std::string, std::string> m_bodies;
};

// Acknowledged documents survive a kill of the paused service while their conversations are
// still open, field for field and in arrival order; the restarted service stays paused and
// keeps the held document held; resumed, it prints every document exactly once.
TEST_F(QueueCrashE2E, AcknowledgedJobsSurviveAKillWhilePausedAndPrintOnceWhenResumed)
{
    const std::vector<PlannedPrint> plan = mixedLoad();
    writeSettings(true, m_port, [](Preferences& settings) { settings.printingPaused = 1; });
    plantHeldDocument();
    auto first = startService("first");
    ASSERT_EQ(statusOf(statusFile())["state"], "running");
    EXPECT_EQ(countLines("Printing paused"), 1u);

    auto client = sendPlan(plan, true);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    std::vector<std::string> strays;
    const std::vector<StoredDocument> acknowledged = readQueue(strays);
    expectQueuedAsSent(acknowledged, plan);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);

    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), std::optional<int>(-1));
    client->signal(SIGKILL);
    client->wait();

    auto again = restartService("again");
    EXPECT_EQ(countLines("Printing paused"), 1u) << "the pause outlives the restart";
    waitForAQueueStep([](Preferences& settings) { settings.printingPaused = 1; });
    EXPECT_TRUE(printingLines().empty()) << "nothing prints while paused";
    EXPECT_TRUE(newJobs().empty());
    strays.clear();
    const std::vector<StoredDocument> restored = readQueue(strays);
    expectQueuedAsSent(restored, plan);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    ASSERT_EQ(restored.size(), acknowledged.size());
    for (std::size_t i = 0; i < restored.size(); ++i) {
        EXPECT_EQ(restored[i].file, acknowledged[i].file);
        EXPECT_EQ(restored[i].batch, acknowledged[i].batch) << restored[i].name;
        EXPECT_EQ(restored[i].arrival, acknowledged[i].arrival) << restored[i].name;
    }

    writeSettings(true, m_port);
    const std::map<std::string, int> expected = oncePerJob(plan);
    waitForPrints(expected.size(), 1);
    EXPECT_EQ(jobsPerTitle(), expected) << readWholeFile(serviceLog());
    for (const CupsJob& job : newJobs()) {
        const auto sent = std::find_if(plan.begin(), plan.end(),
                                       [&](const PlannedPrint& p) { return p.name == job.title; });
        if (sent != plan.end() && !sent->expectedUser().empty()) {
            EXPECT_EQ(job.user, sent->expectedUser()) << job.title;
        }
    }
    strays.clear();
    const std::vector<StoredDocument> left = readQueue(strays);
    ASSERT_EQ(left.size(), 1u) << "only the held document stays";
    EXPECT_EQ(left[0].name, "held.jpg");
    EXPECT_EQ(left[0].status, QueueStatus::held);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    stop(*again);
}

// A kill while a document prints: after the restart every other document prints exactly once,
// the one that was printing at most twice.
TEST_F(QueueCrashE2E, AKillWhileADocumentPrintsRepeatsAtMostThatDocument)
{
    const std::vector<PlannedPrint> plan = mixedLoad();
    writeSettings(true, m_port);
    auto first = startService("first");
    ASSERT_EQ(statusOf(statusFile())["state"], "running");
    auto client = sendPlan(plan, true);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    std::vector<std::string> strays;
    std::string largeFile;
    for (const StoredDocument& d : readQueue(strays))
        if (d.name == "6-large.jpg")
            largeFile = serviceQueue() + "/" + d.file;
    ASSERT_FALSE(largeFile.empty());
    struct stat queued {};
    ASSERT_EQ(::stat(largeFile.c_str(), &queued), 0);

    // Hanging up completes the batches. The large photo takes longest to lay out: the service
    // dies as soon as its queue file is replaced by the one that marks it handed over.
    client->signal(SIGKILL);
    client->wait();
    // The hand-over is marked by the print-start count in the file's last bytes (four bytes
    // big-endian, then "qST1"), or by a new file in its place.
    const auto marked = [&] {
        struct stat now {};
        if (::stat(largeFile.c_str(), &now) != 0 || now.st_ino != queued.st_ino)
            return true;
        std::ifstream file(largeFile, std::ios::binary);
        char tail[8] = {};
        if (!file.seekg(-8, std::ios::end) || !file.read(tail, sizeof tail))
            return false;
        return std::string_view(tail + 4, 4) == "qST1" &&
               (tail[0] != 0 || tail[1] != 0 || tail[2] != 0 || tail[3] != 0);
    };
    // Polled closely: the kill is to come right after the hand-over.
    const auto limit = std::chrono::steady_clock::now() + e2e::kPatience;
    while (!marked() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(marked()) << "the large photo was never handed over\n" << readWholeFile(serviceLog());
    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), std::optional<int>(-1));
    const std::vector<std::string> before = printingLines();
    ASSERT_FALSE(before.empty()) << readWholeFile(serviceLog());
    const std::string killed = before.back();
    EXPECT_EQ(killed, "6-large.jpg");

    // The queue files keep every document that was not printed yet, unmarked, and the one
    // that was printing marked as handed over.
    std::set<std::string> unprinted;
    for (const PlannedPrint& p : plan) {
        const auto head = std::find_if(plan.begin(), plan.end(), [&](const PlannedPrint& h) {
            return h.pnx == 0 && (h.did == 0 ? h.name == p.name : h.did == p.did);
        });
        if (std::find(before.begin(), before.end(), head->name) == before.end() || head->name == killed)
            unprinted.insert(p.name);
    }
    strays.clear();
    std::set<std::string> kept;
    for (const StoredDocument& d : readQueue(strays)) {
        SCOPED_TRACE(d.name);
        kept.insert(d.name);
        // The start is counted in place; the file's state stays what it was when queued.
        EXPECT_EQ(d.status, QueueStatus::queued);
        EXPECT_EQ(d.printStarts, d.name == killed ? 1 : 0);
    }
    EXPECT_EQ(kept.count(killed), 1u) << "the kill came while it printed";
    unprinted.erase(killed);
    kept.erase(killed);
    EXPECT_EQ(kept, unprinted);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);

    auto again = restartService("again");
    std::map<std::string, int> expected = oncePerJob(plan);
    waitForPrints(expected.size(), 0);
    std::map<std::string, int> printed = jobsPerTitle();
    EXPECT_GE(printed[killed], 1);
    EXPECT_LE(printed[killed], 2);
    expected.erase(killed);
    printed.erase(killed);
    EXPECT_EQ(printed, expected) << readWholeFile(serviceLog());
    stop(*again);
}

// After a clean quit nothing prints again: not the printed documents, not the held one.
TEST_F(QueueCrashE2E, NothingPrintsAgainAfterACleanQuit)
{
    std::vector<PlannedPrint> plan = mixedLoad();
    plan.erase(plan.begin() + 8, plan.end());
    writeSettings(true, m_port);
    plantHeldDocument();
    auto first = startService("first");
    auto client = sendPlan(plan, false);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    const std::map<std::string, int> expected = oncePerJob(plan);
    waitForPrints(expected.size(), 1);
    EXPECT_EQ(jobsPerTitle(), expected);
    stop(*first);

    auto again = restartService("again");
    printSentinel();
    EXPECT_EQ(jobsPerTitle(), expected) << "nothing prints again";
    std::vector<std::string> strays;
    const std::vector<StoredDocument> left = readQueue(strays);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].status, QueueStatus::held);
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    stop(*again);
}

// --- System accounts through the account helper ---------------------------------------------------

// The installed service as its own user in a private mount namespace with a private /etc (see
// service_account_box.sh), a printer that needs authorisation and the local-account check.
class ServiceAccountE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "installing the service and making accounts needs root";
        for (const char* tool :
             {"unshare", "setpriv", "nsenter", "pamtester", "useradd", "systemd-sysusers"}) {
            if (cupslab::run(std::string("command -v ") + tool).empty())
                GTEST_SKIP() << tool << " is not installed";
        }
        Process probe({"unshare", "--mount", "--propagation", "private", "true"}, m_box.env(),
                      m_box.root() + "/probe");
        if (probe.wait() != std::optional<int>(0))
            GTEST_SKIP() << "this system cannot make a private mount namespace: " << probe.err();
        struct statvfs volume {};
        if (::statvfs(m_box.root().c_str(), &volume) == 0 && (volume.f_flag & ST_NOSUID) != 0)
            GTEST_SKIP() << "the test folder's file system ignores setgid programs";
        cupslab::run("lpadmin -p Guarded -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        m_printerMade = true;
    }
    void TearDown() override
    {
        if (m_printerMade)
            cupslab::run("lpadmin -x Guarded");
    }

    // A field of the line of `name` in a file of the private /etc ("passwd", "group").
    std::string accountField(const char* file, const std::string& name, int field) const
    {
        std::stringstream lines(readWholeFile(m_box.root() + "/etc/" + file));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(name + ":", 0) != 0)
                continue;
            std::stringstream fields(line);
            std::string value;
            for (int i = 0; i <= field; ++i)
                std::getline(fields, value, ':');
            return value;
        }
        return "-";
    }
    // The numbers after a key of /proc/<pid>/status ("Uid:", "Groups:").
    static std::vector<std::string> statusNumbers(pid_t pid, const std::string& key)
    {
        std::stringstream lines(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
        std::vector<std::string> numbers;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(key, 0) != 0)
                continue;
            std::stringstream values(line.substr(key.size()));
            for (std::string value; values >> value;)
                numbers.push_back(value);
        }
        return numbers;
    }
    // The answer type of a print request for the guarded printer with these credentials.
    std::string printAs(std::uint16_t port, const std::string& user, const std::string& password)
    {
        std::vector<std::string> argv = sendCommand(port, m_photo, "JPEG", "guarded.jpg");
        argv[7] = "Guarded";
        for (const std::string& extra : {std::string("--user"), user, std::string("--password"), password})
            argv.push_back(extra);
        std::string command;
        for (const std::string& argument : argv)
            command += "'" + argument + "' ";
        const std::string answer = cupslab::run(command);
        const std::size_t at = answer.find("\"type\": \"");
        return at == std::string::npos ? answer : answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
    }
    // pamtester's verdict in the service's namespace: 1 accepted, 0 refused.
    static int pamtesterAgrees(pid_t service, const std::string& user, const std::string& password)
    {
        const std::string command = "nsenter --mount=/proc/" + std::to_string(service) +
                                    "/ns/mnt -- sh -c \"printf '%s\\n' '" + password +
                                    "' | pamtester pelrano " + user +
                                    " authenticate acct_mgmt\" >/dev/null 2>&1 && echo yes";
        return cupslab::run(command) == "yes\n" ? 1 : 0;
    }

    bool m_printerMade = false;
    std::string m_photo;
};

TEST_F(ServiceAccountE2E, ServiceUserChecksLocalAccountsOnlyThroughTheHelper)
{
    const std::string user = "pelranoacct" + std::to_string(::getpid());
    const std::string password = "Acct-pass-7";
    m_photo = writePhoto();
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port, [](Preferences& settings) {
        settings.authorisationType = Preferences::kAuthoriseComputerAccount;
        settings.getPrinterSettings("Guarded")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    });
    m_box.env()["FAKE_SYSTEMCTL_LOG"] = m_box.root() + "/calls";
    Process service({"unshare", "--mount", "--propagation", "private", "sh",
                     std::string(PELRANO_E2E_DATA_DIR) + "/service_account_box.sh", m_box.root(),
                     PELRANO_PROGRAM, PELRANO_ACCOUNT_HELPER, PELRANO_FAKE_SYSTEMCTL, user, password},
                    m_box.env(), m_box.root() + "/service");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !service.running(); }, 300s))
        << service.out() << service.err() << readWholeFile(serviceLog());
    ASSERT_TRUE(service.running()) << service.out() << service.err() << readWholeFile(serviceLog());

    // The installation took the service's user out of the password group and gave the helper the
    // group's right instead; the service's process has neither root nor the group.
    const std::string shadowGid = accountField("group", "shadow", 2);
    const std::string members = "," + accountField("group", "shadow", 3) + ",";
    EXPECT_EQ(members.find(",pelrano,"), std::string::npos) << members;
    struct stat helper {};
    ASSERT_EQ(::stat((m_box.root() + "/bin/pelrano-auth").c_str(), &helper), 0);
    EXPECT_EQ(std::to_string(helper.st_gid), shadowGid);
    EXPECT_EQ(helper.st_mode & 07777, 02755u);
    const std::vector<std::string> uids = statusNumbers(service.pid(), "Uid:");
    ASSERT_FALSE(uids.empty());
    EXPECT_EQ(uids[0], accountField("passwd", "pelrano", 2));
    EXPECT_NE(uids[1], "0");
    std::vector<std::string> groups = statusNumbers(service.pid(), "Groups:");
    const std::vector<std::string> gids = statusNumbers(service.pid(), "Gid:");
    groups.insert(groups.end(), gids.begin(), gids.end());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), shadowGid), 0) << ::testing::PrintToString(groups);
    struct stat shadowFile {};
    ASSERT_EQ(::stat((m_box.root() + "/etc/shadow").c_str(), &shadowFile), 0);
    EXPECT_EQ(shadowFile.st_mode & 0004, 0u) << "/etc/shadow is for root and its group only";

    // The service checks the local account through the helper; pamtester agrees.
    EXPECT_EQ(printAs(port, user, password), "success") << readWholeFile(serviceLog());
    EXPECT_EQ(pamtesterAgrees(service.pid(), user, password), 1);
    EXPECT_NE(printAs(port, user, "wrong-pass"), "success");
    EXPECT_EQ(pamtesterAgrees(service.pid(), user, "wrong-pass"), 0);
    EXPECT_EQ(countLines("Printer authorisation, type=3, result=OK"), 1u) << readWholeFile(serviceLog());
    EXPECT_EQ(countLines("Printer authorisation, type=3, result=Failed"), 1u) << readWholeFile(serviceLog());
    stop(service);
}

// --- The service as an ordinary user, against Debian's stock job privacy ---------------------------

// The service runs as an unprivileged user (uid 65534 through setpriv) against a private cupsd
// with Debian's stock default policy, which hides other users' jobs from it: what it prints
// carries the app's user as its owner, prints once, leaves no queue file and no error, and a
// restart prints nothing again.
class UnprivilegedServiceE2E : public QueueCrashE2E {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || cupslab::run("command -v setpriv").empty() ||
            cupslab::run("command -v bwrap").empty())
            GTEST_SKIP() << "running the service as another user needs root and setpriv; cutting its PDF, "
                            "bubblewrap";
        QueueCrashE2E::SetUp();
        if (IsSkipped())
            return;
        // The user runs copies of the program and its page cutter in a folder of its own: the
        // build tree may be closed to it.
        m_program =
            e2e::copyProgramsForEveryone(m_box.root() + "/programs", {PELRANO_PROGRAM, PELRANO_PDF_CUTTER});
        ASSERT_FALSE(m_program.empty());
        m_bodies["pdf"] = writePdf(4);
    }
    cupslab::PrivateCups& cups() const override { return cupslab::stockPolicyCups(); }

    std::unique_ptr<Process> startAsUser(const char* name)
    {
        // Everything of the service's own is the user's.
        cupslab::run("chown -R 65534:65534 '" + m_box.root() + "'");
        EXPECT_EQ(e2e::whyUserCannotReach(65534, 65534, {m_program.c_str()}), "");
        fs::remove(statusFile());
        auto service =
            std::make_unique<Process>(std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                               "--clear-groups", m_program, "-s"},
                                      m_box.env(), m_box.root() + "/" + name);
        EXPECT_TRUE(e2e::waitFor([&] {
            const std::string state = statusOf(statusFile())["state"];
            return state == "running" || state == "error" || !service->running();
        })) << readWholeFile(serviceLog());
        EXPECT_EQ(statusOf(statusFile())["state"], "running")
            << service->err() << readWholeFile(serviceLog());
        return service;
    }
    // The jobs of the cups-pdf queue as the administrator sees them: one "<id> <owner>" each.
    std::vector<std::string> queueJobs() const
    {
        std::vector<std::string> jobs;
        std::istringstream lines(cupslab::run("CUPS_SERVER='" + cups().server +
                                              "' lpstat -W all -o labpdf | awk '{print $1, $2}'"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("labpdf-", 0) == 0)
                jobs.push_back(line);
        return jobs;
    }
    std::size_t jobsOf(const std::string& owner) const
    {
        const std::vector<std::string> jobs = queueJobs();
        return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [&](const std::string& job) {
            return job.substr(job.find(' ') + 1) == owner;
        }));
    }
    void expectNoError() const
    {
        for (const std::string& line : serviceLines()) {
            const std::string text = lineText(line);
            EXPECT_EQ(text.find("docProcessedWithError"), std::string::npos) << text;
            EXPECT_EQ(text.find("QDocStatus"), std::string::npos) << text;
            EXPECT_EQ(text.find("Job owner"), std::string::npos) << text;
        }
    }

    // The copy of the program that the user runs.
    std::string m_program;
};

TEST_F(UnprivilegedServiceE2E, PhotoAndPdfRangePrintOnceWithTheirOwnerAndNeverAgain)
{
    writeSettings(true, m_port);
    const std::size_t before = queueJobs().size();
    auto service = startAsUser("service");

    const std::vector<PlannedPrint> plan = {
        PlannedPrint(0, "holiday.jpg", "JPEG", "photo", 1, 0, 0, {}, "alice"),
        PlannedPrint(0, "pages.pdf", "PDF", "pdf", 1, 0, 0,
                     {{"Print from page", "2"}, {"Print to page", "3"}}, "alice"),
    };
    auto client = sendPlan(plan, false);
    ASSERT_TRUE(allAcknowledged(*client, plan.size())) << client->out() << client->err();
    client->wait();
    std::vector<int> pages = printedPages(2);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{1, 2})) << readWholeFile(serviceLog());
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); })) << "the queue files go";
    EXPECT_EQ(queueJobs().size(), before + 2) << "each printed once";
    EXPECT_EQ(jobsOf("alice"), 2u) << ::testing::PrintToString(queueJobs());
    EXPECT_GE(countLines("Send job as user: ali***"), 1u);
    expectNoError();
    stop(*service);

    // After a restart nothing prints again: the next document to print is a new one.
    auto again = startAsUser("again");
    auto after = sendPlan({PlannedPrint(0, "after.jpg", "JPEG", "photo", 1, 0, 0, {}, "alice")}, false);
    ASSERT_TRUE(allAcknowledged(*after, 1)) << after->out() << after->err();
    after->wait();
    EXPECT_EQ(printedPages(1), (std::vector<int>{1}));
    EXPECT_TRUE(cupslab::waitFor([&] { return emptyFolder(serviceQueue()); }));
    EXPECT_EQ(queueJobs().size(), before + 3) << ::testing::PrintToString(queueJobs());
    expectNoError();
    stop(*again);
}

// --- The desktop program's status page -----------------------------------------------------------

// The desktop program on a private display, printing to the private CUPS: a job's lines show in
// its status page's message pane (read from its view dump).
class DesktopPrintE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_xvfb = e2e::startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        e2e::useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        m_box.env()["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
    }
    void TearDown() override { e2e::stopDisplay(m_xvfb); }

    std::unique_ptr<Process> m_xvfb;
};

TEST_F(DesktopPrintE2E, AJobFromTheClientKeepsTheQueuePathOutOfTheMessagePane)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    // The desktop asks once whether the first job came out; that question was answered before.
    writeSettings(false, port, [](Preferences& settings) {
        settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
    });
    auto desktop = start({}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !desktop->running(); })) << desktop->err();
    const std::string answer = send(port, writePhoto(), "JPEG", "pane.jpg");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_EQ(nextPrintedPages(), 1);
    // The pane tells the user what happened; the queue file's path stays in the verbose log.
    const std::string pane = e2e::messagePane(e2e::viewDump(*desktop, m_box.root() + "/dump.txt"));
    EXPECT_EQ(pane.find("/Queue/"), std::string::npos) << pane;
    EXPECT_FALSE(pane.ends_with(".q")) << pane;
    stop(*desktop);
}

// SIGTERM while the print of a text waits in a nested modal loop (the question whether the
// printer printed, asked once after the first ordinary print) quits at once and cleanly: the
// question ends unanswered, the printed document leaves the queue, and the main document, which
// owns what the print still uses, closes only after the print has returned.
TEST_F(DesktopPrintE2E, SigtermWhileAPrintWaitsForAnAnswerQuitsCleanly)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(false, port);
    auto desktop = start({}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !desktop->running(); })) << desktop->err();
    const std::string note = m_box.root() + "/note.txt";
    test::writeWholeFile(note, "a line to print\n");
    const std::string answer = send(port, note, "TEXT", "note.txt");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_EQ(nextPrintedPages(), 1);
    std::string dump;
    ASSERT_TRUE(e2e::waitFor([&] {
        dump = e2e::viewDump(*desktop, m_box.root() + "/dump.txt");
        return dump.find("QMessageBox title=\"Pelrano Printing status\"") != std::string::npos;
    })) << dump;
    desktop->signal(SIGTERM);
    ASSERT_EQ(desktop->wait(), std::optional<int>(0)) << desktop->err();
    const std::vector<std::string> lines = logLines(readWholeFile(m_box.desktopLog()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lineText(lines.back()), "Log finished");
    EXPECT_TRUE(emptyFolder(m_box.dataFolder() + "Queue")) << "the printed document is finished";
}

// --- Text and contacts, drawn by the program itself ------------------------------------------------

class TextContactE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        writeSettings(true, m_port);
        m_service = startService();
    }
    void TearDown() override
    {
        if (m_service)
            stop(*m_service);
        if (m_guardedPrinter)
            cupslab::run("lpadmin -x Guarded");
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_box.root() + "/" + name;
        test::writeWholeFile(path, bytes);
        return path;
    }
    // The plan's requests over one conversation, each {name, format, file, pnx, options}.
    struct Planned {
        std::string name;
        const char* format;
        std::string path;
        int pnx;
        std::string option;
        const char* printer = "labpdf";
    };
    std::string sendPlan(const std::vector<Planned>& requests)
    {
        std::string json = "[";
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Planned& r = requests[i];
            json += (i > 0 ? "," : "") + std::string("{\"connection\":0,\"printer\":") + jsonText(r.printer) +
                    ",\"file\":" + jsonText(r.path) + ",\"format\":" + jsonText(r.format) +
                    ",\"name\":" + jsonText(r.name) + ",\"pnx\":" + std::to_string(r.pnx);
            if (!r.option.empty()) {
                const std::size_t equals = r.option.find('=');
                json += ",\"options\":[[" + jsonText(r.option.substr(0, equals)) + "," +
                        jsonText(r.option.substr(equals + 1)) + "]]";
            }
            json += "}";
        }
        const std::string plan = file("plan.json", json + "]");
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                            "/send_print.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " +
                            std::to_string(m_port) + " --plan '" + plan + "'");
    }
    // The text of one page of a job as the private cupsd received it.
    std::string receivedPage(const PrintedJob& job, int page) const
    {
        return cupslab::run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                            receivedFile(job) + "' - | tr -s ' \\n\\f' ' '");
    }
    static std::string contact(const std::string& first, const std::string& last,
                               const std::string& more = "")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><contact><field><label>first name</label><value>" +
               first + "</value></field><field><label>last name</label><value>" + last + "</value></field>" +
               more + "</contact>";
    }
    bool queueEmpty() const { return emptyFolder(serviceQueue()); }

    std::uint16_t m_port = 0;
    std::unique_ptr<Process> m_service;
    bool m_guardedPrinter = false;
};

TEST_F(TextContactE2E, TextPrintsMacRomanAndCrLfAsItsLines)
{
    const std::string crlf =
        send(m_port, file("crlf.txt", "caf\x8E au lait\r\nsecond line\r\n"), "TEXT", "crlf.txt");
    EXPECT_NE(crlf.find("\"type\": \"success\""), std::string::npos) << crlf;
    const PrintedJob first = nextPrintedJob();
    EXPECT_EQ(first.pages, 1) << readWholeFile(serviceLog());
    const std::string lf = send(m_port, file("lf.txt", "caf\x8E au lait\nsecond line\n"), "TEXT", "lf.txt");
    const PrintedJob second = nextPrintedJob();
    EXPECT_EQ(receivedText(first), "caf\xC3\xA9 au lait second line ") << first.path;
    EXPECT_EQ(receivedText(second), receivedText(first));
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

// The service sees one font file, the face of the text font: the printed line height is that
// font's, and the page count follows from it and the page's height.
TEST_F(TextContactE2E, ALongTextTakesThePagesItsLineHeightPredicts)
{
    const std::string font = cupslab::run("fc-match -f '%{file}' 'Liberation Mono:style=Regular'");
    if (font.find("LiberationMono-Regular") == std::string::npos)
        GTEST_SKIP() << "Liberation Mono is not installed";
    const fs::path fonts = fs::path(m_box.root()) / "fonts";
    fs::create_directories(fonts);
    fs::copy_file(font, fonts / "LiberationMono-Regular.ttf");
    const std::string config =
        file("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.string() +
                               "</dir><cachedir>" + m_box.root() + "/font-cache</cachedir></fontconfig>\n");
    stop(*m_service);
    m_box.env()["FONTCONFIG_FILE"] = config;
    m_service = startService();
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port); })) << readWholeFile(serviceLog());

    std::string longText;
    const int lines = 300;
    for (int i = 1; i <= lines; ++i)
        longText += "Line " + std::to_string(i) + "\n";
    send(m_port, file("long.txt", longText), "TEXT", "long.txt");
    const PrintedJob many = nextPrintedJob();
    ASSERT_GT(many.pages, 0) << readWholeFile(serviceLog());
    const std::string document = receivedFile(many);
    EXPECT_NE(cupslab::run("pdffonts '" + document + "'").find("LiberationMono"), std::string::npos);

    // The line height: the distance of the first page's lines, in points (whole points, as the
    // page is laid out; the printed distance lies up to a dot below).
    const std::string boxes = cupslab::run("pdftotext -f 1 -l 1 -bbox '" + document + "' -");
    std::vector<double> tops;
    for (std::size_t at = boxes.find("yMin=\""); at != std::string::npos;
         at = boxes.find("yMin=\"", at + 1)) {
        const std::size_t word = boxes.find('>', at);
        if (boxes.compare(word + 1, 5, "Line<") == 0)
            tops.push_back(std::stod(boxes.substr(at + 6)));
    }
    ASSERT_GT(tops.size(), 10u) << boxes;
    const long lineHeight = std::lround((tops.back() - tops.front()) / static_cast<double>(tops.size() - 1));
    EXPECT_GE(lineHeight, 12) << "the line height of a 12 point font";

    // The page (cups-pdf's sheets have no unprintable margin) less the default margins; a page
    // ends before the line that would reach the bottom.
    const std::string info = cupslab::run("pdfinfo '" + document + "'");
    const std::size_t size = info.find(" x ", info.find("Page size:"));
    ASSERT_NE(size, std::string::npos) << info;
    const long margin = static_cast<long>(millimetresToPoints(Preferences::kDefaultMarginMM));
    const long usable = static_cast<long>(std::floor(std::stod(info.substr(size + 3)))) - 1 - 2 * margin;
    const long perPage = (usable + lineHeight - 1) / lineHeight - 1;
    EXPECT_EQ(static_cast<long>(tops.size()), perPage) << usable << " points, lines of " << lineHeight;
    EXPECT_EQ(many.pages, (lines + perPage - 1) / perPage) << perPage << " lines a page";
    EXPECT_NE(receivedPage(many, many.pages).find("Line 300"), std::string::npos);
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

TEST_F(TextContactE2E, ContactBatchesPrintAsCardsAndLists)
{
    // The queue starts the part 0 of a batch; the cards come in pnx order whatever the order sent.
    const std::string card = "Contact layout=Card";
    const std::string answers = sendPlan({
        {"c3.vcf", "CONT", file("c3.xml", contact("Carla", "Three")), 2, card},
        {"c1.vcf", "CONT",
         file("c1.xml", contact("Anna", "One",
                                "<list><listType>phone</listType><field><label>mobile</label><value>0100 200"
                                "</value></field></list>")),
         0, card},
        {"c2.vcf", "CONT", file("c2.xml", contact("Bert", "Two")), 1, card},
        {"photo.jpg", "JPEG", writePhoto(), 0, ""},
    });
    EXPECT_EQ(answers.find("\"type\": \"error\""), std::string::npos) << answers;
    std::vector<PrintedJob> jobs = printedJobs(2);
    ASSERT_EQ(jobs.size(), 2u) << readWholeFile(serviceLog());
    std::sort(jobs.begin(), jobs.end(),
              [](const PrintedJob& a, const PrintedJob& b) { return a.pages > b.pages; });
    EXPECT_EQ(jobs[0].pages, 3) << "the cards: one job";
    EXPECT_EQ(jobs[1].pages, 1) << "the photo: a job of its own";
    const char* names[] = {"Anna One", "Bert Two", "Carla Three"};
    for (int page = 1; page <= 3; ++page)
        EXPECT_NE(receivedPage(jobs[0], page).find(names[page - 1]), std::string::npos)
            << receivedPage(jobs[0], page);
    EXPECT_NE(receivedPage(jobs[0], 1).find("Mobile 0100 200"), std::string::npos);
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); })) << "all gone from the queue";

    sendPlan({{"l1.vcf", "CONT", file("l1.xml", contact("Anna", "One")), 0, ""},
              {"l2.vcf", "CONT",
               file("l2.xml", contact("Bert", "Two",
                                      "<field><label>work fax</label><value>0300"
                                      "</value></field>")),
               1, ""}});
    const PrintedJob listed = nextPrintedJob();
    EXPECT_EQ(listed.pages, 1) << readWholeFile(serviceLog());
    const std::string text = receivedText(listed);
    const std::size_t anna = text.find("Name Anna One");
    const std::size_t bert = text.find("Name Bert Two");
    const std::size_t fax = text.find("Work Fax 0300");
    EXPECT_NE(anna, std::string::npos) << text;
    EXPECT_LT(anna, bert) << text;
    EXPECT_LT(bert, fax) << text;
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
    EXPECT_NE(readWholeFile(serviceLog()).find("Print contact: List, contact count = 1 language="),
              std::string::npos);
}

// A contact for a printer that asks for a password waits for authorisation: the contact sent
// after it on the same conversation prints alone, and the waiting one stays in the queue.
TEST_F(TextContactE2E, AContactAwaitingAuthorisationIsNotPrinted)
{
    stop(*m_service);
    m_service.reset();
    cupslab::run("lpadmin -p Guarded -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
    m_guardedPrinter = true;
    writeSettings(true, m_port, [](Preferences& settings) {
        settings.authorisationType = Preferences::kAuthoriseUserList;
        settings.userList.append(new UserAccess("anna", "pw-anna"));
        settings.getPrinterSettings("Guarded")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    });
    m_service = startService();
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port); })) << readWholeFile(serviceLog());

    // The reference client announces no printer authorisation: it is told to upgrade, and the
    // document it sent waits for a client that can authorise it.
    const std::string answers =
        sendPlan({{"waiting.vcf", "CONT", file("waiting.xml", contact("Wanda", "Waiting")), 0, "", "Guarded"},
                  {"open.vcf", "CONT", file("open.xml", contact("Otto", "Open")), 0, ""}});
    EXPECT_NE(answers.find("\"name\": \"waiting.vcf\", \"type\": \"error\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("App upgrade required to support printer authentication"), std::string::npos)
        << answers;
    EXPECT_NE(answers.find("\"name\": \"open.vcf\", \"type\": \"success\""), std::string::npos) << answers;

    const PrintedJob printed = nextPrintedJob();
    ASSERT_EQ(printed.pages, 1) << readWholeFile(serviceLog());
    const std::string text = receivedText(printed);
    EXPECT_NE(text.find("Otto Open"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wanda"), std::string::npos) << text;
    // The open contact's queue file goes once printed; the waiting one's stays as it was, and
    // no other job came meanwhile.
    std::vector<fs::path> stored;
    EXPECT_TRUE(cupslab::waitFor([&] {
        stored.clear();
        for (const auto& entry : fs::directory_iterator(serviceQueue()))
            if (entry.path().extension() == ".q")
                stored.push_back(entry.path());
        return stored.size() == 1;
    }));
    ASSERT_EQ(stored.size(), 1u);
    ConditionalLogger quiet;
    PrinterManagerContext context;
    context.logger = &quiet;
    context.queueFolder = UString(serviceQueue().c_str());
    const std::unique_ptr<QueueDocument> waiting =
        PrinterManager(std::move(context)).loadQueueFile(UString(stored[0].c_str()));
    EXPECT_EQ(utf8(waiting->getFilename()), "waiting.vcf");
    EXPECT_EQ(waiting->printStatus, QueueStatus::authorising);
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "the waiting contact did not print";
}

TEST_F(TextContactE2E, ABrokenContactFailsItsWholeBatch)
{
    sendPlan({{"good.vcf", "CONT", file("good.xml", contact("Anna", "One")), 0, ""},
              {"broken.vcf", "CONT", file("broken.xml", "<contact></field></contact>"), 1, ""}});
    // Both documents fail; the log says so after the job was given up.
    EXPECT_TRUE(cupslab::waitFor([&] {
        const std::string log = readWholeFile(serviceLog());
        const std::size_t first = log.find("docProcessedWithError");
        return first != std::string::npos &&
               log.find("docProcessedWithError", first + 1) != std::string::npos;
    })) << readWholeFile(serviceLog());
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "no job";
    std::size_t stored = 0;
    for (const auto& entry : fs::directory_iterator(serviceQueue()))
        stored += entry.path().extension() == ".q" ? 1 : 0;
    EXPECT_EQ(stored, 2u) << "both stay queued in the error state";
}

TEST_F(TextContactE2E, TheServicePrintsContactsByTheirTemplate)
{
    // Templates are read at start-up: the service starts again with one in its folder.
    stop(*m_service);
    m_service.reset();
    fs::create_directories(stateFolder() + "Templates");
    test::writeWholeFile(stateFolder() + "Templates/Badges.txt",
                         "<badges><type>contact</type><measurement>mm</measurement><columns>2</columns>"
                         "<pageSettings><width>210</width><height>297</height></pageSettings>"
                         "<contact><width>80</width><height>50</height><field><position>5,5</position>"
                         "<key>first name|' '|last name</key></field></contact></badges>");
    m_service = startService();
    const std::string layout = "Contact layout=Badges";
    const std::string answers =
        sendPlan({{"b1.vcf", "CONT", file("b1.xml", contact("Anna", "One")), 0, layout},
                  {"b2.vcf", "CONT", file("b2.xml", contact("Bert", "Two")), 1, layout}});
    EXPECT_EQ(answers.find("\"type\": \"error\""), std::string::npos) << answers;
    const PrintedJob job = nextPrintedJob();
    EXPECT_EQ(job.pages, 1) << readWholeFile(serviceLog());
    EXPECT_EQ(receivedText(job), "Anna One Bert Two ") << job.path;
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
    const std::string log = readWholeFile(serviceLog());
    EXPECT_NE(log.find("Loading template \"Badges.txt\""), std::string::npos) << log;
    EXPECT_NE(log.find("Using template: Badges"), std::string::npos) << log;
}

} // namespace
} // namespace pelrano
