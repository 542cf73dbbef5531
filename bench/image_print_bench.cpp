// A 24-megapixel phone photo printed end to end by the image controller into the PDF that goes
// to the printing system (a spooler that keeps it), against img2pdf and ImageMagick turning the
// same JPEG into a PDF. Prints wall time, peak resident memory and PDF size of each.
//
//   build/default/bench/image_print_bench
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QApplication>

#include "core/text/ustring.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/print_system.h"
#include "printing/logger.h"
#include "printing/preview_image.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/spooler_print_system.h"
#include "printing/support/fake_spooler.h"
#include "settings/preferences.h"

namespace {

namespace fs = std::filesystem;
using namespace pelrano;

class KeepingSpooler : public test::FakeSpooler {
public:
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        pdfBytes = static_cast<std::int64_t>(fs::file_size(job.pdfPath));
        return FakeSpooler::submitDocument(job);
    }
    std::int64_t pdfBytes = 0;
};

class QuietLogger : public ConditionalLogger {
public:
    void log(const UString&) override {}
};

double peakMiB(const rusage& usage)
{
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs the command in a child; its wall time in seconds and peak memory.
bool runChild(const std::string& command, double& seconds, double& mib)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mib = peakMiB(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = fs::temp_directory_path() / ("pelrano-image-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "data/pelrano/Pelrano");
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (work / "Documents").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string jpeg = (work / "photo.jpg").string();
    double seconds = 0;
    double mib = 0;
    // Made in a child so that its memory is not counted here.
    if (!runChild("convert -size 6000x4000 gradient:orange-navy -quality 90 '" + jpeg + "'", seconds, mib)) {
        std::fprintf(stderr, "ImageMagick's convert is needed to make the photo\n");
        return 1;
    }

    QApplication app(argc, argv);
    setServiceMode(true);
    Preferences preferences;
    KeepingSpooler spooler;
    spooler.add("Office");
    spooler.defaultPrinter = UString("Office");
    QuietLogger logger;
    SpoolerPrintSystem system(spooler, logger, preferences);
    setPrintSystem(&system);
    PrinterManagerContext context;
    context.logger = &logger;
    context.spooler = &spooler;
    {
        PrinterManager manager(context);
        manager.addPrinter(new Printer("Office"));
        PreviewImage controller(preferences);
        std::ifstream in(jpeg, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString("photo.jpg"));
        manager.printers.get(0)->addDocument(document);
        document->getBodyData().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        controller.setupPrintOptions(*document);
        controller.print(manager, *document);
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf(
            "pelrano image controller: %.3f s, peak RSS %.1f MiB (before the job %.1f MiB), PDF %lld bytes, "
            "jobs %zu\n",
            ours, peakMiB(after), peakMiB(before), static_cast<long long>(spooler.pdfBytes),
            spooler.jobs.size());
    }
    setPrintSystem(nullptr);
    // img2pdf puts the JPEG on an A4 page as it is; ImageMagick (whose policy often refuses PDF
    // output) decodes and encodes it again.
    const std::string pdf = (work / "other.pdf").string();
    const struct {
        const char* name;
        std::string command;
    } others[] = {
        {"img2pdf", "img2pdf --pagesize A4 -o '" + pdf + "' '" + jpeg + "' 2>/dev/null"},
        {"ImageMagick convert", "convert '" + jpeg + "' -page A4 '" + pdf + "' 2>/dev/null"},
    };
    for (const auto& other : others) {
        if (runChild(other.command, seconds, mib))
            std::printf("%-26s %.3f s, peak RSS %.1f MiB, PDF %lld bytes\n",
                        (std::string(other.name) + ":").c_str(), seconds, mib,
                        static_cast<long long>(fs::file_size(pdf)));
        else
            std::printf("%s failed or is missing\n", other.name);
    }
    fs::remove_all(work);
    return 0;
}
