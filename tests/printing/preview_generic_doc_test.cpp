// The controller of documents printed in place of other programs: the file each document is
// saved to, the group printed in page order with the handed-over document's options, the
// pauses, the manual hold and the refusals.
#include "printing/preview_generic_doc.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "framework/loop/framework_hooks.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/named_printer.h"
#include "printing/preview_manager.h"
#include "printing/support/group_fixture.h"
#include "printing/support/hostile_pdf.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"
#include "startup/net_printer_app.h"

namespace pelrano {
namespace {

using test::pageNumbers;

TEST(PreviewGenericDocPath, TheSavedFileStaysInItsFolderUnderItsOwnName)
{
    test::TempFolder folder;
    const UString root(folder.path().c_str());
    test::writeWholeFile(folder.file("GDoc.pdf"), "taken");
    struct Row {
        const char* fileName;
        const char* format;
        const char* expected;
    } const rows[] = {
        {"Report.PDF", "PDF", "GDoc-2.pdf"},
        {"scan.pdf", "DOC", "GDoc-2.pdf"},
        {"report", "PDF", "report"},
        {"photo.jpg", "WIMG", "photo.jpg.jpg"},
        {"page", "WIMG", "page.jpg"},
        {"C:\\Users\\ann\\Budget.xlsx", "DOC", "Budget.xlsx"},
        {"notes.doc\\\\", "DOC", "notes.doc"},
        {"..\\..\\etc\\passwd", "DOC", "passwd"},
        {"../../etc/passwd", "DOC", "-..-etc-passwd"},
        {".profile", "DOC", "profile"},
        {"a\"b.odt", "DOC", "a'b.odt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fileName);
        QueueDocument document;
        document.setFilename(UString(r.fileName));
        document.setFormat(UString(r.format));
        const std::string path = PreviewGenericDoc::temporaryPath(root, document).toMultiByte(65001);
        EXPECT_EQ(path, folder.path() + "/" + r.expected);
    }
}

class PreviewGenericDocTest : public test::GroupFixture {
protected:
    PreviewGenericDocTest() { controllerObject = std::make_unique<PreviewGenericDoc>(*preferences, &wait); }
    ~PreviewGenericDocTest() override { controllerObject.reset(); }

    static std::string pdf(int pages)
    {
        test::TempFolder folder;
        test::writeNumberedPdf(folder.file("n.pdf"), pages);
        return test::readWholeFile(folder.file("n.pdf"));
    }
    void print(QueueDocument& document)
    {
        controller().setupPrintOptions(document);
        controller().print(manager(), document);
    }
    std::vector<std::string> jobNames() const
    {
        std::vector<std::string> names;
        for (const SpoolJob& j : spooler.jobs)
            names.emplace_back(j.jobName.toMultiByte(65001));
        return names;
    }
    int lineCount(const std::string& line) const
    {
        return static_cast<int>(std::count(logger.lines.begin(), logger.lines.end(), line));
    }

    // Half-second steps, exact in binary, so the counts below are exact.
    test::SteppingWait wait{0.5};
    std::unique_ptr<PreviewGenericDoc> controllerObject;
    PreviewGenericDoc& controller() { return *controllerObject; }
};

TEST_F(PreviewGenericDocTest, AGroupPrintsInPageOrderWithTheOptionsOfTheHandedOverDocument)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    QueueDocument* third = queueDocument("c.pdf", "PDF", pdf(6), 4, 7, 3);
    queueDocument("a.pdf", "PDF", pdf(6), 4, 7, 1);
    queueDocument("b.pdf", "PDF", pdf(6), 4, 7, 2);
    queueDocument("other-batch.pdf", "PDF", pdf(1), 5, 7, 0);
    third->setCopies(2);
    third->addFormatAttribute(UString("Print from page"), UString("2"));
    third->addFormatAttribute(UString("Print to page"), UString("3"));
    third->addFormatAttribute(UString("Duplex printing"), UString("Long Edge"));
    print(*third);

    EXPECT_EQ(jobNames(), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
    for (const SpoolJob& j : spooler.jobs) {
        EXPECT_EQ(pageNumbers(j.pdfPath), (std::vector<int>{2, 3}));
        EXPECT_EQ(j.copies, 2) << "the copies are the job's";
        EXPECT_EQ(j.printScaling, QStringLiteral("fit"));
        EXPECT_EQ(j.printer, UString("Office"));
        EXPECT_EQ(j.sides, QStringLiteral("two-sided-long-edge"));
        EXPECT_EQ(j.owner, UString("ann"));
    }
    EXPECT_EQ(lineCount("Printing PDF using page range from 2 to 3 of 3"), 3);
    EXPECT_EQ(lineCount("Printing document"), 1);
    EXPECT_EQ(queued(), 1) << "the group is finished; the other batch's document waits";
    // Each document was spooled before its hand-over returned: no program is left to finish,
    // so there is no pause, also while a document of another batch waits.
    EXPECT_EQ(lineCount("Pausing to let external App finish"), 0);
    EXPECT_EQ(wait.steps, 0);
    EXPECT_TRUE(controller().documents().count() == 0);
}

TEST_F(PreviewGenericDocTest, ALoneDocumentInAnEmptyQueueGetsNoPauseAndDidZeroPrintsAlone)
{
    QueueDocument* alone = queueDocument("alone.pdf", "PDF", pdf(2), 1, 0, 0);
    queueDocument("same-batch.pdf", "PDF", pdf(2), 1, 0, 1);
    alone->addFormatAttribute(UString("Duplex printing"), UString("None"));
    print(*alone);
    EXPECT_EQ(jobNames(), (std::vector<std::string>{"alone.pdf"}));
    EXPECT_EQ(spooler.jobs[0].sides, QStringLiteral("one-sided")) << "one side asked is one side sent";
    EXPECT_EQ(pageNumbers(spooler.jobs[0].pdfPath), (std::vector<int>{1, 2})) << "no range: the saved file";
    EXPECT_EQ(lineCount("Pausing to let external App finish"), 0) << "spooled: nothing to wait for";
    EXPECT_EQ(wait.steps, 0);

    spooler.jobs.clear();
    logger.lines.clear();
    wait.steps = 0;
    QueueDocument* last = manager().printerList().findPrinter(UString("Office"))->getDocument(0);
    last->setCopies(0);
    print(*last);
    EXPECT_TRUE(spooler.jobs.empty()) << "no copies: nothing handed over";
    EXPECT_EQ(queued(), 0) << "but the document is finished";
    EXPECT_EQ(wait.steps, 0);
    EXPECT_EQ(lineCount("Pausing to let external App finish"), 0);
}

// In the service three PDFs go to the printing system one after another without a pause, so the
// photo queued behind them has its turn as soon as they are spooled; failed documents lying in
// the queue change nothing.
TEST_F(PreviewGenericDocTest, ThePhotoBehindThreePdfsInTheServiceWaitsForNoPause)
{
    setServiceMode(true);
    std::vector<QueueDocument*> pdfs;
    for (int n = 1; n <= 3; ++n)
        pdfs.push_back(queueDocument(("part" + std::to_string(n) + ".pdf").c_str(), "PDF", pdf(1), n));
    queueDocument("photo.jpg", "JPEG", "not drawn here", 4);
    manager().printerList().setDocumentState(*queueDocument("failed.pdf", "PDF", pdf(1), 5),
                                             QueueStatus::error);
    const double start = wait.now();
    for (QueueDocument* document : pdfs)
        print(*document);
    setServiceMode(false);
    EXPECT_EQ(jobNames(), (std::vector<std::string>{"part1.pdf", "part2.pdf", "part3.pdf"}));
    EXPECT_EQ(wait.now(), start) << "no time passed before the photo's turn";
    EXPECT_EQ(lineCount("Pausing to let external App finish"), 0);
    EXPECT_EQ(queued(), 2);
}

// Only a document opened with the desktop's program is waited for, and after the last document of
// a call only while documents that can still print wait: failed documents lying in the queue do
// not count, held and queued ones do.
TEST_F(PreviewGenericDocTest, AfterADesktopProgramOnlyDocumentsThatCanStillPrintMakeTheLastOneWait)
{
    struct Row {
        bool desktop;
        bool isLast;
        std::int32_t printableOutside;
        double pause;
    };
    for (const Row& r : {Row{false, false, 3, 0}, Row{false, true, 3, 0}, Row{true, false, 0, 5},
                         Row{true, true, 0, 0}, Row{true, true, 1, 30}})
        EXPECT_EQ(PreviewGenericDoc::pauseAfter(r.desktop, r.isLast, r.printableOutside), r.pause)
            << r.desktop << r.isLast << r.printableOutside;

    QueueDocument* lone = queueDocument("lone.pdf", "PDF", pdf(1), 1);
    for (int n = 2; n <= 3; ++n)
        manager().printerList().setDocumentState(*queueDocument("failed.pdf", "PDF", pdf(1), n),
                                                 QueueStatus::error);
    EXPECT_EQ(manager().printerList().countPrintableDocuments(), 1)
        << "the lone document alone can still print";
    print(*lone);
    EXPECT_EQ(wait.steps, 0);
    manager().printerList().setDocumentState(*queueDocument("held.pdf", "PDF", pdf(1), 4), QueueStatus::held);
    EXPECT_EQ(manager().printerList().countPrintableDocuments(), 1);
}

TEST_F(PreviewGenericDocTest, RefusalsAndFailuresLeaveTheDocumentsUnfinished)
{
    // An iWork name is refused, after the manual hold would have taken it.
    QueueDocument* iwork = queueDocument("Budget.numbers", "DOC", "PK\x03\x04 not printable");
    try {
        print(*iwork);
        FAIL() << "printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
        EXPECT_EQ(std::string(e.message.toMultiByte(65001)).rfind("This is an iWork document", 0), 0U);
    }
    preferences->setFlag(PreferencesFlag::printExtManual, 1);
    print(*iwork);
    EXPECT_EQ(iwork->printStatus(), QueueStatus::manual);
    EXPECT_EQ(shownPrinters, 1);
    preferences->setFlag(PreferencesFlag::printExtManual, 0);

    // A program whatever its name says is never handed over: both verbs answer "no handler".
    const std::string program = test::readWholeFile("/usr/bin/true");
    QueueDocument* first = queueDocument("x.pdf", "PDF", program, 2, 3, 1);
    QueueDocument* second = queueDocument("y.pdf", "PDF", pdf(1), 2, 3, 2);
    try {
        print(*second);
        FAIL() << "printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
        const std::string message = e.message.toMultiByte(65001);
        EXPECT_EQ(message.rfind("Could not launch an external application to print.", 0), 0U) << message;
        EXPECT_EQ(message.find("For more help"), std::string::npos)
            << "no web host, no help page: " << message;
        EXPECT_TRUE(message.ends_with("printing.\r\nError 31/")) << message;
    }
    EXPECT_TRUE(spooler.jobs.empty());
    EXPECT_EQ(first->printStatus(), QueueStatus::printing);
    EXPECT_EQ(second->printStatus(), QueueStatus::printing);
    EXPECT_EQ(queued(), 3);
    // With the administrator's web host the message names its help page.
    NetPrinterApp::setHelpAddress("https://maker.example" + NetPrinterApp::helpPagePath());
    try {
        print(*second);
        FAIL() << "printed";
    } catch (const AppException& e) {
        const std::string message = e.message.toMultiByte(65001);
        EXPECT_NE(message.find("For more help, go to https://maker.example/assistant/index.html?version="),
                  std::string::npos)
            << message;
    }
    NetPrinterApp::setHelpAddress("");
}

// A PDF that crashes the page cutter fails with the cutter's error and nothing of it is sent;
// the program goes on and prints the next document.
TEST_F(PreviewGenericDocTest, APdfThatCrashesTheCutterFailsAndTheNextPrints)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    QueueDocument* hostile = queueDocument("deep.pdf", "PDF", test::nestedDictionaries(30000), 1, 0, 0);
    QueueDocument* next = queueDocument("next.pdf", "PDF", pdf(3), 2, 0, 0);
    for (QueueDocument* document : {hostile, next})
        document->addFormatAttribute(UString("Print from page"), UString("2"));
    try {
        print(*hostile);
        FAIL() << "printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
        EXPECT_EQ(std::string(e.message.toMultiByte(65001)),
                  "Error in PDF: the page cutter stopped on signal 11");
    }
    EXPECT_TRUE(spooler.jobs.empty());
    print(*next);
    ASSERT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(pageNumbers(spooler.jobs.back().pdfPath), (std::vector<int>{2, 3}));
}

// The copies that prints leave in the temporary folder for an hour are bounded by their bytes and
// their count, the oldest going first, so that a hostile series of prints cannot fill the disk;
// a document whose copy does not fit even alone fails and stays queued, and prints once the bound
// is raised.
TEST_F(PreviewGenericDocTest, PrintCopiesStayWithinTheirBoundTheOldestGoingFirst)
{
    namespace fs = std::filesystem;
    const std::string tmp = preferences->programFolders().getTempDirectory().toMultiByte(65001);
    const auto copies = [&] {
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        for (const auto& entry : fs::directory_iterator(tmp)) {
            if (entry.is_regular_file()) {
                bytes += static_cast<std::int64_t>(entry.file_size());
                ++files;
            }
        }
        return std::make_pair(bytes, files);
    };
    const std::string body = pdf(1);
    const auto size = static_cast<std::int64_t>(body.size());
    preferences->serverLimits.printCopyBytes = 3 * size;
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE("print " + std::to_string(n));
        print(*queueDocument(("hostile" + std::to_string(n) + ".pdf").c_str(), "PDF", body, n));
        EXPECT_LE(copies().first, 3 * size);
        ASSERT_EQ(spooler.jobs.size(), static_cast<std::size_t>(n));
        EXPECT_TRUE(fs::exists(spooler.jobs.back().pdfPath)) << "the newest copy stays";
    }
    EXPECT_EQ(copies().second, 3);
    EXPECT_EQ(queued(), 0);

    // As many earlier copies as the folder may hold, older than those of the prints above.
    preferences->serverLimits.printCopyBytes = std::int64_t{1} << 30;
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int n = 0; n < ProgramFolders::kMaxPrintCopies; ++n) {
        const std::string planted = tmp + "/planted-" + std::to_string(n);
        test::writeWholeFile(planted, "x");
        fs::last_write_time(planted, hourAgo + std::chrono::seconds(n));
    }
    print(*queueDocument("one-more.pdf", "PDF", body, 20));
    EXPECT_EQ(copies().second, ProgramFolders::kMaxPrintCopies);
    EXPECT_FALSE(fs::exists(tmp + "/planted-0"));
    EXPECT_FALSE(fs::exists(tmp + "/planted-3"));
    EXPECT_TRUE(fs::exists(tmp + "/planted-4")) << "only the oldest go";
    EXPECT_EQ(spooler.jobs.size(), 9U);

    preferences->serverLimits.printCopyBytes = size - 1;
    QueueDocument* large = queueDocument("large.pdf", "PDF", body, 21);
    try {
        print(*large);
        ADD_FAILURE() << "a copy past the bound was written";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrFileSave);
        EXPECT_NE(std::string(e.message.toMultiByte(65001)).find("print-copy-bytes"), std::string::npos);
    }
    EXPECT_EQ(spooler.jobs.size(), 9U);
    EXPECT_TRUE(manager().printerList().holdsDocument(large)) << "the document stays queued";
    preferences->serverLimits.printCopyBytes = size;
    print(*large);
    EXPECT_EQ(spooler.jobs.size(), 10U);
    EXPECT_EQ(queued(), 0);
}

// The program's own dispatcher sends "PDF" and "DOC" documents to this controller, which
// honours the page range of the request.
TEST_F(PreviewGenericDocTest, TheDispatcherPrintsPdfDocumentsThroughIt)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    PreviewManager dispatcher(*preferences);
    dispatcher.printerManager = &manager();
    QueueDocument* document = queueDocument("Report.pdf", "PDF", pdf(5));
    document->addFormatAttribute(UString("Print from page"), UString("4"));
    EXPECT_NE(dynamic_cast<PreviewGenericDoc*>(dispatcher.controllerFor(*document)), nullptr);
    EXPECT_TRUE(dispatcher.printDocument(*document));
    ASSERT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(pageNumbers(spooler.jobs[0].pdfPath), (std::vector<int>{4, 5}));
    EXPECT_TRUE(logger.has("Printing PDF using page range from 4 to 32767 of 5"));
    EXPECT_EQ(queued(), 0);
}

} // namespace
} // namespace pelrano
