// Renders a web address with the program's HTML renderer: the browser in its sandbox, with the
// network of the namespace it runs in and page scripts on, as the program shows an address. For
// the end-to-end test of the clean-up before printing, which serves its pages on the loopback of
// an empty network namespace.
//   html_render_peer job-folder http://127.0.0.1:port/page.html
// Prints the PDF's path; exit status 1 with the browser's report when nothing was rendered.
#include <cstdio>

#include "printing/convert/cooperative_wait.h"
#include "printing/html/html_renderer.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: html_render_peer job-folder address\n");
        return 2;
    }
    pelrano::SystemWait wait;
    pelrano::HtmlRenderer renderer(pelrano::HtmlRendererSettings{}, wait);
    const pelrano::HtmlRendering rendering = renderer.renderAddress(argv[1], argv[2]);
    if (rendering.status != pelrano::HtmlRendering::Status::rendered) {
        std::fprintf(stderr, "not rendered: %s\n", rendering.detail.c_str());
        return 1;
    }
    std::printf("%s\n", rendering.pdfPath.c_str());
    return 0;
}
