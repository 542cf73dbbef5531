// The print controllers' shared base and their named printer: job options read from a
// document's chosen option texts, margins, the job's destination and the service-mode refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/named_printer.h"
#include "printing/print_controller.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/support/printing_fixture.h"
#include "settings/format_attributes.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// A controller that only runs the job, as the drawing controllers do at their end.
class JobController : public PreviewCoreController {
public:
    using PreviewCoreController::PreviewCoreController;
    void print(PrinterManager&, QueueDocument& document) override { runPrintJob(document); }
};

class PrintControllerTest : public test::PrintingFixture {
protected:
    PrintControllerTest()
    {
        test::ensureApplication();
        spooler.add("Office");
        spooler.defaultPrinter = UString("Office");
        document.setPrinterName(UString("Office"));
        document.setFilename(UString("holiday.jpg"));
        document.setCopies(2);
    }
    ~PrintControllerTest() override { setPrintSystem(nullptr); }
    void choose(const char* key, const char* value)
    {
        document.addFormatAttribute(AppLanguage::lookup(key, true), UString(value));
    }
    // The code of the AppException the call raises; 0 when none.
    template <typename F> static std::string failure(F f, std::string* message = nullptr)
    {
        try {
            f();
        } catch (const AppException& e) {
            if (message != nullptr)
                *message = e.message.toMultiByte(65001);
            return e.codeText.toMultiByte(65001);
        }
        return "none";
    }

    QueueDocument document;
    JobController controller{*preferences};
};

TEST_F(PrintControllerTest, PageRangeTexts)
{
    struct Row {
        const char* from;
        const char* to;
        std::int32_t first, last;
    } const rows[] = {
        {"", "", 0, 0},        {"5", "", 5, 32767}, {"", "3", 1, 3},    {"7", "3", 7, 7},
        {"0", "-2", 1, 32767}, {" 4x", "9", 4, 9},  {"abc", "2", 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from) + ".." + r.to);
        std::int32_t first = -1;
        std::int32_t last = -1;
        pageRangeOf(UString(r.from), UString(r.to), first, last);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(last, r.last);
    }
}

TEST_F(PrintControllerTest, RecordGetsCopiesRangeAndDuplexOfTheOptions)
{
    setPrintSystem(nullptr);
    SpoolerPrintSystem system(spooler, logger, *preferences);
    setPrintSystem(&system);
    struct Row {
        const char* duplex;
        std::uint8_t code;
        std::int32_t recordDuplex;
    } const rows[] = {
        {"Short Edge", 2, kDuplexShortEdge},
        {"Long Edge", 3, kDuplexLongEdge},
        {"true", 3, kDuplexLongEdge},
        {"None", 1, kDuplexSimplex},
        {"long edge", 0, 0},
        {"TRUE", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.duplex);
        EXPECT_EQ(duplexCode(UString(r.duplex)), r.code);
        QueueDocument one;
        one.setPrinterName(UString("Office"));
        one.setCopies(3);
        one.addFormatAttribute(AppLanguage::lookup("PRINT_DUPLEX", true), UString(r.duplex));
        one.addFormatAttribute(AppLanguage::lookup("PAGE_RANGE_FROM", true), UString("5"));
        one.addFormatAttribute(AppLanguage::lookup("PAGE_RANGE_TO", true), UString("2"));
        controller.setupPrintOptions(one);
        const CNamedPrinter& printer = controller.namedPrinter();
        EXPECT_EQ(printer.duplexType(), r.code);
        EXPECT_EQ(printer.pageFrom(), 5) << "the stored range is the one handed over";
        EXPECT_EQ(printer.pageTo(), 5) << "a last page below the first is raised to it";
        const PrintRecord* record = printRecordOf(controller.GetPrinter()->GetPrintRecord());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->duplexMode, r.recordDuplex);
        EXPECT_EQ(record->numCopies, 3);
        EXPECT_EQ(record->firstPage, 5);
        EXPECT_EQ(record->lastPage, 5);
    }
}

TEST_F(PrintControllerTest, NamedPrinterPageRangeRules)
{
    SpoolerPrintSystem system(spooler, logger, *preferences);
    setPrintSystem(&system);
    CNamedPrinter printer(*preferences, nullptr);
    struct Row {
        std::int32_t from, to;
        std::int16_t first, last;
    } const rows[] = {{5, 2, 5, 5}, {0, 7, 1, 7}, {3, 9, 3, 9}};
    for (const Row& r : rows) {
        printer.setPrintOptions(UString("Office"), 1, r.from, r.to, 0, 0, UString(), UString(), UString());
        const PrintRecord* record = printRecordOf(printer.GetPrintRecord());
        EXPECT_EQ(record->firstPage, r.first);
        EXPECT_EQ(record->lastPage, r.last);
    }
    // Pages 3 to 0: the first page becomes 3, the last page stays as the fresh record has it.
    printer.setPrintOptions(UString("Office"), 1, 0, 0, 0, 0, UString(), UString(), UString());
    const std::int16_t fresh = printRecordOf(printer.GetPrintRecord())->lastPage;
    printer.setPrintOptions(UString("Office"), 1, 3, 0, 0, 0, UString(), UString(), UString());
    EXPECT_EQ(printRecordOf(printer.GetPrintRecord())->firstPage, 3);
    EXPECT_EQ(printRecordOf(printer.GetPrintRecord())->lastPage, fresh);
    EXPECT_EQ(printer.GetPrinterName()->text(), UString("Office").text());
    printer.setPrintOptions(UString(), 1, 0, 0, 0, 0, UString(), UString(), UString());
    EXPECT_EQ(printer.GetPrinterName(), nullptr) << "empty: the default printer";
    EXPECT_EQ(printer.GetPaperBinName(), nullptr);
}

TEST_F(PrintControllerTest, MarginsOption)
{
    struct Row {
        const char* text; // null: absent
        double left, top, right, bottom;
    } const rows[] = {
        {"10,12.5,10,20", 10, 12.5, 10, 20},
        {"5,5,5", 0, 0, 0, 0},
        {"1,2,3,4,5", 0, 0, 0, 0},
        {"7mm, x,3e1,-2", 7, 0, 30, -2},
        {"25.4,0,0,0", 25.399999618530273, 0, 0, 0},
        {nullptr, 25.4, 25.4, 25.4, 25.4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "(absent)");
        QueueDocument one;
        if (r.text != nullptr)
            one.addFormatAttribute(UString("Margins"), UString(r.text));
        one.addFormatAttribute(UString("margins"), UString("9,9,9,9"));
        double margins[4] = {-1, -1, -1, -1};
        controller.getMargins(margins, one);
        EXPECT_DOUBLE_EQ(margins[0], r.left);
        EXPECT_DOUBLE_EQ(margins[1], r.top);
        EXPECT_DOUBLE_EQ(margins[2], r.right);
        EXPECT_DOUBLE_EQ(margins[3], r.bottom);
    }
}

// Without a print system the job stops at its first need of one (105), after the destination
// was chosen: what the printer object holds then is the choice.
TEST_F(PrintControllerTest, DestinationChoice)
{
    struct Row {
        const char* name;
        const char* fax;
        const char* recipient;
        bool previewSetting;
        bool service;
        PrintDestination expected;
        const char* line;
        // The document's printer is the list's preview printer.
        bool previewPrinter = false;
    } const rows[] = {
        {"plain", nullptr, nullptr, false, false, PrintDestination::print, nullptr},
        {"fax", "555 0100", "\"Bob\"", false, false, PrintDestination::fax,
         "Sending fax to \"555 0100\" Bob"},
        {"fax without name", "555", nullptr, false, false, PrintDestination::fax,
         "Sending fax to \"555\" Recipient"},
        {"preview wins", "555", "Bob", true, false, PrintDestination::preview, "Using preview"},
        {"no preview as a service", nullptr, nullptr, true, true, PrintDestination::print, nullptr},
        {"the preview printer", nullptr, nullptr, false, false, PrintDestination::preview, "Using preview",
         true},
        {"the preview printer as a service", nullptr, nullptr, false, true, PrintDestination::print, nullptr,
         true},
    };
    Printer* screen = manager().printerList().addPrinter(new Printer(UString("Screen")));
    screen->setFlag(PrinterFlag::preview, true);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        logLines.clear();
        setServiceMode(r.service);
        preferences->setFlag(PreferencesFlag::printPreview, r.previewSetting ? 1 : 0);
        QueueDocument one;
        one.setPrinterName(UString(r.previewPrinter ? "Screen" : "Office"));
        if (r.fax != nullptr)
            one.addFormatAttribute(UString("Fax Number"), UString(r.fax));
        if (r.recipient != nullptr)
            one.addFormatAttribute(UString("Fax Recipient Name"), UString(r.recipient));
        JobController fresh(*preferences);
        fresh.setPrinterList(&manager().printerList());
        fresh.setupPrintOptions(one);
        EXPECT_EQ(failure([&] { fresh.runPrintJob(one); }), "105");
        EXPECT_EQ(fresh.namedPrinter().destination(), r.expected);
        if (r.line != nullptr) {
            EXPECT_TRUE(logged(r.line)) << r.line;
        }
    }
}

// A controller reads the settings it was made with, not the program-wide instance (the one
// made last).
TEST_F(PrintControllerTest, TheHandedSettingsRuleOverTheProgramWideOnes)
{
    Preferences programWide;
    programWide.setFlag(PreferencesFlag::printPreview, 1);
    std::fill(programWide.defaultMarginsMM, programWide.defaultMarginsMM + 4, 1.0);
    preferences->setFlag(PreferencesFlag::printPreview, 0);
    std::fill(preferences->defaultMarginsMM, preferences->defaultMarginsMM + 4, 12.0);
    JobController fresh(*preferences);
    QueueDocument one;
    one.setPrinterName(UString("Office"));
    double margins[4] = {-1, -1, -1, -1};
    fresh.getMargins(margins, one);
    EXPECT_EQ(std::vector<double>(margins, margins + 4), std::vector<double>(4, 12.0));
    fresh.setupPrintOptions(one);
    EXPECT_EQ(failure([&] { fresh.runPrintJob(one); }), "105");
    EXPECT_EQ(fresh.namedPrinter().destination(), PrintDestination::print);
}

TEST_F(PrintControllerTest, ServiceModeRefusesManualAndCompatibilityPrinting)
{
    SpoolerPrintSystem system(spooler, logger, *preferences);
    setPrintSystem(&system);
    setServiceMode(true);
    struct Row {
        std::int32_t manual;
        bool compatibility;
        const char* message;
        const char* line;
    } const rows[] = {
        {1, false, "Manual not available", "compatibility=FALSE manual=TRUE"},
        {1, true, "Manual not available", "compatibility=TRUE manual=TRUE"},
        {0, true, "Compatibility printing mode needs to be turned off when running as a service",
         "compatibility=TRUE manual=FALSE"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        logLines.clear();
        preferences->setFlag(PreferencesFlag::compatibilityPrinting, r.compatibility ? 1 : 0);
        document.releasedFromManual = r.manual;
        controller.setupPrintOptions(document);
        std::string message;
        EXPECT_EQ(failure([&] { controller.runPrintJob(document); }, &message), "157");
        EXPECT_EQ(message, r.message);
        EXPECT_TRUE(logged(std::string("Named printer \"Office\" ") + r.line + " destination=Print"));
        EXPECT_TRUE(spooler.jobs.empty());
    }
    preferences->setFlag(PreferencesFlag::compatibilityPrinting, 0);
}

} // namespace
} // namespace pelrano
