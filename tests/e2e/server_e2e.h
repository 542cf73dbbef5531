// The fixture of the running print server's cases: the program in a sandbox of its own, printing
// to cups-pdf queues of the executable's private CUPS, and the helpers its cases share.
#pragma once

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
#include "core/text/c_numbers.h"
#include "core/text/ustring.h"
#include "core/time/units.h"
#include "e2e/private_avahi.h"
#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "net/support/avahi_announce.h"
#include "net/support/tls_peer.h"
#include "printing/conditional_logger.h"
#include "printing/preview_manager.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"
#include "support/test_files.h"

namespace pelrano::e2e {

using namespace std::chrono_literals;
using cupslab::sharedCups;
using pelrano::test::readWholeFile;
using pelrano::test::writeWholeFile;
namespace fs = std::filesystem;

// A listening socket on every address, as another program holding the port would have it.
class HeldPort {
public:
    // Held on every IPv4 address, or with `ipv6` on every IPv6 address alone.
    explicit HeldPort(std::uint16_t port, bool ipv6 = false)
    {
        m_socket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ipv6) {
            const int only = 1;
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_any;
            m_held = ::setsockopt(m_socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) == 0 &&
                     ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(m_socket, 4) == 0;
            return;
        }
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

// The key/value lines of a status file.
inline std::map<std::string, std::string> statusOf(const std::string& path)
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

inline void ensureQtApplication()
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

    // The program runs where the sandbox's user reaches it and the helpers beside it (the PDF page
    // cutter, the HEIC decoder), as an installed program is: the build tree may lie under a folder
    // that only its owner may enter.
    std::unique_ptr<Process> start(const std::vector<std::string>& arguments, const char* name)
    {
        return e2e::startProgram(m_box, arguments, name, sandboxProgram());
    }
    static std::string sandboxProgram()
    {
        return test::programForSandbox(PELRANO_PROGRAM,
                                       {PELRANO_PDF_CUTTER, PELRANO_HEIC_DECODER, PELRANO_ACCOUNT_HELPER});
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
                stopCleanly(*service);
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
    std::vector<std::string> serviceLines() const { return logLines(readWholeFile(serviceLog())); }
    // What conversation_load.py writes for the mode and its arguments against the port.
    static std::string load(std::uint16_t port, const std::string& arguments)
    {
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                            "/conversation_load.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS +
                            "' --port " + std::to_string(port) + " " + arguments);
    }
    // The type of the first envelope the server at `host` sends an app: "hello" when it answers.
    static std::string greetingFrom(std::uint16_t port, const char* host)
    {
        const std::string script = "import sys; sys.path.insert(0, '" + std::string(PELRANO_E2E_DATA_DIR) +
                                   "'); import envelope_client as ec; "
                                   "c = ec.Client(ec.SocketTransport(ec.connect(" +
                                   std::to_string(port) + ", host='" + host +
                                   "', timeout=10)), ec.Constants('" + PELRANO_ENVELOPE_CONSTANTS +
                                   "')); print(c.read_hello().type)";
        return cupslab::run("python3 -c \"" + script + "\" 2>&1");
    }

    std::size_t countLines(const std::string& text) const
    {
        const std::vector<std::string> lines = serviceLines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return lineText(l) == text; }));
    }

    Sandbox m_box;
};

// A proxy in front of a cupsd's socket that holds the answer to the first Send-Document it
// carries until release() (cups_holding_proxy.py): cupsd has the document, only its answer is
// late. The clients that name socket() in CUPS_SERVER go through it.
class HoldingCupsProxy {
public:
    // `mode`: "hold" the first Send-Document's answer, "close" before its closing chunk,
    // "stall" its connection, "slow" it to `rate` bytes a second, or answer every request `rate`
    // milliseconds "late" until release(); "slow-to" slows every Send-Document to the queue
    // `printer`; "drop" loses the answers of `rate` Send-Documents (cups_holding_proxy.py).
    HoldingCupsProxy(Sandbox& box, const std::string& cupsdSocket, const char* mode = "hold",
                     const std::string& rate = "65536", const std::string& printer = "")
        : m_socket(box.root() + "/cups-proxy.sock"), m_release(box.root() + "/cups-proxy.release"),
          m_process({"python3", std::string(PELRANO_E2E_DATA_DIR) + "/cups_holding_proxy.py", m_socket,
                     cupsdSocket, m_release, mode, rate, printer},
                    box.env(), box.root() + "/cups-proxy")
    {
    }
    ~HoldingCupsProxy()
    {
        m_process.signal(SIGTERM);
        m_process.wait();
    }
    HoldingCupsProxy(const HoldingCupsProxy&) = delete;
    HoldingCupsProxy& operator=(const HoldingCupsProxy&) = delete;

    // Waits until it listens; false (with its error in `why`) when it ended instead.
    bool ready(std::string& why)
    {
        e2e::waitFor(
            [&] { return m_process.out().find("ready") != std::string::npos || !m_process.running(); });
        why = m_process.err();
        return m_process.running();
    }
    const std::string& socket() const { return m_socket; }
    // Whether it holds an answer now or did.
    bool held() const { return m_process.out().find("held") != std::string::npos; }
    // Whether it has broken the Send-Document as its mode says ("closed", "stalled", "slowed").
    bool broke(const char* what) const { return m_process.out().find(what) != std::string::npos; }
    void release() { test::writeWholeFile(m_release, ""); }
    // Misbehaves again ("late" mode) until the next release().
    void holdAgain() { fs::remove(m_release); }

private:
    std::string m_socket;
    std::string m_release;
    Process m_process;
};

inline std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

inline std::string sha256Hex(const std::string& bytes)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

inline std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A number of conversation_load.py's JSON answer ("key": number), or -1 when it is not there.
inline double jsonNumber(const std::string& out, const std::string& key)
{
    const std::string marker = "\"" + key + "\": ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos)
        return -1;
    std::size_t used = 0;
    const double value = readCNumber(std::string_view(out).substr(at + marker.size()), &used);
    return used == 0 ? -1 : value;
}

// --- The main road -------------------------------------------------------------------------------

class ServerPrintE2E : public ServerE2E {
protected:
    void SetUp() override
    {
        ServerE2E::SetUp();
        PELRANO_NEED_PEER(cups().startError, cups().skipReason);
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
    // The service's settings for `port` with its calls to CUPS going through the proxy, each given
    // up after 5 s (print-system-seconds), so that the proxy's held answer comes too late.
    void holdCupsAnswersThrough(HoldingCupsProxy& proxy, std::uint16_t port)
    {
        std::string why;
        ASSERT_TRUE(proxy.ready(why)) << why;
        m_box.env()["CUPS_SERVER"] = proxy.socket();
        fs::create_directories(stateFolder());
        test::writeWholeFile(stateFolder() + "server-limits.txt", "print-system-seconds 5\n");
        writeSettings(true, port);
    }

    // The printer list answer of one conversation with the server at `host`.
    static std::string listPrinters(std::uint16_t port, const char* host = "127.0.0.1")
    {
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                            "/send_print.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " +
                            std::to_string(port) + " --list --host '" + host + "'");
    }
    // The service opens its port before it has read its printers from CUPS, and holds the
    // requests that need them until then: a case that breaks CUPS under a running service first
    // waits for the list (its answer comes once it is read).
    void expectPrinterListRead(std::uint16_t port)
    {
        const std::string listed = listPrinters(port);
        ASSERT_NE(listed.find("\"labpdf\""), std::string::npos) << listed << readWholeFile(serviceLog());
    }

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

// The cases that run a service of their own: once the shared CUPS is there (a case without it is
// skipped), a free port for the service (m_port), then the fixture's own set-up.
class ServicePortE2E : public ServerPrintE2E {
protected:
    void SetUp() final
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        setUpCase();
    }
    // The fixture's set-up once the port is chosen; a derived fixture calls its base's first.
    virtual void setUpCase() {}

    std::uint16_t m_port = 0;
};

} // namespace pelrano::e2e
