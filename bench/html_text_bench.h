#pragma once

// The text side of the HTML component, for html_bench: the conversion of a page to text next to
// libxml2's parse and text content of the same page; the decoding of character references next
// to Python's html.unescape on the same text; and the removal passes over pages full of what
// they remove. Prints MB/s (or seconds) and our speed as a ratio of the other (above 1 = faster).
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/best_seconds.h"
#include "core/parsers/html_entities.h"
#include "core/text/ustring.h"
#include "mail/html/html_tag_element.h"
#include "mail/html/html_text_conversion.h"

namespace pelrano {

inline std::size_t libxmlTextOf(const std::string& page)
{
    htmlDocPtr doc =
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
    const std::size_t length =
        text != nullptr ? std::char_traits<char>::length(reinterpret_cast<char*>(text)) : 0;
    xmlFree(text);
    xmlFreeDoc(doc);
    return length;
}

// About `megabytes` of text holding one reference in every ten bytes, named and numeric.
inline std::string referenceText(double megabytes)
{
    static const char* const kPieces[] = {"word &amp; ", "caf&eacute;",  " &#8364;5 ",     "&lt;b&gt;",
                                          " &#x201C;q ", "&nbsp;x&Afr;", " &notanentity; "};
    std::string text;
    const auto size = static_cast<std::size_t>(megabytes * 1024 * 1024);
    for (std::size_t i = 0; text.size() < size; ++i)
        text += kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
    return text;
}

// Python's best of three html.unescape timings of the file, in seconds; negative on failure.
inline double pythonUnescapeSeconds(const std::string& path)
{
    const std::string command =
        "python3 -c 'import html, sys, time\n"
        "s = open(sys.argv[1], encoding=\"utf-8\").read()\n"
        "best = 1e9\n"
        "for _ in range(3):\n"
        "    t = time.perf_counter(); html.unescape(s); best = min(best, time.perf_counter() - t)\n"
        "print(best)' " +
        path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    pclose(pipe);
    return seconds;
}

inline void runHtmlTextBenches(const std::string& page, double megabytes)
{
    std::size_t sink = 0;
    const UString text(page.data(), static_cast<std::int64_t>(page.size()));
    const double ours = bestSeconds(
        [&] {
            UString out;
            htmlToText(out, text);
            sink += static_cast<std::size_t>(out.length());
        },
        3);
    const double theirs = bestSeconds([&] { sink += libxmlTextOf(page); }, 3);
    std::printf("to text      ours %8.1f MB/s   libxml2 %8.1f MB/s   speed ratio %.2f\n", megabytes / ours,
                megabytes / theirs, theirs / ours);

    const std::string references = referenceText(10);
    const std::string path = "/tmp/pelrano_html_bench_references.txt";
    std::ofstream(path, std::ios::binary) << references;
    const double decode = bestSeconds(
        [&] {
            CharString buffer;
            buffer.assignBytes(references.data(), static_cast<std::int32_t>(references.size()));
            decodeCharacterReferences(buffer);
            sink += static_cast<std::size_t>(buffer.length());
        },
        3);
    const double python = pythonUnescapeSeconds(path);
    std::printf("references   ours %8.3f s   python %8.3f s   for %.1f MB   speed ratio %.2f\n", decode,
                python, static_cast<double>(references.size()) / (1024.0 * 1024.0), python / decode);

    std::string scripts = "<html><body>";
    std::string markers = scripts;
    for (int i = 0; i < 100000; ++i) {
        scripts += "<script>x()</script><p onclick=\"y()\">k</p>";
        markers += "<div name=\"trackingimg\"><img src=\"t.gif\"></div><p>k</p>";
    }
    const double parsed = bestSeconds(
        [&] {
            MevHTMLDocumentElement document;
            document.parse(scripts.c_str());
            sink += document.getBody(true)->children().size();
        },
        3);
    const double cleaned = bestSeconds(
        [&] {
            MevHTMLDocumentElement document;
            document.parse(scripts.c_str());
            document.prepareForPrinting();
            sink += document.getBody(true)->children().size();
        },
        3);
    const double tracked = bestSeconds(
        [&] {
            MevHTMLDocumentElement document;
            document.parse(markers.c_str());
            document.removeTrackingElements("");
            sink += document.getBody(true)->children().size();
        },
        3);
    std::printf(
        "100,000 scripts: parsed %.3f s, parsed and cleaned for printing %.3f s; 100,000 tracking divs "
        "parsed and removed %.3f s (%zu)\n",
        parsed, cleaned, tracked, sink % 10);
}

} // namespace pelrano
