// Parses an HTML file with the mail library's parser and writes the tree back to standard
// output, for the end-to-end tests that print a page and its written form alike, and (with
// --prepare-for-printing) a page after the clean-up that comes before printing.
//   html_rewrite_peer [--prepare-for-printing] page.html > written.html
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/html/html_tag_element.h"

int main(int argc, char** argv)
{
    const bool prepare = argc == 3 && std::string(argv[1]) == "--prepare-for-printing";
    if (argc != 2 && !prepare) {
        std::fprintf(stderr, "usage: html_rewrite_peer [--prepare-for-printing] page.html\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string page = content.str();
    pelrano::MevHTMLDocumentElement document;
    document.parse(page.data(), static_cast<std::int64_t>(page.size()));
    if (prepare)
        document.prepareForPrinting();
    pelrano::CharString out;
    document.writeHTML(out);
    std::fwrite(out.c_str(), 1, static_cast<std::size_t>(out.length()), stdout);
    return 0;
}
