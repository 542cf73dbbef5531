// The time to print a mail page (makeMailPrintPage) for mails a sender makes large in one
// dimension: many text parts, many "<" characters and one tag with many attributes, each at
// 1,000, 10,000 and 100,000 units. Prints the microseconds per unit at each size, the quotient of
// the largest to the smallest (near 1 for linear work, near 100 for quadratic work), and the
// seconds a 1 MB mail of each kind takes. Run by hand:
// build/default/bench/mail_page_bench [parts | less-than | attributes] (one kind, else all).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "best_seconds.h"
#include "mail/page/mail_html_page.h"
#include "mail/support/sample_mail.h"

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

double secondsToPrint(const std::string& mime)
{
    return bestSeconds(
        [&mime] {
            std::string page;
            if (!makeMailPrintPage(mime, true, page) || page.empty())
                std::abort();
        },
        3);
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
        double first = 0;
        double last = 0;
        for (const int n : {1000, 10000, 100000}) {
            const double perUnit = secondsToPrint(kind.make(n)) / n * 1e6;
            std::printf("%-16s %7d units: %8.3f us per unit\n", kind.name, n, perUnit);
            if (n == 1000)
                first = perUnit;
            last = perUnit;
        }
        const std::string megabyte = kind.make(unitsPerMegabyte(kind.make));
        std::printf("%-16s 100k/1k per unit: %.2f; a %.2f MB mail prints in %.2f s\n", kind.name,
                    last / first, static_cast<double>(megabyte.size()) / (1 << 20), secondsToPrint(megabyte));
    }
    return 0;
}
