// The print dispatcher: which controller a document goes to, the service limit, the manual
// hold, and when the program's own controllers are made.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <set>
#include <string>

#include "core/text/app_exception.h"
#include "framework/drawing/drawing_state.h"
#include "framework/windows/c_application.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/preview_manager.h"
#include "printing/print_controller.h"
#include "printing/queue_document.h"
#include "printing/support/pdf_keeping_spooler.h"
#include "printing/support/printing_fixture.h"
#include "printing/text/preview_text.h"
#include "settings/helper_app.h"
#include "support/test_files.h"
#include "support/text_pattern.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano::test {
namespace {

// Records the calls the dispatcher makes, in order.
class RecordingController : public PreviewCoreController {
public:
    // The list of calls belongs to the fixture and is shared by all eight controllers through this
    // reference, which is what makes the order between different controllers visible. It must
    // outlive them.
    RecordingController(Preferences& preferences, std::vector<std::string>& calls, std::string name)
        : PreviewCoreController(preferences), m_calls(calls), m_name(std::move(name))
    {
    }
    void setupPrintOptions(QueueDocument&) override { m_calls.push_back(m_name + ".setup"); }
    void print(PrinterManager& manager, QueueDocument& document) override
    {
        m_calls.push_back(m_name + ".print");
        // Asked before the document can be reported as finished, because that removes it and the
        // reference would then lead nowhere.
        onPrinter.push_back(printsOnPrinter(document));
        // A controller that is done at once reports it here, which removes the document.
        if (finishAtOnce)
            manager.step().documentFinished(&document, 0);
    }
    // When false, print() leaves the document on its printer as it was, so a test can still read
    // its state afterwards.
    bool finishAtOnce = false;
    // printsOnPrinter of each document printed, in order.
    std::vector<bool> onPrinter;

private:
    std::vector<std::string>& m_calls;
    std::string m_name;
};

// Must stay in the order of PreviewManager::Kind with one name for each kind: the constructor
// names the controllers by this index, and chosen() turns a controller back into its name with the
// same index.
const char* const kNames[] = {"html", "image", "docImage", "card", "list", "text", "generic", "template"};

class PreviewManagerTest : public PrintingFixture {
protected:
    PreviewManagerTest()
    {
        // A recorder in every slot means that no real controller is made, so the choice can be
        // tested without windows or printing.
        PreviewManager::Controllers controllers;
        for (std::size_t i = 0; i < PreviewManager::kindCount; ++i)
            controllers[i] = std::make_unique<RecordingController>(*preferences, calls, kNames[i]);
        dispatcher = std::make_unique<PreviewManager>(*preferences, std::move(controllers));
        dispatcher->printerManager = &manager();
    }

    void registerApp(const char* type)
    {
        preferences->helperApps.append(new HelperApp(UString(type), UString("/usr/bin/app")));
    }

    // The controller's name, "none" for null, or "157"/"other" for an exception.
    std::string chosen(const char* format, const char* filename, const char* layout = nullptr)
    {
        // The document lives on the stack and is in no queue: choosing a controller needs just its
        // format, name and attributes.
        QueueDocument document;
        document.setFormat(UString(format));
        document.setFilename(UString(filename));
        // A null layout leaves the attribute out altogether, while an empty text adds it with an
        // empty value; the table has a row for each.
        if (layout != nullptr)
            document.addFormatAttribute(UString("Contact layout"), UString(layout));
        try {
            PreviewCoreController* controller = dispatcher->controllerFor(document);
            // The controller is recognised by its address in the dispatcher's slots. All slots are
            // filled here, so finding no match means that the dispatcher answered null.
            for (std::size_t i = 0; i < PreviewManager::kindCount; ++i)
                if (controller == dispatcher->controller(static_cast<PreviewManager::Kind>(i)))
                    return kNames[i];
            return "none";
        } catch (const AppException& e) {
            // The refusal in service mode is told apart by its code; every other exception becomes
            // "other", which no row of the table expects.
            return e.codeText.toLong() == kErrServiceMode ? "157" : "other";
        }
    }

    // Declared before the dispatcher and so destroyed after it, since the dispatcher's controllers
    // hold a reference to this list.
    std::vector<std::string> calls;
    std::unique_ptr<PreviewManager> dispatcher;
};

TEST_F(PreviewManagerTest, ControllerChoiceTable)
{
    struct Case {
        const char* format;
        const char* filename;
        const char* layout;
        const char* registeredType; // an application associated with this type, or null
        const char* desktop;
        const char* service;
    };
    // Formats are matched with their case, so "text" and "Doc" find no controller, while file
    // endings are matched without it, as in REPORT.TXT. For most kinds a registered application
    // takes the document on the desktop, and the service refuses it. JPEG is the exception: it
    // goes to the image controller in both modes, whatever is registered for the file's ending.
    const Case cases[] = {
        {"text", "a.txt", nullptr, nullptr, "none", "none"},
        {"Doc", "a.pdf", nullptr, nullptr, "none", "none"},
        {"TEXT", "note.txt", nullptr, nullptr, "text", "text"},
        {"TEXT", "note.txt", nullptr, "txt", "generic", "157"},
        {"DOC", "REPORT.TXT", nullptr, nullptr, "text", "text"},
        {"DOC", "REPORT.TXT", nullptr, "TXT", "generic", "157"},
        {"DOC", "page.html", nullptr, nullptr, "html", "html"},
        {"DOC", "page.HTM", nullptr, nullptr, "html", "html"},
        {"DOC", "mail.eml", nullptr, nullptr, "html", "html"},
        {"DOC", "letter.mime", nullptr, nullptr, "html", "html"},
        {"DOC", "link.url", nullptr, nullptr, "html", "html"},
        {"DOC", "page.html", nullptr, "html", "generic", "157"},
        {"URL", "x", nullptr, "url", "html", "157"},
        {"HTML", "x", nullptr, nullptr, "html", "html"},
        {"HTMLDOC", "x", nullptr, nullptr, "html", "html"},
        {"DOC", "photo.HEIC", nullptr, nullptr, "image", "image"},
        {"DOC", "scan.tiff", nullptr, nullptr, "image", "image"},
        {"DOC", "scan.tiff", nullptr, "tiff", "generic", "157"},
        {"JPEG", "photo.png", nullptr, "png", "image", "image"},
        {"DOC", "scan.pdf", nullptr, nullptr, "generic", "generic"},
        {"DOC", "sheet.xlsx", nullptr, nullptr, "generic", "generic"},
        {"DOC", "noextension", nullptr, nullptr, "generic", "generic"},
        {"PDF", "a.pdf", nullptr, nullptr, "generic", "generic"},
        {"PDF", "a.pdf", nullptr, "pdf", "generic", "157"},
        {"DOC", "letter.docx", nullptr, nullptr, "generic", "generic"},
        {"WIMG", "p1", nullptr, nullptr, "docImage", "docImage"},
        {"WIMG", "p1", nullptr, "WIMG", "generic", "157"},
        {"CONT", "c.vcf", nullptr, nullptr, "list", "list"},
        {"CONT", "c.vcf", "Card", nullptr, "card", "card"},
        {"CONT", "c.vcf", "card", nullptr, "list", "list"},
        {"CONT", "c.vcf", "List", nullptr, "list", "list"},
        {"CONT", "c.vcf", "", nullptr, "list", "list"},
    };
    for (const Case& c : cases) {
        // Applications from the previous row would change the choice, so each row starts with
        // none.
        preferences->helperApps.deleteAll();
        if (c.registeredType != nullptr)
            registerApp(c.registeredType);
        setServiceMode(false);
        EXPECT_EQ(chosen(c.format, c.filename, c.layout), c.desktop) << c.format << " " << c.filename;
        setServiceMode(true);
        EXPECT_EQ(chosen(c.format, c.filename, c.layout), c.service) << c.format << " " << c.filename;
    }
    // Manual printing of generic documents needs someone at the desktop.
    preferences->helperApps.deleteAll();
    preferences->setFlag(PreferencesFlag::printExtManual, 1);
    // Service mode is still on from the last row of the loop. The same PDF without an application
    // went to the generic controller there, so the refusal comes from the preference alone, and
    // JPEG shows that it leaves the other controllers as they were.
    EXPECT_EQ(chosen("PDF", "a.pdf"), "157");
    EXPECT_EQ(chosen("JPEG", "photo.jpg"), "image");
    preferences->setFlag(PreferencesFlag::printExtManual, 0);
    setServiceMode(false);
}

// The protocol page's "What prints." tells the apps' authors which formats a service refuses with
// error 157: every format in quotes after "error 157" is refused by the service, every other
// format the paragraph names is printed by it.
TEST_F(PreviewManagerTest, TheProtocolPageSaysWhatTheServiceRefuses)
{
    const std::string page = test::readWholeFile(PELRANO_TEST_DATA_DIR "/../../../docs/app-protocol.md");
    const std::size_t start = page.find("**What prints.**");
    ASSERT_NE(start, std::string::npos);
    // The paragraph ends at the first blank line. If none follows, find() gives npos and substr()
    // simply takes the rest of the page.
    std::string paragraph = page.substr(start, page.find("\n\n", start) - start);
    // The page is wrapped, so "error 157" may be split over two lines; joined by spaces it is
    // found wherever the line breaks fall.
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    const std::size_t refusal = paragraph.find("error 157");
    ASSERT_NE(refusal, std::string::npos) << paragraph;
    // Takes quoted words made of capital letters alone. Where such a word stands decides its set:
    // after the first "error 157" it counts as refused, before it as printed.
    const test::TextPattern code("\"([A-Z]+)\"");
    std::set<std::string> refused;
    std::set<std::string> printed;
    for (const test::TextMatch& quoted : code.allMatches(paragraph)) {
        const std::string format = quoted[1];
        // The translated refusal of an unknown format is no format.
        if (format.rfind("ERR_", 0) == 0)
            continue;
        (quoted.position() > refusal ? refused : printed).insert(format);
    }
    // A format named on both sides of the mark counts as refused.
    for (const std::string& format : refused)
        printed.erase(format);
    // Guards against a page reworded so that no format is found any more: the loops below would
    // then check nothing and pass.
    ASSERT_FALSE(refused.empty());
    ASSERT_FALSE(printed.empty());
    // A registered application would make the service refuse formats that it prints otherwise, so
    // the page is compared with a service that has none.
    preferences->helperApps.deleteAll();
    setServiceMode(true);
    for (const std::string& format : refused)
        EXPECT_EQ(chosen(format.c_str(), "x"), "157") << format << " is printed by the service";
    for (const std::string& format : printed) {
        // The name "x" has no ending, so the answer rests on the format alone.
        const std::string controller = chosen(format.c_str(), "x");
        EXPECT_NE(controller, "157") << format << " is refused by the service";
        EXPECT_NE(controller, "none") << format;
    }
    setServiceMode(false);
}

TEST_F(PreviewManagerTest, PrintingCallsSetupThenPrintOrHoldsForManualPrinting)
{
    struct Case {
        bool printManually;
        // Set to 1 once someone has released the held document, which lets it print although the
        // preference for manual printing is on.
        std::int32_t released;
        const char* format;
        std::vector<std::string> calls;
        std::int32_t errorCode; // 0: none
        QueueStatus stateAfter;
    };
    // The last row pairs an unknown format with the manual preference: the error wins and the
    // state stays as it was, so the controller is chosen before the hold is considered.
    const Case cases[] = {
        {false, 0, "JPEG", {"image.setup", "image.print"}, 0, QueueStatus::printing},
        {true, 0, "JPEG", {}, 0, QueueStatus::manual},
        {true, 1, "JPEG", {"image.setup", "image.print"}, 0, QueueStatus::printing},
        {true, 0, "jpeg", {}, kErrUnknownTag, QueueStatus::printing},
    };
    for (const Case& c : cases) {
        calls.clear();
        logLines.clear();
        preferences->setFlag(PreferencesFlag::printManually, c.printManually ? 1 : 0);
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFormat(UString(c.format));
        document->setFilename(UString("p.jpg"));
        // The document enters as the queue hands it over, already marked as printing, so a change
        // to manual must come from the dispatcher.
        manager().printerList().setDocumentState(*document, QueueStatus::printing);
        document->releasedFromManual = c.released;
        manager().printerList().addPrinter(new Printer(UString("Office")))->addDocument(document);
        std::int32_t code = 0;
        try {
            // A held document counts as handled too: the call returns true for it, without
            // touching the controller.
            EXPECT_TRUE(dispatcher->printDocument(*document));
        } catch (const AppException& e) {
            code = e.codeText.toLong();
        }
        EXPECT_EQ(code, c.errorCode) << c.format;
        EXPECT_EQ(calls, c.calls) << c.format;
        // The recorder does not finish documents in this test, so this one is still on its printer
        // and may be read.
        EXPECT_EQ(document->printStatus(), c.stateAfter) << c.format;
        EXPECT_EQ(logged("Manual print preference set"), c.stateAfter == QueueStatus::manual);
        // The finished line is written for the held document as well; only an exception keeps it
        // out of the log.
        EXPECT_EQ(logged("Finished document p.jpg"), code == 0);
        // Takes the printer and its document away, so the next row can add an "Office" of its own.
        // The document must not be used after this.
        manager().printerList().deleteAllPrinters();
    }
}

TEST_F(PreviewManagerTest, AControllerThatFinishesAtOnceLeavesTheFinishedLineIntact)
{
    preferences->setFlag(PreferencesFlag::printManually, 0);
    auto* image = dynamic_cast<RecordingController*>(dispatcher->controller(PreviewManager::image));
    ASSERT_NE(image, nullptr);
    // The document is then removed inside print(), before the dispatcher writes its last line, so
    // that line must be built from a name and format saved beforehand. The test itself keeps to
    // the printer and leaves the document alone after printing.
    image->finishAtOnce = true;
    auto* document = new QueueDocument;
    document->setPrinterName(UString("Office"));
    document->setFormat(UString("JPEG"));
    // A line break in the app's file name cannot start a log line of its own.
    document->setFilename(UString("done\n.jpg"));
    manager().printerList().setDocumentState(*document, QueueStatus::printing);
    Printer* printer = manager().printerList().addPrinter(new Printer(UString("Office")));
    printer->addDocument(document);
    EXPECT_TRUE(dispatcher->printDocument(*document));
    EXPECT_EQ(printer->documentCount(), 0);
    // The line break appears as the four characters \x0A, and the format follows the name on the
    // same line.
    EXPECT_TRUE(logged("Finished document done\\x0A.jpg JPEG"));
}

// The controller learns from the dispatcher which printer of the list is the preview printer: a
// document on it goes to the preview, one on another printer to that printer.
TEST_F(PreviewManagerTest, TheControllerSeesThePreviewPrinterOfTheList)
{
    preferences->setFlag(PreferencesFlag::printManually, 0);
    // The preference is off, so the flag on the printer is the one thing that can send a document
    // to the preview.
    preferences->setFlag(PreferencesFlag::printPreview, 0);
    auto* image = dynamic_cast<RecordingController*>(dispatcher->controller(PreviewManager::image));
    ASSERT_NE(image, nullptr);
    PrinterList& printers = manager().printerList();
    printers.addPrinter(new Printer(UString("Office")));
    printers.addPrinter(new Printer(UString("Screen")))->setFlag(PrinterFlag::preview, true);
    // Office comes again after Screen to show that the answer is worked out for each document and
    // not kept from the one before.
    for (const char* printer : {"Office", "Screen", "Office"}) {
        auto* document = new QueueDocument;
        document->setPrinterName(UString(printer));
        document->setFormat(UString("JPEG"));
        document->setFilename(UString("p.jpg"));
        manager().printerList().setDocumentState(*document, QueueStatus::printing);
        printers.findPrinter(UString(printer))->addDocument(document);
        EXPECT_TRUE(dispatcher->printDocument(*document));
    }
    // The extra parentheses keep the commas of the list from being read as further arguments of
    // the macro.
    EXPECT_EQ(image->onPrinter, (std::vector<bool>{true, false, true}));
}

// The program's own controllers under an application object, printing into kept PDFs.
class ProgramControllersTest : public PrintingFixture {
protected:
    ProgramControllersTest()
    {
        ensureApplication();
        keeping.add("Office");
        keeping.defaultPrinter = UString("Office");
        setPrintSystem(&system);
        manager().printerList().addPrinter(new Printer(UString("Office")));
    }
    // The registered pointer leads to a member of this class, so it is cleared before that member
    // is destroyed.
    ~ProgramControllersTest() override { setPrintSystem(nullptr); }

    QueueDocument* queueText(const std::string& text)
    {
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString("notes.txt"));
        document->setFormat(UString("TEXT"));
        manager().printerList().setDocumentState(*document, QueueStatus::printing);
        manager().printerList().getPrinters().get(0)->addDocument(document);
        // The length is passed rather than a final zero, so the body holds exactly the text.
        document->getBodyData().appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
        return document;
    }

    // These three are declared in the order in which they need each other: the spooler writes into
    // the folder and the print system uses the spooler. They are destroyed in reverse.
    TempFolder kept;
    PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
};

// The desktop builds every controller's window at once; the service builds none and leaves
// the font list unloaded until a document needs its controller, which then prints as the
// desktop's does.
TEST_F(ProgramControllersTest, TheServiceMakesEachControllerForItsFirstDocument)
{
    for (const bool serviceMode : {false, true}) {
        SCOPED_TRACE(serviceMode ? "service" : "desktop");
        // The second pass counts its jobs from zero again, as the checks below read them by
        // position.
        keeping.jobs.clear();
        setServiceMode(serviceMode);
        auto application = std::make_unique<CApplication>();
        application->IApplication();
        {
            // The count is taken after the application object is set up, so that a difference
            // comes from the dispatcher alone.
            const auto widgetsBefore = QApplication::allWidgets().size();
            // Given no controllers, the dispatcher uses the program's own. It lives in a block of
            // its own so that it and its windows are gone before DisposeResources().
            PreviewManager dispatcher(*preferences);
            dispatcher.printerManager = &manager();
            EXPECT_EQ(QApplication::allWidgets().size() > widgetsBefore, !serviceMode);
            // The service pass runs second and expects no fonts, so the list loaded in the desktop
            // pass must not outlive that pass.
            EXPECT_EQ(drawingState().fonts == nullptr, serviceMode);

            QueueDocument* document = queueText("the first line\nthe second line\n");
            // In the service this call makes the controller. The next check expects to find the
            // same object in the dispatcher's slot, and so does the one after the second document.
            PreviewCoreController* controller = dispatcher.controllerFor(*document);
            EXPECT_NE(dynamic_cast<PreviewText*>(controller), nullptr);
            EXPECT_EQ(dispatcher.controller(PreviewManager::text), controller);
            EXPECT_TRUE(dispatcher.printDocument(*document));
            // The real controller finishes the document within the call, which removes it from the
            // printer, so the document pointer is not used from here on.
            EXPECT_EQ(manager().printerList().getPrinters().get(0)->documentCount(), 0);
            EXPECT_TRUE(dispatcher.printDocument(*queueText("another document\n")));
            EXPECT_EQ(dispatcher.controller(PreviewManager::text), controller) << "made once";
            ASSERT_EQ(keeping.jobs.size(), 2U);
            // Text read back from the page joins the two printed lines with a space, hence one
            // phrase where the document had a line break.
            EXPECT_NE(pdfPageText(keeping.jobs[0].pdfPath, 1).find("the first line the second line"),
                      std::string::npos);
            EXPECT_NE(pdfPageText(keeping.jobs[1].pdfPath, 1).find("another document"), std::string::npos);
            // By now both modes have the fonts loaded, the service because its first document
            // needed them.
            EXPECT_NE(drawingState().fonts, nullptr);
        }
        application->DisposeResources();
    }
}

} // namespace
} // namespace pelrano::test
