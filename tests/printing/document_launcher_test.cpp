#include "printing/document_launcher.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <podofo.h>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/convert/converter_memory_bound.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/memory_cgroup.h"
#include "printing/convert/office_converter.h"
#include "printing/convert/sandbox.h"
#include "printing/document_handlers.h"
#include "printing/support/fake_spooler.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::RecordingLogger;
using test::SteppingWait;
using test::TempFolder;
using test::writeNumberedPdf;

// A spooler that refuses the jobs of one printer, as CUPS does for a printer it does not know.
class RefusingSpooler : public test::FakeSpooler {
public:
    // Both refusals throw before the base class records the job, so a refused job never shows up
    // in jobs. The second one catches a launcher that hands over a path where no file exists.
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        if (job.printer.text() == UString("gone").text())
            throwAppException(AppException(126, "No printer"));
        if (!std::filesystem::exists(job.pdfPath))
            throwAppException(AppException(126, "Print document cannot be read"));
        return FakeSpooler::submitDocument(job);
    }
};

// An unreadable PDF gives -1, which no page count can equal, so a damaged file fails the
// comparison instead of ending the test with an exception.
int pdfPageCount(const std::string& path)
{
    try {
        PoDoFo::PdfMemDocument document;
        document.Load(path.c_str());
        return document.GetPageCount();
    } catch (const PoDoFo::PdfError&) {
        return -1;
    }
}

// The 4 signature bytes and 26 zero bytes make up the 30 bytes of a zip entry's fixed header. The
// lengths are given because a string built from a plain literal would end at its first zero byte.
// No entry name follows, so nothing but the file's own name can tell a docx from an xlsx.
std::string zipHeader()
{
    return std::string("PK\x03\x04", 4) + std::string(26, '\0');
}

// The content is a std::string because some cases hold zero bytes. A case is printable when
// detection is expected to find a handler for it.
struct TypeCase {
    const char* name;
    std::string content;
    const char* mimeType;
    bool printable;
};

TEST(DocumentHandlers, TheContentDecidesAndTheNameOnlyNarrowsAContainer)
{
    TempFolder folder;
    writeNumberedPdf(folder.file("real.pdf"), 1);
    const std::string pdf = test::readWholeFile(folder.file("real.pdf"));
    // A real program from the system serves as the executable, so detection meets a complete file
    // and not just a few leading bytes.
    const std::string elf = test::readWholeFile("/usr/bin/true");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(QString::fromStdString(folder.file("picture.png")));
    const std::string png = test::readWholeFile(folder.file("picture.png"));
    // The pairs show how far a name counts. A PNG called photo.jpg stays a PNG, and a script
    // called s.pdf stays a script. Plain words become RTF under .rtf but stay text under .docx,
    // since a docx has to be a zip container. The same zip header is printable as report.docx and
    // refused as archive.zip.
    const std::vector<TypeCase> cases = {
        {"a.pdf", pdf, "application/pdf", true},
        {"pdf-without-extension", pdf, "application/pdf", true},
        {"photo.jpg", png, "image/png", true},
        {"x.pdf", elf, "application/x-executable", false},
        {"x.docx", elf, "application/x-executable", false},
        {"s.pdf", "#!/bin/sh\nrm -rf ~\n", "application/x-shellscript", false},
        {"run.txt", "#!/bin/sh\necho hi\n", "application/x-shellscript", false},
        {"d.pdf", "[Desktop Entry]\nType=Application\nExec=sh\n", "application/x-desktop", false},
        {"notes.txt", "plain words\n", "text/plain", true},
        {"notes.rtf", "plain words\n", "application/rtf", true},
        {"words.docx", "plain words\n", "text/plain", true},
        {"report.docx", zipHeader(),
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true},
        {"sheet.xlsx", zipHeader(), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         true},
        {"archive.zip", zipHeader(), "application/zip", false},
        {"x.pages", zipHeader(), "application/vnd.apple.pages", false},
        {"blob.doc", std::string("\x01\x02\x03\x04\xfe\xff\x00\x80", 8) + std::string(64, '\x91'),
         "application/octet-stream", false},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeWholeFile(folder.file(c.name), c.content);
        const DetectedDocument detected = detectDocument(folder.ufile(c.name));
        EXPECT_EQ(detected.mimeType.toStdString(), c.mimeType);
        EXPECT_EQ(detected.handler != nullptr, c.printable);
    }
}

TEST(DocumentHandlers, IWorkNamesAreRefusedWithTheirMessage)
{
    // Letter case does not matter, and the last extension decides: a.pages.pdf is a PDF, and pages
    // without a dot has no extension at all.
    for (const char* name : {"a.pages", "B.NUMBERS", "talk.Key"})
        EXPECT_TRUE(isIWorkName(UString(name))) << name;
    for (const char* name : {"a.pdf", "pages", "keynote.pdf", "a.pages.pdf"})
        EXPECT_FALSE(isIWorkName(UString(name))) << name;
    EXPECT_NO_THROW(refuseIWorkDocument(UString("a.pdf"), UString("https://help.example/print")));
    try {
        refuseIWorkDocument(UString("Budget.numbers"), UString("https://help.example/print"));
        FAIL() << "no refusal";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, 126);
        EXPECT_EQ(
            std::string(e.message.toMultiByte(65001)),
            "This is an iWork document and needs to exported as a PDF or Word/Excel document before printing "
            "on a PC. For more help, go to https://help.example/print");
    }
    // The address is put in unchanged, query included, and the error number follows on a line of
    // its own.
    EXPECT_EQ(
        std::string(
            launchFailureMessage(31, UString("https://a.example/assistant/index.html?version=1&app=pel"))
                .toMultiByte(65001)),
        "Could not launch an external application to print. Check the file associations for printing. For "
        "more help, go to https://a.example/assistant/index.html?version=1&app=pel\r\nError 31/");

    // Without a web host no help page is named: the texts end with their sentence.
    EXPECT_EQ(std::string(launchFailureMessage(31, UString()).toMultiByte(65001)),
              "Could not launch an external application to print. Check the file associations for printing."
              "\r\nError 31/");
    try {
        refuseIWorkDocument(UString("Budget.numbers"), UString());
        FAIL() << "no refusal";
    } catch (const AppException& e) {
        EXPECT_EQ(std::string(e.message.toMultiByte(65001)),
                  "This is an iWork document and needs to exported as a PDF or Word/Excel document before "
                  "printing on a PC.");
    }
}

class DocumentLauncherTest : public ::testing::Test {
protected:
    // The default printer differs from labpdf, the printer most tests ask for, so a job that fell
    // back to the default would show up under the wrong name.
    DocumentLauncherTest()
    {
        spooler.add("labpdf");
        spooler.add("other");
        spooler.defaultPrinter = "other";
    }
    std::vector<std::string> printers() const
    {
        std::vector<std::string> out;
        for (const SpoolJob& j : spooler.jobs)
            out.emplace_back(j.printer.toMultiByte(65001));
        return out;
    }

    static PdfCutSettings cutter()
    {
        PdfCutSettings settings;
        settings.cutter = test::programForSandbox(PELRANO_PDF_CUTTER);
        return settings;
    }

    // The order matters: members are initialised from top to bottom, and the launcher is given the
    // folder's path and the spooler, logger and wait declared before it.
    TempFolder folder;
    RefusingSpooler spooler;
    RecordingLogger logger;
    SteppingWait wait;
    DocumentLauncher launcher{spooler, logger, wait, folder.file("work"), OfficeConverterSettings{},
                              cutter()};
};

TEST_F(DocumentLauncherTest, CopiesAreOneJobFittedToTheSheetWithoutPauses)
{
    writeNumberedPdf(folder.file("GDoc.pdf"), 2);
    EXPECT_EQ(launcher.shellPrintTo(folder.ufile("GDoc.pdf"), UString("labpdf"), 3), 0);
    ASSERT_EQ(printers(), (std::vector<std::string>{"labpdf"}));
    // Three copies travel as a number within a single job; three separate jobs would already have
    // failed the comparison of printers.
    EXPECT_EQ(spooler.jobs[0].copies, 3);
    EXPECT_EQ(spooler.jobs[0].printScaling, QStringLiteral("fit"));
    EXPECT_EQ(spooler.jobs[0].pdfPath, folder.file("GDoc.pdf"));
    EXPECT_EQ(logger.lines, (std::vector<std::string>{"Trying ShE 1", "ShE 1 result = 0"}));
    // The wait is never stepped, so handing over a finished PDF does not pause between copies.
    EXPECT_EQ(wait.steps, 0);

    logger.lines.clear();
    // Zero or fewer copies count as success with nothing to do: the result is 0, no line is
    // logged, and the job count stays at the 1 left by the first call.
    for (std::int32_t copies : {0, -2})
        EXPECT_EQ(launcher.shellPrintTo(folder.ufile("GDoc.pdf"), UString("labpdf"), copies), 0);
    EXPECT_TRUE(logger.lines.empty());
    EXPECT_EQ(spooler.jobs.size(), 1U);
}

TEST_F(DocumentLauncherTest, ARefusedJobFailsWithItsErrorAndGoesToNoOtherPrinter)
{
    writeNumberedPdf(folder.file("GDoc.pdf"), 1);
    try {
        // A refusal by the spooler leaves shellPrintTo as an exception and not as a return code,
        // so the log ends with the hand-over error and has no result line.
        launcher.shellPrintTo(folder.ufile("GDoc.pdf"), UString("gone"), 2);
        FAIL() << "no refusal";
    } catch (const AppException& e) {
        EXPECT_EQ(std::string(e.message.toMultiByte(65001)), "No printer");
    }
    EXPECT_TRUE(spooler.jobs.empty()) << "the default printer gets nothing";
    ASSERT_EQ(logger.lines.size(), 2U);
    EXPECT_EQ(logger.lines[0], "Trying ShE 1");
    EXPECT_EQ(logger.lines[1].rfind("Print hand-over: No printer", 0), 0U) << logger.lines[1];
    // The verb print is turned down with 31 even though the file is a good PDF and the printer
    // exists; printto is the verb that names a printer.
    EXPECT_EQ(launcher.shellExecute("print", folder.ufile("GDoc.pdf"), UString("labpdf")), 31);
}

TEST_F(DocumentLauncherTest, AnExecutableNamedLikeAPdfIsNeverHandedOver)
{
    test::writeWholeFile(folder.file("x.pdf"), test::readWholeFile("/usr/bin/true"));
    // Three copies are asked for, yet the log holds a single attempt: the refused type ends the
    // call at once.
    EXPECT_EQ(launcher.shellPrintTo(folder.ufile("x.pdf"), UString("labpdf"), 3), 31);
    EXPECT_TRUE(spooler.jobs.empty());
    EXPECT_EQ(logger.lines,
              (std::vector<std::string>{"Trying ShE 1",
                                        "No program prints documents of the type application/x-executable",
                                        "ShE 1 result = 31"}));
    EXPECT_EQ(launcher.shellExecute("open", folder.ufile("x.pdf"), UString()), 31);
    // A missing file is told apart from a refused one: it gives 2, while the executable gives 31
    // under open and under edit.
    EXPECT_EQ(launcher.shellExecute("printto", folder.ufile("missing.pdf"), UString("labpdf")), 2);
    EXPECT_EQ(launcher.shellExecute("edit", folder.ufile("x.pdf"), UString("labpdf")), 31);
}

TEST_F(DocumentLauncherTest, APdfIsCutToTheRangeBeforeItIsSent)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    writeNumberedPdf(folder.file("GDoc.pdf"), 10);
    UString path(folder.ufile("GDoc.pdf"));
    LaunchOptions options;
    // Both ends belong to the range: 3 to 5 keeps pages 3, 4 and 5, hence the three pages counted
    // below.
    options.range = PageRange{3, 5};
    options.job.owner = "alice";
    options.job.sides = QStringLiteral("two-sided-long-edge");
    EXPECT_EQ(launcher.printDocument(path, UString("labpdf"), 1, options), 0);
    // The path is an in-out argument: after the call it names the cut copy, so a caller that still
    // needs the original must keep its own copy of the path.
    EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc-2.pdf"));
    ASSERT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(spooler.jobs[0].pdfPath, folder.file("GDoc-2.pdf"));
    EXPECT_EQ(pdfPageCount(spooler.jobs[0].pdfPath), 3);
    EXPECT_EQ(std::string(spooler.jobs[0].owner.toMultiByte(65001)), "alice");
    EXPECT_EQ(spooler.jobs[0].sides, QStringLiteral("two-sided-long-edge"));
    // The job must carry no range, because the file is already cut. Applied again to the
    // three-page copy, 3 to 5 would leave only its last page.
    EXPECT_TRUE(spooler.jobs[0].pageRanges.isEmpty());
    EXPECT_EQ(logger.lines.front(), "Printing PDF using page range from 3 to 5 of 5");
}

TEST_F(DocumentLauncherTest, APictureIsSentAsOnePdfPage)
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(QString::fromStdString(folder.file("photo.jpg.jpg")), "JPEG");
    // Success is 42 here, whereas shellPrintTo and printDocument return 0. Callers must not test
    // the two kinds of result in the same way.
    EXPECT_EQ(launcher.shellExecute("printto", folder.ufile("photo.jpg.jpg"), UString("labpdf")), 42);
    ASSERT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(pdfPageCount(spooler.jobs[0].pdfPath), 1);
    // The PDF made from the picture lies in a job folder under the launcher's work folder, not
    // beside the picture. The folder's name has a varying end, so only the start is compared.
    EXPECT_EQ(spooler.jobs[0].pdfPath.rfind(sandboxJobBase(folder.file("work")) + "/job-", 0), 0U)
        << spooler.jobs[0].pdfPath;

    // The signature is enough for the file to be taken as a PNG, but no image data follows, so the
    // failure comes later, on reading the picture, and has its own code, 8.
    test::writeWholeFile(folder.file("broken.png"), "\x89PNG\r\n\x1a\n but nothing more");
    EXPECT_EQ(launcher.shellExecute("printto", folder.ufile("broken.png"), UString("labpdf")), 8);
}

TEST_F(DocumentLauncherTest, TheManualRouteOpensNothingWithoutADesktop)
{
    writeNumberedPdf(folder.file("GDoc.pdf"), 1);
    UString path(folder.ufile("GDoc.pdf"));
    LaunchOptions options;
    options.openManually = true;
    // With openManually set, the document is not sent to the spooler as a substitute: the result
    // is 31 and no job appears, although labpdf would have taken this PDF.
    EXPECT_EQ(launcher.printDocument(path, UString("labpdf"), 1, options), 31);
    EXPECT_EQ(logger.lines, (std::vector<std::string>{"Trying SE open. Print manually"}));
    EXPECT_TRUE(spooler.jobs.empty());
}

// The converter against a stand-in for the sandbox program.
class OfficeConverterTest : public ::testing::Test {
protected:
    // The job folder as the launcher makes it: run by root, one the sandbox's user can reach.
    OfficeConverterTest()
        : job(newSandboxJobFolder(folder.file("work"), "job")), jobFolder(job->path().toStdString())
    {
        std::filesystem::create_directories(jobFolder + "/in");
    }
    OfficeConversion convert(const char* mode, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        const test::ScopedEnv env("FAKE_SANDBOX", mode);
        OfficeConverterSettings settings;
        settings.sandbox = test::fakeSandbox();
        settings.office = "/bin/sh";
        settings.timeout = timeout;
        OfficeConverter converter(settings, wait);
        return converter.convert(jobFolder, "document.docx");
    }

    TempFolder folder;
    // Declared after the folder it lies in, so it is destroyed first and removes its own directory
    // while the parent is still there.
    std::unique_ptr<QTemporaryDir> job;
    std::string jobFolder;
    SteppingWait wait;
};

TEST_F(OfficeConverterTest, ThePdfBeingThereIsSuccessNotTheExitStatus)
{
    const OfficeConversion converted = convert("convert");
    EXPECT_EQ(converted.status, OfficeConversion::Status::converted);
    EXPECT_EQ(converted.pdfPath, jobFolder + "/out/document.pdf");
    // The three runs share one job folder, so a PDF from the first run must not make a later one
    // count as converted.
    EXPECT_EQ(convert("silent").status, OfficeConversion::Status::failed);
    EXPECT_EQ(convert("link-convert").status, OfficeConversion::Status::failed);
}

TEST_F(OfficeConverterTest, ARunOverItsTimeIsKilledByItsProcessId)
{
    const OfficeConversion converted = convert("hang", std::chrono::seconds(2));
    EXPECT_EQ(converted.status, OfficeConversion::Status::timedOut);
    // On a loaded machine the time may run out before the stand-in has noted its process id;
    // the process it would have noted is then ended all the same, but cannot be looked up here.
    const std::string noted = test::readWholeFile(jobFolder + "/sandbox.pid");
    if (!noted.empty()) {
        // Signal 0 sends nothing and only asks whether the process exists. A process that was
        // killed but not yet waited for would still be found, so ESRCH also shows that it was
        // reaped.
        const pid_t pid = std::stoi(noted);
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_GT(wait.served, 0) << "the caller's loop kept running during the conversion";
}

// The sandbox's /tmp is a file system in memory that no process's own ceiling counts: it holds a
// quarter of the converter's ceiling, with or without a memory cgroup (and /dev, in memory too,
// takes nothing beside its devices). A conversion that writes
// past it is ended with that said, the caller's loop served meanwhile, and the next conversion
// of the same converter runs as before.
TEST_F(OfficeConverterTest, AConversionThatFillsItsTmpIsEndedAndTheNextConverts)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    // 64 MiB; a quarter of it, 16 MiB or 16777216 bytes, is the bound for /tmp and the figure
    // expected in the message below.
    const std::int64_t ceiling = std::int64_t{64} << 20;
    const std::int64_t tmpBound = ceiling / ConverterMemoryBound::kTmpShareOfCeiling;
    for (const bool cgroup : {false, true}) {
        SCOPED_TRACE(cgroup ? "in a memory cgroup" : "without a memory cgroup");
        // Where no memory cgroup can be made, just this round is left out; the round without one
        // has already run.
        if (cgroup && !converterCgroupPlace())
            continue;
        OfficeConverterSettings settings;
        settings.sandbox = test::fakeSandbox();
        settings.office = "/bin/sh";
        settings.timeout = std::chrono::seconds(60);
        settings.memoryLimit = ceiling;
        settings.memoryCgroup = cgroup;
        settings.cgroupEnter = PELRANO_CGROUP_ENTER;
        OfficeConverter converter(settings, wait);
        // This mode holds for both conversions of the round. What runs inside the sandbox is set
        // separately through FAKE_PROGRAM, which changes between them.
        const test::ScopedEnv real("FAKE_SANDBOX", "real");
        // Set back for each round, or the count from the first would satisfy the check in the
        // second.
        wait.served = 0;
        {
            // Four times what /tmp may hold; the program then goes on as a converter stuck in a
            // loop would, until the bound ends it.
            const test::ScopedEnv hostile("FAKE_PROGRAM",
                                          "head -c 1M /dev/zero > /dev/fill && echo beside the devices; "
                                          "head -c 64M /dev/zero > /tmp/fill; echo wrote $(wc -c < "
                                          "/tmp/fill); sleep 50");
            const OfficeConversion filled = converter.convert(jobFolder, "document.docx");
            EXPECT_EQ(filled.status, OfficeConversion::Status::failed);
            EXPECT_NE(
                filled.detail.find("the run was ended when it filled its /tmp, which holds at most 16 MiB"),
                std::string::npos)
                << filled.detail;
            // The report above is made only when /tmp had the bound's size and was full. What the
            // stand-in says it wrote comes after that, so the kill may come first on a busy
            // machine; when it does come, it never tells of more than the bound.
            const std::size_t wrote = filled.detail.find("wrote ");
            if (wrote != std::string::npos) {
                // The number starts 6 characters on, after the word and its space, and stoll stops
                // at the first character that is not a digit. A full /tmp would read as 16777216,
                // which equals the bound and passes.
                EXPECT_LE(std::stoll(filled.detail.substr(wrote + 6)), tmpBound) << filled.detail;
            }
            // The echo stands behind &&, so its words appear only if the whole 1 MiB could be
            // written to /dev.
            EXPECT_EQ(filled.detail.find("beside the devices"), std::string::npos)
                << "/dev, in memory too, takes nothing";
            EXPECT_GT(wait.served, 0) << "the caller's loop kept running during the conversion";
        }
        // The shell's printf turns %% into one percent sign, so the file starts with %PDF-1.4.
        // That single line in the job's out folder is enough to count as converted.
        const test::ScopedEnv converting("FAKE_PROGRAM", "printf '%%PDF-1.4\\n' > /job/out/document.pdf");
        const OfficeConversion next = converter.convert(jobFolder, "document.docx");
        EXPECT_EQ(next.status, OfficeConversion::Status::converted) << next.detail;
    }
}

TEST_F(OfficeConverterTest, MissingProgramsAreReportedAndArgumentsAreAbsolute)
{
    OfficeConverterSettings settings;
    settings.sandbox = "/nonexistent/bwrap";
    OfficeConverter missing(settings, wait);
    EXPECT_EQ(missing.convert(jobFolder, "document.docx").status, OfficeConversion::Status::missingProgram);
    settings.sandbox = "bwrap"; // a bare name would be looked up in PATH: refused
    EXPECT_EQ(OfficeConverter(settings, wait).convert(jobFolder, "document.docx").status,
              OfficeConversion::Status::missingProgram);

    // Only the argument list is built here and nothing is started, so /work/job-1 need not exist.
    const std::vector<std::string> argv =
        OfficeConverter({}, wait).commandLine("/work/job-1", "document.odt");
    // Looks for the words as an unbroken run, so an option is matched together with its operands
    // and in their order.
    auto has = [&](const std::vector<std::string>& run) {
        return std::search(argv.begin(), argv.end(), run.begin(), run.end()) != argv.end();
    };
    // The sandbox starts under the office program's memory ceiling.
    EXPECT_EQ(argv.front(), "/usr/bin/prlimit");
    EXPECT_TRUE(has({"/usr/bin/bwrap"}));
    EXPECT_TRUE(has({"--unshare-all"}));
    EXPECT_TRUE(has({"--ro-bind", "/usr", "/usr"}));
    EXPECT_TRUE(has({"--bind", "/work/job-1", "/job"}));
    EXPECT_TRUE(has({"-env:UserInstallation=file:///job/profile"}));
    // The job folder is mounted as /job, so the office program gets the path as seen inside:
    // /work/job-1/in/document.odt becomes /job/in/document.odt.
    EXPECT_EQ(argv.back(), "/job/in/document.odt");
    EXPECT_FALSE(has({"--ro-bind", "/etc", "/etc"}));
    // This option would give back the host's network, which --unshare-all takes away.
    EXPECT_FALSE(has({"--share-net"}));
}

} // namespace
} // namespace pelrano
