// Printing a 20-page Word document through the launcher: the wall time of the whole hand-over
// (type detection, job folder, sandboxed conversion, sending), the share of it spent in the
// sandboxed office program, and, in the same run, the office program converting the same file
// alone, without the sandbox. The printing system is a stand-in that keeps the job, so the
// figures are the program's own. Run by hand: build/default/bench/office_bench.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>

#include "core/system/logger.h"
#include "core/system/run_command.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/office_converter.h"
#include "printing/document_launcher.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes the place of a printing system: it hands out no printers and sends nothing on, and of a
// submitted job it notes only the size of the PDF.
class KeepingSpooler : public Spooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>&, std::int32_t& error) override
    {
        error = 1;
        return false;
    }
    UString defaultPrinterName() override { return UString("bench"); }
    bool describePrinter(const UString&, PrinterDescription&, std::int32_t& error) override
    {
        error = 1;
        return false;
    }
    bool findMedia(const UString&, double, double, PrinterMedia&) override { return false; }
    // Runs inside the timed hand-over, so it does as little as possible: let the job finish its
    // document, note the size, report 1.
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        // The callback is optional, so it is tested before the call. It runs before the size is
        // read, so that anything it still writes to the PDF is counted.
        if (job.finishDocument)
            job.finishDocument();
        // This overload of file_size throws when the PDF is missing. Each job overwrites the
        // figure of the one before.
        bytes = fs::file_size(job.pdfPath);
        return 1;
    }
    UString jobOwner(const UString*, std::int32_t) override { return UString(); }
    // Read by main after the launcher returns; a printed 0 means that no job with content arrived
    // here.
    std::uintmax_t bytes = 0;
};

// Drops every message, so that writing a log adds nothing to the measured times.
class QuietLogger : public Logger {
public:
    void log(const UString&) override {}
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A Word document of `pages` pages, each a heading and a paragraph, built with python3's zipfile.
void writeDocx(const fs::path& folder, int pages)
{
    const std::string w = "http://schemas.openxmlformats.org";
    std::string body;
    // For 20 pages this gives 20 headings, 400 text lines and 19 page breaks, 439 paragraphs in
    // all.
    for (int p = 1; p <= pages; ++p) {
        body += "<w:p><w:r><w:t>Bench page " + std::to_string(p) + "</w:t></w:r></w:p>";
        for (int line = 0; line < 20; ++line)
            body += "<w:p><w:r><w:t>The quick brown fox jumps over the lazy dog, line " +
                    std::to_string(line) + ".</w:t></w:r></w:p>";
        // No break follows the last page, as it would open an empty page 21.
        if (p < pages)
            body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before python3 reads it.
    std::ofstream(folder / "document.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" << w
        << "/wordprocessingml/2006/main\"><w:body>" << body << "</w:body></w:document>";
    std::ofstream(folder / "types.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" << w
        << "/package/2006/content-types\"><Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
           "Extension=\"xml\" "
           "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/"
           "></Types>";
    // The target must match the name under which the script below stores document.xml in the
    // archive.
    std::ofstream(folder / "rels.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" << w
        << "/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" << w
        << "/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/></Relationships>";
    // Passed as an argument and read as sys.argv[1], so the path needs no quoting inside the
    // script.
    const std::string f = folder.string();
    // The conversion bench finds out when the document is missing.
    static_cast<void>(runCommand(
        {"python3", "-c",
         "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1] + '/bench.docx', 'w', zipfile.ZIP_DEFLATED)\n"
         "z.write(sys.argv[1] + '/types.xml', '[Content_Types].xml')\n"
         "z.write(sys.argv[1] + '/rels.xml', '_rels/.rels')\n"
         "z.write(sys.argv[1] + '/document.xml', 'word/document.xml')\nz.close()\n",
         f},
        std::chrono::seconds(30)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A writable array, because mkdtemp replaces the X's in place; afterwards it holds the real
    // folder name.
    char pattern[] = "/tmp/pelrano-office-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path folder = pattern;
    writeDocx(folder, 20);
    if (!fs::exists(folder / "bench.docx")) {
        std::fprintf(stderr, "python3 could not write the document\n");
        return 1;
    }

    // The office program alone, without the sandbox, with a private profile.
    const Clock::time_point aloneStart = Clock::now();
    // The fresh profile keeps this run apart from an office program the user may have open, which
    // could otherwise take over the request. Creating that profile is part of the measured time.
    const CommandResult alone = runCommand(
        {"/usr/lib/libreoffice/program/soffice",
         "-env:UserInstallation=file://" + folder.string() + "/alone-profile", "--headless", "--norestore",
         "--convert-to", "pdf", "--outdir", folder.string() + "/alone", folder.string() + "/bench.docx"},
        std::chrono::minutes(5));
    const double aloneSeconds = secondsSince(aloneStart);

    // The sandboxed conversion by itself, then the whole hand-over.
    SystemWait wait;
    fs::create_directories(folder / "conv/in");
    // Copied before the clock starts, so the figure holds the conversion only.
    fs::copy_file(folder / "bench.docx", folder / "conv/in/document.docx");
    OfficeConverter converter({}, wait);
    const Clock::time_point convertStart = Clock::now();
    const OfficeConversion converted = converter.convert((folder / "conv").string(), "document.docx");
    const double convertSeconds = secondsSince(convertStart);

    KeepingSpooler spooler;
    QuietLogger logger;
    // Works in a folder of its own, so nothing left by the conversion above is in its way. The
    // spooler, logger and wait are declared earlier and so outlive it.
    DocumentLauncher launcher(spooler, logger, wait, (folder / "work").string());
    const Clock::time_point printStart = Clock::now();
    const std::int32_t result =
        launcher.shellExecute("printto", UString((folder / "bench.docx").string().c_str()), UString("bench"));
    const double printSeconds = secondsSince(printStart);

    // Whether the PDF exists is shown next to the exit status, as the two are independent signs of
    // success.
    std::printf("soffice --convert-to pdf alone:       %6.2f s (exit %d, %s)\n", aloneSeconds,
                alone.exitStatus, fs::exists(folder / "alone/bench.pdf") ? "PDF written" : "no PDF");
    std::printf("sandboxed conversion:                 %6.2f s (%s)\n", convertSeconds,
                converted.status == OfficeConversion::Status::converted ? "PDF written" : "failed");
    std::printf("launcher hand-over (convert + send):  %6.2f s (result %d, %ju bytes sent)\n", printSeconds,
                result, spooler.bytes);
    // The share divides two separate runs, as the conversion inside the hand-over is not timed
    // itself: 4.0 s against 5.0 s prints 80 %, and 5.2 s against 5.0 s would print 104 %.
    if (printSeconds > 0)
        std::printf("share of the hand-over in the office program: %.0f %%\n",
                    100.0 * convertSeconds / printSeconds);
    std::error_code ec;
    // With an error code, a failed removal does not throw once the figures are printed.
    fs::remove_all(folder, ec);
    return 0;
}
