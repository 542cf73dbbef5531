// Parses an HTML file with the mail library's parser and writes the tree back to standard
// output, for the end-to-end test that prints a page and its written form alike.
//   html_rewrite_peer page.html > written.html
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/html/html_tag_element.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: html_rewrite_peer page.html\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string page = content.str();
    pelrano::MevHTMLDocumentElement document;
    document.parse(page.data(), static_cast<std::int64_t>(page.size()));
    pelrano::CharString out;
    document.writeHTML(out);
    std::fwrite(out.c_str(), 1, static_cast<std::size_t>(out.length()), stdout);
    return 0;
}
