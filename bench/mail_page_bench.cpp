// The time to print a mail page (makeMailPrintPage) for mails a sender makes large in one
// dimension: many text parts, many "<" characters and one tag with many attributes, each at
// 1,000, 10,000 and 100,000 units. Prints the microseconds per unit at each size, the quotient of
// the largest to the smallest (near 1 for linear work, near 100 for quadratic work), and the
// seconds a 1 MB mail of each kind takes. Then the page's time and peak memory for mails of
// 1.25 MB and 10 MB (1x and 8x) of "< " text, of picture references and of one tag with
// repeated attributes, each in a child process: seconds, peak bytes per mail byte, and the
// quotient of the 8x time to the 1x time (near 8 for linear work). Run by hand:
// build/default/bench/mail_page_bench [parts | less-than | attributes | memory] (one kind, else
// all).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "best_seconds.h"
#include "child_run.h"
#include "mail/page/mail_html_page.h"
#include "mail/support/sample_mail.h"
#include "printing/html/preview_html.h"

namespace pelrano {
namespace {

using test::mailOf;

std::string manyParts(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i)
        body += "--m\r\nContent-Type: text/plain\r\n\r\np\r\n";
    return mailOf("Content-Type: multipart/mixed; boundary=\"m\"", body + "--m--\r\n");
}

// "<" characters of text (each before a blank, so no tag starts there), escaped when printed.
std::string manyLessThans(int count)
{
    std::string body = "<p>";
    for (int i = 0; i < count; ++i)
        body += "< ";
    return mailOf("Content-Type: text/html; charset=utf-8", body);
}

std::string manyAttributes(int count)
{
    std::string tag = "<p";
    for (int i = 0; i < count; ++i)
        tag += " a=\"<\"";
    return mailOf("Content-Type: text/html; charset=utf-8", tag + ">x</p>");
}

// Units of the kind's mail that make about one megabyte.
int unitsPerMegabyte(std::string (*make)(int))
{
    const std::size_t perUnit = make(1001).size() - make(1).size();
    return static_cast<int>((1 << 20) * 1000 / perUnit);
}

void printOrAbort(const std::string& mime)
{
    MailPage page;
    if (!makeMailPrintPage(mime, true, page, std::int64_t{1} << 30) || page.html.empty())
        std::abort();
}

double secondsToPrint(const std::string& mime)
{
    return bestSeconds([&mime] { printOrAbort(mime); }, 3);
}

// Microseconds per unit at each size. Each size prints as many units in one timing (the 1,000-unit
// mail 100 times, the 100,000-unit mail once), and the sizes take turns, so a spell of load on a
// shared machine meets every size alike and a short timing is not mostly noise.
std::vector<double> microsecondsPerUnit(std::string (*make)(int), const std::vector<int>& sizes)
{
    const int largest = sizes.back();
    std::vector<std::string> mails;
    std::vector<std::function<void()>> prints;
    mails.reserve(sizes.size());
    for (const int n : sizes)
        mails.push_back(make(n));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int repeats = largest / sizes[i];
        prints.emplace_back([&mail = mails[i], repeats] {
            for (int r = 0; r < repeats; ++r)
                printOrAbort(mail);
        });
    }
    std::vector<double> perUnit = bestSecondsEach(prints, 5);
    for (double& seconds : perUnit)
        seconds = seconds / largest * 1e6;
    return perUnit;
}

// A mail whose HTML is `unit` repeated to about `bytes` bytes, between `before` and `after`.
std::string htmlMailOf(const std::string& before, const std::string& unit, const std::string& after,
                       std::size_t bytes, const std::string& parts = {})
{
    std::string html = before;
    html.reserve(bytes + before.size() + after.size() + unit.size());
    while (html.size() < bytes)
        html += unit;
    html += after;
    if (parts.empty())
        return mailOf("Content-Type: text/html; charset=utf-8", html);
    return mailOf("Content-Type: multipart/related; boundary=\"r\"",
                  "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n" + parts +
                      "--r--\r\n");
}

std::string lessThanText(std::size_t bytes)
{
    return htmlMailOf("<p>", "< ", "</p>", bytes);
}

// References to one picture, each its own element.
std::string pictureReferences(std::size_t bytes)
{
    return htmlMailOf("<p>", "<img src=\"cid:pic@lab\">", "</p>", bytes,
                      "--r\r\nContent-Type: image/png\r\nContent-ID: <pic@lab>\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n");
}

std::string repeatedAttributes(std::size_t bytes)
{
    return htmlMailOf("<p", " a=\"<\"", ">x</p>", bytes);
}

// The "memory" rows: each kind at 1x and 8x.
void printMemoryRows()
{
    constexpr std::size_t kOneX = 1310720; // 1.25 MB
    const struct {
        const char* name;
        std::string (*make)(std::size_t);
    } kinds[] = {{"\"< \" text", lessThanText},
                 {"picture refs", pictureReferences},
                 {"attributes", repeatedAttributes}};
    for (const auto& kind : kinds) {
        double seconds[2] = {0, 0};
        for (int scale = 0; scale < 2; ++scale) {
            const std::size_t bytes = kOneX * (scale == 0 ? 1 : 8);
            const std::size_t mailBytes = kind.make(bytes).size();
            const bench::ChildRun run = bench::bestWorkInChild(
                [&kind, bytes] {
                    // What the first page loads once (the translated labels) stays out of the
                    // figure.
                    printOrAbort(kind.make(1000));
                    auto mime = std::make_shared<std::string>(kind.make(bytes));
                    return std::function<void()>([mime] { printOrAbort(*mime); });
                },
                5);
            if (!run.ok) {
                std::printf("mail page %-14s %s: failed\n", kind.name, scale == 0 ? "1x" : "8x");
                continue;
            }
            seconds[scale] = run.seconds;
            std::printf("mail page %-14s %s %6.2f MB: %7.3f s, %6.1f peak bytes per mail byte\n", kind.name,
                        scale == 0 ? "1x" : "8x", static_cast<double>(mailBytes) / (1 << 20), run.seconds,
                        run.peakMB * (1 << 20) / static_cast<double>(mailBytes));
        }
        if (seconds[0] > 0)
            std::printf("mail page %-14s 8x/1x time: %.2f (linear: about 8)\n", kind.name,
                        seconds[1] / seconds[0]);
    }
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const struct {
        const char* key;
        const char* name;
        std::string (*make)(int);
    } kinds[] = {{"parts", "text parts", manyParts},
                 {"less-than", "\"<\" characters", manyLessThans},
                 {"attributes", "attributes", manyAttributes}};
    if (argc > 1 && std::string(argv[1]) == "memory") {
        printMemoryRows();
        return 0;
    }
    for (const auto& kind : kinds) {
        if (argc > 1 && std::string(argv[1]) != kind.key)
            continue;
        const std::vector<int> sizes = {1000, 10000, 100000};
        const std::vector<double> perUnit = microsecondsPerUnit(kind.make, sizes);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            std::printf("%-16s %7d units: %8.3f us per unit\n", kind.name, sizes[i], perUnit[i]);
        const double first = perUnit.front();
        const double last = perUnit.back();
        const std::string megabyte = kind.make(unitsPerMegabyte(kind.make));
        std::printf("%-16s 100k/1k per unit: %.2f; a %.2f MB mail prints in %.2f s\n", kind.name,
                    last / first, static_cast<double>(megabyte.size()) / (1 << 20), secondsToPrint(megabyte));
    }
    if (argc <= 1)
        printMemoryRows();
    return 0;
}
