// Text printing: how a document's bytes become text, how the text is cut into pages, and a
// job through the printing layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "framework/text/mac_roman.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_pane.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/preview_manager.h"
#include "printing/printer_manager.h"
#include "printing/queue_clock.h"
#include "printing/queue_document.h"
#include "printing/support/every_page_wait.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/pdf_keeping_spooler.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/queue_fixture.h"
#include "printing/text/preview_text.h"
#include "printing/text/printed_text_reader.h"
#include "support/test_files.h"
#include "tests/framework/qt_test_application.h"
#include "tests/framework/support/application_fixture.h"

namespace pelrano {
namespace {

std::string utf8Text(const UString& text)
{
    return text.toMultiByte(65001);
}

TEST(DecodePrintedTextTest, EncodingsAndLineEnds)
{
    struct Row {
        const char* name;
        std::string bytes;
        const char* expected; // UTF-8
    } const rows[] = {
        {"empty", "", ""},
        {"ascii", "plain text\n", "plain text\n"},
        {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"utf-8 mark, no Mac conversion", "\xEF\xBB\xBF\xC3\x8E!", "\xC3\x8E!"},
        {"utf-16 le mark",
         std::string("\xFF\xFE"
                     "A\0\xE9\0",
                     6),
         "A\xC3\xA9"},
        {"utf-16 be mark", std::string("\xFE\xFF\0B\0\xE9", 6), "B\xC3\xA9"},
        {"Mac OS Roman e acute", "caf\x8E", "caf\xC3\xA9"},
        {"Mac OS Roman umlauts", "\x8A\x9A\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC"},
        {"CR LF keeps the line, CR becomes a blank", "one\r\ntwo\r\n", "one \ntwo \n"},
        {"a lone CR no longer ends a line", "one\rtwo", "one two"},
        {"a 0 byte ends the text", std::string("ab\0cd", 5), "ab"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DataCollection bytes;
        bytes.appendBytes(r.bytes.data(), static_cast<std::int64_t>(r.bytes.size()));
        EXPECT_EQ(utf8Text(decodePrintedText(bytes)), r.expected);
    }
}

// The whole text decoded at once, as printing read it before it read a piece at a time.
std::u16string decodedAtOnce(DataSource& bytes)
{
    UString text(bytes, 0, -1);
    std::u16string units = text.text();
    std::replace(units.begin(), units.end(), u'\r', u' ');
    if (text.getCodePage() != kCodePageBytes)
        return units;
    std::string roman;
    for (char16_t unit : units)
        roman += static_cast<char>(unit & 0xff);
    macRomanToAnsi(roman.data());
    return UString(roman.data(), static_cast<std::int64_t>(roman.size())).text();
}

// Read in pieces of any size, a text is what it is when decoded whole: sequences cut by a
// piece's end, marks, the second judgement of an old Macintosh text, a 0 and an odd last byte.
TEST(PrintedTextReaderTest, PiecesOfAnySizeReadAsTheWholeText)
{
    std::string long8;
    for (int i = 0; i < 300; ++i)
        long8 += "line \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 end\r\n";
    const std::string cases[] = {
        "",
        "plain\nascii\r\n",
        long8,
        long8 + "\xC3(\xE2\x82 broken after good",
        "\xEF\xBB\xBF\xEF\xBB\xBFtwo marks",
        "\xEF\xBB\xBF",
        std::string("\xFF\xFEo\0d\0d\0", 7),
        std::string("\xFE\xFF\0A\r\0\0B", 8),
        "caf\x8E au lait\rsecond",
        "\x81\xDB Mac bytes that make UTF-8 once converted",
        std::string(70000, 'c') + "\x81\xDB\x8E late Mac bytes that make UTF-8",
        "\x01 a control byte first, then \xC3\xA9",
        std::string(70000, 'a') + "\x8E late Mac byte",
        std::string(70000, 'b') + "\xC3\xA9 late UTF-8",
        std::string("ab\0cd\xC3\xA9", 7),
        "tail lead \xF0\xC3\xA9",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 40));
        DataCollection source;
        source.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        const std::u16string whole = decodedAtOnce(source);
        for (const std::size_t piece : {1u, 2u, 3u, 5u, 17u, 4096u, 1u << 20}) {
            PrintedTextReader reader(source);
            std::u16string read;
            while (reader.read(read, piece)) {
            }
            EXPECT_TRUE(reader.ended());
            EXPECT_TRUE(read == whole) << "pieces of " << piece;
        }
    }
}

class PreviewTextTest : public test::PrintingFixture {
protected:
    PreviewTextTest()
    {
        test::ensureApplication();
        keeping.add("Office");
        keeping.defaultPrinter = UString("Office");
        setPrintSystem(&system);
        setServiceMode(true);
        controllerObject = std::make_unique<PreviewText>(*preferences);
    }
    ~PreviewTextTest() override
    {
        controllerObject.reset();
        setPrintSystem(nullptr);
    }
    PreviewText& controller() { return *controllerObject; }

    // The page count of the text on pages of the height, with a text pane of the width.
    std::size_t pagesFor(const char* text, std::int32_t pageHeight, std::int32_t width = 400)
    {
        controller().setText(UString(text));
        std::int32_t w = 0;
        std::int32_t h = 0;
        controller().textPane()->GetSize(w, h);
        controller().textPane()->ChangeSize({0, 0, width - w, 0}, false);
        controller().startTextPages(612, pageHeight);
        madePages.clear();
        while (controller().makeTextPage())
            madePages.push_back(controller().pageField()->text());
        return madePages.size();
    }
    static std::int64_t lineCount(const UString& page)
    {
        const std::string text = utf8Text(page);
        return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    }

    test::TempFolder kept;
    test::PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
    std::unique_ptr<PreviewText> controllerObject;
    // The texts of the pages made by pagesFor.
    std::vector<UString> madePages;
};

TEST_F(PreviewTextTest, PageCountsFollowTheUsableHeight)
{
    // Default margins of 25.4 mm are 72 points at the top and the bottom.
    const std::int32_t pageHeight = 400;
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "line\n";
    ASSERT_GT(pagesFor(many.c_str(), pageHeight), 1u);
    const std::int64_t perPage = lineCount(madePages.front());
    ASSERT_GT(perPage, 2);

    std::string exact;
    for (std::int64_t i = 0; i < perPage; ++i)
        exact += i + 1 < perPage ? "line\n" : "line";
    EXPECT_EQ(pagesFor(exact.c_str(), pageHeight), 1u) << "a text that fills one page";
    EXPECT_EQ(pagesFor((exact + "\nmore").c_str(), pageHeight), 2u) << "one line more";
    std::int32_t width = 0;
    std::int32_t height = 0;
    controller().textPane()->GetSize(width, height);
    EXPECT_EQ(height, 2 * (pageHeight - 144)) << "one usable height per page";

    EXPECT_EQ(pagesFor("", pageHeight), 0u) << "an empty text makes no field";
    controller().textPane()->GetSize(width, height);
    EXPECT_EQ(height, 0);
}

TEST_F(PreviewTextTest, EveryPageMovesTheTextOn)
{
    struct Row {
        const char* name;
        std::int16_t fontSize;
        std::int32_t pageHeight;
        std::int32_t width;
        const char* text;
        std::size_t pages;
    } const rows[] = {
        {"a font taller than the usable height: one line a page", 200, 160, 400, "ab\ncd\nef", 3},
        {"margins over the whole page: no height limit, one page", 12, 100, 400, "ab\ncd", 1},
        {"glyphs wider than the line: one a line", 12, 400, 2, "wxyz", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        preferences->textFontSize = r.fontSize;
        const std::size_t pages = pagesFor(r.text, r.pageHeight, r.width);
        EXPECT_EQ(pages, r.pages);
        std::string placed;
        for (const UString& page : madePages) {
            EXPECT_FALSE(page.isEmpty()) << "no page without text";
            placed += utf8Text(page);
        }
        placed.erase(std::remove(placed.begin(), placed.end(), '\n'), placed.end());
        std::string source(r.text);
        source.erase(std::remove(source.begin(), source.end(), '\n'), source.end());
        EXPECT_EQ(placed, source) << "no character lost";
    }
}

// A page that holds more than the piece of text its layout starts with is laid out again with
// more of it: every page but the last is as full as the first.
TEST_F(PreviewTextTest, APageLargerThanThePieceReadIsLaidOutWhole)
{
    preferences->textFontSize = 1;
    std::string words;
    while (words.size() < 5 * PreviewText::kPageUnits)
        words += "abc ";
    ASSERT_GT(pagesFor(words.c_str(), 1000, 60), 2u);
    ASSERT_GT(static_cast<std::size_t>(madePages.front().length() - lineCount(madePages.front())),
              PreviewText::kPageUnits)
        << "the first page holds more than a piece";
    const std::int64_t full = lineCount(madePages.front());
    std::string placed = utf8Text(madePages.front());
    for (std::size_t i = 1; i < madePages.size(); ++i) {
        if (i + 1 < madePages.size()) {
            EXPECT_EQ(lineCount(madePages[i]), full) << "page " << i + 1;
        }
        placed += utf8Text(madePages[i]);
    }
    // A page ends at a break: the blank there starts no next page.
    const auto letters = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == ' '; }),
                   text.end());
        return text;
    };
    EXPECT_TRUE(letters(placed) == letters(words)) << "no letter lost";
}

TEST_F(PreviewTextTest, PrintsThePagesAndFinishesTheDocument)
{
    manager().printerList().addPrinter(new Printer("Office"));
    std::string longText;
    std::vector<std::string> lines;
    for (int i = 1; i <= 150; ++i) {
        lines.push_back("Line " + std::to_string(i) + " of");
        longText += "Line " + std::to_string(i) + " of the long text\n";
    }
    // Paragraphs that wrap many times, so that pages also end inside a paragraph.
    std::string paragraphs;
    std::vector<std::string> words;
    for (int p = 1; p <= 12; ++p) {
        for (int w = 1; w <= 120; ++w) {
            words.push_back("p" + std::to_string(p) + "w" + std::to_string(w) + " ");
            paragraphs += words.back();
        }
        paragraphs += "\n";
    }
    struct Row {
        const char* name;
        std::string text;
        bool morePages;
        const char* firstPage;
        const char* lastPage;
        std::vector<std::string> everyPiece;
    } const rows[] = {
        {"empty: one blank page", "", false, "", nullptr, {}},
        {"Mac OS Roman",
         "caf\x8E au lait\r\nsecond line",
         false,
         "caf\xC3\xA9 au lait second line",
         nullptr,
         {}},
        {"long", longText, true, "Line 1 of the long text", "Line 150 of the long text", lines},
        {"wrapped paragraphs", paragraphs, true, "p1w1 p1w2", "p12w120", words},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        keeping.jobs.clear();
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString("notes.txt"));
        document->setFormat(UString("TEXT"));
        document->addFormatAttribute(UString("Margins"), UString("0,0,0,0"));
        manager().printerList().getPrinters().get(0)->addDocument(document);
        document->getBodyData().appendBytes(r.text.data(), static_cast<std::int64_t>(r.text.size()));
        controller().setupPrintOptions(*document);
        controller().print(manager(), *document);
        ASSERT_EQ(keeping.jobs.size(), 1u);
        const std::string& pdf = keeping.jobs[0].pdfPath;
        const auto pages = static_cast<int>(test::pageNumbers(pdf).size());
        const auto fields = static_cast<int>(controller().pagesMade());
        EXPECT_EQ(pages, std::max(fields, 1));
        EXPECT_EQ(pages > 1, r.morePages);
        EXPECT_EQ(controller().printPane()->topMargin(), 72) << "the default margins, not the option";
        EXPECT_EQ(manager().printerList().getPrinters().get(0)->documentCount(), 0);
        const std::string first = test::pdfPageText(pdf, 1);
        EXPECT_NE(first.find(r.firstPage), std::string::npos) << first;
        if (r.lastPage != nullptr) {
            const std::string last = test::pdfPageText(pdf, pages);
            EXPECT_NE(last.find(r.lastPage), std::string::npos) << last;
            EXPECT_EQ(first.find(r.lastPage), std::string::npos) << "each page shows its own lines";
        }
        std::string all;
        for (int page = 1; page <= pages; ++page)
            all += test::pdfPageText(pdf, page) + " ";
        for (const std::string& piece : r.everyPiece)
            EXPECT_NE(all.find(piece), std::string::npos) << "lost: " << piece;
    }
}

using test::EveryPageWait;

class PreviewTextJobTest : public PreviewTextTest {
protected:
    QueueDocument* queueText(const std::string& text)
    {
        if (manager().printerList().getPrinters().count() == 0)
            manager().printerList().addPrinter(new Printer("Office"));
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString("long.txt"));
        document->setFormat(UString("TEXT"));
        manager().printerList().getPrinters().get(0)->addDocument(document);
        document->getBodyData().appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
        return document;
    }
    std::int32_t queued() { return manager().printerList().getPrinters().get(0)->documentCount(); }
};

// A text far past the page limit is refused with the limit's text once its layout reaches the
// first page past it, not after laying out the whole text.
TEST_F(PreviewTextJobTest, ATextPastThePageLimitIsRefusedWhereItsLayoutReachesTheLimit)
{
    preferences->textFontSize = 200; // a line or two a page: 400,000 lines need far more than 999
    std::string text;
    for (int i = 0; i < 400000; ++i)
        text += "x\n";
    QueueDocument* document = queueText(text);
    controller().setupPrintOptions(*document);
    controller().print(manager(), *document);
    EXPECT_EQ(controller().pagesMade(), kMaxPrintPages) << "the layout stopped at the limit";
    EXPECT_TRUE(keeping.jobs.empty()) << "nothing was sent";
    ASSERT_EQ(queued(), 1);
    EXPECT_EQ(document->printStatus(), QueueStatus::error);
    EXPECT_TRUE(logger.has("The document has more than 999 pages")) << utf8Text(document->statusMessage);
}

// A text whose pages take longer in all than the queue's limit on one job (a slow machine) is no
// hung job: each page made restarts that limit, so the queue's step does not give it up and it
// prints whole.
TEST_F(PreviewTextJobTest, ATextLongerThanTheJobTimeLimitPrintsWhileItMakesPages)
{
    EveryPageWait wait;
    PreviewText served(*preferences, &wait);
    std::string text;
    for (int i = 1; i <= 400; ++i)
        text += "Line " + std::to_string(i) + "\n";
    QueueDocument* document = queueText(text);
    QueueStep& step = manager().step();
    step.currentDocument = document;
    wait.onServe = [&] {
        // Its job began past the limit before the pages were done; the step comes two pages on.
        if (wait.served == 1)
            step.jobStartTime = systemQueueClock().nowMillis() - 121000;
        if (wait.served == 3)
            step.processQueue();
    };
    served.setupPrintOptions(*document);
    served.print(manager(), *document);
    EXPECT_EQ(keeping.jobs.size(), 1u) << "printed whole";
    EXPECT_FALSE(logged("removed or given up while it printed"));
    EXPECT_EQ(queued(), 0);
}

// The events served between pages may remove the document printing (its app's connection reset,
// the queue table's delete) or give it up (the queue's job time limit, which empties its data):
// the job ends unsent and the document is not touched again.
TEST_F(PreviewTextJobTest, ADocumentLostWhileItsPagesAreLaidOutEndsItsJobUnsent)
{
    EveryPageWait wait;
    PreviewText served(*preferences, &wait);
    std::string text;
    for (int i = 1; i <= 400; ++i)
        text += "Line " + std::to_string(i) + "\n";
    QueueDocument* other = queueText("the next document\n");
    QueueStep& step = manager().step();
    struct Row {
        const char* name;
        int atServe;
        bool givenUp;
    } const rows[] = {
        {"removed before the first page", 1, false},
        {"removed between pages", 3, false},
        {"given up between pages", 3, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QueueDocument* document = queueText(text);
        step.currentDocument = document;
        wait.served = 0;
        wait.onServe = [&] {
            if (wait.served != r.atServe)
                return;
            if (r.givenUp)
                step.docProcessedWithError(document, AppException(kErrTimeout, "A print job took too long"));
            else
                step.deleteDocument(std::exchange(document, nullptr));
        };
        keeping.jobs.clear();
        QueueDocument& printed = *document;
        served.setupPrintOptions(printed);
        served.print(manager(), printed);
        EXPECT_TRUE(keeping.jobs.empty());
        EXPECT_TRUE(logged("removed or given up while it printed"));
        if (r.givenUp) {
            ASSERT_EQ(queued(), 2);
            EXPECT_EQ(document->printStatus(), QueueStatus::error);
            step.deleteDocument(document);
        }
        EXPECT_EQ(queued(), 1) << "the other document stays";
    }
    // The controller prints the next document as ever.
    wait.onServe = {};
    step.currentDocument = other;
    served.setupPrintOptions(*other);
    served.print(manager(), *other);
    EXPECT_EQ(keeping.jobs.size(), 1u);
    EXPECT_EQ(queued(), 0);
}

// The desktop program's queue printing a text through the real controller, with an
// application whose quit deletes the dispatcher (and with it the controller) and the printer
// manager, as closing the main document does.
class PreviewTextQuitTest : public test::QueueFixture {
protected:
    PreviewTextQuitTest()
    {
        test::ensureApplication();
        keeping.add("P1");
        keeping.defaultPrinter = UString("P1");
        setPrintSystem(&system);
        application = std::make_unique<test::QuitWalkApplication>([this] { return walk(); });
        application->IApplication();
        PreviewManager::Controllers controllers;
        controllers[PreviewManager::text] = std::make_unique<PreviewText>(*preferences);
        controller = nullptr;
        dispatcher = std::make_unique<PreviewManager>(*preferences, std::move(controllers));
        reload(false);
    }
    ~PreviewTextQuitTest() override
    {
        queue.reset();
        dispatcher.reset();
        setPrintSystem(nullptr);
        application->DisposeResources();
        application.reset();
    }

    static bool printDialogShown()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() &&
                widget->property("automationClass").toString() == QStringLiteral("#32770"))
                return true;
        return false;
    }

    std::function<bool()> walk;
    test::TempFolder kept;
    test::PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
    std::unique_ptr<test::QuitWalkApplication> application;
};

// The quit command run from inside the print dialog's modal loop (what SIGTERM does on the
// desktop) ends the dialog at once; the windows close only after the print has returned, and the
// document, of which nothing printed, stays queued to print at the next start.
TEST_F(PreviewTextQuitTest, AQuitWhileThePrintDialogWaitsClosesAfterThePrintAndKeepsTheDocument)
{
    QueueDocument* document = queueOne("P1", "notes.txt", 1, true, "a line to print\n");
    queue->printerList().addCompletedBatch(1);
    document->releasedFromManual = 1; // a document released from the manual queue gets the dialog
    bool started = false;
    bool returned = false;
    bool quitAsked = false;
    std::vector<bool> walksAfterThePrint;
    walk = [&] {
        walksAfterThePrint.push_back(returned);
        queue.reset();
        dispatcher.reset();
        return true;
    };
    test::FunctionChore printing([&](std::int32_t* sleep) {
        *sleep = 0;
        if (started)
            return;
        started = true;
        queue->step().processQueue();
        returned = true;
    });
    test::FunctionChore quitting([&](std::int32_t* sleep) {
        *sleep = 0;
        if (!quitAsked && printDialogShown()) {
            quitAsked = true;
            application->ExecuteCommand(1);
        }
    });
    application->AddIdleChore(&printing);
    application->AddIdleChore(&quitting);
    application->Run();
    application->RemoveIdleChore(&printing);
    application->RemoveIdleChore(&quitting);

    EXPECT_TRUE(quitAsked);
    EXPECT_EQ(walksAfterThePrint, std::vector<bool>{true});
    EXPECT_FALSE(printDialogShown());
    EXPECT_TRUE(keeping.jobs.empty());
    EXPECT_TRUE(logger.has("Print stopped by the quit"));
    // What the next start reads back.
    queue = std::make_unique<PrinterManager>(queueContext());
    queue->printerList().addPrinter(new Printer(UString("P1")));
    queue->files().readQueueFiles();
    ASSERT_EQ(queuedNames("P1"), std::vector<std::string>{"notes.txt"});
    const QueueDocument* kept = queue->printerList().findPrinter(UString("P1"))->getDocument(0);
    EXPECT_EQ(kept->printStatus(), QueueStatus::queued);
    EXPECT_EQ(kept->printStarts, 0) << "nothing printed: the start is not counted";
}

} // namespace
} // namespace pelrano
