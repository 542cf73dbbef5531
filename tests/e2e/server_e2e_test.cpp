// The running print server, the real program: in service mode its status file, its port
// fallback, a port change in its settings and its stop, its shared folder and its announcement;
// an app that connects the moment it opens (greeted and given the whole printer list, the
// banners left until after); the main road from the reference client through the queue to a
// cups-pdf queue of the executable's private CUPS, in service mode (a photo, a PDF page range and
// an office document; web addresses and unknown formats are refused) and in desktop mode, also
// across a port change mid-upload, and under a German locale; and conversations under load
// (10,000 requests in one write, 300 stalled connections from one address, a thousand idle apps,
// the devices of one network side by side).
#include <unistd.h>

#include "e2e/server_e2e.h"
#include "server/support/app_at_start.h"
#include "support/text_pattern.h"

namespace pelrano::e2e {
namespace {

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
    // The status line names the service's process as the file's writer.
    const std::string checkingWriter =
        "status=Checking...|address=|port=|state=checking|writer=" + std::to_string(service->pid()) + " ";
    std::string checking = checkingWriter;
    for (const std::string& line : lines)
        if (lineText(line).rfind(checkingWriter, 0) == 0)
            checking = lineText(line);
    std::size_t previous = 0;
    for (const std::string& text :
         {std::string("Window"), std::string("Starting application"), std::string("Preview"),
          std::string("PrinterManager"), std::string("Updating status"), checking,
          std::string("Window visible"), std::string("Init queue idle"),
          std::string("Service starting server"), std::string("Starting server"),
          "Using IP address: " + status["address"], std::string("Service started server")}) {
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

    stopCleanly(*service);
    EXPECT_EQ(countLines("Service stopped"), 1u);
    EXPECT_EQ(countLines("Port changed. Restarting server"), 1u);
    EXPECT_EQ(statusOf(statusFile())["state"], "stopped") << "the file must not say it runs";
}

TEST_F(ServerE2E, HeldPortMovesTheServiceToTheNextAndIsStored)
{
    // The first port of the fallback range, held by the test; the next one is free in a network of
    // the case's own, whatever else listens on the machine.
    constexpr std::uint16_t kHeld = 8080;
    // Held on IPv4 or on IPv6 alone: the server listens on both, so either holder moves it on.
    for (const bool heldOnIPv6 : {false, true}) {
        SCOPED_TRACE(heldOnIPv6 ? "held on IPv6" : "held on IPv4");
        const bool ran = runInPrivateNetwork([&] {
            HeldPort holder(kHeld, heldOnIPv6);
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
            for (const char* host : {"127.0.0.1", "::1"})
                EXPECT_EQ(greetingFrom(kHeld + 1, host), "hello\n") << host;
            stopCleanly(*service);
            EXPECT_EQ(storedServicePort(), kHeld + 1);
        });
        EXPECT_TRUE(ran) << "making a network namespace failed: " << std::strerror(errno);
    }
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
    // The case of another user's links needs root to place them; without it, it is skipped too.
    const bool root = ::geteuid() == 0;
    for (const Mode& mode :
         {Mode{"round", true, true, root ? "\nOK (skipped=2)" : "\nOK (skipped=3)"},
          Mode{"nodelete", true, false, "\nOK (skipped=8)"}, Mode{"off", false, true, "\nOK (skipped=8)"}}) {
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
        stopCleanly(*service);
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
    stopCleanly(*service);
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
        stopCleanly(*service);
    }
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    const Setup setup = setupWith("secret");
    auto service = startWith(setup, port);
    const std::string out = converse(port, setup, photo, "test_refusals");
    EXPECT_NE(out.find("Ran 1 test"), std::string::npos) << out;
    EXPECT_NE(out.find("\nOK\n"), std::string::npos) << out << readWholeFile(serviceLog());
    stopCleanly(*service);
}

// An app on an IPv6 network reaches the server on the port of its settings as one on IPv4 does:
// over ::1 it is greeted and given the whole printer list, and the log names it by that address.
TEST_F(ServerPrintE2E, AnAppOverIPv6IsGreetedAndGetsThePrinterList)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    for (const char* host : {"::1", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        const std::string listed = listPrinters(port, host);
        EXPECT_NE(listed.find("\"hello\": \"hello\""), std::string::npos)
            << listed << readWholeFile(serviceLog());
        EXPECT_NE(listed.find("\"type\": \"printerList\""), std::string::npos) << listed;
        for (const char* queue : {"labpdf", "labeve"})
            EXPECT_NE(listed.find("\"" + std::string(queue) + "\""), std::string::npos) << listed;
    }
    EXPECT_EQ(countLines("Connected to ::1"), 1u) << readWholeFile(serviceLog());
    EXPECT_GE(countLines("Connected to 127.0.0.1"), 1u) << "an IPv4 app by its own address";
    EXPECT_EQ(countLines("Connected to ::ffff:127.0.0.1"), 0u);
    stopCleanly(*service);
}

TEST_F(ServerPrintE2E, AnAppThatConnectsAsTheServiceOpensIsGreetedAndGetsTheWholePrinterList)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    const auto begun = pelrano::testing::AppAtStart::Clock::now();
    auto service = start({"-s"}, "service");
    const pelrano::testing::AppAtStart app =
        pelrano::testing::appAtStart(begun, port, [&] { return service->running(); });
    EXPECT_GE(app.hello, 0) << service->err() << readWholeFile(serviceLog());
    ASSERT_GE(app.printerList, 0) << service->err() << readWholeFile(serviceLog());
    // The list asked for at the hello is the one an app asking later gets: every CUPS printer.
    std::string names;
    for (const PrinterTransfer& printer : app.printers)
        names += "\"" + utf8(printer.name) + "\" ";
    const std::string later = listPrinters(port);
    for (const char* queue : {"labpdf", "labeve"}) {
        EXPECT_NE(names.find("\"" + std::string(queue) + "\""), std::string::npos) << names;
        EXPECT_NE(later.find("\"" + std::string(queue) + "\""), std::string::npos) << later;
    }
    EXPECT_EQ(app.printers.size(), 2U) << names;

    // The hidden window's banners wait until the server has opened; they are installed then.
    const std::string banners = stateFolder() + ".UpdateInfo/content/config.xml";
    EXPECT_TRUE(e2e::waitFor([&] { return fs::exists(banners); })) << readWholeFile(serviceLog());
    const std::vector<std::string> lines = serviceLines();
    const std::size_t opened = indexOfLine(lines, "Service started server");
    ASSERT_LT(opened, lines.size()) << readWholeFile(serviceLog());
    for (std::size_t i = 0; i < opened; ++i)
        EXPECT_EQ(lines[i].find(".UpdateInfo"), std::string::npos)
            << "before the server opened: " << lines[i];
    stopCleanly(*service);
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
    stopCleanly(*service);
}

// A German user's service (LANG=de_DE.UTF-8: a decimal comma in the C library): the protocol's
// constants, the version gate and the queue read and write their numbers as under C.UTF-8, so an
// app's photo and PDF print, its listing of the shared folder comes and its clip is taken.
TEST_F(ServerPrintE2E, AGermanUsersServicePrintsListsTheSharedFolderAndTakesAClip)
{
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES"})
        m_box.env().erase(name);
    m_box.env()["LANG"] = "de_DE.UTF-8";
    const fs::path shared = fs::path(m_box.root()) / "shared";
    fs::create_directories(shared);
    writeWholeFile((shared / "list.txt").string(), "listed");
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port, [&](Preferences& settings) {
        settings.sharedFolder = shared.c_str();
        settings.setFlag(PreferencesFlag::allowFileSharing, 0);
        settings.setFlag(PreferencesFlag::allowClipReceive, 1);
        settings.hiddenWarnings.addIfAbsent(UString("Phone.1234\t127.0.0.1"));
    });
    auto service = startService();
    ASSERT_EQ(statusOf(statusFile())["state"], "running") << readWholeFile(serviceLog());

    const std::string photo = send(port, writePhoto(), "JPEG", "urlaub.jpg");
    EXPECT_NE(photo.find("\"type\": \"success\""), std::string::npos) << photo << readWholeFile(serviceLog());
    EXPECT_EQ(nextPrintedPages(), 1) << readWholeFile(serviceLog());
    const std::string pdf = send(port, writePdf(3), "PDF", "bericht.pdf", {"Print from page=2"});
    EXPECT_NE(pdf.find("\"type\": \"success\""), std::string::npos) << pdf;
    EXPECT_EQ(nextPrintedPages(), 2) << readWholeFile(serviceLog());

    // One app's conversation: the shared folder's listing, then a clip of a text.
    const std::string script = "import sys; sys.path.insert(0, '" + std::string(PELRANO_E2E_DATA_DIR) +
                               "'); import envelope_client as ec; "
                               "c = ec.Client(ec.SocketTransport(ec.connect(" +
                               std::to_string(port) + ")), ec.Constants('" + PELRANO_ENVELOPE_CONSTANTS +
                               "')); c.read_hello(); "
                               "l = c.file_list(''); print('listing', l.type, l.all('filename')); "
                               "a = c.send_clip('Phone.1234', [('text', '', b'Hallo')]); "
                               "print('clip', a.type)";
    const std::string out = cupslab::run("python3 -c \"" + script + "\" 2>&1");
    EXPECT_NE(out.find("listing fileList ['list.txt']"), std::string::npos)
        << out << readWholeFile(serviceLog());
    EXPECT_NE(out.find("clip success"), std::string::npos) << out << readWholeFile(serviceLog());
    std::vector<std::string> clips;
    for (const auto& entry : fs::directory_iterator(stateFolder() + "Clipboard"))
        clips.push_back(readWholeFile(entry.path().string()));
    EXPECT_EQ(clips, std::vector<std::string>{"Hallo"});
    EXPECT_TRUE(service->running()) << readWholeFile(serviceLog());
    stopCleanly(*service);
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
    stopCleanly(*service);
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
    stopCleanly(*service);
}

// The desktop prints documents that another program converts: a PDF cut to the page range that
// the client chose, and a .docx converted by the office program, each as one PDF job of its own.
TEST_F(ServerPrintE2E, DesktopPrintsAPdfPageRangeAndAnOfficeDocument)
{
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
    stopCleanly(*desktop);
}

// --- Conversations under load --------------------------------------------------------------------

// 10,000 requests in one write are all answered, and an app that asks meanwhile is answered
// between them: its answer comes before the last of the first app's. The log writes the first
// app's first requests and counts the rest, and the other app's request is written.
TEST_F(ServerE2E, PipelinedRequestsAreAnsweredWhileAnotherAppIsServed)
{
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port);
    auto service = startService();
    const std::string out = load(port, "pipelined --count 10000");
    EXPECT_NE(out.find("\"answers\": 10000"), std::string::npos) << out;
    EXPECT_NE(out.find("\"other_answered\": \"printerList\""), std::string::npos) << out;
    const std::size_t at = out.find("\"answers_before_other\": ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LT(std::stoi(out.substr(at + 24)), 10000) << "the other app waited for all 10,000 answers";
    // Each app's requests: those written, each with its batch, and the first app's counted ones
    // (the log writes what it still counts when it closes).
    stopCleanly(*service);
    const test::TextPattern got(
        R"(Got request  batch=(-?\d+) printerList(?: \((\d+) more from 127\.0\.0\.1 since .*\))?)");
    const test::TextPattern left(R"(Got request printerList from 127\.0\.0\.1: (\d+) more since .*)");
    std::map<std::string, int> written;
    int counted = 0;
    for (const std::string& line : serviceLines()) {
        const std::string text = lineText(line);
        if (const test::TextMatch match = got.match(text); !match.empty()) {
            ++written[match[1]];
            if (match.matched(2))
                counted += std::stoi(match[2]);
        } else if (const test::TextMatch rest = left.match(text); !rest.empty()) {
            counted += std::stoi(rest[1]);
        }
    }
    ASSERT_EQ(written.size(), 2u) << "both apps' requests are in the log";
    EXPECT_EQ(std::min(written.begin()->second, written.rbegin()->second), 1) << "the other app's";
    EXPECT_EQ(std::max(written.begin()->second, written.rbegin()->second) + counted, 10000)
        << "the first app's, written or counted";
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
    stopCleanly(*service);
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
    stopCleanly(*service);
}

// Devices of one home network share its IPv6 /64 and its IPv4 /24 (here fd00:1901::/64, routed to
// the loopback interface of the case's own network, and 127.0.0.0/24): while one device holds
// its whole share of conversations, invitations and bytes under way, another of the same network
// is greeted, given an invitation and served. An app that closed its conversations, by a close
// or a reset, has its slots back at once; and a server whose every conversation slot is taken
// greets a newcomer in place of the longest idle one.
TEST_F(ServerPrintE2E, DevicesOfOneNetworkEachHaveTheirShare)
{
    constexpr int kPerAddress = 4;
    constexpr int kSlots = 12;
    constexpr std::int64_t kShare = std::int64_t{1} << 20;
    const bool ran = runInPrivateNetwork([&] {
        ASSERT_EQ(e2e::runShell("ip -6 route add local fd00:1901::/64 dev lo"), 0);
        const auto port = static_cast<std::uint16_t>(cupslab::freePort());
        writeSettings(true, port);
        test::writeWholeFile(
            stateFolder() + "server-limits.txt",
            "connections " + std::to_string(kSlots) + "\nconnections-per-network " + std::to_string(kSlots) +
                "\nconnections-per-peer " + std::to_string(kPerAddress) + "\nprint-invitations-per-peer " +
                std::to_string(kPerAddress) + "\narriving-bytes-per-peer " + std::to_string(kShare) + "\n");
        auto service = startService();
        const std::string common = " --per-address " + std::to_string(kPerAddress) + " --invitations " +
                                   std::to_string(kPerAddress) + " --share " + std::to_string(kShare) +
                                   " --printer labpdf";
        for (const char* network : {"--host fd00:1901::1 --sources fd00:1901::a,fd00:1901::b",
                                    "--host 127.0.0.1 --sources 127.0.0.2,127.0.0.3"}) {
            SCOPED_TRACE(network);
            const std::string out = load(port, std::string("neighbours ") + network + common);
            for (const char* expected :
                 {"\"a_greeted\": 4,", "\"a_busy\": 1,", "\"a_invitations\": 4,",
                  "\"a_invitation_refused\": true", "\"a_share_taken\": true", "\"b_greeted\": true",
                  "\"b_invitation\": \"iairp\"", "\"b_listed\": \"printerList\""})
                EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
        }
        for (const char* host :
             {"--host fd00:1901::1 --source fd00:1901::c", "--host 127.0.0.1 --source 127.0.0.4"}) {
            const std::string out = load(port, std::string("closed ") + host + " --count 4");
            for (const char* how : {"read-fin", "read-rst", "unread-fin", "unread-rst", "at-once", "half"})
                EXPECT_NE(out.find("\"" + std::string(how) + "\": 4"), std::string::npos) << how << "\n"
                                                                                          << out;
        }
        std::string sources;
        for (int n = 1; n <= kSlots + 1; ++n)
            sources += (n > 1 ? ",fd00:1901::1:" : "fd00:1901::1:") + std::to_string(n);
        const std::string out = load(port, "full --host fd00:1901::1 --sources " + sources);
        EXPECT_NE(out.find("\"greeted\": " + std::to_string(kSlots) + ","), std::string::npos) << out;
        EXPECT_NE(out.find("\"newcomer\": \"hello\""), std::string::npos) << out;
        stopCleanly(*service);
    });
    EXPECT_TRUE(ran) << "making a network namespace failed: " << std::strerror(errno);
}

} // namespace
} // namespace pelrano::e2e
