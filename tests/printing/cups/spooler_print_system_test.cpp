/*
 * Prints a three-page document through SpoolerPrintSystem and checks what is left behind: a queued
 * job, or an error with its code and text. The fixture offers one printer, Office, which is also
 * the default. Its tests switch to service mode before ShowPrintDialog, and the outcome is checked
 * as soon as that call returns or throws. The last test needs no fixture: it changes the
 * process-wide name of the fax library and puts it back.
 */
#include "printing/cups/spooler_print_system.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "printing/cups/fax_library.h"
#include "printing/support/printing_fixture.h"
#include "support/pages_document.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;

class SpoolerPrintSystemTest : public test::PrintingFixture {
protected:
    SpoolerPrintSystemTest() { test::ensureApplication(); }
    void SetUp() override
    {
        spooler.add("Office");
        spooler.defaultPrinter = UString("Office");
        fs::create_directories(home.path() + "/data/pelrano/Pelrano");
    }
    // Every file under the program's private temporary folder.
    std::vector<std::string> temporaryFiles() const
    {
        // The walk covers the whole home folder, and a file counts when PrintPreferences stands
        // anywhere in its path. Only bare file names are returned.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(home.path()))
            if (e.is_regular_file() && e.path().string().find("PrintPreferences") != std::string::npos)
                out.push_back(e.path().filename().string());
        return out;
    }

    // The preferences pointer is dereferenced while members are initialised, so the base class
    // must have set it in its constructor; SetUp would run too late.
    SpoolerPrintSystem system{spooler, logger, *preferences};
    test::PagesDocument document{3};
};

TEST_F(SpoolerPrintSystemTest, JobReachesTheSpoolerWithNameOwnerAndPages)
{
    setServiceMode(true);
    test::NamedTestPrinter printer("Office", &document, &system);
    printer.setJobOwner(UString("alice"));
    printer.setJobName(UString("three.txt"));
    printer.ShowPrintDialog();
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].jobName, UString("three.txt"));
    EXPECT_EQ(spooler.jobs[0].owner, UString("alice"));
    EXPECT_TRUE(spooler.jobs[0].pageRanges.isEmpty()) << "the range is drawn, not sent";
    EXPECT_EQ(document.printed, (std::vector<std::int16_t>{1, 2, 3}));
    // The log shows three letters of the owner's name and masks the rest: alice becomes ali***.
    EXPECT_TRUE(logger.has("Send job as user: ali***"));
    EXPECT_EQ(printRecordOf(printer.GetPrintRecord())->printDialog.device, nullptr);
}

TEST_F(SpoolerPrintSystemTest, FaxWithoutTheLibraryFailsAndLeavesNoFile)
{
    EXPECT_FALSE(hasFaxLibrary());
    setServiceMode(true);
    test::NamedTestPrinter printer("Office", &document, &system);
    printer.SetFaxDestination(UString("555"), UString("Bob"));
    try {
        printer.ShowPrintDialog();
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, UString("105"));
        EXPECT_EQ(e.message, UString((std::string("No ") + faxLibraryName()).c_str()))
            << "the library's file name";
    }
    // After the failure the printer is back to plain printing and no longer set to fax.
    EXPECT_EQ(printer.destination(), PrintDestination::print);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(SpoolerPrintSystemTest, PreviewIsNeverOpenedInServiceMode)
{
    setServiceMode(true);
    test::NamedTestPrinter printer("Office", &document, &system);
    printer.SetPreviewDestination();
    try {
        printer.ShowPrintDialog();
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, UString("5"));
        EXPECT_EQ(e.message, UString("Error opening preview file"));
    }
    // The TIFF stays for a viewer; the page images are gone.
    const std::vector<std::string> left = temporaryFiles();
    // An assertion that ends the test, because left[0] is read next.
    ASSERT_EQ(left.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(left[0].rfind("print-", 0), 0u);
    EXPECT_TRUE(logger.has("Preview creation result:0"));
}

TEST(FaxLibrary, MissingAndIncompleteLibrariesAreRetried)
{
    const std::string kept = faxLibraryName();
    struct Row {
        const char* library;
        const char* message;
    };
    // The first library cannot be loaded at all; the second, zlib, loads but has no fax functions,
    // which gives a different message.
    const Row rows[] = {{"libpelrano-no-such-fax.so.1", "No libpelrano-no-such-fax.so.1"},
                        {"libz.so.1", "No FaxLib procs"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.library);
        setFaxLibraryName(r.library);
        EXPECT_FALSE(hasFaxLibrary());
        // The second attempt must fail just like the first: a failed load may not be remembered as
        // a connection.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                void* handle = nullptr;
                faxLibConnect(nullptr, &handle);
                FAIL();
            } catch (const AppException& e) {
                EXPECT_EQ(e.codeText, UString("105"));
                EXPECT_EQ(e.message, UString(r.message));
            }
        }
    }
    setFaxLibraryName(kept.c_str());
}

} // namespace
} // namespace pelrano
