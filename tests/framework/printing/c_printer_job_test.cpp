/*
 * Runs whole print jobs of CPrinter against a fake print system and checks what reaches the
 * printer, the preview or the fax service. FakeSystem hands out a FakeDevice that logs its calls,
 * and it reads the TIFF of a preview or fax at the moment it is delivered. A job starts with
 * ShowPrintDialog, which sends the pages to the destination set beforehand, or with PrintJob for a
 * given range. After success and failure alike the tests expect the shared drawing state, the
 * destination and the device to be back at their resting values, with no stray files in the
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"
#include "framework/printing/printed_document.h"
#include "support/pages_document.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// The lists run in parallel: entry i of each belongs to page i, counted from 0. A file that could
// not be opened leaves pages at 0 and the lists empty.
struct TiffPages {
    int pages = 0;
    std::vector<std::uint32_t> widths, heights;
    std::vector<std::uint16_t> compression, photometric, bits;
    std::vector<float> xres, yres;
};

TiffPages readTiff(const std::string& path)
{
    TiffPages out;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return out;
    // Opening the file already loads its first directory, so the body runs once before
    // TIFFReadDirectory is asked for the next; that call answers 0 after the last page.
    do {
        ++out.pages;
        // Each type must match what the library stores for the tag, since TIFFGetField takes plain
        // pointers without checking them. A missing tag leaves its variable alone and so shows up
        // as 0.
        std::uint32_t w = 0, h = 0;
        std::uint16_t c = 0, p = 0, b = 0;
        float x = 0, y = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &c);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &p);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &b);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y);
        out.widths.push_back(w);
        out.heights.push_back(h);
        out.compression.push_back(c);
        out.photometric.push_back(p);
        out.bits.push_back(b);
        out.xres.push_back(x);
        out.yres.push_back(y);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return out;
}

class Lines : public Logger {
public:
    void log(const UString& text) override { lines.emplace_back(text.toMultiByte(65001)); }
    // Compares only the start of each line, so a test can leave out an ending it does not care
    // about.
    bool has(const std::string& prefix) const
    {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// A printer device that records the job's calls.
class FakeDevice : public PrintDevice {
public:
    // The call list belongs to FakeSystem and is held by reference, so it can still be read after
    // the job has destroyed the device.
    explicit FakeDevice(std::vector<std::string>& calls) : m_calls(calls) {}
    DeviceCaps caps() const override { return {300, 300, 2400, 3300, 2550, 3300, 75, 0}; }
    // The drawing context comes into being here; before StartDoc, drawingContext answers null. The
    // 7 differs from the 41 of EndDoc, so a test can tell which of the two results the printer
    // uses as the job's number.
    std::int32_t StartDoc(const UString& name) override
    {
        m_calls.push_back("start " + std::string(name.toMultiByte(65001)));
        m_context = std::make_unique<DrawingContext>(m_image);
        return 7;
    }
    bool StartPage() override
    {
        m_calls.emplace_back("page");
        return true;
    }
    bool EndPage() override { return true; }
    DrawingContext* drawingContext() override { return m_context.get(); }
    void SetJobOwner(const UString& owner) override
    {
        m_calls.push_back("owner " + std::string(owner.toMultiByte(65001)));
    }
    std::int32_t EndDoc() override
    {
        m_calls.emplace_back("end");
        return 41;
    }
    void AbortDoc() override { m_calls.emplace_back("abort"); }

private:
    std::vector<std::string>& m_calls;
    // Declared before the context that draws on it, so the context is destroyed first.
    QImage m_image{100, 100, QImage::Format_RGB32};
    std::unique_ptr<DrawingContext> m_context;
};

class FakeSystem : public PrintSystem {
public:
    explicit FakeSystem(const QString& folder) : m_folder(folder) {}

    void getPrinterDefaults(PrintRecord& record, bool, const UString*, const UString*) override
    {
        ++defaultsRead;
        record.horizontalResolution = 72;
        record.verticalResolution = 72;
        // In these rectangles the vertical extent comes before the horizontal one: the preview
        // test turns 700 into the height and 500 into the width. The paper spans 792 x 612 units,
        // 11 x 8.5 inches at 72 per inch, and begins 18 units outside the page on each axis.
        record.pageRect = {0, 0, 700, 500};
        record.paperRect = {-18, -18, 774, 594};
        record.numCopies = 1;
    }
    // The order gives three outcomes: a set failure code is thrown first, then a refusal answers
    // false, and only a confirmed dialog puts a device into the record. The first two leave the
    // record as it was.
    bool jobDialog(PrintRecord& record, const UString*, const UString*, bool showDialog) override
    {
        dialogShown = showDialog;
        if (dialogFailure != 0)
            throwFailureCode(dialogFailure);
        if (!confirm)
            return false;
        record.printDialog.device = new FakeDevice(deviceCalls);
        return true;
    }
    bool styleDialog(PrintRecord&) override { return confirm; }
    std::int32_t lastDialogError() override { return 0; }
    std::unique_ptr<PrintDevice> takeDevice(PrintRecord& record) override
    {
        // Ownership passes from the raw pointer in the record to the caller. The exchange leaves
        // null behind, so the record cannot hand out the same device twice, and expectCleanState
        // looks for that null.
        return std::unique_ptr<PrintDevice>(std::exchange(record.printDialog.device, nullptr));
    }
    std::int32_t screenDpiX() override { return 96; }
    std::int32_t screenDpiY() override { return 96; }
    void makeTempFilePath(UString& out, const UString& name) override
    {
        const QString n = QString::fromStdU16String(name.text());
        // The folder "missing" is not created, so opening the file fails here without a report and
        // the path is answered all the same. The failure then surfaces where the printer writes to
        // it.
        const QString folder = unwritableFolder ? m_folder + QStringLiteral("/missing") : m_folder;
        // The counter goes between the name's stem and its ending, so print.tif becomes
        // print-1.tif at the first call and print-2.tif at the next. Creating the file at once,
        // and only as a new one, reserves the name.
        const QString path = folder + QStringLiteral("/%1-%2.%3")
                                          .arg(n.section(QLatin1Char('.'), 0, 0))
                                          .arg(++m_counter)
                                          .arg(n.section(QLatin1Char('.'), 1));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        out = UString(path.toUtf8().constData());
    }
    std::int32_t openPreview(const UString& path) override
    {
        opened = path.toMultiByte(65001);
        // Reads the pages while the preview is being opened, so the test sees the file as the
        // viewer would.
        received = readTiff(opened);
        return previewResult;
    }
    UString jobOwner(const UString*, std::int32_t jobId) override
    {
        // Keeps the job number before the failure can be thrown, so it is known in both outcomes.
        ownerAsked = jobId;
        if (ownerFails)
            throwAppException(AppException(126, "Get-Jobs refused"));
        return spooledOwner;
    }
    bool faxConnect(std::intptr_t& handle) override
    {
        handle = 5;
        return true;
    }
    bool faxSend(std::intptr_t, const UString& file, const UString& number, const UString& recipient) override
    {
        faxed = std::string(file.toMultiByte(65001)) + " to " + number.toMultiByte(65001) + "/" +
                recipient.toMultiByte(65001);
        // The pages have to be read now, because the job removes the fax file once sending has
        // ended, whether it was accepted or refused.
        received = readTiff(file.toMultiByte(65001));
        // Set after the TIFF has been read, so that no library call can overwrite it before the
        // printer looks at errno. It is set for accepted faxes too, so success must be judged by
        // the answer alone.
        errno = EIO;
        return faxAccepts;
    }
    void faxClose(std::intptr_t) override { ++faxClosed; }
    Logger& logger() override { return lines; }

    Lines lines;
    bool unwritableFolder = false;
    int defaultsRead = 0;
    bool confirm = true;
    bool dialogShown = false;
    std::int32_t dialogFailure = 0;
    std::vector<std::string> deviceCalls;
    std::string opened;
    std::string faxed;
    bool faxAccepts = true;
    int faxClosed = 0;
    std::int32_t previewResult = 42;
    TiffPages received;
    UString spooledOwner;
    bool ownerFails = false;
    std::int32_t ownerAsked = 0;

private:
    QString m_folder;
    int m_counter = 0;
};

using test::PagesDocument;

class CPrinterJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        // Catches the program's log lines, which are separate from the lines written to the print
        // system's logger. The hook captures the fixture and is therefore removed in TearDown.
        setLogLineHook([this](std::string_view line, bool) { m_logged.emplace_back(line); });
    }
    void TearDown() override
    {
        setLogLineHook({});
        setServiceMode(false);
    }
    QStringList leftFiles() const { return QDir(m_dir.path()).entryList(QDir::Files); }
    // The resting state after a job: the destination is back to the printer, the scale is 1, and
    // neither a print context nor a device is left. A job that failed must end here too, or the
    // next one would start with its leftovers.
    void expectCleanState(CPrinter& printer)
    {
        EXPECT_EQ(printer.destination(), PrintDestination::print);
        EXPECT_EQ(drawingState().scale.h, 1.0f);
        EXPECT_EQ(drawingState().scale.v, 1.0f);
        EXPECT_EQ(drawingState().printContext, nullptr);
        EXPECT_EQ(printRecordOf(printer.GetPrintRecord())->printDialog.device, nullptr);
    }
    bool logged(const std::string& prefix) const
    {
        for (const std::string& l : m_logged)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    // Order matters among these members: the system needs the folder's path, and the printer keeps
    // pointers to the document and the system, so it is made after them and destroyed before them.
    FakeSystem m_system{m_dir.path()};
    PagesDocument m_document{3};
    CPrinter m_printer{&m_document, nullptr, &m_system};
    std::vector<std::string> m_logged;
};

TEST_F(CPrinterJobTest, PreviewIsOneThreePageColourTiffAndNoPageFileStays)
{
    m_printer.SetPreviewDestination();
    m_printer.ShowPrintDialog();
    EXPECT_TRUE(m_system.dialogShown);
    EXPECT_EQ(m_document.printed, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(m_system.received.pages, 3);
    // 500 x 700 units at 72 per inch shown at 96: 666 (raised to 668) x 933 pixels.
    EXPECT_EQ(m_system.received.widths.front(), 668u);
    EXPECT_EQ(m_system.received.heights.front(), 933u);
    EXPECT_EQ(m_system.received.compression.front(), COMPRESSION_LZW);
    EXPECT_EQ(m_system.received.photometric.front(), PHOTOMETRIC_RGB);
    EXPECT_NE(m_system.opened.find("/print-"), std::string::npos);
    // One file remains, the one given to the viewer; the files made for single pages are gone.
    EXPECT_EQ(leftFiles(), QStringList{QFileInfo(QString::fromStdString(m_system.opened)).fileName()});
    EXPECT_TRUE(m_system.lines.has("Destination: Preview"));
    EXPECT_TRUE(m_system.lines.has("Preview creation result:0"));
    EXPECT_EQ(m_printer.jobName().toMultiByte(65001), std::string("Three pages"));
    expectCleanState(m_printer);
}

// A document that serves the program's events before each page, as the contact printers do,
// and posts a task to the loop while its second page prints.
class ServingDocument : public PagesDocument {
public:
    using PagesDocument::PagesDocument;
    // Events are served before each page, so a task queued during page 2 gets its turn at the
    // latest before page 3.
    bool HasPage(std::int16_t) override
    {
        QCoreApplication::processEvents();
        return true;
    }
    void PrintPage(std::int16_t page) override
    {
        PagesDocument::PrintPage(page);
        // The queued connection puts the task into the event loop; a direct call would run it
        // while page 2 is still inside PrintPage.
        if (page == 2)
            QMetaObject::invokeMethod(
                qApp, [this] { task(); }, Qt::QueuedConnection);
    }
    std::function<void()> task;
};

// The preview's file is written while the pages print, a page behind them, never in one piece
// after the last: a task posted to the loop as the second page prints runs while the job goes
// on, and finds the file begun.
TEST_F(CPrinterJobTest, PreviewFileIsWrittenWhileThePagesPrint)
{
    constexpr std::int16_t kPages = 12;
    ServingDocument document(kPages);
    CPrinter printer(&document, nullptr, &m_system);
    // These starting values tell the failures apart: 0 pages means the task did not run, and -1
    // bytes means that it ran but found no file.
    std::size_t printedWhenServed = 0;
    qint64 fileBytes = -1;
    document.task = [&] {
        printedWhenServed = document.printed.size();
        for (const QFileInfo& file :
             QDir(m_dir.path()).entryInfoList({QStringLiteral("print-*.tif")}, QDir::Files))
            fileBytes = file.size();
    };
    printer.SetPreviewDestination();
    printer.ShowPrintDialog();
    // Exactly two pages printed places the task between pages 2 and 3, with ten of the twelve
    // still to come.
    EXPECT_EQ(printedWhenServed, 2U) << "the task ran while the pages printed";
    EXPECT_GT(fileBytes, 0) << "the file held its first page when the task ran";
    EXPECT_EQ(m_system.received.pages, kPages);
    EXPECT_EQ(leftFiles(), QStringList{QFileInfo(QString::fromStdString(m_system.opened)).fileName()});
    expectCleanState(printer);
}

// A file that cannot be written ends the job at the next page, with the conversion's error and
// no file left.
TEST_F(CPrinterJobTest, AnUnwritableFileEndsThePagesAndFailsTheJob)
{
    m_system.unwritableFolder = true;
    PagesDocument document(12);
    CPrinter printer(&document, nullptr, &m_system);
    printer.SetPreviewDestination();
    try {
        printer.ShowPrintDialog();
        FAIL();
    } catch (const AppException& e) {
        // The error raised is that of the conversion, not of the page that was printing when it
        // came to light.
        EXPECT_EQ(e.codeText, UString("127"));
    }
    // Writing runs beside the printing, so a second page may already be printed when the failure
    // of the first is noticed. Far fewer than the twelve pages show that the job stopped early.
    EXPECT_LE(document.printed.size(), 2U);
    EXPECT_TRUE(m_system.lines.has("Preview creation result:7"));
    EXPECT_TRUE(m_system.lines.has("Conversion files:"));
    EXPECT_TRUE(m_system.opened.empty());
    EXPECT_TRUE(leftFiles().isEmpty()) << leftFiles().join(u' ').toStdString();
    expectCleanState(printer);
}

TEST_F(CPrinterJobTest, FaxIsGroup4AtFaxResolutionAndEveryFileIsRemoved)
{
    // The recipient is left empty, so the job has to fill in the word "Recipient", which then
    // appears in the log line, in the call to the service and in faxRecipient.
    m_printer.SetFaxDestination(UString("+1 555 0100"), UString());
    m_printer.ShowPrintDialog();
    EXPECT_EQ(m_system.received.pages, 3);
    // Walks the pages that were read, not a fixed three, so the indexes stay in range if the count
    // check before it fails.
    for (int page = 0; page < m_system.received.pages; ++page) {
        EXPECT_EQ(m_system.received.widths[page], 1728u);
        EXPECT_EQ(m_system.received.heights[page], 2200u);
        EXPECT_EQ(m_system.received.compression[page], COMPRESSION_CCITTFAX4);
        EXPECT_EQ(m_system.received.photometric[page], PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(m_system.received.bits[page], 1);
        EXPECT_EQ(m_system.received.xres[page], 204.0f);
        EXPECT_EQ(m_system.received.yres[page], 196.0f);
    }
    EXPECT_NE(m_system.faxed.find(" to +1 555 0100/Recipient"), std::string::npos);
    EXPECT_EQ(m_printer.faxRecipient().toMultiByte(65001), std::string("Recipient"));
    EXPECT_EQ(m_system.faxClosed, 1);
    EXPECT_TRUE(logged("Sending fax to recipient=\"Recipient\" fax=\"+1 555 0100\""));
    EXPECT_TRUE(leftFiles().isEmpty()) << leftFiles().join(u' ').toStdString();
    expectCleanState(m_printer);
}

TEST_F(CPrinterJobTest, RefusedFaxClosesTheServiceAndRemovesTheFile)
{
    m_system.faxAccepts = false;
    m_printer.SetFaxDestination(UString(""), UString("Bob"));
    try {
        m_printer.ShowPrintDialog();
        FAIL();
    } catch (const AppException& e) {
        // The code is the errno that the fake service left, in decimal text. The service must
        // still be closed once and the file removed, although sending was refused.
        EXPECT_EQ(e.codeText, UString(std::to_string(EIO).c_str()));
        EXPECT_NE(std::string(e.message.toMultiByte(65001)).find("Error sending fax"), std::string::npos);
    }
    EXPECT_EQ(m_system.faxClosed, 1);
    EXPECT_TRUE(leftFiles().isEmpty());
    expectCleanState(m_printer);
}

TEST_F(CPrinterJobTest, AFailingPageTakesThePrintingErrorPath)
{
    m_document.failAt = 2;
    m_printer.SetPreviewDestination();
    EXPECT_THROW(m_printer.ShowPrintDialog(), AppException);
    EXPECT_TRUE(logged("Printing error:777"));
    // The document's closing step runs once even though page 2 failed, so what it prepared for
    // printing can be released.
    EXPECT_EQ(m_document.after, 1);
    EXPECT_TRUE(leftFiles().isEmpty()) << leftFiles().join(u' ').toStdString();
    expectCleanState(m_printer);

    // The first failure has set the destination back to the printer, so this second run uses the
    // device with no further call. There a failed page must end in AbortDoc, not EndDoc, or a part
    // of the job would be printed.
    m_printer.setJobOwner(UString("alice"));
    EXPECT_THROW(m_printer.ShowPrintDialog(), AppException);
    EXPECT_EQ(m_system.deviceCalls.back(), "abort");
    expectCleanState(m_printer);
}

TEST_F(CPrinterJobTest, PrinterJobCarriesNameOwnerAndRange)
{
    setServiceMode(true);
    m_system.spooledOwner = UString("alice");
    m_printer.setJobOwner(UString("alice"));
    m_printer.setJobName(UString("report.txt"));
    // Taken before the job starts and read after it, which shows that the printer goes on using
    // the same record and leaves the page range in it.
    PrintRecord* record = printRecordOf(m_printer.GetPrintRecord());
    m_printer.ShowPrintDialog();
    EXPECT_FALSE(m_system.dialogShown);
    EXPECT_EQ(m_document.printed, (std::vector<std::int16_t>{1, 2, 3}));
    // The owner is passed after StartDoc, when there is a job to attach it to, and before the
    // first page.
    EXPECT_EQ(m_system.deviceCalls,
              (std::vector<std::string>{"start report.txt", "owner alice", "page", "page", "page", "end"}));
    // 41 is what EndDoc answered, so the owner is looked up by that number and not by the 7 from
    // StartDoc.
    EXPECT_EQ(m_system.ownerAsked, 41);
    EXPECT_TRUE(m_system.lines.has("Send job as user: ali***"));
    EXPECT_TRUE(logged("Finishing print job."));
    EXPECT_TRUE(logged("Finished print job."));
    EXPECT_EQ(record->lastPage, 3);
    expectCleanState(m_printer);
}

TEST_F(CPrinterJobTest, SpooledJobIsNeverFailedByItsOwnerReadBack)
{
    // The job is the spooler's once sent: hidden (job privacy), other and unreadable owners
    // are logged and the job ends as printed.
    struct Case {
        const char* spooled;
        bool fails;
        const char* line;
    };
    // An empty owner adds no line, so the sending line stays last. A different owner is logged
    // masked, "server" as ser***, and a failed lookup is logged with its reason. In all three
    // cases the device ends with "end" and nothing is thrown.
    const Case cases[] = {
        {"", false, nullptr},
        {"server", false, "Job owner read back: ser***"},
        {"alice", true, "Job owner not read back: Get-Jobs refused"},
    };
    setServiceMode(true);
    m_printer.setJobOwner(UString("alice"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spooled);
        m_system.lines.lines.clear();
        m_system.spooledOwner = UString(c.spooled);
        m_system.ownerFails = c.fails;
        m_document.printed.clear();
        EXPECT_NO_THROW(m_printer.ShowPrintDialog());
        EXPECT_EQ(m_document.printed, (std::vector<std::int16_t>{1, 2, 3}));
        EXPECT_EQ(m_system.deviceCalls.back(), "end");
        if (c.line != nullptr)
            EXPECT_TRUE(m_system.lines.has(c.line));
        else
            EXPECT_EQ(m_system.lines.lines.back(), "Send job as user: ali***");
        expectCleanState(m_printer);
    }
}

TEST_F(CPrinterJobTest, RangesAreSwappedCappedOrEmpty)
{
    struct Row {
        std::int16_t first, last;
        std::vector<std::int16_t> printed;
        std::vector<std::string> calls;
    };
    // For a document of three pages: 3 to 2 is swapped, 0 to 0 stands for the whole document, and
    // 9999 is cut to 3. A range from 5 on lies past the end and prints no page, yet the job is
    // still started and ended.
    const Row rows[] = {
        {3, 2, {2, 3}, {"start Document", "page", "page", "end"}},
        {0, 0, {1, 2, 3}, {"start Document", "page", "page", "page", "end"}},
        {2, 9999, {2, 3}, {"start Document", "page", "page", "end"}},
        {5, 9, {}, {"start Document", "end"}},
    };
    setServiceMode(true);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.first);
        m_system.deviceCalls.clear();
        m_document.printed.clear();
        PagesDocument document(3);
        CPrinter printer(&document, nullptr, &m_system);
        PrintRecord* record = printRecordOf(printer.GetPrintRecord());
        // PrintJob is called directly here, so the test has to run the dialog step itself to get a
        // device into the record. Without ShowPrintDialog the job is also named "Document" instead
        // of after the document.
        ASSERT_TRUE(m_system.jobDialog(*record, nullptr, nullptr, false));
        printer.PrintJob(r.first, r.last);
        EXPECT_EQ(document.printed, r.printed);
        EXPECT_EQ(m_system.deviceCalls, r.calls);
        expectCleanState(printer);
    }
}

TEST_F(CPrinterJobTest, NoLayoutPrintsNothingButEndsTheJob)
{
    // With no page to print there is nothing to preview, so no viewer is opened and no file stays,
    // but the document's closing step still runs once.
    PagesDocument empty(0);
    CPrinter printer(&empty, nullptr, &m_system);
    printer.SetPreviewDestination();
    printer.ShowPrintDialog();
    EXPECT_TRUE(m_system.deviceCalls.empty());
    EXPECT_EQ(empty.after, 1);
    EXPECT_TRUE(m_system.opened.empty());
    EXPECT_TRUE(leftFiles().isEmpty());
    expectCleanState(printer);
}

TEST_F(CPrinterJobTest, PreviewWithoutPrinterStillRunsAndCancelPrintsNothing)
{
    setServiceMode(true);
    // A preview can do without the printer, so the dialog's failure is just logged and all three
    // pages arrive. The same failure ends the later printer job with an exception.
    m_system.dialogFailure = 131;
    m_printer.SetPreviewDestination();
    m_printer.ShowPrintDialog();
    EXPECT_TRUE(m_system.lines.has("Error in PrJobDialog for preview: 1310"));
    EXPECT_EQ(m_system.received.pages, 3);

    m_system.dialogFailure = 131;
    EXPECT_THROW(m_printer.ShowPrintDialog(), CException) << "a printer job needs its printer";
    EXPECT_FALSE(m_printer.printingOpen());

    setServiceMode(false);
    m_system.dialogFailure = 0;
    m_system.confirm = false;
    m_document.printed.clear();
    // A 2 x 3 grid gives 6 pages. The cancelled dialog must leave both the grid and the last page
    // as they were, so the user's layout survives.
    m_printer.ComputePages(2, 3);
    m_printer.ShowPrintDialog();
    EXPECT_TRUE(m_document.printed.empty());
    EXPECT_TRUE(m_printer.HasPageBreaks()) << "a cancelled dialog clears nothing";
    EXPECT_EQ(printRecordOf(m_printer.GetPrintRecord())->lastPage, 6);
}

TEST_F(CPrinterJobTest, PageSetupEmptiesTheGridOnlyWhenConfirmed)
{
    // The printer's defaults are read at the first need, not when the printer is made, and then
    // kept: the count stays at 1 through both page setups.
    EXPECT_EQ(m_system.defaultsRead, 0);
    m_printer.ComputePages(2, 3);
    EXPECT_EQ(m_system.defaultsRead, 1);
    m_system.confirm = false;
    EXPECT_FALSE(m_printer.ShowPageSetup());
    EXPECT_TRUE(m_printer.HasPageBreaks());
    m_system.confirm = true;
    EXPECT_TRUE(m_printer.ShowPageSetup());
    EXPECT_FALSE(m_printer.HasPageBreaks());
    EXPECT_FALSE(m_printer.printingOpen());
    EXPECT_EQ(m_system.defaultsRead, 1);
}

TEST_F(CPrinterJobTest, JobOwnerIsMaskedAndSkippedWithoutJobOrName)
{
    m_system.spooledOwner = UString("bob");
    // Job number 0 means that there is no job, so neither the sending nor the lookup of the owner
    // leaves a line.
    m_printer.SendJobAsUser(0, UString("bob"));
    EXPECT_TRUE(m_system.lines.lines.empty()) << "no job, nothing sent";
    // The first three characters of a name longer than four, counted in characters, not bytes;
    // a name of four or fewer shows none of them.
    struct Row {
        const char* name;
        const char* line; // null: nothing logged
    } const rows[] = {
        {"", nullptr},
        {"bob", "Send job as user: ***"},
        {"dave", "Send job as user: ***"},
        {"carol", "Send job as user: car***"},
        {"Zo\xC3\xAB", "Send job as user: ***"},
        {"Zo\xC3\xABy", "Send job as user: ***"},
        {"J\xC3\xB3zef", "Send job as user: J\xC3\xB3z***"},
        {"carol\nPrinting", "Send job as user: car***"},
        {"x\nyz1", "Send job as user: x\\x0Ay***"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_system.lines.lines.clear();
        m_printer.SendJobAsUser(3, UString(r.name));
        if (r.line == nullptr) {
            EXPECT_TRUE(m_system.lines.lines.empty());
            continue;
        }
        ASSERT_FALSE(m_system.lines.lines.empty());
        // Looks at the first line because the read-back of the owner may add another after it: the
        // fake system answers "bob" for every name.
        EXPECT_EQ(m_system.lines.lines.front(), r.line);
    }
}

TEST(CPrinterWithoutSystem, RaisesInsteadOfPrinting)
{
    // Made without a print system, so ShowPrintDialog has nothing to ask and must raise code 105
    // instead of using a null pointer.
    CPrinter printer;
    try {
        printer.ShowPrintDialog();
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, UString("105"));
    }
}

} // namespace
} // namespace pelrano
