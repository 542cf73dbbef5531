#include "printing/pdf_page_range.h"

#include <algorithm>
#include <mutex>

#include <podofo.h>

#include "core/system/file_names.h"
#include "core/system/logger.h"

namespace pelrano {

namespace {

// The library writes its own diagnostics to standard error unless told not to; the program
// logs the errors it catches itself.
void quietLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PoDoFo::PdfError::EnableLogging(false);
        PoDoFo::PdfError::EnableDebug(false);
    });
}

} // namespace

void printPdfPageRange(UString& path, const PageRange& range, Logger& logger)
{
    if (!range.isSet())
        return;
    quietLibrary();
    const std::int32_t first = range.first;
    const std::int32_t last = range.last;
    try {
        PoDoFo::PdfMemDocument document;
        document.Load(path.toMultiByte(65001));
        const std::int32_t pages = document.GetPageCount();
        if (last < pages)
            document.DeletePages(last, pages - last);
        const std::int32_t kept = document.GetPageCount();
        // A first page past the end would ask the library to delete every page: the last one
        // is kept instead.
        const std::int32_t before = std::min(first - 1, std::max(kept - 1, 0));
        if (before > 0)
            document.DeletePages(0, before);
        uniqueFilePath(path, nullptr, false);
        document.Write(path.toMultiByte(65001));
        UString line("Printing PDF using page range from ");
        line.appendLong(first).append(" to ").appendLong(last).append(" of ").appendLong(kept);
        logger.log(line);
    } catch (const PoDoFo::PdfError& e) {
        UString line("Error in PDF: ");
        line.appendLong(static_cast<std::uint16_t>(e.GetError()));
        logger.log(line);
    }
}

} // namespace pelrano
