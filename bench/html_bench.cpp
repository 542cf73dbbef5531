// The HTML parser and writer of the mail library next to libxml2's HTML parser on the same
// mail-like page, in the same run: each parses the page into its tree and writes it back. Prints
// MB/s, the peak resident memory each adds over an idle process, and our figures as ratios of
// libxml2's (speed above 1 = faster; memory below 1 = less). The page is made by
// bench/make_html_page.py (20 MB unless a size is given). Run by hand:
//   build/default/bench/html_bench [page.html | megabytes]
// With --hostile [name part] it times only the hostile pages (1 MB of "<", 100,000 nested "div", 100,000
// unclosed "p", the same followed by a "body" that takes them over, 100,000 end tags that close
// nothing under 512 open "div", a 10 MB text run, an unclosed comment and script), parsed and written back:
// each must take under 1 s under the sanitizers, so build it in the asan preset with -DPELRANO_BUILD_BENCH=ON
// and run build/asan/bench/html_bench --hostile.
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "bench/best_seconds.h"
#include "bench/html_text_bench.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

constexpr int kRuns = 3;

std::size_t ourParseAndWrite(const std::string& page)
{
    MevHTMLDocumentElement document;
    document.parse(page.data(), static_cast<std::int64_t>(page.size()));
    CharString out;
    document.writeHTML(out);
    return static_cast<std::size_t>(out.length());
}

std::size_t libxmlParseAndWrite(const std::string& page)
{
    htmlDocPtr doc =
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    xmlChar* out = nullptr;
    int size = 0;
    htmlDocDumpMemory(doc, &out, &size);
    xmlFree(out);
    xmlFreeDoc(doc);
    return static_cast<std::size_t>(size);
}

// Peak resident kilobytes of a child process that runs fn once.
long childPeakKilobytes(const std::function<void()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

std::string loadPage(int argc, char** argv)
{
    std::string path = "/tmp/pelrano_html_bench_page.html";
    std::string megabytes = "20";
    if (argc > 1) {
        const std::string arg = argv[1];
        if (arg.find_first_not_of("0123456789.") == std::string::npos)
            megabytes = arg;
        else
            path = arg;
    }
    if (argc <= 1 || path == "/tmp/pelrano_html_bench_page.html") {
        const std::string command = std::string("python3 ") + PELRANO_SOURCE_DIR +
                                    "/bench/make_html_page.py " + path + " " + megabytes;
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not make the page: %s\n", command.c_str());
            std::exit(1);
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Times the hostile pages whose names hold `only` (null: all); returns how many missed the goal.
int timeHostilePages(const char* only)
{
    std::string nested;
    std::string paragraphs;
    std::string strayEnds;
    for (int i = 0; i < 100000; ++i) {
        nested += "<div>x";
        paragraphs += "<p>y";
        strayEnds += i < 512 ? "<div>" : "</span>";
    }
    const std::string tail(100000, 'q');
    const std::pair<const char*, std::string> pages[] = {
        {"1 MB of \"<\"", std::string(1 << 20, '<')},
        {"100,000 nested div", nested},
        {"100,000 unclosed p", paragraphs},
        {"100,000 p, then body", paragraphs + "<body>z"},
        {"stray end tags deep", strayEnds},
        {"10 MB text run", std::string(10 << 20, 'z')},
        {"unclosed comment", "a<!-- never closed" + tail},
        {"unclosed script", "a<script>never closed <b>" + tail},
    };
    std::size_t sink = 0;
    int over = 0;
    for (const auto& [name, page] : pages) {
        if (only != nullptr && std::strstr(name, only) == nullptr)
            continue;
        const double seconds = bestSeconds([&] { sink += ourParseAndWrite(page); }, kRuns);
        std::printf("%-22s %6.3f s%s\n", name, seconds, seconds < 1.0 ? "" : "  (goal: under 1 s)");
        over += seconds < 1.0 ? 0 : 1;
    }
    std::printf("(%zu)\n", sink % 10);
    return over;
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    if (argc > 1 && std::string(argv[1]) == "--hostile")
        return timeHostilePages(argc > 2 ? argv[2] : nullptr) == 0 ? 0 : 1;
    const std::string page = loadPage(argc, argv);
    const double megabytes = static_cast<double>(page.size()) / (1024.0 * 1024.0);
    xmlInitParser();
    std::size_t sink = 0;
    // Memory first, from a parent whose heap has not yet held a tree: a child forked later would
    // reuse the parent's freed pages and show too little.
    const long idle = childPeakKilobytes([] {});
    const long ourPeak = childPeakKilobytes([&] { sink += ourParseAndWrite(page); }) - idle;
    const long theirPeak = childPeakKilobytes([&] { sink += libxmlParseAndWrite(page); }) - idle;
    const double ours = bestSeconds([&] { sink += ourParseAndWrite(page); }, kRuns);
    const double theirs = bestSeconds([&] { sink += libxmlParseAndWrite(page); }, kRuns);
    std::printf("page %.1f MB (%zu)\n", megabytes, sink % 10);
    std::printf("parse+write  ours %8.1f MB/s   libxml2 %8.1f MB/s   speed ratio %.2f\n", megabytes / ours,
                megabytes / theirs, theirs / ours);
    std::printf("peak resident added  ours %ld KB   libxml2 %ld KB   ratio %.2f\n", ourPeak, theirPeak,
                theirPeak > 0 ? static_cast<double>(ourPeak) / static_cast<double>(theirPeak) : 0.0);
    runHtmlTextBenches(page, megabytes);
    xmlCleanupParser();
    return 0;
}
