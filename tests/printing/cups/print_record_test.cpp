/*
 * Checks how a print record is filled from a printer, a dialog or the default printer, and how its
 * settings travel on into a device context and a submitted job. The tests run against the
 * fixture's fake spooler: they add printers to it, call getPrinterDefaults, PrJobDialog or
 * printStyleDialog, then read the record, the log and the jobs the spooler received. To print, a
 * test goes from PrJobDialog to takeDeviceContext, startDoc, startPage and endDoc, in that order.
 * Refusals are provoked from worker threads, which must catch their own exceptions and be joined
 * before the main thread looks at the results.
 */
#include "framework/printing/print_record.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/drawing/drawing_context.h"
#include "framework/windows/c_application.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/cups/print_dialogs.h"
#include "printing/cups/printer_device_context.h"
#include "printing/support/printing_fixture.h"
#include "support/test_files.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

using test::PrintingFixture;

class PrintRecordTest : public PrintingFixture {
protected:
    // Qt widgets need a QApplication before the first one is made, so it is ensured here, ahead of
    // each test body.
    PrintRecordTest() { test::ensureApplication(); }
};

// The zeros matter to later tests: a first page or copy count still at 0 after a call shows that
// the call left it alone.
TEST_F(PrintRecordTest, FreshRecordIsAllZero)
{
    PrintRecord r;
    EXPECT_EQ(r.verticalResolution, 0);
    EXPECT_EQ(r.pageRect, PrintRect16());
    EXPECT_EQ(r.firstPage, 0);
    EXPECT_EQ(r.lastPage, 0);
    EXPECT_EQ(r.numCopies, 0);
    EXPECT_EQ(r.printDialog.device, nullptr);
}

// A4 at 600 dpi with margins left/right 3.4 mm, top 1.02 mm, bottom 11.68 mm.
TEST_F(PrintRecordTest, NamedPrinterGivesItsRectangles)
{
    // Rectangles here read top, left, bottom, right, in 72 dpi units. For the first case 6716 * 72
    // / 600 = 805 and 4801 * 72 / 600 = 576, each less 1, give the page's 804 and 575. The paper
    // is measured from the printable corner: offsets 24 and 80 become -2 and -9, and (7016 - 24) *
    // 72 / 600 = 839 and (4961 - 80) * 72 / 600 = 585. Fractions are dropped.
    spooler.add("Office");
    const UString name("Office");
    struct Case {
        std::int32_t customPaper;
        std::int32_t isPortrait;
        PrintRect16 page;
        PrintRect16 paper;
    } cases[] = {
        // 4961 x 7016 dots; printable 4801 x 6716 from the offset 80, 24.
        {0, 0, {0, 0, 804, 575}, {-2, -9, 839, 585}},
        // Custom paper, landscape: the sheet the printer has for the size (no margins here),
        // axes swapped.
        {1, 0, {0, 0, 594, 840}, {0, 0, 595, 841}},
    };
    // The first case has isPortrait 0 as well, yet its page is upright: without customPaper the
    // record's orientation and size do not count. In the second, 210 mm is 595 units and 297 mm is
    // 841, with the shorter side now vertical.
    for (const Case& c : cases) {
        PrintRecord r;
        r.customPaper = c.customPaper;
        r.isPortrait = c.isPortrait;
        r.paperWidth = 210;
        r.paperLength = 297;
        getPrinterDefaults(spooler, r, true, &name, nullptr);
        EXPECT_EQ(r.verticalResolution, 72);
        EXPECT_EQ(r.horizontalResolution, 72);
        EXPECT_EQ(r.pageRect, c.page);
        EXPECT_EQ(r.paperRect, c.paper);
        // A printer found by name leaves the page range and copies as they were; the fallback to
        // the default printer sets them.
        EXPECT_EQ(r.firstPage, 0);
        EXPECT_EQ(r.numCopies, 0);
        // Measuring leaves no device or mode behind in the record, so there is nothing here for
        // the caller to take over.
        EXPECT_EQ(r.printDialog.device, nullptr);
        EXPECT_EQ(r.printDialog.devMode, nullptr);
    }
}

TEST_F(PrintRecordTest, UnknownPrinterFallsBackToTheDefault)
{
    spooler.add("Office");
    spooler.defaultPrinter = "Office";
    const UString name("Nowhere");
    PrintRecord r;
    getPrinterDefaults(spooler, r, true, &name, nullptr);
    // The two log lines prove the route: the name was tried first and failed, then the default
    // printer was asked. The rectangle at the end is the one Office gives when it is named
    // directly.
    EXPECT_TRUE(logged("Get printer defaults: Can't find named printer \"Nowhere\" Error="));
    EXPECT_TRUE(logged("Get printer defaults: Get default dc"));
    EXPECT_EQ(r.verticalResolution, 72);
    EXPECT_EQ(r.firstPage, 1);
    EXPECT_EQ(r.lastPage, 32766);
    EXPECT_EQ(r.numCopies, 1);
    EXPECT_EQ(r.pageRect, (PrintRect16{0, 0, 804, 575}));
}

// With neither a name nor a default printer the call still returns normally. The caller gets a
// resolution of 1, which can be divided by, unlike a fresh record's 0, and a last page of -1,
// below the first page. The reason is left in lastPrintDialogError.
TEST_F(PrintRecordTest, NoDefaultPrinterGivesFallbackValues)
{
    PrintRecord r;
    getPrinterDefaults(spooler, r, true, nullptr, nullptr);
    EXPECT_EQ(r.verticalResolution, 1);
    EXPECT_EQ(r.horizontalResolution, 1);
    EXPECT_EQ(r.pageRect, PrintRect16());
    EXPECT_EQ(r.paperRect, PrintRect16());
    EXPECT_EQ(r.firstPage, 1);
    EXPECT_EQ(r.lastPage, -1);
    EXPECT_EQ(r.numCopies, 1);
    EXPECT_EQ(lastPrintDialogError(), kNoDefaultPrinterError);
    EXPECT_TRUE(logged("Get printer defaults: Empty DC for default printer"));
}

TEST_F(PrintRecordTest, PreviewNameCountsAsNoName)
{
    // The label is looked up rather than written out, because it depends on the language. Both
    // checks are needed: no failed name is logged, and the resolution of 1 shows that the call
    // went on to the default printer and found none.
    const UString preview = AppLanguage::lookup("PREVIEW");
    PrintRecord r;
    getPrinterDefaults(spooler, r, true, &preview, nullptr);
    EXPECT_FALSE(logged("Can't find named printer"));
    EXPECT_EQ(r.verticalResolution, 1);
}

// Dialogs and the default printer are refused off the main thread and in service mode; a
// named printer without a dialog is served anywhere.
TEST_F(PrintRecordTest, DialogsRefusedOffTheMainThread)
{
    spooler.add("Office");
    const UString name("Office");
    // Turns a refusal into "code message", or "none" when the call returns. Catching inside the
    // call also matters on the worker, where an exception leaving the thread's function would end
    // the whole process.
    auto refusal = [&](auto call) {
        try {
            call();
        } catch (const AppException& e) {
            return std::string(e.codeText.toMultiByte(65001)) + " " + e.message.toMultiByte(65001);
        }
        return std::string("none");
    };
    std::string defaults;
    std::string job;
    std::string style;
    bool named = false;
    std::thread worker([&] {
        PrintRecord r;
        defaults = refusal([&] { getPrinterDefaults(spooler, r, true, nullptr, nullptr); });
        job = refusal([&] { PrJobDialog(spooler, r, &name, nullptr, true); });
        style = refusal([&] { printStyleDialog(spooler, r); });
        PrintRecord n;
        // The context is taken and destroyed on the worker itself, so this covers its whole life
        // away from the main thread.
        named = PrJobDialog(spooler, n, &name, nullptr, false) && takeDeviceContext(n) != nullptr;
    });
    // The strings and the flag are written by the worker without a lock; they may be read only
    // after the join.
    worker.join();
    EXPECT_EQ(defaults, "157 Print default dialog not allowed");
    EXPECT_EQ(job, "157 Print dialog not allowed");
    EXPECT_EQ(style, "157 Print stl dialog not allowed");
    EXPECT_TRUE(named);

    // Back on the main thread, so service mode alone must cause this refusal.
    setServiceMode(true);
    PrintRecord r;
    EXPECT_EQ(refusal([&] { PrJobDialog(spooler, r, &name, nullptr, true); }),
              "157 Print dialog not allowed");
}

// Off the main thread the named printer's failure falls back to the default printer's refusal,
// unless the printing system could not be reached (its own error is what the print ends with,
// saying why), or has no printer of that name (the print says that the printer is gone).
TEST_F(PrintRecordTest, AFailedNamedPrinterGivesItsOwnReasonNotTheDialogRefusal)
{
    // The last row is the contrast: a failure that is neither a missing printer nor a lost
    // printing system goes on to the default printer, which a worker thread may not use, hence
    // 157.
    struct Row {
        const char* what;
        std::int32_t status;
        bool unreachable;
        const char* error;
    } const rows[] = {
        {"no such printer", Spooler::kNoSuchPrinterStatus, false,
         "131 The printer \"Office\" is no longer in the printing system"},
        {"not running", Spooler::kNotRunningStatus, true, "126 The printing system (CUPS) is not running"},
        {"no answer in time", GuardedSpooler::kUnreachableStatus, true,
         "126 PrJobDialog: the printing system did not answer in time"},
        {"refused otherwise", 0x0400, false, "157 Print default dialog not allowed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The printing system's answer to every description.
        struct Failing : test::FakeSpooler {
            std::int32_t status = 0;
            bool unreachableToo = false;
            bool describePrinter(const UString&, PrinterDescription&, std::int32_t& error) override
            {
                // Rows marked unreachable also raise the fake's counter before the status is
                // given, so both signs are in place when the call returns.
                if (unreachableToo)
                    ++unreachable;
                error = status;
                return false;
            }
        } system;
        system.status = r.status;
        system.unreachableToo = r.unreachable;
        const UString name("Office");
        std::string error = "none";
        std::thread worker([&] {
            PrintRecord record;
            try {
                getPrinterDefaults(system, record, true, &name, nullptr);
            } catch (const AppException& e) {
                error = std::string(e.codeText.toMultiByte(65001)) + " " + e.message.toMultiByte(65001);
            }
        });
        worker.join();
        EXPECT_EQ(error, r.error);
    }
}

// The print dialog and the print-setup dialog say their buttons in the program's language, as
// its own dialogs do; read from the widgets while each waits.
TEST_F(PrintRecordTest, ThePrintDialogsButtonsSpeakTheProgramsLanguage)
{
    spooler.add("Office");
    spooler.defaultPrinter = UString("Office");
    CApplication application;
    application.IApplication();
    std::optional<std::pair<std::string, std::string>> seen;
    QTimer user;
    user.setInterval(5);
    // The dialog calls block the test while they wait, so this timer plays the user from inside
    // their event loop. It reads the first visible dialog that has a button box, then rejects it,
    // which is what lets the call return false.
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            auto* buttons = dialog != nullptr ? dialog->findChild<QDialogButtonBox*>() : nullptr;
            if (buttons == nullptr || !dialog->isVisible() || seen)
                continue;
            seen.emplace(buttons->button(QDialogButtonBox::Ok)->text().toStdString(),
                         buttons->button(QDialogButtonBox::Cancel)->text().toStdString());
            dialog->reject();
        }
    });
    user.start();
    // The Russian OK is written in Cyrillic letters, so it does not compare equal to the Latin
    // one.
    const struct {
        const char* code;
        std::pair<std::string, std::string> buttons;
    } cases[] = {
        {"cn", {"确定", "取消"}},
        {"de", {"OK", "Abbrechen"}},
        {"ru", {"ОК", "Отмена"}},
        {"en-us", {"OK", "Cancel"}},
    };
    for (const auto& c : cases) {
        AppLanguage::shared().setLanguage(c.code);
        for (const bool setup : {false, true}) {
            // Must come before each dialog: while seen holds a value the timer passes over every
            // dialog, and the next one would wait without end.
            seen.reset();
            PrintRecord r;
            EXPECT_FALSE(setup ? printStyleDialog(spooler, r)
                               : PrJobDialog(spooler, r, nullptr, nullptr, true));
            ASSERT_TRUE(seen.has_value()) << c.code;
            EXPECT_EQ(*seen, c.buttons) << c.code << (setup ? " setup" : " print");
        }
    }
    application.DisposeResources();
}

TEST_F(PrintRecordTest, JobSettingsCarryCopiesTrayAndDuplex)
{
    auto& office = spooler.add("Office");
    office.description.trays = {"auto", "main", "photo"};
    const UString name("Office");
    const UString tray("photo");
    PrintRecord r;
    r.numCopies = 2;
    r.duplexMode = kDuplexLongEdge;
    r.customPaper = 1;
    r.isPortrait = 1;
    r.paperWidth = 210.07;
    r.paperLength = 297;
    ASSERT_TRUE(PrJobDialog(spooler, r, &name, &tray, false));
    const std::unique_ptr<PrinterDeviceContext> context = takeDeviceContext(r);
    ASSERT_NE(context, nullptr);
    // Taking the context moves it out of the record, so it has one owner from here on.
    EXPECT_EQ(r.printDialog.device, nullptr);
    PrinterDeviceContext& dc = *context;
    // Tray ids count from 1 in the order of the printer's list, which makes photo, the third of
    // three, id 3.
    EXPECT_TRUE(logged("Bin id=3 binCount=3 name=photo"));
    ASSERT_TRUE(dc.startDoc());
    ASSERT_TRUE(dc.startPage());
    dc.drawingContext()->textOut({10, 10}, QStringLiteral("Hello"));
    dc.setOwner("alice");
    EXPECT_EQ(dc.endDoc(), 1);
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].copies, 2);
    EXPECT_EQ(spooler.jobs[0].sides, QStringLiteral("two-sided-long-edge"));
    EXPECT_EQ(spooler.jobs[0].mediaSource, QStringLiteral("photo"));
    EXPECT_EQ(spooler.jobs[0].owner, UString("alice"));
    // The width passes through whole tenths of a millimetre: 210.07 becomes 2100 tenths, then
    // 210.0.
    EXPECT_EQ(dc.media().widthMm, 210.0);

    // A tray the printer does not have, or one differing in case: id 0, no tray sent.
    const UString other("Photo");
    EXPECT_EQ(findBinId(spooler, name, UString(), other), 0);
    EXPECT_TRUE(logged("Bin id=0 binCount=3 name=Photo"));
}

// The print files of jobs that a killed program left behind in the system's temporary folder go
// at the next start; the file of a job still being handed over stays, and so do one just being
// made and any file that is not a print file.
TEST_F(PrintRecordTest, TheStartRemovesThePrintFilesNoJobHolds)
{
    test::TempFolder folder;
    const char* previous = std::getenv("TMPDIR");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string before = previous != nullptr ? previous : "";
    const bool hadTemp = previous != nullptr;
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    // Puts TMPDIR back on every way out, including a failed ASSERT, and removes it if it was not
    // set before. It holds a reference to before, which must therefore be declared earlier and
    // outlive it.
    struct RestoreTemp {
        const std::string& value;
        bool had;
        ~RestoreTemp()
        {
            if (had)
                ::setenv("TMPDIR", value.c_str(), 1);
            else
                ::unsetenv("TMPDIR");
        }
    } restore{before, hadTemp};

    const auto anHourAgo = [&](const std::string& path) {
        const std::time_t then = std::time(nullptr) - 3600;
        const utimbuf times{then, then};
        EXPECT_EQ(::utime(path.c_str(), &times), 0) << path;
    };
    // Each file differs in one respect: left01 is an old print file and should go, new002 has the
    // right name but is fresh, and report.pdf is old but has another name.
    for (const char* file : {"pelrano-print-left01.pdf", "pelrano-print-new002.pdf", "report.pdf"})
        test::writeWholeFile(folder.file(file), "%PDF-1.4\n");
    anHourAgo(folder.file("pelrano-print-left01.pdf"));
    anHourAgo(folder.file("report.pdf"));

    // Another program starts while this one hands a job over, whose file is an hour old.
    std::string held;
    std::vector<std::string> afterStart;
    // Runs within endDoc, while the job's file still exists. Ageing that file rules out its youth
    // as the reason it stays. The folder is listed before the hook returns, so whatever endDoc
    // does with the file later cannot change the result.
    spooler.onSubmit = [&](const SpoolJob& job) {
        held = std::filesystem::path(job.pdfPath).filename().string();
        anHourAgo(job.pdfPath);
        manager();
        afterStart = folder.names();
    };
    spooler.add("Office");
    const UString name("Office");
    PrintRecord r;
    ASSERT_TRUE(PrJobDialog(spooler, r, &name, nullptr, false));
    const std::unique_ptr<PrinterDeviceContext> printing = takeDeviceContext(r);
    ASSERT_NE(printing, nullptr);
    ASSERT_TRUE(printing->startDoc());
    ASSERT_TRUE(printing->startPage());
    EXPECT_EQ(printing->endDoc(), 1);

    // A starts-with test; it also fails if the hook never ran, since held would then be empty.
    ASSERT_EQ(held.rfind("pelrano-print-", 0), 0u) << held;
    std::vector<std::string> expected = {held, "pelrano-print-new002.pdf", "report.pdf"};
    // The name in held is known only at run time, so its place among the others has to be found by
    // sorting.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(afterStart, expected);
}

TEST_F(PrintRecordTest, RoutinesOnTheRecord)
{
    PrintRecord r;
    r.customPaper = 0;
    r.paperWidth = 210;
    DevMode mode;
    initDevModeFromPrintRecord(r, mode, 300);
    // The width is already 210, but with customPaper at 0 no field is marked as set. The copies
    // become 1 although the record still says 0.
    EXPECT_EQ(mode.fields, 0u);
    EXPECT_EQ(mode.driverExtra, 80);
    EXPECT_EQ(mode.copies, 1);
    r.customPaper = 1;
    r.isPortrait = 0;
    r.paperLength = 297.99;
    applyPrintRecordToDevMode(r, mode);
    EXPECT_EQ(mode.fields, 13u);
    EXPECT_EQ(mode.paperWidth, 2100);
    // Lengths are in tenths of a millimetre and cut off, not rounded: 297.99 gives 2979, not 2980.
    EXPECT_EQ(mode.paperLength, 2979);
    EXPECT_EQ(mode.orientation, kLandscape);

    initPrintDlg(r.printDialog, nullptr, kPrintReturnDC);
    r.printDialog.toPage = 40000;
    r.printDialog.copies = 3;
    updatePrintRecordFromPrintDlg(r, r.printDialog);
    // The dialog's 40000 is capped at 32766, the same last page that the default printer's values
    // give, while the copies pass through unchanged.
    EXPECT_EQ(r.lastPage, 32766);
    EXPECT_EQ(r.numCopies, 3);
}

TEST_F(PrintRecordTest, MemoryContextIs96DpiOffscreen)
{
    // This context needs no printer or spooler: its size in pixels is what the constructor is
    // given, and the image starts out white.
    MemoryDeviceContext dc(50, 40);
    EXPECT_EQ(dc.caps().logPixelsX, 96);
    EXPECT_EQ(dc.caps().horzRes, 50);
    EXPECT_EQ(dc.image().pixelColor(0, 0), QColor(Qt::white));
}

} // namespace
} // namespace pelrano
