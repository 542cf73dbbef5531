// Parses an HTML file with the mail library's parser and writes the tree back to standard
// output, for the end-to-end tests that print a page and its written form alike, and (with
// --prepare-for-printing) a page after the clean-up that comes before printing. With --into, each
// of the pages is written to a file of its own name in that folder, all in one run: under the
// sanitizers a process's start and end cost far more than a page.
//   html_rewrite_peer [--prepare-for-printing] page.html > written.html
//   html_rewrite_peer [--prepare-for-printing] --into folder page.html...
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/html/html_tag_element.h"

namespace {

// The page's written form, or false when the page cannot be read.
bool rewrite(const char* path, bool prepare, pelrano::CharString& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string page = content.str();
    pelrano::MevHTMLDocumentElement document;
    document.parse(page.data(), static_cast<std::int64_t>(page.size()));
    if (prepare)
        document.prepareForPrinting();
    document.writeHTML(out);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: html_rewrite_peer [--prepare-for-printing] page.html\n"
                         "       html_rewrite_peer [--prepare-for-printing] --into folder page.html...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int next = 1;
    const bool prepare = next < argc && std::strcmp(argv[next], "--prepare-for-printing") == 0;
    if (prepare)
        ++next;
    if (next < argc && std::strcmp(argv[next], "--into") == 0) {
        if (next + 2 >= argc)
            return usage();
        const std::filesystem::path folder = argv[next + 1];
        for (int i = next + 2; i < argc; ++i) {
            pelrano::CharString out;
            if (!rewrite(argv[i], prepare, out))
                return 1;
            const std::filesystem::path written = folder / std::filesystem::path(argv[i]).filename();
            std::ofstream file(written, std::ios::binary | std::ios::trunc);
            file.write(out.c_str(), static_cast<std::streamsize>(out.length()));
            if (!file.flush()) {
                std::fprintf(stderr, "cannot write %s\n", written.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (next + 1 != argc)
        return usage();
    pelrano::CharString out;
    if (!rewrite(argv[next], prepare, out))
        return 1;
    std::fwrite(out.c_str(), 1, static_cast<std::size_t>(out.length()), stdout);
    return 0;
}
