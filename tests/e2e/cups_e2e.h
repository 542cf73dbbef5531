// The fixtures of the printing layer's cases against a real CUPS: one private cupsd for the whole
// executable, with a cups-pdf queue ("labpdf") and an IPP Everywhere queue ("labeve") in front of
// ippeveprinter, each on its own port, socket and spool, reached through CUPS_SERVER. When the
// machine cannot run them (no cupsd, cups-pdf or ippeveprinter, no right to a private mount),
// every case reports itself skipped with the reason.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "core/htme/encapsulated_html_doc.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "e2e/private_cups.h"
#include "e2e/program_home.h"
#include "framework/drawing/drawing_context.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"
#include "framework/support/application_fixture.h"
#include "framework/windows/c_application.h"
#include "mail/page/mail_html_page.h"
#include "platform/event_loop.h"
#include "printing/compat/compat_dialog_thread.h"
#include "printing/conditional_logger.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/sandbox.h"
#include "printing/cups/cups_spooler.h"
#include "printing/cups/print_dialogs.h"
#include "printing/cups/printer_device_context.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/document_launcher.h"
#include "printing/html/preview_html.h"
#include "printing/named_printer.h"
#include "printing/preview_image.h"
#include "printing/preview_manager.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/support/fake_window_tree.h"
#include "printing/support/log_lines.h"
#include "printing/support/print_request_builder.h"
#include "printing/templates/template_manager.h"
#include "settings/preferences.h"
#include "support/pages_document.h"
#include "support/test_files.h"
#include "support/test_images.h"

extern char** environ;

namespace pelrano::e2e {

namespace fs = std::filesystem;
using namespace cupslab;

inline PrivateCups* g_cups = nullptr;

// The Qt application of the run, made by the first suite that needs it and ended before the
// process exits: ended among the statics, it would outlive Qt's own (the input devices that
// key events create) and crash on their way out.
inline std::unique_ptr<QApplication> g_application;

class QtApplicationEnd : public testing::Environment {
public:
    void TearDown() override { g_application.reset(); }
};

[[maybe_unused]] inline testing::Environment* const g_applicationEnd =
    testing::AddGlobalTestEnvironment(new QtApplicationEnd);

class RecordingLogger : public ConditionalLogger {
public:
    void log(const UString& line) override { lines.emplace_back(line.toMultiByte(65001)); }
    std::vector<std::string> lines;
};

// Job attributes as the server keeps them.
struct JobAttributes {
    int copies = 0;
    std::string sides;
    std::string mediaSource;
    std::string user;
    std::string media;
    std::string name;
};

inline JobAttributes jobAttributes(int jobId)
{
    JobAttributes out;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (response == nullptr)
        return out;
    if (ipp_attribute_t* a = ippFindAttribute(response, "copies", IPP_TAG_INTEGER))
        out.copies = ippGetInteger(a, 0);
    auto text = [&](const char* name) {
        ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
        return a != nullptr && ippGetString(a, 0, nullptr) != nullptr
                   ? std::string(ippGetString(a, 0, nullptr))
                   : std::string();
    };
    out.sides = text("sides");
    out.mediaSource = text("media-source");
    out.user = text("job-originating-user-name");
    out.media = text("media");
    out.name = text("job-name");
    ippDelete(response);
    return out;
}

class CupsE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "cups_e2e_tests";
            static char* argv[] = {name, nullptr};
            g_application = std::make_unique<QApplication>(argc, argv);
        }
        g_cups = &sharedCups();
    }
    void SetUp() override
    {
        PELRANO_NEED_PEER(g_cups->startError, g_cups->skipReason);
        // Printers are described and documents converted on threads of their own.
        setLogLineHook([this](std::string_view line, bool) {
            const std::lock_guard lock(m_logMutex);
            m_logLines.emplace_back(line);
        });
    }
    void TearDown() override
    {
        m_manager.reset(); // it reads the settings, which go after it
        setPrintSystem(nullptr);
        m_system.reset();
        m_preferences.reset();
        m_home.reset();
        setServiceMode(false);
        setLogLineHook({});
    }
    // The program's settings in a private home and its print system over the lab's spooler,
    // for the fixtures that print through the program's own print commands. TearDown undoes
    // it and startPrinterManager.
    void startProgram()
    {
        m_home = std::make_unique<ProgramHome>();
        m_preferences = std::make_unique<Preferences>();
        m_preferences->pdfCutterPath = test::programForSandbox(PELRANO_PDF_CUTTER);
        m_preferences->heicDecoderPath = test::programForSandbox(PELRANO_HEIC_DECODER);
        m_system = std::make_unique<SpoolerPrintSystem>(m_spooler, m_logger, *m_preferences);
    }
    // After startProgram: its print system becomes the program's, and the printer manager is
    // built over it with the settings.
    void startPrinterManager()
    {
        setPrintSystem(m_system.get());
        buildPrinterManager(m_preferences.get());
    }
    void buildPrinterManager(Preferences* preferences)
    {
        PrinterManagerContext c;
        c.logger = &m_logger;
        c.spooler = &m_spooler;
        c.preferences = preferences;
        m_manager = std::make_unique<PrinterManager>(c);
        m_manager->printerList().buildPrinterList();
    }
    std::vector<std::string> buildNames(Printer** eve = nullptr)
    {
        buildPrinterManager(nullptr);
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < m_manager->printerList().getPrinters().count(); ++i) {
            Printer* p = m_manager->printerList().getPrinters().get(i);
            names.emplace_back(p->testFlag(PrinterFlag::preview) ? "(preview)" : p->name.toMultiByte(65001));
        }
        if (eve != nullptr)
            *eve = m_manager->printerList().findPrinter("labeve");
        return names;
    }
    // Prints three pages on the queue and returns the job id.
    int printThreePages(const char* queue, const char* tray)
    {
        const UString name(queue);
        const UString trayName(tray != nullptr ? tray : "");
        PrintRecord record;
        record.numCopies = 2;
        record.duplexMode = kDuplexLongEdge;
        if (!PrJobDialog(m_spooler, record, &name, tray != nullptr ? &trayName : nullptr, false))
            return 0;
        const std::unique_ptr<PrinterDeviceContext> context = takeDeviceContext(record);
        if (context == nullptr)
            return 0;
        PrinterDeviceContext& dc = *context;
        dc.setJobName("three pages");
        dc.setOwner("alice");
        if (!dc.startDoc())
            return 0;
        for (int page = 1; page <= 3; ++page) {
            if (!dc.startPage())
                return 0;
            DrawingContext& g = *dc.drawingContext();
            g.painter().setFont(QFont(QStringLiteral("Liberation Sans"), 24));
            g.painter().drawText(100, 300, QStringLiteral("Lab page %1").arg(page));
            g.painter().drawRect(0, 0, dc.caps().horzRes - 1, dc.caps().vertRes - 1);
            dc.endPage();
        }
        return dc.endDoc();
    }

    // The PDF that cups-pdf wrote for the job, once complete; empty when none came.
    static fs::path outputOfJob(int job)
    {
        const std::string suffix = "job_" + std::to_string(job) + ".pdf";
        fs::path out;
        waitFor([&] {
            for (const auto& e : fs::directory_iterator(g_cups->work / "out")) {
                const std::string n = e.path().filename().string();
                if (n.size() >= suffix.size() &&
                    n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                    out = e.path();
            }
            return !out.empty();
        });
        if (out.empty())
            return out;
        // cups-pdf writes through Ghostscript: wait until the file is complete.
        std::uintmax_t lastSize = 0;
        waitFor([&] {
            const std::uintmax_t size = fs::file_size(out);
            const bool stable = size > 0 && size == lastSize;
            lastSize = size;
            return stable && run("pdfinfo '" + out.string() + "'").find("Pages:") != std::string::npos;
        });
        return out;
    }
    // pdfinfo's report of the PDF that cups-pdf wrote for the job; the server's log when none came.
    static std::string pdfInfoOfJob(int job)
    {
        const fs::path out = outputOfJob(job);
        if (out.empty())
            return run("tail -20 '" + (g_cups->work / "log/error_log").string() + "'");
        return run("pdfinfo '" + out.string() + "'");
    }
    // The document as the server received it (kept in its spool for a day): the printed
    // copy's text does not survive cups-pdf's rewriting, so texts are read from this one.
    static fs::path receivedOfJob(int job)
    {
        char name[32];
        std::snprintf(name, sizeof name, "d%05d-001", job);
        return g_cups->work / "spool" / name;
    }
    static std::string text(const fs::path& pdf)
    {
        return run("pdftotext -layout '" + pdf.string() + "' - | tr -s ' \\n'");
    }
    static int pageCount(const std::string& info)
    {
        const std::size_t pages = info.find("Pages:");
        return pages == std::string::npos ? -1 : std::stoi(info.substr(pages + 6));
    }
    // The first page's width and height in points, from pdfinfo's report; 0 by 0 when it has none.
    static std::pair<double, double> pageSize(const std::string& info)
    {
        const std::size_t at = info.find("Page size:");
        if (at == std::string::npos)
            return {0, 0};
        return {std::stod(info.substr(at + 10)), std::stod(info.substr(info.find(" x ", at) + 3))};
    }

    CupsSpooler m_spooler;
    RecordingLogger m_logger;
    std::unique_ptr<ProgramHome> m_home;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<SpoolerPrintSystem> m_system;
    std::unique_ptr<PrinterManager> m_manager;
    std::mutex m_logMutex;
    std::vector<std::string> m_logLines;
};

// The cases that print through the program's own print commands: once the shared CUPS is there
// (a case without it is skipped), the program's settings and print system (startProgram), then
// the fixture's own set-up.
class CupsProgramTest : public CupsE2eTest {
protected:
    void SetUp() final
    {
        CupsE2eTest::SetUp();
        if (IsSkipped())
            return;
        startProgram();
        setUpCase();
    }
    // The fixture's set-up over the started program; a derived fixture calls its base's first.
    virtual void setUpCase() {}
};

// Documents printed in place of other programs: PDF files cut to their page range, office
// documents and text converted in the office program's sandbox, refused types. The office documents
// are made here (python3's zipfile, as the formats are ZIP containers of XML), and each type is
// converted once, since every conversion starts the office program anew.
class CupsDocumentLauncherTest : public CupsE2eTest {
protected:
    void SetUp() override
    {
        CupsE2eTest::SetUp();
        if (IsSkipped())
            return;
        PdfCutSettings pdfCut;
        pdfCut.cutter = test::programForSandbox(PELRANO_PDF_CUTTER);
        m_launcher = std::make_unique<DocumentLauncher>(m_spooler, m_logger, m_wait, m_folder.file("work"),
                                                        OfficeConverterSettings{}, pdfCut);
    }
    // A PDF whose page n reads "Lab page n".
    std::string writeLabeledPdf(const char* name, int pages)
    {
        const std::string path = m_folder.file(name);
        QPdfWriter writer(QString::fromStdString(path));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 24));
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(72, 144, QStringLiteral("Lab page %1").arg(page));
        }
        painter.end();
        return path;
    }
    // Prints the file on labpdf with the range and returns the new job (0: none was made).
    int print(const std::string& file, PageRange range, std::int32_t& result)
    {
        const int before = newestJob("labpdf");
        UString path(file.c_str());
        LaunchOptions options;
        options.range = range;
        options.job.owner = "alice";
        result = m_launcher->printDocument(path, UString("labpdf"), 1, options);
        const int job = newestJob("labpdf");
        return job > before ? job : 0;
    }
    bool logged(const std::string& line) const
    {
        return std::find(m_logger.lines.begin(), m_logger.lines.end(), line) != m_logger.lines.end();
    }
    void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::string script =
            "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string part = m_folder.file("part" + std::to_string(i));
            test::writeWholeFile(part, entries[i].second);
            script += "z.write('" + part + "', '" + entries[i].first + "')\n";
        }
        script += "z.close()\n";
        test::writeWholeFile(m_folder.file("zip.py"), script);
        run("python3 '" + m_folder.file("zip.py") + "' '" + path + "'");
    }

    test::TempFolder m_folder;
    SystemWait m_wait;
    std::unique_ptr<DocumentLauncher> m_launcher;
};

// Queued documents through the program's own dispatcher: PDF and office documents reach the
// printer through the generic controller (on the desktop only: the service refuses them), and
// a group of rendered pages prints as one job through the rendered-page controller.
class CupsDispatcherTest : public CupsDocumentLauncherTest {
protected:
    void SetUp() override
    {
        CupsDocumentLauncherTest::SetUp();
        if (IsSkipped())
            return;
        startProgram();
        startPrinterManager();
        m_dispatcher = std::make_unique<PreviewManager>(*m_preferences);
        m_dispatcher->printerManager = m_manager.get();
    }
    void TearDown() override
    {
        m_dispatcher.reset();
        CupsDocumentLauncherTest::TearDown();
    }
    // Queues the file's bytes on labpdf as a document of batch 1, as the server does.
    QueueDocument* queueFile(const std::string& file, const char* name, const char* format,
                             std::int16_t did = 0, std::int16_t pnx = 0)
    {
        const auto request =
            test::makePrintRequest("labpdf", name, format, test::readWholeFile(file), did, pnx);
        return m_manager->files().queuePrintRequest(*m_manager->printerList().findPrinter("labpdf"), *request,
                                                    1, true, UString("alice"));
    }
    // Prints the document through the dispatcher; the new job of labpdf, 0 when none came.
    int dispatch(QueueDocument& document)
    {
        const int before = newestJob("labpdf");
        EXPECT_TRUE(m_dispatcher->printDocument(document));
        const int job = newestJob("labpdf");
        return job > before ? job : 0;
    }
    // A Word document of the text, written by the office program from a text file in a profile of
    // its own; its path.
    std::string officeDocument(const std::string& base, const std::string& text)
    {
        test::writeWholeFile(m_folder.file(base + ".txt"), text);
        run("cd '" + m_folder.path() +
            "' && /usr/lib/libreoffice/program/soffice -env:UserInstallation=file://" +
            m_folder.file("profile") + " --headless --norestore --convert-to docx " + base + ".txt");
        return m_folder.file(base + ".docx");
    }

    std::unique_ptr<PreviewManager> m_dispatcher;
};

} // namespace pelrano::e2e
