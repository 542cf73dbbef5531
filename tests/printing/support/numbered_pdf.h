#pragma once

#include <string>
#include <vector>

#include <podofo.h>

namespace pelrano::test {

// A PDF of `pages` pages whose widths tell their numbers: page n is 100 + n points wide.
inline void writeNumberedPdf(const std::string& path, int pages)
{
    PoDoFo::PdfMemDocument document;
    for (int n = 1; n <= pages; ++n)
        document.CreatePage(PoDoFo::PdfRect(0, 0, 100 + n, 200));
    document.Write(path.c_str());
}

// The page numbers of a file written by writeNumberedPdf; empty when it cannot be read.
inline std::vector<int> pageNumbers(const std::string& path)
{
    std::vector<int> out;
    try {
        PoDoFo::PdfMemDocument document;
        document.Load(path.c_str());
        for (int i = 0; i < document.GetPageCount(); ++i)
            out.push_back(static_cast<int>(document.GetPage(i)->GetMediaBox().GetWidth()) - 100);
    } catch (const PoDoFo::PdfError&) {
        out.clear();
    }
    return out;
}

} // namespace pelrano::test
