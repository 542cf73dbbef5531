// The time to print a mail page (makeMailPrintPage) for mails a sender makes large in one
// dimension: many text parts, many "<" characters and one tag with many attributes, each at
// 1,000, 10,000 and 100,000 units. Prints the microseconds per unit at each size, the quotient of
// the largest to the smallest (near 1 for linear work, near 100 for quadratic work), and the
// seconds a 1 MB mail of each kind takes. Run by hand:
// build/default/bench/mail_page_bench [parts | less-than | attributes] (one kind, else all).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "best_seconds.h"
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
    return 0;
}
