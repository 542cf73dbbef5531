// A 24-megapixel phone photo printed end to end by the image controller into the PDF that goes
// to the printing system (a spooler that keeps it), against img2pdf and ImageMagick turning the
// same JPEG into a PDF. Prints wall time, peak resident memory and PDF size of each.
//
// Then a 48-megapixel photo as a JPEG and as a HEIC, each printed into a job by a child process
// of its own (so each peak is that photo's alone), with the document's data a part that shares
// the photo's file, as the decoders read it where it lies. Prints the peak resident memory of
// both and their ratio. (ImageMagick's convert and heif-enc make the photos.)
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
#include <memory>
#include <string>

#include <QApplication>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/text/ustring.h"
#include "printing/preview_image.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/support/fake_spooler.h"
#include "service_print_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace pelrano;

class KeepingSpooler : public test::FakeSpooler {
public:
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        if (job.finishDocument)
            job.finishDocument();
        pdfBytes = static_cast<std::int64_t>(fs::file_size(job.pdfPath));
        return FakeSpooler::submitDocument(job);
    }
    std::int64_t pdfBytes = 0;
};

// The image controller in service mode on a spooler that keeps its jobs. The Qt application must
// exist.
struct PhotoPrinter : bench::ServicePrintBench<KeepingSpooler> {
    PhotoPrinter() { preferences.heicDecoderPath = PELRANO_HEIC_DECODER; }
    std::unique_ptr<PreviewImage> controller = std::make_unique<PreviewImage>(preferences);

    // Prints a new document named `name` whose data `fill` gives it.
    template <typename Fill> void print(const char* name, Fill fill)
    {
        QueueDocument* document = queue(name, "JPEG");
        fill(document->getBodyData());
        controller->setupPrintOptions(*document);
        controller->print(*manager, *document);
    }
};

double peakMiB(const rusage& usage)
{
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs `work` (its result the exit status) in a child; its wall time in seconds and peak memory.
template <typename Work> bool inChild(Work work, double& seconds, double& mib)
{
    // What this process has yet to write is written once, not again by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mib = peakMiB(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the command in a child; its wall time in seconds and peak memory.
bool runChild(const std::string& command, double& seconds, double& mib)
{
    return inChild(
        [&] {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            return 127;
        },
        seconds, mib);
}

// The child's work: the photo printed by the image controller, its data a part that shares the
// file. 0 when one job with a PDF went out. Says the peak of the printing process alone and that
// of the largest program it ran (the HEIC decoder in its sandbox).
int printSharedPhoto(const std::string& path, const char* name)
{
    int argc = 1;
    char program[] = "image_print_bench";
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    PhotoPrinter printer;
    printer.print(name, [&](DataCollection& body) {
        DataFileSource file;
        file.open(UString(path.c_str()), 0, false, true);
        body.appendSource(file);
    });
    rusage own{};
    rusage programs{};
    getrusage(RUSAGE_SELF, &own);
    getrusage(RUSAGE_CHILDREN, &programs);
    std::printf("  %s: printing process peak RSS %.1f MiB, largest program it ran %.1f MiB\n", name,
                peakMiB(own), peakMiB(programs));
    std::fflush(stdout);
    return printer.spooler.jobs.size() == 1 && printer.spooler.pdfBytes > 0 ? 0 : 1;
}

// The 48-megapixel JPEG and HEIC, each in a child; false when the photos cannot be made.
bool photoPeaks(const fs::path& work)
{
    const std::string jpeg = (work / "photo48.jpg").string();
    const std::string heic = (work / "photo48.heic").string();
    double seconds = 0;
    double mib = 0;
    if (!runChild("convert -size 6000x8000 plasma:fractal -seed 48 -quality 90 '" + jpeg + "' 2>/dev/null",
                  seconds, mib) ||
        !runChild("heif-enc -q 60 -o '" + heic + "' '" + jpeg + "' >/dev/null 2>&1", seconds, mib))
        return false;
    const struct {
        const char* label;
        std::string path;
        const char* name;
    } photos[] = {{"48-MP JPEG", jpeg, "photo.jpg"}, {"48-MP HEIC", heic, "photo.heic"}};
    double peaks[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const bool printed =
            inChild([&] { return printSharedPhoto(photos[i].path, photos[i].name); }, seconds, peaks[i]);
        std::printf("%s (%lld bytes) to a CUPS-ready job: %s, %.3f s, peak RSS %.1f MiB\n", photos[i].label,
                    static_cast<long long>(fs::file_size(photos[i].path)), printed ? "printed" : "FAILED",
                    seconds, peaks[i]);
    }
    if (peaks[0] > 0)
        std::printf("48-MP HEIC / JPEG peak: %.2f\n", peaks[1] / peaks[0]);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = bench::makeBenchHome("image");
    const std::string jpeg = (work / "photo.jpg").string();
    double seconds = 0;
    double mib = 0;
    // Made in a child so that its memory is not counted here.
    if (!runChild("convert -size 6000x4000 gradient:orange-navy -quality 90 '" + jpeg + "'", seconds, mib)) {
        std::fprintf(stderr, "ImageMagick's convert is needed to make the photo\n");
        return 1;
    }

    // The children fork before this process has a Qt application.
    if (!photoPeaks(work))
        std::fprintf(stderr, "ImageMagick's convert and heif-enc are needed for the 48-MP photos\n");

    QApplication app(argc, argv);
    {
        PhotoPrinter printer;
        std::ifstream in(jpeg, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        printer.print("photo.jpg", [&](DataCollection& body) {
            body.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        });
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf(
            "pelrano image controller: %.3f s, peak RSS %.1f MiB (before the job %.1f MiB), PDF %lld bytes, "
            "jobs %zu\n",
            ours, peakMiB(after), peakMiB(before), static_cast<long long>(printer.spooler.pdfBytes),
            printer.spooler.jobs.size());
    }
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
