// The printing layer against a real CUPS (cups_e2e.h): the printer list, previews, pages, trays
// and owners reaching the queues; the document printer's whole road; photos through the image
// controller.
#include "core/text/app_language.h"
#include "e2e/cups_e2e.h"

namespace pelrano::e2e {
namespace {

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
    Printer* pdf = m_manager->printerList().findPrinter("labpdf");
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

// A printer the server does not have, and a server that is not running, are told apart by the
// description's error, and the print in service mode (no default dialog to fall back on) ends
// with a reason that says which.
TEST_F(CupsE2eTest, AGonePrinterAndAStoppedServerSayWhyThePrintFails)
{
    setServiceMode(true);
    struct Row {
        const char* what;
        bool stopped;
        std::int32_t status;
        const char* reason;
    } const rows[] = {
        {"gone printer", false, Spooler::kNoSuchPrinterStatus,
         "The printer \"deleted-queue\" is no longer in the printing system"},
        {"stopped server", true, Spooler::kNotRunningStatus, "The printing system (CUPS) is not running"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string kept = cupsServer();
        const std::string gone = (g_cups->work / "state/nobody-listens.sock").string();
        if (r.stopped)
            cupsSetServer(gone.c_str());
        const UString name("deleted-queue");
        PrinterDescription description;
        std::int32_t error = 0;
        EXPECT_FALSE(m_spooler.describePrinter(name, description, error));
        EXPECT_EQ(error, r.status);
        std::string reason = "none";
        try {
            PrintRecord record;
            getPrinterDefaults(m_spooler, record, true, &name, nullptr);
        } catch (const AppException& e) {
            reason = e.message.toMultiByte(65001);
        }
        cupsSetServer(kept.c_str());
        EXPECT_EQ(reason, r.reason);
    }
    setServiceMode(false);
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

// A sent job's owner is read back from that job itself: named under its own printer (or under
// none) it tells its owner, under another printer or for a job the server never had it tells
// none, and neither counts as the printing system being unreachable.
TEST_F(CupsE2eTest, JobOwnerIsReadFromTheJobItself)
{
    const int job = printThreePages("labeve", "photo");
    ASSERT_GT(job, 0);
    const UString eve("labeve");
    const UString pdf("labpdf");
    const std::uint64_t unreachable = m_spooler.unreachableCount();
    EXPECT_EQ(std::string(m_spooler.jobOwner(&eve, job).toMultiByte(65001)), "alice");
    EXPECT_EQ(std::string(m_spooler.jobOwner(nullptr, job).toMultiByte(65001)), "alice");
    EXPECT_TRUE(m_spooler.jobOwner(&pdf, job).isEmpty());
    EXPECT_TRUE(m_spooler.jobOwner(&eve, job + 100000).isEmpty());
    EXPECT_EQ(m_spooler.unreachableCount(), unreachable);
}

// A job whose document the server refuses after the job was made (larger than the server takes:
// cupsd answers 413 and closes while the document is still being written) is a refusal with the
// server's reason, not a lost answer that tries again: the job is cancelled at once, not left
// waiting in the queue for a document until the server's own time-out, and a named hand-over is
// not kept to be asked for. The error names the step that failed.
TEST_F(CupsE2eTest, AJobWhoseDocumentIsRefusedIsCancelled)
{
    // The jobs of the cases before come out first: the restart would interrupt them.
    ASSERT_TRUE(waitFor([] { return g_cups->jobsLeft().empty(); })) << g_cups->jobsLeft();
    ASSERT_TRUE(g_cups->restartCupsdWith("MaxRequestSize 64k\n"));
    struct Restore {
        ~Restore() { EXPECT_TRUE(g_cups->restartCupsdWith("")); }
    } restore;
    test::TempFolder folder;
    const std::string pdf = folder.file("large.pdf");
    test::writeWholeFile(pdf, "%PDF-1.4\n%" + std::string(4 << 20, 'x') + "\n");
    for (const char* handOver : {"", "pelrano-0123456789abcdef"}) {
        SCOPED_TRACE(handOver);
        SpoolJob job;
        job.printer = UString("labpdf");
        job.jobName = UString("Refused document");
        job.documentName = UString(handOver);
        job.pdfPath = pdf;
        const int before = newestJob("labpdf");
        const std::uint64_t unreachable = m_spooler.unreachableCount();
        try {
            m_spooler.submitDocument(job);
            ADD_FAILURE() << "the document was taken";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code, kErrExternalPrint);
            const std::string message = e.message.toMultiByte(65001);
            EXPECT_TRUE(message.rfind("Send document", 0) == 0 || message.rfind("Finish document", 0) == 0)
                << message;
            EXPECT_NE(message.find("Request Entity Too Large"), std::string::npos) << message;
        }
        EXPECT_EQ(m_spooler.unreachableCount(), unreachable) << "a refusal, not an unreachable system";
        EXPECT_FALSE(m_spooler.handOverGivenUpAfterCreation(job.documentName));
        const int created = newestJob("labpdf");
        ASSERT_GT(created, before) << "no job was made";
        EXPECT_EQ(g_cups->jobState(created), IPP_JSTATE_CANCELED);
    }
}

// A job for the printer whose document goes under the hand-over name.
SpoolJob namedJob(const char* printer, const char* title, const char* handOver, const std::string& pdf)
{
    SpoolJob job;
    job.printer = UString(printer);
    job.jobName = UString(title);
    job.documentName = UString(handOver);
    job.pdfPath = pdf;
    return job;
}

// A PDF of one page with the text, which the printer prints.
void writePrintablePage(const std::string& path, const char* text)
{
    QPdfWriter writer(QString::fromStdString(path));
    QPainter painter(&writer);
    painter.drawText(100, 100, QString::fromUtf8(text));
}

// A caller that gives up just after the server answered success for the whole document loses
// nothing: the job is not cancelled, and a question by its name finds it.
TEST_F(CupsE2eTest, AGiveUpAfterTheDocumentsAnswerKeepsItsJob)
{
    test::TempFolder folder;
    const std::string pdf = folder.file("answered.pdf");
    writePrintablePage(pdf, "answered");
    SpoolJob job = namedJob("labpdf", "Answered photo", "hand-over-answered-then-given-up", pdf);
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    job.givenUp = givenUp;
    job.onAnswered = [givenUp] { givenUp->store(true); };
    int id = 0;
    try {
        id = m_spooler.submitDocument(job);
    } catch (const AppException& e) {
        ADD_FAILURE() << e.message.toMultiByte(65001);
        id = newestJob("labpdf");
    }
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitFor([&] { return g_cups->jobState(id) >= IPP_JSTATE_CANCELED; }));
    EXPECT_EQ(g_cups->jobState(id), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(m_spooler.findDocumentJob(job.documentName, UString(), 0), Spooler::JobSearch::found);
}

// A document finished by the spooler's own send (a photo's bytes copied in there) goes whole,
// its size read once it was finished; a finish that fails makes no job and says why.
TEST_F(CupsE2eTest, ADocumentIsFinishedBeforeItsJobIsMade)
{
    test::TempFolder folder;
    const std::string written = folder.file("written.pdf");
    writePrintablePage(written, "finished");
    const std::string pdf = folder.file("finished.pdf");
    test::writeWholeFile(pdf, "");
    SpoolJob job = namedJob("labpdf", "Finished photo", "hand-over-finished", pdf);
    job.finishDocument = [&] { test::writeWholeFile(pdf, test::readWholeFile(written)); };
    const int id = m_spooler.submitDocument(job);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitFor([&] { return g_cups->jobState(id) >= IPP_JSTATE_CANCELED; }));
    EXPECT_EQ(g_cups->jobState(id), IPP_JSTATE_COMPLETED) << "the whole document arrived";

    const int before = newestJob("labpdf");
    SpoolJob failing = namedJob("labpdf", "Unfinished photo", "hand-over-unfinished", written);
    failing.finishDocument = [] { throwAppException(AppException(kErrCreatingImage, "cannot be copied")); };
    try {
        m_spooler.submitDocument(failing);
        ADD_FAILURE() << "an unfinished document was sent";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrCreatingImage);
    }
    EXPECT_EQ(newestJob("labpdf"), before) << "no job was made";
    EXPECT_FALSE(m_spooler.handOverGivenUpAfterCreation(failing.documentName));
}

// A printer that rejects jobs refuses the job's creation: that is a printer unreachable for now
// (the document tries again later), not a lost answer after which the job may exist.
TEST_F(CupsE2eTest, ARejectingPrinterMakesNoJobThatMayHavePrinted)
{
    run("CUPS_SERVER='" + g_cups->server + "' cupsreject labpdf");
    struct Restore {
        ~Restore() { run("CUPS_SERVER='" + g_cups->server + "' cupsaccept labpdf"); }
    } restore;
    test::TempFolder folder;
    const std::string pdf = folder.file("rejected.pdf");
    test::writeWholeFile(pdf, "%PDF-1.4\n");
    SpoolJob job = namedJob("labpdf", "Rejected photo", "hand-over-rejected", pdf);
    const std::uint64_t unreachable = m_spooler.unreachableCount();
    EXPECT_THROW(m_spooler.submitDocument(job), AppException);
    EXPECT_GT(m_spooler.unreachableCount(), unreachable);
    EXPECT_FALSE(m_spooler.handOverGivenUpAfterCreation(job.documentName));
}

// A document sent to a printer the server no longer has says so as the waiting ones do.
TEST_F(CupsE2eTest, ADocumentForADeletedPrinterSaysThePrinterIsGone)
{
    test::TempFolder folder;
    const std::string pdf = folder.file("gone.pdf");
    test::writeWholeFile(pdf, "%PDF-1.4\n");
    SpoolJob job;
    job.printer = UString("labgone");
    job.jobName = UString("Photo for a deleted printer");
    job.pdfPath = pdf;
    UString gone = AppLanguage::lookup("ERR_PRINTER_GONE");
    gone.replaceAll("^0", job.printer, false);
    try {
        m_spooler.submitDocument(job);
        ADD_FAILURE() << "the document was taken";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrPrinterByName);
        EXPECT_EQ(std::string(e.message.toMultiByte(65001)), std::string(gone.toMultiByte(65001)));
    }
}

// A job of the document's name that was cancelled printed nothing: a question by the name finds
// the job while it waits, and no print once it was cancelled.
TEST_F(CupsE2eTest, ACancelledJobIsNoPrintOfItsDocument)
{
    ASSERT_TRUE(waitFor([] { return g_cups->jobsLeft().empty(); })) << g_cups->jobsLeft();
    // A stopped printer keeps its jobs waiting.
    run("CUPS_SERVER='" + g_cups->server + "' cupsdisable labpdf");
    struct Restore {
        ~Restore() { run("CUPS_SERVER='" + g_cups->server + "' cupsenable labpdf"); }
    } restore;
    test::TempFolder folder;
    const std::string pdf = folder.file("cancelled.pdf");
    test::writeWholeFile(pdf, "%PDF-1.4\n");
    SpoolJob job = namedJob("labpdf", "Cancelled photo", "hand-over-cancelled-by-the-user", pdf);
    const int id = m_spooler.submitDocument(job);
    ASSERT_GT(id, 0);
    EXPECT_EQ(m_spooler.findDocumentJob(job.documentName, UString(), 0), Spooler::JobSearch::found);
    run("CUPS_SERVER='" + g_cups->server + "' cancel " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return g_cups->jobState(id) == IPP_JSTATE_CANCELED; }));
    EXPECT_EQ(m_spooler.findDocumentJob(job.documentName, UString(), 0), Spooler::JobSearch::none);
}

// A released job that still waits to print waits on its own printer only: moved to another one
// (lpmove), it is no job of the first printer's line to wait for, wherever it waits now.
TEST_F(CupsE2eTest, AJobMovedToAnotherPrinterWaitsOnThatOneOnly)
{
    const std::string client = "CUPS_SERVER='" + g_cups->server + "' ";
    run(client + "cupsdisable labpdf labeve");
    struct Restore {
        std::string client;
        ~Restore() { run(client + "cupsenable labpdf labeve"); }
    } restore{client};
    test::TempFolder folder;
    const std::string pdf = folder.file("moved.pdf");
    writePrintablePage(pdf, "moved");
    const int id = m_spooler.submitDocument(namedJob("labpdf", "Moved photo", "hand-over-moved", pdf));
    ASSERT_GT(id, 0);
    const std::string owner = cupsUser();
    const HeldLine::JobLook waiting = CupsSpooler::jobStillWaiting(id, owner, "labpdf");
    EXPECT_EQ(waiting.stand, HeldLine::JobStand::waiting);
    EXPECT_EQ(waiting.priority, HeldLine::kDefaultPriority);
    run(client + "lpmove " + std::to_string(id) + " labeve");
    EXPECT_EQ(CupsSpooler::jobStillWaiting(id, owner, "labpdf").stand, HeldLine::JobStand::taken);
    EXPECT_EQ(CupsSpooler::jobStillWaiting(id, owner, "labeve").stand, HeldLine::JobStand::waiting);
    run(client + "cancel " + std::to_string(id));
    EXPECT_EQ(CupsSpooler::jobStillWaiting(id, owner, "labeve").stand, HeldLine::JobStand::taken);
}

// A document's job is found however many jobs the server keeps: CUPS answers a search of its
// jobs 500 at a time, the oldest first. A server of its own, which later cases do not see.
TEST_F(CupsE2eTest, ADocumentsJobIsFoundBehindTheServersFirstAnswer)
{
    PrivateCups crowded;
    crowded.start(false, false);
    ASSERT_EQ(crowded.skipReason, "");
    const std::string kept = cupsServer();
    cupsSetServer(crowded.server.c_str());
    struct Restore {
        PrivateCups& cups;
        const std::string& server;
        ~Restore()
        {
            cupsSetServer(server.c_str());
            cups.stop();
        }
    } restore{crowded, kept};
    test::TempFolder folder;
    const std::string pdf = folder.file("filler.pdf");
    test::writeWholeFile(pdf, "%PDF-1.4\n");
    // Held jobs: nothing of them prints.
    run("for i in $(seq 500); do CUPS_SERVER='" + crowded.server +
        "' lp -d labpdf -H indefinite -t filler '" + pdf + "' >/dev/null || exit 1; done");
    ASSERT_GE(newestJob("labpdf"), 500);
    SpoolJob job = namedJob("labpdf", "Last photo", "hand-over-beyond-500", pdf);
    ASSERT_GT(m_spooler.submitDocument(job), 500);
    EXPECT_EQ(m_spooler.findDocumentJob(UString("hand-over-beyond-500"), UString(), 0),
              Spooler::JobSearch::found);
    EXPECT_EQ(m_spooler.findDocumentJob(UString("hand-over-never-sent"), UString(), 0),
              Spooler::JobSearch::none);
}

// The document printer's whole road in service mode (no dialogs): the print command gets a
// device context for the named queue, the job engine draws the test document's pages and the
// document reaches the queue with its name and owner.
class CupsDocumentPrinterTest : public CupsProgramTest {
protected:
    void setUpCase() override { setServiceMode(true); }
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

// Photos through the image controller to the cups-pdf queue: the drawn image is found in the
// PDF by rasterising the page and taking the box of its non-white pixels.
class CupsImagePrintTest : public CupsDocumentPrinterTest {
protected:
    void setUpCase() override
    {
        CupsDocumentPrinterTest::setUpCase();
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
        Printer* target = m_manager->printerList().findPrinter(printer);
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
    EXPECT_EQ(m_manager->printerList().findPrinter("labeve")->documentCount(), 0) << "finished";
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
        EXPECT_EQ(document->printStatus(), QueueStatus::error);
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

} // namespace
} // namespace pelrano::e2e
