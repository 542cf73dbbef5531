// The printing layer against a real CUPS: one private cupsd for the whole executable, with a
// cups-pdf queue ("labpdf") and an IPP Everywhere queue ("labeve") in front of ippeveprinter,
// each on its own port, socket and spool, reached through CUPS_SERVER. When the machine cannot
// run them (no cupsd, cups-pdf or ippeveprinter, no right to a private mount), every test
// reports itself skipped with the reason.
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
#include <optional>
#include <regex>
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
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/sandbox.h"
#include "printing/cups_spooler.h"
#include "printing/document_launcher.h"
#include "printing/html/preview_html.h"
#include "printing/logger.h"
#include "printing/named_printer.h"
#include "printing/preview_image.h"
#include "printing/preview_manager.h"
#include "printing/print_dialogs.h"
#include "printing/printer_device_context.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/spooler_print_system.h"
#include "printing/support/fake_window_tree.h"
#include "printing/support/log_lines.h"
#include "printing/support/print_request_builder.h"
#include "printing/templates/template_manager.h"
#include "settings/preferences.h"
#include "support/pages_document.h"
#include "support/test_files.h"
#include "support/test_images.h"

extern char** environ;

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using namespace cupslab;

PrivateCups* g_cups = nullptr;

// The Qt application of the run, made by the first suite that needs it and ended before the
// process exits: ended among the statics, it would outlive Qt's own (the input devices that
// key events create) and crash on their way out.
std::unique_ptr<QApplication> g_application;

class QtApplicationEnd : public testing::Environment {
public:
    void TearDown() override { g_application.reset(); }
};

[[maybe_unused]] testing::Environment* const g_applicationEnd =
    testing::AddGlobalTestEnvironment(new QtApplicationEnd);

using e2e::ProgramHome;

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

JobAttributes jobAttributes(int jobId)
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
        if (!g_cups->skipReason.empty())
            GTEST_SKIP() << g_cups->skipReason;
        setLogLineHook([this](std::string_view line, bool) { m_logLines.emplace_back(line); });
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
        m_preferences->pdfCutterPath = PELRANO_PDF_CUTTER;
        m_preferences->heicDecoderPath = PELRANO_HEIC_DECODER;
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
        m_manager->buildPrinterList();
    }
    std::vector<std::string> buildNames(Printer** eve = nullptr)
    {
        buildPrinterManager(nullptr);
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < m_manager->printers.count(); ++i) {
            Printer* p = m_manager->printers.get(i);
            names.emplace_back(p->testFlag(PrinterFlag::preview) ? "(preview)" : p->name.toMultiByte(65001));
        }
        if (eve != nullptr)
            *eve = m_manager->findPrinter("labeve");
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
    // The newest job of the queue; 0 when it has none.
    static int newestJob(const char* queue)
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
        int newest = 0;
        for (int i = 0; i < count; ++i)
            newest = std::max(newest, jobs[i].id);
        cupsFreeJobs(count, jobs);
        return newest;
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
    std::vector<std::string> m_logLines;
};

TEST_F(CupsE2eTest, PrinterListOrderDuplexAndTrays)
{
    Printer* eve = nullptr;
    std::vector<std::string> names = buildNames(&eve);
    std::erase(names, "(preview)");
    EXPECT_EQ(names, (std::vector<std::string>{"labeve", "labpdf"}));
    ASSERT_NE(eve, nullptr);
    EXPECT_TRUE(eve->testFlag(PrinterFlag::duplex));
    std::vector<std::string> trays;
    for (std::int32_t i = 0; i < eve->trays.count(); ++i)
        trays.emplace_back(eve->trays.get(i)->name.toMultiByte(65001));
    EXPECT_EQ(trays, (std::vector<std::string>{"auto", "main", "photo"}));
    Printer* pdf = m_manager->findPrinter("labpdf");
    ASSERT_NE(pdf, nullptr);
    EXPECT_FALSE(pdf->testFlag(PrinterFlag::duplex));
    EXPECT_EQ(pdf->trays.count(), 0);
}

TEST_F(CupsE2eTest, PreviewOnTheDesktopOnly)
{
    std::vector<std::string> desktop = buildNames();
    EXPECT_EQ(std::count(desktop.begin(), desktop.end(), "(preview)"), 1);
    setServiceMode(true);
    std::vector<std::string> service = buildNames();
    EXPECT_EQ(std::count(service.begin(), service.end(), "(preview)"), 0);
    EXPECT_EQ(service.size(), 2u);
}

TEST_F(CupsE2eTest, StoppedServerGivesNoPrinters)
{
    const std::string kept = cupsServer();
    const std::string gone = (g_cups->work / "state/nobody-listens.sock").string();
    cupsSetServer(gone.c_str());
    std::vector<std::string> names = buildNames();
    cupsSetServer(kept.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"(preview)"}));
    bool logged = false;
    for (const std::string& l : m_logLines)
        logged = logged || l.rfind("No printers found, error: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(CupsE2eTest, ThreePagesReachCupsPdf)
{
    const int job = printThreePages("labpdf", nullptr);
    ASSERT_GT(job, 0);
    const std::string info = pdfInfoOfJob(job);
    const std::size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
    const std::string drawn = text(receivedOfJob(job));
    for (const char* page : {"Lab page 1", "Lab page 2", "Lab page 3"})
        EXPECT_NE(drawn.find(page), std::string::npos) << drawn;
    const JobAttributes attributes = jobAttributes(job);
    EXPECT_EQ(attributes.copies, 2);
    EXPECT_EQ(attributes.sides, "two-sided-long-edge");
    EXPECT_EQ(attributes.user, "alice");
}

TEST_F(CupsE2eTest, TrayAndOwnerReachTheIppQueue)
{
    const int job = printThreePages("labeve", "photo");
    ASSERT_GT(job, 0);
    const JobAttributes attributes = jobAttributes(job);
    EXPECT_EQ(attributes.copies, 2);
    EXPECT_EQ(attributes.sides, "two-sided-long-edge");
    EXPECT_EQ(attributes.mediaSource, "photo");
    EXPECT_EQ(attributes.user, "alice");
}

// The document printer's whole road in service mode (no dialogs): the print command gets a
// device context for the named queue, the job engine draws the test document's pages and the
// document reaches the queue with its name and owner.
class CupsDocumentPrinterTest : public CupsE2eTest {
protected:
    void SetUp() override
    {
        CupsE2eTest::SetUp();
        if (IsSkipped())
            return;
        startProgram();
        setServiceMode(true);
    }
    // Prints the three-page document over the range; the newest job of labpdf afterwards.
    int printRange(std::int16_t first, std::int16_t last, test::PagesDocument& document)
    {
        test::NamedTestPrinter printer("labpdf", &document, m_system.get());
        printer.setJobName(UString("range test"));
        printer.setJobOwner(UString("alice"));
        PrintRecord* record = printRecordOf(printer.GetPrintRecord());
        record->firstPage = first;
        record->lastPage = last;
        // The record's range is what the print command takes when no dialog is shown.
        printer.ShowPrintDialog();
        EXPECT_EQ(printer.destination(), PrintDestination::print);
        return newestJob("labpdf");
    }
};

TEST_F(CupsDocumentPrinterTest, RangesReachTheQueueWithNameAndOwner)
{
    struct Row {
        std::int16_t first, last;
        int pages;
    };
    const Row rows[] = {{0, 0, 3}, {3, 2, 2}, {2, 2, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last));
        const int before = newestJob("labpdf");
        test::PagesDocument document(3);
        const int job = printRange(r.first, r.last, document);
        ASSERT_GT(job, before);
        EXPECT_EQ(static_cast<int>(document.printed.size()), r.pages);
        EXPECT_EQ(pageCount(pdfInfoOfJob(job)), r.pages);
        const JobAttributes attributes = jobAttributes(job);
        EXPECT_EQ(attributes.name, "range test");
        EXPECT_EQ(attributes.user, "alice");
    }
    EXPECT_NE(std::find(m_logger.lines.begin(), m_logger.lines.end(), "Send job as user: ali***"),
              m_logger.lines.end());
}

TEST_F(CupsDocumentPrinterTest, EmptyRangeSendsNothingAndAFailedFaxResetsTheDestination)
{
    const int before = newestJob("labpdf");
    test::PagesDocument beyond(3);
    EXPECT_EQ(printRange(5, 9, beyond), before) << "a range past the last page prints no page";
    EXPECT_TRUE(beyond.printed.empty());

    test::PagesDocument document(3);
    test::NamedTestPrinter printer("labpdf", &document, m_system.get());
    printer.SetFaxDestination(UString("555 0100"), UString("Bob"));
    EXPECT_THROW(printer.ShowPrintDialog(), AppException) << "no fax library on this system";
    EXPECT_EQ(printer.destination(), PrintDestination::print);
    document.printed.clear();
    printer.ShowPrintDialog();
    EXPECT_EQ(document.printed, (std::vector<std::int16_t>{1, 2, 3}));
    const int job = newestJob("labpdf");
    ASSERT_GT(job, before);
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 3);
}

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
        pdfCut.cutter = PELRANO_PDF_CUTTER;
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

TEST_F(CupsDocumentLauncherTest, APdfPrintsItsRangeOrWholeOrUncutWhenDamaged)
{
    if (run("command -v qpdf").empty() || run("command -v bwrap").empty())
        GTEST_SKIP() << "qpdf or bubblewrap (the page cutter's sandbox) is not installed";
    const std::string ten = writeLabeledPdf("ten.pdf", 10);
    std::int32_t result = -1;
    const int cut = print(ten, PageRange{3, 5}, result);
    EXPECT_EQ(result, 0);
    ASSERT_GT(cut, 0);
    EXPECT_TRUE(logged("Printing PDF using page range from 3 to 5 of 5"));
    const fs::path printed = outputOfJob(cut);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(pageCount(run("pdfinfo '" + printed.string() + "'")), 3);
    run("qpdf --empty --pages '" + ten + "' 3-5 -- '" + m_folder.file("qpdf.pdf") + "'");
    const std::string expected = text(m_folder.file("qpdf.pdf"));
    EXPECT_NE(expected.find("Lab page 3"), std::string::npos);
    EXPECT_EQ(text(receivedOfJob(cut)), expected);

    const int whole = print(ten, PageRange{}, result);
    EXPECT_EQ(result, 0);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(pageCount(pdfInfoOfJob(whole)), 10);

    // The damaged file is printed whole: the printing system gets it and reports its own failure.
    test::writeWholeFile(m_folder.file("damaged.pdf"),
                         "%PDF-1.4\n1 0 obj << /Pages 9 0 R >>\ntrailer <<>>\n");
    m_logger.lines.clear();
    EXPECT_GT(print(m_folder.file("damaged.pdf"), PageRange{2, 3}, result), 0);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(m_logger.lines.empty());
    EXPECT_EQ(m_logger.lines.front().rfind("Error in PDF: ", 0), 0U) << m_logger.lines.front();
}

TEST_F(CupsDocumentLauncherTest, RefusedTypesNeverReachThePrinter)
{
    test::writeWholeFile(m_folder.file("x.pdf"), test::readWholeFile("/usr/bin/true"));
    chmod(m_folder.file("x.pdf").c_str(), 0755);
    std::int32_t result = 0;
    EXPECT_EQ(print(m_folder.file("x.pdf"), PageRange{1, 2}, result), 0);
    EXPECT_EQ(result, 31);
    EXPECT_TRUE(logged("ShE 1 result = 31"));
    EXPECT_FALSE(logged("Trying SE 2")) << "no other printer is tried";
    for (const char* name : {"Plan.pages", "Budget.numbers", "Talk.key"}) {
        try {
            refuseIWorkDocument(UString(name), UString("https://help.example/print"));
            ADD_FAILURE() << name << " was not refused";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code, 126);
            EXPECT_EQ(std::string(e.message.toMultiByte(65001)).rfind("This is an iWork document", 0), 0U);
        }
    }
}

TEST_F(CupsDocumentLauncherTest, OfficeDocumentsAreConvertedInTheirSandbox)
{
    if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/libreoffice/program/soffice"))
        GTEST_SKIP() << "bubblewrap or the office program is not installed";
    const std::string w = "http://schemas.openxmlformats.org";
    writeZip(
        m_folder.file("Report.docx"),
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + w +
              "/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
              "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
              "</Types>"},
         {"_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + w +
              "/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + w +
              "/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
              "</Relationships>"},
         {"word/document.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + w +
              "/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Docx page one</w:t></w:r></w:p><w:p><w:r>"
              "<w:br w:type=\"page\"/></w:r></w:p><w:p><w:r><w:t>Docx page two</w:t></w:r></w:p><w:sectPr>"
              "<w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>"}});

    // The text document links a picture that lies outside its job folder; inside the sandbox
    // the office program cannot see it, so the page shows no picture.
    QImage secret(200, 200, QImage::Format_RGB32);
    secret.fill(Qt::red);
    ASSERT_TRUE(secret.save(QString::fromStdString(m_folder.file("secret.png"))));
    const std::string odf = "urn:oasis:names:tc:opendocument:xmlns:";
    writeZip(
        m_folder.file("Letter.odt"),
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"META-INF/manifest.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest xmlns:manifest=\"" + odf +
              "manifest:1.0\" manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
              "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
              "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
         {"content.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"" + odf +
              "office:1.0\" xmlns:text=\"" + odf + "text:1.0\" xmlns:draw=\"" + odf +
              "drawing:1.0\" xmlns:svg=\"" + odf +
              "svg-compatible:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\">"
              "<office:body><office:text><text:p>Odt letter text</text:p><text:p><draw:frame "
              "draw:name=\"p\" svg:width=\"5cm\" svg:height=\"5cm\" "
              "text:anchor-type=\"paragraph\"><draw:image "
              "xlink:href=\"file://" +
              m_folder.file("secret.png") +
              "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></text:p>"
              "<text:p>After the picture</text:p></office:text></office:body></office:document-content>"}});

    test::writeWholeFile(m_folder.file("Notes.txt"), "Plain notes line\nSecond notes line\n");

    struct Case {
        const char* file;
        int pages;
        std::vector<std::string> texts;
    };
    for (const Case& c : {Case{"Report.docx", 2, {"Docx page one", "Docx page two"}},
                          Case{"Letter.odt", 1, {"Odt letter text", "After the picture"}},
                          Case{"Notes.txt", 1, {"Plain notes line", "Second notes line"}}}) {
        SCOPED_TRACE(c.file);
        std::int32_t result = -1;
        const int job = print(m_folder.file(c.file), PageRange{}, result);
        ASSERT_EQ(result, 0) << ::testing::PrintToString(m_logger.lines);
        ASSERT_GT(job, 0);
        const fs::path printed = outputOfJob(job);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(pageCount(run("pdfinfo '" + printed.string() + "'")), c.pages);
        const std::string words = text(receivedOfJob(job));
        for (const std::string& t : c.texts)
            EXPECT_NE(words.find(t), std::string::npos) << words;
        if (std::string(c.file) == "Letter.odt") {
            run("pdftoppm -r 30 -png '" + receivedOfJob(job).string() + "' '" + m_folder.file("letter") +
                "'");
            QImage page(QString::fromStdString(m_folder.file("letter-1.png")));
            ASSERT_FALSE(page.isNull());
            int red = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const QColor p = page.pixelColor(x, y);
                    red += p.red() > 200 && p.green() < 60 && p.blue() < 60 ? 1 : 0;
                }
            EXPECT_EQ(red, 0) << "the linked picture outside the job folder was read";
        }
    }
}

// Photos through the image controller to the cups-pdf queue: the drawn image is found in the
// PDF by rasterising the page and taking the box of its non-white pixels.
class CupsImagePrintTest : public CupsDocumentPrinterTest {
protected:
    void SetUp() override
    {
        CupsDocumentPrinterTest::SetUp();
        if (IsSkipped())
            return;
        startPrinterManager();
        m_controller = std::make_unique<PreviewImage>(*m_preferences);
    }
    void TearDown() override
    {
        m_controller.reset();
        CupsDocumentPrinterTest::TearDown();
    }
    QueueDocument* queue(const char* printer, const char* fileName, const QByteArray& bytes)
    {
        Printer* target = m_manager->findPrinter(printer);
        EXPECT_NE(target, nullptr);
        auto* document = new QueueDocument;
        document->setPrinterName(UString(printer));
        document->setFilename(UString(fileName));
        document->setFormat(UString("JPEG"));
        target->addDocument(document);
        document->getBodyData().appendBytes(bytes.constData(), bytes.size());
        return document;
    }
    // Prints the document; the new job's id, 0 when none came.
    int print(QueueDocument& document, const char* queueName)
    {
        const int before = newestJob(queueName);
        m_controller->setupPrintOptions(document);
        m_controller->print(*m_manager, document);
        const int job = newestJob(queueName);
        return job > before ? job : 0;
    }
    // The printable page of the named printer's record, and where it starts on the sheet.
    void page(std::int32_t& width, std::int32_t& height, std::int32_t& offsetX, std::int32_t& offsetY)
    {
        const PrintRecord* record = printRecordOf(m_controller->GetPrinter()->GetPrintRecord());
        width = record->pageRect.right - record->pageRect.left;
        height = record->pageRect.bottom - record->pageRect.top;
        offsetX = -record->paperRect.left;
        offsetY = -record->paperRect.top;
    }
    // The page rasterised at 144 dpi.
    static QImage raster(const fs::path& pdf)
    {
        const std::string prefix = (pdf.parent_path() / pdf.stem()).string() + "-r";
        run("pdftoppm -r 144 -png -singlefile '" + pdf.string() + "' '" + prefix + "'");
        return QImage(QString::fromStdString(prefix + ".png"));
    }
    // The box of the non-white pixels, in points.
    static QRectF inkBox(const QImage& page)
    {
        int left = page.width(), top = page.height(), right = -1, bottom = -1;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() < 200 || c.green() < 200 || c.blue() < 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (right < 0)
            return {};
        return {left / 2.0, top / 2.0, (right + 1 - left) / 2.0, (bottom + 1 - top) / 2.0};
    }
    static QColor colourAt(const QImage& page, double xPt, double yPt)
    {
        return page.pixelColor(static_cast<int>(xPt * 2), static_cast<int>(yPt * 2));
    }
    // Expects the one-page PDF of the job to show the image at the layout's place and size.
    QImage expectPlaced(int job, const ImageLayout& layout)
    {
        const fs::path pdf = outputOfJob(job);
        EXPECT_FALSE(pdf.empty());
        if (pdf.empty())
            return {};
        EXPECT_EQ(pageCount(run("pdfinfo '" + pdf.string() + "'")), 1);
        EXPECT_NE(run("pdfimages -list '" + pdf.string() + "'").find("image"), std::string::npos);
        std::int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
        page(width, height, offsetX, offsetY);
        const QImage sheet = raster(pdf);
        const QRectF box = inkBox(sheet);
        // What lies beyond the sheet is cut; the rest must match within a point.
        const PrintRecord* record = printRecordOf(m_controller->GetPrinter()->GetPrintRecord());
        const double sheetWidth = record->paperRect.right - record->paperRect.left;
        const double sheetHeight = record->paperRect.bottom - record->paperRect.top;
        const double left = std::max(0, offsetX + layout.x);
        const double top = std::max(0, offsetY + layout.y);
        const double right = std::min<double>(sheetWidth, offsetX + layout.x + layout.iWidth);
        const double bottom = std::min<double>(sheetHeight, offsetY + layout.y + layout.iHeight);
        EXPECT_NEAR(box.left(), left, 1.0);
        EXPECT_NEAR(box.top(), top, 1.0);
        EXPECT_NEAR(box.left() + box.width(), right, 1.0);
        EXPECT_NEAR(box.top() + box.height(), bottom, 1.0);
        return sheet;
    }
    ImageLayout expectedLayout(std::int32_t imageWidth, std::int32_t imageHeight, const char* size,
                               const char* orientation = "")
    {
        ImageLayoutRequest request;
        std::int32_t offsetX = 0, offsetY = 0;
        page(request.pageWidthPt, request.pageHeightPt, offsetX, offsetY);
        request.imageWidth = imageWidth;
        request.imageHeight = imageHeight;
        request.sizeOption = size;
        request.orientationOption = orientation;
        return layoutImage(request);
    }

    std::unique_ptr<PreviewImage> m_controller;
};

TEST_F(CupsImagePrintTest, PhotosLandWhereTheLayoutPutsThem)
{
    const QImage landscape = test::cornerImage(800, 600);
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* size;
        std::int32_t uprightWidth, uprightHeight;
        QColor topLeft;
    };
    std::vector<Row> rows = {
        {"photo.png", test::encodeImage(landscape, "png"), "", 800, 600, Qt::red},
        // Orientation 6: upright it is portrait; printed in landscape it is turned once more,
        // so the stored bottom-right corner comes to the top left.
        {"phone.jpg", test::jpegWithOrientation(landscape, 6), "", 600, 800, Qt::black},
        // Turned for the portrait page: the stored bottom-left corner comes to the top left.
        {"fill.png", test::encodeImage(landscape, "png"), "Fill page", 800, 600, Qt::blue},
    };
    if (!run("command -v heif-enc").empty()) {
        const std::string png = (g_cups->work / "photo-src.png").string();
        const std::string heic = (g_cups->work / "photo.heic").string();
        landscape.save(QString::fromStdString(png));
        run("heif-enc -q 90 -o '" + heic + "' '" + png + "'");
        std::ifstream in(heic, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << "heif-enc made no file";
        rows.push_back({"photo.heic", QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "", 800,
                        600, Qt::red});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QueueDocument* document = queue("labpdf", r.name, r.bytes);
        if (*r.size != 0)
            document->addFormatAttribute(UString("Image size"), UString(r.size));
        const int job = print(*document, "labpdf");
        ASSERT_GT(job, 0) << (m_logger.lines.empty() ? std::string() : m_logger.lines.back());
        const ImageLayout layout = expectedLayout(r.uprightWidth, r.uprightHeight, r.size);
        if (*r.size == 0) {
            EXPECT_EQ(layout.iWidth, 432);
            EXPECT_EQ(layout.iHeight, 324);
        }
        const QImage sheet = expectPlaced(job, layout);
        std::int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
        page(width, height, offsetX, offsetY);
        const QColor corner = colourAt(sheet, std::max(offsetX, offsetX + layout.x) + 20,
                                       std::max(offsetY, offsetY + layout.y) + 20);
        EXPECT_NEAR(corner.red(), r.topLeft.red(), 60) << corner.name().toStdString();
        EXPECT_NEAR(corner.green(), r.topLeft.green(), 60) << corner.name().toStdString();
        EXPECT_NEAR(corner.blue(), r.topLeft.blue(), 60) << corner.name().toStdString();
    }
}

TEST_F(CupsImagePrintTest, GreyAndRotationProbes)
{
    const QImage landscape = test::cornerImage(800, 600);
    QueueDocument* grey = queue("labpdf", "grey.png", test::encodeImage(landscape, "png"));
    grey->addFormatAttribute(UString("Grayscale"), UString("true"));
    const int greyJob = print(*grey, "labpdf");
    ASSERT_GT(greyJob, 0);
    const ImageLayout plain = expectedLayout(800, 600, "");
    const QImage greySheet = expectPlaced(greyJob, plain);
    std::int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    page(width, height, offsetX, offsetY);
    const QColor red = colourAt(greySheet, offsetX + plain.x + 20, offsetY + plain.y + 20);
    EXPECT_NEAR(red.red(), red.green(), 8) << "red printed in grey";
    EXPECT_NEAR(red.green(), red.blue(), 8);
    EXPECT_NEAR(red.red(), 76, 20) << "0.299 of full red";

    QueueDocument* turned = queue("labpdf", "turned.png", test::encodeImage(landscape, "png"));
    turned->addFormatAttribute(UString("Image orientation"), UString("Portrait"));
    const int turnedJob = print(*turned, "labpdf");
    ASSERT_GT(turnedJob, 0);
    const ImageLayout portrait = expectedLayout(800, 600, "", "Portrait");
    EXPECT_TRUE(portrait.turned);
    const QImage turnedSheet = expectPlaced(turnedJob, portrait);
    // A quarter turn clockwise: the red top-left corner goes to the top right.
    const QColor topRight =
        colourAt(turnedSheet, offsetX + portrait.x + portrait.iWidth - 20, offsetY + portrait.y + 20);
    EXPECT_GT(topRight.red(), 180);
    EXPECT_LT(topRight.green(), 80);
}

TEST_F(CupsImagePrintTest, OptionsReachTheJob)
{
    QueueDocument* document =
        queue("labeve", "options.jpg", test::encodeImage(test::cornerImage(800, 600), "jpg"));
    document->setCopies(2);
    document->addFormatAttribute(UString("Duplex printing"), UString("Long Edge"));
    document->addFormatAttribute(UString("Paper Tray"), UString("photo"));
    const int job = print(*document, "labeve");
    ASSERT_GT(job, 0);
    const JobAttributes attributes = jobAttributes(job);
    EXPECT_EQ(attributes.copies, 2);
    EXPECT_EQ(attributes.sides, "two-sided-long-edge");
    EXPECT_EQ(attributes.mediaSource, "photo");
    EXPECT_EQ(attributes.name, "options.jpg");
    EXPECT_EQ(m_manager->findPrinter("labeve")->documentCount(), 0) << "finished";
}

TEST_F(CupsImagePrintTest, ServiceModeRefusesManualAndCompatibilityPrinting)
{
    struct Row {
        std::int32_t released;
        bool compatibility;
        const char* logged;
    } const rows[] = {
        {1, false, "Manual not available 157"},
        {0, true, "Compatibility printing mode needs to be turned off when running as a service 157"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.logged);
        m_preferences->setFlag(PreferencesFlag::compatibilityPrinting, r.compatibility ? 1 : 0);
        const int before = newestJob("labpdf");
        QueueDocument* document =
            queue("labpdf", "refused.png", test::encodeImage(test::cornerImage(80, 60), "png"));
        document->releasedFromManual = r.released;
        m_controller->setupPrintOptions(*document);
        m_controller->print(*m_manager, *document);
        EXPECT_EQ(document->printStatus, QueueStatus::error);
        bool logged = false;
        for (const std::string& line : m_logLines)
            logged = logged || line.find(r.logged) != std::string::npos;
        for (const std::string& line : m_logger.lines)
            logged = logged || line.find(r.logged) != std::string::npos;
        EXPECT_TRUE(logged);
        EXPECT_EQ(newestJob("labpdf"), before) << "nothing printed";
    }
    m_preferences->setFlag(PreferencesFlag::compatibilityPrinting, 0);
}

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
        return m_manager->findPrinter("labpdf")->queuePrintRequest(*request, 1, true, UString("alice"));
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

TEST_F(CupsDispatcherTest, APdfRequestPrintsItsPageRange)
{
    if (run("command -v qpdf").empty() || run("command -v bwrap").empty())
        GTEST_SKIP() << "qpdf or bubblewrap (the page cutter's sandbox) is not installed";
    const std::string ten = writeLabeledPdf("ten.pdf", 10);
    QueueDocument* document = queueFile(ten, "Ten pages.pdf", "PDF");
    document->addFormatAttribute(UString("Print from page"), UString("3"));
    document->addFormatAttribute(UString("Print to page"), UString("5"));
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logger.lines);
    EXPECT_TRUE(logged("Printing PDF using page range from 3 to 5 of 5"));
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 3);
    run("qpdf --empty --pages '" + ten + "' 3-5 -- '" + m_folder.file("qpdf.pdf") + "'");
    EXPECT_EQ(text(receivedOfJob(job)), text(m_folder.file("qpdf.pdf")));
    EXPECT_EQ(jobAttributes(job).user, "alice");
    EXPECT_EQ(m_manager->countQueuedDocuments(), 0) << "finished";
}

TEST_F(CupsDispatcherTest, ADocxRequestIsConvertedAndPrinted)
{
    if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/libreoffice/program/soffice"))
        GTEST_SKIP() << "bubblewrap or the office program is not installed";
    const std::string minutes =
        officeDocument("Minutes", "Minutes of the lab meeting\nActions for next week\n");
    ASSERT_TRUE(fs::exists(minutes));
    QueueDocument* document = queueFile(minutes, "Minutes.docx", "DOC");
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logger.lines);
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 1);
    const std::string words = text(receivedOfJob(job));
    EXPECT_NE(words.find("Minutes of the lab meeting"), std::string::npos) << words;
    EXPECT_NE(words.find("Actions for next week"), std::string::npos) << words;
    EXPECT_EQ(m_manager->countQueuedDocuments(), 0) << "finished";
}

// Under a 32 MiB ceiling the office program cannot even start: the document fails with the
// external-print error and nothing reaches the queue. With the ordinary ceiling (the controller
// made anew, as the service is restarted after a change of its limits) the next document prints.
TEST_F(CupsDispatcherTest, AnOfficeDocumentPastItsMemoryCeilingFailsAndTheNextPrints)
{
    if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/libreoffice/program/soffice"))
        GTEST_SKIP() << "bubblewrap or the office program is not installed";
    const std::string notes = officeDocument("Notes", "Notes of the lab meeting\n");
    ASSERT_TRUE(fs::exists(notes));

    m_preferences->serverLimits.officeConvertBytes = std::int64_t{32} << 20;
    QueueDocument* hostile = queueFile(notes, "Notes.docx", "DOC");
    const int before = newestJob("labpdf");
    try {
        m_dispatcher->printDocument(*hostile);
        ADD_FAILURE() << "the document printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
        const std::string message = e.message.toMultiByte(kCodePageUTF8);
        EXPECT_NE(message.find("Error " + std::to_string(kLaunchFailed) + "/"), std::string::npos) << message;
        m_manager->docProcessedWithError(hostile, e);
        EXPECT_EQ(hostile->printStatus, QueueStatus::error);
    }
    EXPECT_EQ(newestJob("labpdf"), before) << "nothing printed";
    const auto failed =
        std::find_if(m_logger.lines.begin(), m_logger.lines.end(),
                     [](const std::string& line) { return line.rfind("Conversion to PDF failed", 0) == 0; });
    EXPECT_NE(failed, m_logger.lines.end()) << ::testing::PrintToString(m_logger.lines);

    m_preferences->serverLimits.officeConvertBytes = ServerLimits{}.officeConvertBytes;
    m_dispatcher = std::make_unique<PreviewManager>(*m_preferences);
    m_dispatcher->printerManager = m_manager.get();
    QueueDocument* next = queueFile(notes, "Next.docx", "DOC");
    const int job = dispatch(*next);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logger.lines);
    EXPECT_NE(text(receivedOfJob(job)).find("Notes of the lab meeting"), std::string::npos);
    EXPECT_EQ(m_manager->countQueuedDocuments(), 1) << "only the failed document stays, in its error state";
}

TEST_F(CupsDispatcherTest, RenderedPagesPrintAsOneJobInPageOrderAfterTheCover)
{
    setServiceMode(true);
    const std::string covers = m_preferences->programFolders().getCoverPagesDirectory().toMultiByte(65001);
    test::writeWholeFile(covers + "/Lab.txt", "Lab cover sheet of <pages> pages");
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QueueDocument* handed = nullptr;
    for (int pnx : {3, 1, 2}) {
        QImage page(600, 800, QImage::Format_RGB32);
        page.fill(colours[pnx - 1]);
        const std::string file = m_folder.file("page" + std::to_string(pnx) + ".png");
        ASSERT_TRUE(page.save(QString::fromStdString(file)));
        QueueDocument* document = queueFile(file, "page.png", "WIMG", 5, static_cast<std::int16_t>(pnx));
        handed = handed != nullptr ? handed : document;
    }
    handed->addFormatAttribute(UString("Cover page"), UString("Lab"));
    const int job = dispatch(*handed);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    const fs::path printed = outputOfJob(job);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(pageCount(run("pdfinfo '" + printed.string() + "'")), 4);
    EXPECT_NE(text(receivedOfJob(job)).find("Lab cover sheet of 4 pages"), std::string::npos);
    run("pdftoppm -r 20 -png '" + receivedOfJob(job).string() + "' '" + m_folder.file("sheet") + "'");
    for (int sheet = 2; sheet <= 4; ++sheet) {
        SCOPED_TRACE(sheet);
        const QImage image(QString::fromStdString(m_folder.file("sheet-" + std::to_string(sheet) + ".png")));
        ASSERT_FALSE(image.isNull());
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor expected = colours[sheet - 2];
        EXPECT_NEAR(centre.red(), expected.red(), 40);
        EXPECT_NEAR(centre.green(), expected.green(), 40);
        EXPECT_NEAR(centre.blue(), expected.blue(), 40);
    }
    EXPECT_EQ(m_manager->countQueuedDocuments(), 0) << "the whole group is finished";
}

// Web addresses, HTML text and HTME documents rendered by the browser in its sandbox, through the
// dispatcher and the HTML controller, with a private HTTP server on loopback for the addresses.
class CupsHtmlTest : public CupsDispatcherTest {
protected:
    void SetUp() override
    {
        CupsDispatcherTest::SetUp();
        if (IsSkipped())
            return;
        if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/chromium/chromium"))
            GTEST_SKIP() << "bubblewrap or the browser is not installed";
        m_loop = std::make_unique<EventLoop>();
        PreviewHTMLSettings settings;
        settings.loop = m_loop.get();
        m_html = std::make_unique<PreviewHTML>(*m_preferences, settings);
    }
    void TearDown() override
    {
        m_html.reset();
        m_loop.reset();
        stopServer();
        CupsDispatcherTest::TearDown();
    }
    QueueDocument* queueBytes(const std::string& bytes, const char* name, const char* format, int copies = 1)
    {
        const auto request = test::makePrintRequest("labpdf", name, format, bytes);
        request->setCopies(copies);
        QueueDocument* document =
            m_manager->findPrinter("labpdf")->queuePrintRequest(*request, 1, true, UString("alice"));
        // As the queue step does before it hands a document over.
        m_manager->loadDocumentData(document);
        document->printStatus = QueueStatus::printing;
        return document;
    }
    // Prints through the HTML controller itself and serves its loop until its download ended;
    // the new job of labpdf, 0 when none came.
    int printHere(QueueDocument& document)
    {
        const int before = newestJob("labpdf");
        m_html->setupPrintOptions(document);
        m_html->print(*m_manager, document);
        waitFor([&] {
            m_loop->processStep(std::chrono::milliseconds(20));
            return !m_html->isDownloading();
        });
        const int job = newestJob("labpdf");
        return job > before ? job : 0;
    }
    // A static HTTP server on loopback over the folder "site"; each request it answers is a
    // line of its log. It binds port 0 and says which port it got in its first line.
    std::string startServer()
    {
        fs::create_directories(m_folder.file("site"));
        m_server = spawn({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                          m_folder.file("site")},
                         m_folder.file("server.log"));
        static const std::regex serving(R"(Serving HTTP on \S+ port (\d+))");
        std::smatch match;
        std::string log;
        EXPECT_TRUE(waitFor([&] {
            log = test::readWholeFile(m_folder.file("server.log"));
            return std::regex_search(log, match, serving);
        })) << log;
        const std::string base = "http://127.0.0.1:" + (match.empty() ? std::string("0") : match[1].str());
        EXPECT_TRUE(waitFor([&] { return !run("curl -sf " + base + "/ -o /dev/null && echo up").empty(); }));
        return base;
    }
    void stopServer()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
            m_server = -1;
        }
    }
    int requestsFor(const std::string& path) const
    {
        const std::string log = test::readWholeFile(m_folder.file("server.log"));
        int count = 0;
        for (std::size_t at = log.find("\"GET " + path + " "); at != std::string::npos;
             at = log.find("\"GET " + path + " ", at + 1))
            ++count;
        return count;
    }
    // The job folders left under the temporary folder.
    int jobFoldersLeft()
    {
        const std::string html = sandboxJobBase(
            std::string(m_preferences->programFolders().getTempDirectory().toMultiByte(65001)) + "/html");
        int left = 0;
        if (fs::exists(html))
            for (const auto& entry : fs::directory_iterator(html))
                left += entry.path().filename().string().rfind("job-", 0) == 0 ? 1 : 0;
        return left;
    }
    // The pictures of a PDF as pdfimages lists them: width x height each.
    static std::vector<std::string> pictures(const fs::path& pdf)
    {
        std::vector<std::string> sizes;
        std::istringstream lines(run("pdfimages -list '" + pdf.string() + "'"));
        std::string line;
        for (int n = 0; std::getline(lines, line); ++n) {
            std::istringstream fields(line);
            std::string page, num, type, width, height;
            if (n >= 2 && fields >> page >> num >> type >> width >> height && type == "image")
                sizes.push_back(width + "x" + height);
        }
        return sizes;
    }
    static std::string png(int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QByteArray bytes = test::encodeImage(image, "png");
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    static std::string htme(const std::string& page,
                            const std::vector<std::pair<std::string, std::string>>& files)
    {
        EncapsulatedHTMLDoc doc;
        doc.html = UString(page.c_str());
        for (const auto& [name, data] : files) {
            auto* file = new EmbeddedFile;
            file->name = UString(name.c_str());
            file->data.appendBytes(data.data(), static_cast<std::int64_t>(data.size()));
            doc.files.append(file);
        }
        EncapsulatedHTMLStream stream;
        stream.writeObject(doc);
        return std::string(reinterpret_cast<const char*>(stream.buffer().data()),
                           static_cast<std::size_t>(stream.buffer().length()));
    }
    bool loggedPart(const std::string& part) const
    {
        for (const std::string& line : m_logLines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<EventLoop> m_loop;
    std::unique_ptr<PreviewHTML> m_html;
    pid_t m_server = -1;
};

TEST_F(CupsHtmlTest, HtmlTextPrintsItsTextWithoutItsScriptInTheService)
{
    setServiceMode(true);
    const std::string page =
        "<!DOCTYPE html><html><head><title>t</title></head><body><h1 id=\"t\">ORIGINAL TEXT</h1>"
        "<script>document.getElementById('t').textContent='CHANGED BY SCRIPT';</script>"
        "</body></html>";
    QueueDocument* document = queueBytes(page, "Lab page.html", "HTML", 2);
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    const std::string words = text(receivedOfJob(job));
    EXPECT_NE(words.find("ORIGINAL TEXT"), std::string::npos) << words;
    EXPECT_EQ(words.find("CHANGED BY SCRIPT"), std::string::npos) << "scripts of received pages stay off";
    EXPECT_NE(run("pdfinfo '" + receivedOfJob(job).string() + "'").find("(A4)"), std::string::npos)
        << "the queue's sheet";
    const JobAttributes attributes = jobAttributes(job);
    EXPECT_EQ(attributes.copies, 2);
    EXPECT_EQ(attributes.name, "Lab page.html");
    EXPECT_TRUE(loggedPart("SE 1 result = 0"));
    EXPECT_EQ(m_manager->countQueuedDocuments(), 0) << "finished";
    EXPECT_EQ(jobFoldersLeft(), 0);

    // A web address needs the desktop's user.
    const auto address = test::makePrintRequest("labpdf", "x", "URL", "http://127.0.0.1/");
    try {
        m_dispatcher->controllerFor(*address);
        ADD_FAILURE() << "a web address was taken in the service";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrServiceMode);
    }
}

TEST_F(CupsHtmlTest, HtmeDocumentsPrintWithTheirPicturesAndNothingOutsideTheirFolder)
{
    // Outside the job folder: a file of the home folder, and a link to it beside the job folders.
    test::writeWholeFile(m_home->home.path() + "/secret.txt", "HOME-SECRET-MARKER");
    const std::string temp = m_preferences->programFolders().getTempDirectory().toMultiByte(65001);
    fs::create_directories(temp + "/html");
    fs::create_symlink(m_home->home.path() + "/secret.txt", temp + "/html/link.txt");
    const std::string hostname = test::readWholeFile("/etc/hostname");
    const std::string page = "<html><body><p>HTME PAGE</p><img src=\"red.png\"><img src=\"blue.png\">"
                             "<table background=\"../../canary/p.png\"><tr><td>cell</td></tr></table>"
                             "<iframe src=\"files/inside.txt\"></iframe>"
                             "<iframe src=\"file:///etc/hostname\"></iframe>"
                             "<iframe src=\"file://" +
                             m_home->home.path() +
                             "/secret.txt\"></iframe>"
                             "<iframe src=\"file://" +
                             temp +
                             "/html/link.txt\"></iframe>"
                             "</body></html>";
    QueueDocument* document = queueBytes(htme(page, {{"red.png", png(120, 80, Qt::red)},
                                                     {"blue.png", png(60, 90, Qt::blue)},
                                                     {"red.png", png(300, 300, Qt::green)},
                                                     {"../../canary/p.png", png(10, 10, Qt::black)},
                                                     {"inside.txt", "INSIDE-MARKER"}}),
                                         "page.htme", "HTMLDOC");
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    // The two pictures, once each; the frames the sandbox hides show the browser's error sign.
    const std::vector<std::string> shown = pictures(receivedOfJob(job));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "120x80"), 1) << ::testing::PrintToString(shown);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "60x90"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "300x300"), 0) << "the first of two names wins";
    const std::string words = text(receivedOfJob(job));
    EXPECT_NE(words.find("HTME PAGE"), std::string::npos) << words;
    EXPECT_NE(words.find("INSIDE-MARKER"), std::string::npos) << "files of the job folder show: " << words;
    EXPECT_EQ(words.find("HOME-SECRET-MARKER"), std::string::npos) << words;
    if (hostname.size() > 3) {
        EXPECT_EQ(words.find(hostname.substr(0, hostname.find('\n'))), std::string::npos) << words;
    }
    EXPECT_TRUE(loggedPart("Embedded file not written, its name is no file name: ../../canary/p.png"));
    EXPECT_TRUE(loggedPart("Embedded file not written, its name came before: red.png"));
    EXPECT_FALSE(fs::exists(temp + "/canary"));
    EXPECT_EQ(jobFoldersLeft(), 0);
}

TEST_F(CupsHtmlTest, MailFilesPrintWithTheirOwnPicturesOnly)
{
    const std::string base = startServer();
    test::writeWholeFile(m_folder.file("site") + "/remote.png", png(40, 40, Qt::blue));
    PreviewHTMLSettings settings;
    settings.loop = m_loop.get();
    settings.mailPage = makeMailPrintPage;
    m_html = std::make_unique<PreviewHTML>(*m_preferences, settings);

    const std::string picture = png(64, 48, Qt::red);
    const QByteArray encoded = QByteArray(picture.data(), static_cast<qsizetype>(picture.size())).toBase64();
    const std::string mime =
        "From: Ann Lab <ann@example.test>\r\nTo: labuser@example.test\r\nSubject: Lab mail subject\r\n"
        "Date: Tue, 2 Jan 2024 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\nContent-Type: text/html; "
        "charset=utf-8\r\n\r\n"
        "<html><body><p>MAIL BODY TEXT</p><img src=\"cid:pic@lab\"><img src=\"" +
        base +
        "/remote.png\"></body></html>\r\n--r\r\nContent-Type: image/png\r\nContent-ID: <pic@lab>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        encoded.toStdString() + "\r\n--r--\r\n";
    QueueDocument* document = queueBytes(mime, "Lab mail.eml", "DOC");
    const int job = printHere(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    const std::string words = text(receivedOfJob(job));
    for (const char* part : {"From", "Ann Lab", "Lab mail subject", "MAIL BODY TEXT"})
        EXPECT_NE(words.find(part), std::string::npos) << part << "\n" << words;
    const std::vector<std::string> shown = pictures(receivedOfJob(job));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "64x48"), shown.end()) << ::testing::PrintToString(shown);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "40x40"), shown.end()) << ::testing::PrintToString(shown);
    EXPECT_EQ(requestsFor("/remote.png"), 0) << "the renderer has no network";

    const std::string cyrillic =
        "From: a@example.test\r\nSubject: letters\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n"
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80\r\n";
    QueueDocument* plain = queueBytes(cyrillic, "Letters.mime", "DOC");
    const int plainJob = printHere(*plain);
    ASSERT_GT(plainJob, 0) << ::testing::PrintToString(m_logLines);
    const std::string letters = text(receivedOfJob(plainJob));
    EXPECT_NE(letters.find("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"),
              std::string::npos)
        << letters;
    EXPECT_EQ(jobFoldersLeft(), 0);
}

TEST_F(CupsHtmlTest, WebPagesAndPdfAddressesFromALocalServer)
{
    const std::string base = startServer();
    test::writeWholeFile(m_folder.file("site/picture.png"), png(90, 45, Qt::green));
    test::writeWholeFile(
        m_folder.file("site/index.html"),
        "<html><body><h1 id=\"t\">SERVED PAGE</h1><img src=\"picture.png\">"
        "<script>document.getElementById('t').textContent='SERVED PAGE WITH SCRIPT';</script>"
        "</body></html>");
    QueueDocument* page = queueBytes(base + "/index.html", "Served page", "URL");
    const int pageJob = printHere(*page);
    ASSERT_GT(pageJob, 0) << ::testing::PrintToString(m_logLines);
    EXPECT_NE(text(receivedOfJob(pageJob)).find("SERVED PAGE WITH SCRIPT"), std::string::npos)
        << "a web page renders as a browser shows it";
    EXPECT_EQ(pictures(receivedOfJob(pageJob)), (std::vector<std::string>{"90x45"}));
    EXPECT_TRUE(loggedPart("Printing URL " + base + "/index.html"));

    fs::copy_file(writeLabeledPdf("served.pdf", 2), m_folder.file("site/doc.pdf"));
    QueueDocument* download = queueBytes(base + "/doc.pdf", "Doc", "URL", 2);
    const int pdfJob = printHere(*download);
    ASSERT_GT(pdfJob, 0) << ::testing::PrintToString(m_logLines);
    EXPECT_EQ(requestsFor("/doc.pdf"), 1) << "fetched once, by the download alone";
    EXPECT_EQ(pageCount(run("pdfinfo '" + receivedOfJob(pdfJob).string() + "'")), 2);
    EXPECT_EQ(jobAttributes(pdfJob).copies, 2);

    // Failures leave the document in its error state and print nothing.
    test::writeWholeFile(m_folder.file("site/page.pdf"), "<html><body>not a pdf</body></html>");
    std::string big = test::readWholeFile(m_folder.file("site/doc.pdf"));
    big.resize(200000, ' ');
    test::writeWholeFile(m_folder.file("site/big.pdf"), big);
    m_preferences->serverLimits.downloadBytes = 100000;
    for (const char* path : {"/missing.pdf", "/page.pdf", "/big.pdf"}) {
        SCOPED_TRACE(path);
        QueueDocument* failing = queueBytes(base + path, "Doc", "URL");
        EXPECT_EQ(printHere(*failing), 0);
        EXPECT_EQ(failing->printStatus, QueueStatus::error);
        m_manager->deleteDocument(failing);
    }
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// A web address prints on the sheet of its queue's default media, as a received page does; a
// page that names its own @page size keeps it (to the browser's rounding).
TEST_F(CupsHtmlTest, WebAddressesPrintOnTheQueuesPaper)
{
    const std::string base = startServer();
    test::writeWholeFile(m_folder.file("site/plain.html"), "<html><body><p>PLAIN PAGE</p></body></html>");
    test::writeWholeFile(m_folder.file("site/sized.html"),
                         "<html><head><style>@page{size:100mm 150mm}</style></head>"
                         "<body><p>SIZED PAGE</p></body></html>");
    const std::string client = "CUPS_SERVER='" + g_cups->server + "' ";
    struct Case {
        const char* pageSize;
        const char* path;
        double width;
        double height;
    };
    for (const Case& c : {Case{"A4", "/plain.html", 595.28, 841.89}, Case{"Letter", "/plain.html", 612, 792},
                          Case{"Letter", "/sized.html", 283.46, 425.2}}) {
        SCOPED_TRACE(std::string(c.pageSize) + c.path);
        run(client + "lpadmin -p labpdf -o PageSize=" + c.pageSize);
        // The queue's description as the printing system now gives it.
        m_manager->spooler()->beginQueuePass();
        QueueDocument* page = queueBytes(base + c.path, "Served page", "URL");
        const int job = printHere(*page);
        ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
        const std::string received = run("pdfinfo '" + receivedOfJob(job).string() + "'");
        const auto [width, height] = pageSize(received);
        EXPECT_NEAR(width, c.width, 2.0) << received;
        EXPECT_NEAR(height, c.height, 2.0) << received;
    }
    run(client + "lpadmin -p labpdf -o PageSize=A4");
    m_manager->spooler()->beginQueuePass();
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// A page whose renderer runs into its memory ceiling (3 KB of SVG: nested <use>, 9 levels of 10,
// which would take gigabytes) fails as out of memory as soon as that renderer dies, not at its
// time limit (far longer than the test's patience here), and the next page prints.
TEST_F(CupsHtmlTest, APageOverItsMemoryCeilingEndsWhenItsRendererDies)
{
    std::string defs = "<rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= 9; ++level) {
        defs += "<g id=\"l" + std::to_string(level) + "\">";
        for (int x = 0; x < 10; ++x)
            defs += "<use href=\"#l" + std::to_string(level - 1) + "\" x=\"" + std::to_string(x) + "\"/>";
        defs += "</g>";
    }
    const std::string bomb = "<!DOCTYPE html><html><body><svg width=\"800\" height=\"800\"><defs>" + defs +
                             "</defs><use href=\"#l9\"/></svg></body></html>";
    m_preferences->serverLimits.htmlRenderSeconds = 3600;
    QueueDocument* document = queueBytes(bomb, "Bomb.html", "HTML");
    try {
        printHere(*document);
        ADD_FAILURE() << "the page printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
    }
    EXPECT_TRUE(loggedPart("SE 1 result = 8")) << ::testing::PrintToString(m_logLines);
    EXPECT_TRUE(loggedPart("renderer crashed or ran out of memory"));

    QueueDocument* next = queueBytes("<p>NEXT PAGE</p>", "next.html", "HTML");
    const int job = printHere(*next);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    EXPECT_NE(text(receivedOfJob(job)).find("NEXT PAGE"), std::string::npos);
    EXPECT_EQ(jobFoldersLeft(), 0);
}

TEST_F(CupsHtmlTest, ManualPrintingAndAHungRenderer)
{
    // The desktop's opener: a handler in the private XDG data folder that keeps what it opens.
    const std::string applications = m_home->home.path() + "/data/applications";
    fs::create_directories(applications);
    const std::string opened = m_folder.file("opened.pdf");
    test::writeWholeFile(m_folder.file("opener.sh"), "#!/bin/sh\ncp \"$1\" '" + opened + "'\n");
    chmod(m_folder.file("opener.sh").c_str(), 0755);
    test::writeWholeFile(applications + "/pelrano-test-open.desktop",
                         "[Desktop Entry]\nType=Application\nName=Opener\nExec=" +
                             m_folder.file("opener.sh") + " %f\nMimeType=application/pdf;\n");
    test::writeWholeFile(applications + "/mimeapps.list",
                         "[Default Applications]\napplication/pdf=pelrano-test-open.desktop\n");
    const test::ScopedEnv display("DISPLAY", ":99");

    m_preferences->setFlag(PreferencesFlag::printExtManual, 1);
    QueueDocument* document = queueBytes("<p>MANUAL PAGE</p>", "manual.html", "HTML");
    const int before = newestJob("labpdf");
    m_html->setupPrintOptions(*document);
    m_html->print(*m_manager, *document);
    EXPECT_EQ(document->printStatus, QueueStatus::manual);
    document->releasedFromManual = 1;
    m_manager->loadDocumentData(document);
    m_html->setupPrintOptions(*document);
    m_html->print(*m_manager, *document);
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }));
    EXPECT_EQ(test::readWholeFile(opened).rfind("%PDF-", 0), 0U);
    EXPECT_NE(text(opened).find("MANUAL PAGE"), std::string::npos);
    EXPECT_EQ(newestJob("labpdf"), before) << "opened, not printed";
    m_preferences->setFlag(PreferencesFlag::printExtManual, 0);

    // A page whose server never answers: the renderer is stopped at its time limit.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_preferences->serverLimits.htmlRenderSeconds = 3;
    QueueDocument* hung =
        queueBytes("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/slow", "Slow", "URL");
    try {
        printHere(*hung);
        ADD_FAILURE() << "the hung page printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
    }
    close(listener);
    // The job ended because the renderer ran over its time and was stopped: the result of a
    // renderer that timed out, not of one that failed or finished by itself.
    EXPECT_TRUE(loggedPart("SE 1 result = 28"));
    // The killed renderer's processes are gone once the kernel has reaped them.
    EXPECT_TRUE(cupslab::waitFor([&] { return run("pgrep -f 'html/jo[b]-'").empty(); }))
        << "nothing of the renderer is left";
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// Contact lists laid out by the user's templates, through the program's dispatcher to the
// cups-pdf queue: the printed pages' size and count, and where each name lands (read with
// pdftotext -bbox from the document the server received).
class CupsTemplatePrintTest : public CupsE2eTest {
protected:
    void SetUp() override
    {
        CupsE2eTest::SetUp();
        if (IsSkipped())
            return;
        startProgram();
        startPrinterManager();
        setServiceMode(true);
        m_folder = m_preferences->programFolders().getTemplatesDirectory().toMultiByte(65001);
    }
    void TearDown() override
    {
        m_dispatcher.reset();
        m_templates.reset();
        CupsE2eTest::TearDown();
    }
    // The templates as the program loads them at start-up, and the dispatcher over them.
    void loadTemplates()
    {
        m_templates = std::make_unique<TemplateManager>(m_logger, *m_preferences);
        m_templates->initialise();
        m_dispatcher = std::make_unique<PreviewManager>(*m_preferences);
        m_dispatcher->printerManager = m_manager.get();
        m_dispatcher->setTemplateManager(m_templates.get());
    }
    void writeTemplate(const std::string& name, const std::string& text)
    {
        const std::string path = m_folder + "/" + name;
        const double before = fileModificationTime(UString(path.c_str()));
        test::writeWholeFile(path, text);
        // An edit within the file system's time resolution still reads as a change.
        if (before != 0 && fileModificationTime(UString(path.c_str())) == before)
            setFileModificationTime(UString(path.c_str()), before + 1);
    }
    // Two columns of 90 x 60 mm cells, three rows a page, 10 mm margins; the name 5 mm into
    // its cell.
    static std::string labels(const char* paper, const char* orientation = "portrait", int columns = 2)
    {
        return std::string("<labels><type>contact</type><measurement>mm</measurement><columns>") +
               std::to_string(columns) + "</columns><rows>3</rows><pageSettings>" + paper + "<orientation>" +
               orientation +
               "</orientation><margin-left>10</margin-left><margin-top>10</margin-top>"
               "<margin-right>10</margin-right><margin-bottom>10</margin-bottom></pageSettings>"
               "<contact><width>90</width><height>60</height><field><position>5,5</position>"
               "<key>first name|' '|last "
               "name</key><font-family>Arial</font-family></field></contact></labels>";
    }
    // `count` contacts "First<i> Last<i>" queued on labpdf as one batch, choosing the layout; the
    // first as the queue step hands it over.
    QueueDocument* queueContacts(int count, const char* layout)
    {
        QueueDocument* first = nullptr;
        ++m_batch;
        for (int i = 0; i < count; ++i) {
            const std::string xml = "<contact><field><label>first name</label><value>First" +
                                    std::to_string(i) +
                                    "</value></field><field><label>last name</label><value>Last" +
                                    std::to_string(i) + "</value></field></contact>";
            auto request =
                test::makePrintRequest("labpdf", "contact.vcf", "CONT", xml, 0, static_cast<std::int16_t>(i));
            request->addFormatAttribute(UString("Contact layout"), UString(layout));
            QueueDocument* document = m_manager->findPrinter("labpdf")->queuePrintRequest(
                *request, m_batch, true, UString("alice"));
            if (first == nullptr)
                first = document;
        }
        m_manager->loadDocumentData(first);
        first->printStatus = QueueStatus::printing;
        return first;
    }
    int dispatch(QueueDocument& document)
    {
        const int before = newestJob("labpdf");
        EXPECT_TRUE(m_dispatcher->printDocument(document));
        const int job = newestJob("labpdf");
        if (job <= before)
            return 0;
        // cups-pdf's file is complete before the next test looks at the output folder.
        EXPECT_FALSE(outputOfJob(job).empty());
        return job;
    }
    struct Word {
        int page = 0;
        double x = 0;
        double y = 0;
    };
    // Where a 12-point line's glyph box starts below the line's top (the font's leading).
    static constexpr double kGlyphTop = 2.4;
    // The first visible word of each text, by pdftotext -bbox of the received document.
    static std::map<std::string, Word> words(const fs::path& pdf)
    {
        std::map<std::string, Word> found;
        const std::string xml = run("pdftotext -bbox '" + pdf.string() + "' -");
        int page = 0;
        double pageHeight = 0;
        for (std::size_t at = 0; at < xml.size();) {
            const std::size_t pageTag = xml.find("<page ", at);
            const std::size_t wordTag = xml.find("<word ", at);
            if (wordTag == std::string::npos)
                break;
            if (pageTag != std::string::npos && pageTag < wordTag) {
                ++page;
                const std::size_t h = xml.find("height=\"", pageTag);
                pageHeight = std::stod(xml.substr(h + 8));
                at = pageTag + 1;
                continue;
            }
            auto number = [&](const char* name) {
                const std::size_t p = xml.find(name, wordTag);
                return std::stod(xml.substr(p + std::strlen(name) + 2));
            };
            const std::size_t close = xml.find('>', wordTag);
            const std::size_t end = xml.find("</word>", close);
            const std::string text = xml.substr(close + 1, end - close - 1);
            // What the print pane blanks in the bottom margin is no visible text.
            const double y = number("yMin");
            if (found.count(text) == 0 && y < pageHeight - 28)
                found[text] = Word{page, number("xMin"), y};
            at = end;
        }
        return found;
    }
    // Expects the names of `count` contacts in the cells of `columnWidth`-wide columns, rows of
    // 170 points, six a page of `pageHeight` points (10 mm margins: 28 points).
    void expectCells(int job, int count, double columnWidth, int usableHeight, int layoutPageHeight)
    {
        const std::map<std::string, Word> found = words(receivedOfJob(job));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const auto word = found.find("First" + std::to_string(i));
            ASSERT_NE(word, found.end());
            const int page = i / 6;
            const int row = (i % 6) / 2;
            const int column = i % 2;
            const int cellX = static_cast<int>(column * columnWidth);
            const int cellY = page * layoutPageHeight + row * 170 - page * usableHeight;
            EXPECT_EQ(word->second.page, page + 1);
            EXPECT_NEAR(word->second.x, 28 + cellX + 14, 2.0);
            EXPECT_NEAR(word->second.y, 28 + cellY + 14 + kGlyphTop, 2.0);
        }
    }

    std::string m_folder;
    std::int32_t m_batch = 0;
    std::unique_ptr<TemplateManager> m_templates;
    std::unique_ptr<PreviewManager> m_dispatcher;
};

TEST_F(CupsTemplatePrintTest, LabelsFillA4UprightAndAcross)
{
    writeTemplate("Labels.txt", labels("<width>210</width><height>297</height>"));
    writeTemplate("Across.txt", labels("<width>210</width><height>297</height>", "Landscape"));
    loadTemplates();
    struct Row {
        const char* layout;
        double width, height;
        double columnWidth;
        int usableHeight, layoutPageHeight;
    } const rows[] = {
        // 190 mm across in two columns; 277 mm (785.2 points) down.
        {"Labels", 595.3, 841.9, 269.29, 785, 785},
        // 277 mm across; 190 mm (538.6 points) down.
        {"Across", 841.9, 595.3, 392.6, 539, 538},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.layout);
        const int job = dispatch(*queueContacts(7, r.layout));
        ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
        EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 2);
        // The document as it reached the queue (cups-pdf writes a landscape page upright,
        // turned).
        const std::string info = run("pdfinfo '" + receivedOfJob(job).string() + "'");
        const auto [width, height] = pageSize(info);
        EXPECT_NEAR(width, r.width, 0.5) << info;
        EXPECT_NEAR(height, r.height, 0.5) << info;
        expectCells(job, 7, r.columnWidth, r.usableHeight, r.layoutPageHeight);
        EXPECT_EQ(m_manager->countQueuedDocuments(), 0) << "the batch is finished";
    }
}

TEST_F(CupsTemplatePrintTest, PrinterPaperEditsAndATemplateGone)
{
    writeTemplate("Plain.txt", labels(""));
    writeTemplate("Labels.txt", labels("<width>210</width><height>297</height>"));
    loadTemplates();

    // No paper in the template: the queue's default media.
    PrinterDescription description;
    std::int32_t error = 0;
    ASSERT_TRUE(m_spooler.describePrinter(UString("labpdf"), description, error));
    const int plain = dispatch(*queueContacts(2, "Plain"));
    ASSERT_GT(plain, 0) << ::testing::PrintToString(m_logLines);
    const auto [width, height] = pageSize(pdfInfoOfJob(plain));
    EXPECT_NEAR(width, description.media.widthMm * 72 / 25.4, 1.0);
    EXPECT_NEAR(height, description.media.lengthMm * 72 / 25.4, 1.0);

    // An edit between two jobs: the second has one column, with no restart.
    const int before = dispatch(*queueContacts(2, "Labels"));
    ASSERT_GT(before, 0);
    EXPECT_GT(words(receivedOfJob(before)).at("First1").x, 250);
    writeTemplate("Labels.txt", labels("<width>210</width><height>297</height>", "portrait", 1));
    const int after = dispatch(*queueContacts(2, "Labels"));
    ASSERT_GT(after, 0);
    const std::map<std::string, Word> edited = words(receivedOfJob(after));
    EXPECT_NEAR(edited.at("First1").x, 42, 2.0) << "below the first, in the one column";
    EXPECT_NEAR(edited.at("First1").y, 28 + 170 + 14 + kGlyphTop, 2.0);

    // Gone by print time: the reloaded file is no longer a contact template.
    QueueDocument* document = queueContacts(1, "Labels");
    writeTemplate("Labels.txt", "<type>Contact</type>");
    EXPECT_EQ(dispatch(*document), 0) << "nothing printed";
    EXPECT_EQ(document->printStatus, QueueStatus::error);
    bool reported = false;
    for (const std::string& line : m_logLines)
        reported =
            reported || line.find("docProcessedWithError: Template not found 105") != std::string::npos;
    EXPECT_TRUE(reported) << ::testing::PrintToString(m_logLines);
}

// Compatibility printing on the desktop: the job goes through the program's own print dialog,
// which opens on the default queue (labeve) in the application's modal loop; the dialog thread
// selects labpdf in it, types the copies and the page range and confirms it, and leaves a print
// dialog that was open before.
class CupsCompatibilityPrintTest : public CupsE2eTest {
protected:
    void SetUp() override
    {
        CupsE2eTest::SetUp();
        if (IsSkipped())
            return;
        startProgram();
        m_preferences->setFlag(PreferencesFlag::compatibilityPrinting, 1);
        m_application = std::make_unique<CApplication>();
        m_application->IApplication();
        m_allLines.emplace(); // the dialog thread logs too: a hook that takes lines from any thread
    }
    void TearDown() override
    {
        m_allLines.reset();
        if (m_application)
            m_application->DisposeResources();
        m_application.reset();
        CupsE2eTest::TearDown();
    }
    // A window the automation takes for a print dialog, open before the job.
    static std::unique_ptr<QDialog> openPrintDialog(int& clicks)
    {
        auto dialog = std::make_unique<QDialog>();
        dialog->setProperty("automationClass", QStringLiteral("#32770"));
        auto* layout = new QVBoxLayout(dialog.get());
        for (int id : {1, 2, 1056, 1057, 1058}) {
            auto* button = new QPushButton(QString::number(id), dialog.get());
            button->setProperty("automationClass", QStringLiteral("Button"));
            button->setProperty("controlId", id);
            QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
            layout->addWidget(button);
        }
        dialog->show();
        return dialog;
    }

    std::unique_ptr<CApplication> m_application;
    std::optional<test::AllLogLines> m_allLines;
    test::ScopedEnv m_defaultQueue{"PRINTER", "labeve"};
};

TEST_F(CupsCompatibilityPrintTest, TheDialogThreadSelectsTheQueueAndTypesCopiesAndRange)
{
    ASSERT_EQ(utf8Of(m_spooler.defaultPrinterName()), "labeve");
    int clicksOnOpen = 0;
    const std::unique_ptr<QDialog> open = openPrintDialog(clicksOnOpen);
    const int before = newestJob("labpdf");
    test::PagesDocument document(3);
    // The program's idle chores go on while the dialog waits: it runs in the modal loop.
    bool choreSawTheDialog = false;
    test::FunctionChore chore([&](std::int32_t*) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            choreSawTheDialog = choreSawTheDialog ||
                                (widget != open.get() && widget->isVisible() &&
                                 widget->property("automationClass").toString() == QStringLiteral("#32770"));
    });
    m_application->AddIdleChore(&chore);
    {
        CNamedPrinter printer(*m_preferences, &document, nullptr, m_system.get());
        printer.setPrintOptions(UString("labpdf"), 2, 2, 3, 0, 0, UString(), UString("alice"),
                                UString("compatibility"));
        printer.ShowPrintDialog();
        printer.dialogThread().closeThreadHandle();
        EXPECT_TRUE(printer.dialogThread().lastConfirmed());
    }
    m_application->RemoveIdleChore(&chore);
    EXPECT_TRUE(choreSawTheDialog);
    EXPECT_EQ(document.printed, (std::vector<std::int16_t>{2, 3}));
    const int job = newestJob("labpdf");
    ASSERT_GT(job, before) << "the job went to labpdf, not to the dialog's first choice";
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 2);
    EXPECT_EQ(jobAttributes(job).copies, 2);
    for (const char* line :
         {"Selecting compatibility printer", "setCopies 2", "setPageRange 2", "Confirmed print dialog"})
        EXPECT_TRUE(m_allLines->has(line)) << line;
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(clicksOnOpen, 0);
}

TEST_F(CupsCompatibilityPrintTest, WithoutADialogTheThreadGivesUpAtItsLimit)
{
    // The real window tree, with a clock that steps its minute at once.
    CompatDialogThread thread(nullptr, [] { return std::make_unique<test::SteppingAutomationClock>(); });
    thread.startDialogThread("labpdf", 2, 2, 3);
    thread.closeThreadHandle();
    EXPECT_FALSE(thread.lastConfirmed());
    EXPECT_TRUE(m_allLines->has("Failed to confirm print dialog"));
    EXPECT_TRUE(m_allLines->has("Error interacting with dialog"));
}

TEST_F(CupsCompatibilityPrintTest, ServiceModeAndOtherThreadsStartNoDialog)
{
    const int before = newestJob("labpdf");
    test::PagesDocument document(3);
    CNamedPrinter printer(*m_preferences, &document, nullptr, m_system.get());
    printer.setPrintOptions(UString("labpdf"), 1, 0, 0, 0, 0, UString(), UString(), UString());
    std::thread other([&] { EXPECT_THROW(printer.ShowPrintDialog(), AppException); });
    other.join();
    setServiceMode(true);
    EXPECT_THROW(printer.ShowPrintDialog(), AppException);
    EXPECT_FALSE(printer.dialogThread().running());
    EXPECT_TRUE(document.printed.empty());
    EXPECT_EQ(newestJob("labpdf"), before);
}

} // namespace
} // namespace pelrano
