// HTML printed end to end by the HTML controller: rendered by the browser in its sandbox and
// handed to a printing system that keeps the PDF's size and page count.
//
// A 10-page HTML document next to the bare browser command of the test-peer recipe (the browser
// alone in an empty network namespace, without bubblewrap) on the same page, in the same run:
// wall times and their ratio. Then an HTME document of about 50 MB holding 100 pictures, printed
// in a process of its own: its wall time, and the document's size plus the peak memory the print
// took above what the process held with the document loaded, against the document's size. Then
// mail files of 2,000, 4,000 and 8,000 distinct small pictures, each named by an img with alt,
// width and height, printed through the mail page maker: the wall time of each against the same
// page with every picture written into it as a "data:" address, the time per picture and the
// quotient of the largest to the smallest (near 4 when the time grows linearly with the
// pictures), with the machine's load average.
//
//   build/default/bench/html_print_bench
//   build/default/bench/html_print_bench --htmldoc FILE   (the HTME part alone, on FILE)
//   build/default/bench/html_print_bench --mail-pictures  (the mail part alone)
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
#include <thread>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <podofo.h>

#include "core/htme/encapsulated_html_doc.h"
#include "core/system/run_command.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"
#include "mail/page/mail_html_page.h"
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
        if (job.finishDocument)
            job.finishDocument();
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

PreviewHTMLSettings mailPageSettings()
{
    PreviewHTMLSettings settings;
    settings.mailPage = makeMailPrintPage;
    return settings;
}

struct HtmlBench : bench::ServicePrintBench<KeepingPdfSpooler> {
    // The kept PDF lies in the bench's home (makeBenchHome).
    HtmlBench() : ServicePrintBench(fs::path(std::getenv("HOME")) / "kept.pdf")
    {
        // Large pages take their time on a loaded machine: they are timed, not cut off.
        preferences.serverLimits.htmlRenderSeconds = 600;
    }
    // Seconds to print the document.
    double print(QueueDocument& document)
    {
        const Clock::time_point start = Clock::now();
        html->setupPrintOptions(document);
        html->print(*manager, document);
        return secondsSince(start);
    }

    std::unique_ptr<PreviewHTML> html = std::make_unique<PreviewHTML>(preferences, mailPageSettings());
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

// `count` distinct pictures of 16 x 16, each a colour of its own, as PNG in base64.
std::vector<std::string> distinctPictures(int count)
{
    std::vector<std::string> pictures;
    pictures.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor((i * 37) % 256, (i / 256) * 29 % 256, i % 256));
        image.setPixel(0, 0, qRgb(i % 251, i % 241, i % 239));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pictures.push_back(png.toBase64().toStdString());
    }
    return pictures;
}

// A newsletter of the pictures: each named once by an img with alt and the size to show it at.
// `inlined`: the page of the mail with every picture written into it as a "data:" address,
// else the mail itself.
std::string newsletter(const std::vector<std::string>& pictures, bool inlined)
{
    std::string html = "<html><body><p>Pictures</p>";
    std::string parts;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string id = std::string("p").append(std::to_string(i)).append("@bench");
        html += "<img src=\"";
        html += inlined ? "data:image/png;base64," + pictures[i] : "cid:" + id;
        html += "\" alt=\"picture " + std::to_string(i) + "\" width=\"24\" height=\"24\">";
        parts += "--r\r\nContent-Type: image/png\r\nContent-ID: <" + id +
                 ">\r\nContent-Transfer-Encoding: base64\r\n\r\n" + pictures[i] + "\r\n";
    }
    html += "</body></html>";
    if (inlined)
        return std::string("<!DOCTYPE html>\n<meta charset=\"utf-8\">\n").append(html);
    return "From: a@example.test\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
           html + "\r\n" + parts + "--r--\r\n";
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The mail part: each size's mail and inlined page printed twice, taking turns; the better of
// each.
int printMailPictures()
{
    HtmlBench bench;
    const std::vector<int> sizes = {2000, 4000, 8000};
    std::vector<double> mailSeconds(sizes.size(), 1e9);
    std::vector<double> inlinedSeconds(sizes.size(), 1e9);
    std::vector<double> pageSeconds(sizes.size(), 1e9);
    std::printf("load average before: %s (%u cores)\n", loadAverage().c_str(),
                std::thread::hardware_concurrency());
    int status = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::vector<std::string> pictures = distinctPictures(sizes[i]);
            for (const bool inlined : {false, true}) {
                const std::string bytes = newsletter(pictures, inlined);
                QueueDocument* document =
                    bench.queue(inlined ? "inlined.html" : "pictures.mime", inlined ? "HTML" : "DOC");
                document->getBodyData().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
                const std::size_t sent = bench.spooler.jobs.size();
                double seconds = 0;
                try {
                    seconds = bench.print(*document);
                } catch (const AppException& failure) {
                    std::printf("%d pictures%s failed: %s\n", sizes[i], inlined ? " (inlined)" : "",
                                failure.message.text8());
                    status = 1;
                }
                if (bench.spooler.jobs.size() != sent + 1)
                    status = 1;
                double& best = inlined ? inlinedSeconds[i] : mailSeconds[i];
                best = std::min(best, seconds);
                if (!inlined) {
                    // The page maker's part of it, alone.
                    const Clock::time_point start = Clock::now();
                    MailPage page;
                    if (!makeMailPrintPage(bytes, false, page, std::int64_t{1} << 30))
                        status = 1;
                    pageSeconds[i] = std::min(pageSeconds[i], secondsSince(start));
                }
            }
        }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i)
        std::printf("mail of %d distinct pictures: %.2f s (its page made in %.2f s), %.3f ms a picture; the "
                    "inlined page %.2f s\n",
                    sizes[i], mailSeconds[i], pageSeconds[i], mailSeconds[i] * 1000 / sizes[i],
                    inlinedSeconds[i]);
    std::printf("8,000 against 2,000 pictures: %.2f x the time (4 is linear); inlined page %.2f x\n",
                mailSeconds.back() / mailSeconds.front(), inlinedSeconds.back() / inlinedSeconds.front());
    std::printf("load average after: %s\n", loadAverage().c_str());
    return status;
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
    if (argc > 1 && std::string(argv[1]) == "--mail-pictures") {
        const int status = printMailPictures();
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
    const int pictures = printMailPictures();
    fs::remove_all(work);
    return part.exitStatus != 0 ? part.exitStatus : pictures;
}
