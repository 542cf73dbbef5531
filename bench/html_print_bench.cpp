// HTML printed end to end by the HTML controller: rendered by the browser in its sandbox and
// handed to a printing system that keeps the PDF's size and page count.
//
// A 10-page HTML document next to the bare browser command of the test-peer recipe (the browser
// alone in an empty network namespace, without bubblewrap) on the same page, in the same run:
// wall times and their ratio. Then an HTME document of about 50 MB holding 100 pictures, printed
// in a process of its own: its wall time, and the document's size plus the peak memory the print
// took above what the process held with the document loaded, against the document's size.
//
//   build/default/bench/html_print_bench
//   build/default/bench/html_print_bench --htmldoc FILE   (the HTME part alone, on FILE)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <podofo.h>

#include "core/htme/encapsulated_html_doc.h"
#include "core/system/run_command.h"
#include "core/text/ustring.h"
#include "printing/html/preview_html.h"
#include "printing/support/fake_spooler.h"
#include "service_print_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace pelrano;
using Clock = std::chrono::steady_clock;

// Keeps a copy of each PDF it is sent; pages are counted after the timing.
class KeepingPdfSpooler : public test::FakeSpooler {
public:
    explicit KeepingPdfSpooler(fs::path keep) : m_keep(std::move(keep)) {}
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        std::error_code ec;
        fs::copy_file(job.pdfPath, m_keep, fs::copy_options::overwrite_existing, ec);
        return FakeSpooler::submitDocument(job);
    }
    int keptPages() const
    {
        PoDoFo::PdfMemDocument document;
        document.Load(m_keep.c_str());
        return document.GetPageCount();
    }

private:
    fs::path m_keep;
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's resident memory now and its peak since the last resetPeak, in kilobytes.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct HtmlBench : bench::ServicePrintBench<KeepingPdfSpooler> {
    // The kept PDF lies in the bench's home (makeBenchHome).
    HtmlBench() : ServicePrintBench(fs::path(std::getenv("HOME")) / "kept.pdf") {}
    // Seconds to print the document.
    double print(QueueDocument& document)
    {
        const Clock::time_point start = Clock::now();
        html->setupPrintOptions(document);
        html->print(*manager, document);
        return secondsSince(start);
    }

    std::unique_ptr<PreviewHTML> html = std::make_unique<PreviewHTML>(preferences);
};

std::string tenPages()
{
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>@page{size:A4}"
                       "body{font-family:sans-serif}</style></head><body>";
    for (int p = 1; p <= 10; ++p) {
        page += "<div style=\"page-break-after:always\"><h1>Bench page " + std::to_string(p) + "</h1>";
        for (int line = 0; line < 20; ++line)
            page += "<p>The quick brown fox jumps over the lazy dog, line " + std::to_string(line) + ".</p>";
        page += "</div>";
    }
    return page + "</body></html>";
}

// An HTME document of `count` noise pictures of about `pictureBytes` bytes each.
std::string htmeOfPictures(int count, int pictureBytes)
{
    std::mt19937 random(7);
    EncapsulatedHTMLDoc doc;
    std::string page = "<html><body>";
    const int side = static_cast<int>(std::sqrt(pictureBytes / 3.0));
    for (int i = 0; i < count; ++i) {
        QImage image(side, side, QImage::Format_RGB888);
        for (int y = 0; y < side; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < side * 3; ++x)
                line[x] = static_cast<uchar>(random());
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 0);
        auto* file = new EmbeddedFile;
        file->name = UString(("p" + std::to_string(i) + ".png").c_str());
        file->data.appendBytes(png.constData(), png.size());
        doc.files.append(file);
        page += "<img style=\"width:40mm\" src=\"p" + std::to_string(i) + ".png\">";
    }
    doc.html = UString((page + "</body></html>").c_str());
    EncapsulatedHTMLStream stream;
    stream.writeObject(doc);
    return std::string(reinterpret_cast<const char*>(stream.buffer().data()),
                       static_cast<std::size_t>(stream.buffer().length()));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The HTME part in this process: loads the file into a document, prints it and reports.
int printHtmeFile(const fs::path& file)
{
    HtmlBench bench;
    QueueDocument* document = bench.queue("pictures.htme", "HTMLDOC");
    {
        const std::string bytes = readFile(file);
        document->getBodyData().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    // From here on, as the queue hands the document over with its data in memory.
    resetPeak();
    const long before = statusKilobytes("VmRSS:");
    const double seconds = bench.print(*document);
    const long peak = statusKilobytes("VmHWM:");
    const double size = static_cast<double>(fs::file_size(file));
    const int pages = bench.spooler.keptPages();
    std::printf("HTME of %.1f MB, 100 pictures: %.2f s, %d pages sent; peak memory %.1f MB above the %.1f MB "
                "held with the document loaded: the document and what printing it took, %.2f x its size\n",
                size / 1e6, seconds, pages, (peak - before) / 1024.0, before / 1024.0,
                1.0 + (peak - before) * 1024.0 / size);
    return pages > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = bench::makeBenchHome("html");
    QApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--htmldoc") {
        const int status = printHtmeFile(argv[2]);
        fs::remove_all(work);
        return status;
    }

    // Each side five times, alternating; the medians are compared.
    const std::string page = tenPages();
    std::ofstream(work / "page.html") << page;
    std::vector<double> ours;
    std::vector<double> bare;
    int pages = 0;
    bool barePdf = true;
    {
        HtmlBench bench;
        for (int round = 0; round < 5; ++round) {
            QueueDocument* document = bench.queue("ten.html", "HTML");
            document->getBodyData().appendBytes(page.data(), static_cast<std::int64_t>(page.size()));
            ours.push_back(bench.print(*document));
            pages = bench.spooler.keptPages();

            // The recipe's bare command on the same page, with a fresh profile as ours has.
            const fs::path profile = work / ("bare-profile-" + std::to_string(round));
            const fs::path pdf = work / ("bare-" + std::to_string(round) + ".pdf");
            const Clock::time_point start = Clock::now();
            // barePdf records whether the run made its PDF.
            static_cast<void>(
                runCommand({"unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh", "chromium",
                            "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                            "--no-first-run", "--disable-component-update", "--disable-sync",
                            "--no-pdf-header-footer", "--user-data-dir=" + profile.string(),
                            "--print-to-pdf=" + pdf.string(), "file://" + (work / "page.html").string()},
                           std::chrono::minutes(2)));
            bare.push_back(secondsSince(start));
            barePdf = barePdf && fs::exists(pdf);
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    std::printf(
        "10-page HTML (median of 5): %.2f s, %d pages sent; bare browser command %.2f s%s; ratio %.2f\n",
        ours[2], pages, bare[2], barePdf ? "" : " (no PDF)", ours[2] / bare[2]);

    const fs::path htme = work / "pictures.htme";
    {
        const std::string bytes = htmeOfPictures(100, 500000);
        std::ofstream(htme, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const CommandResult part = runCommand({argv[0], "--htmldoc", htme.string()}, std::chrono::minutes(5));
    std::fputs(part.output.c_str(), stdout);
    fs::remove_all(work);
    return part.exitStatus;
}
