#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class Logger;

// The pages of a print job: 1-based and inclusive. Both 0: the whole document.
struct PageRange {
    std::int32_t first = 0;
    std::int32_t last = 0;

    bool isSet() const { return first > 0 && last > 0; }
};

// Cuts a saved PDF file to a page range before it is printed, so that the printed copy holds
// the requested pages whatever the printing program's own settings say.
//
// Without a range (either end 0 or less) nothing is read, written or logged. Otherwise the
// pages after `last` and then those before `first` are deleted from a copy of the file, the
// copy is written next to it under a new name (the name made unique in its folder, as
// "GDoc-2.pdf" beside "GDoc.pdf"), `path` is set to the copy's name and "Printing PDF using page
// range from F to L of M" is logged (M: the pages left after the cut at L). The saved file is
// never changed.
//
// A range beyond the end is clamped: a last page past the end keeps every page up to the end,
// and a first page past the end keeps the last page alone. A file holding no page is written
// again as it is.
//
// A damaged file (or any other error the PDF library reports) logs "Error in PDF: " and the
// library's error code, and leaves `path` as it stands then: the uncut file when loading
// failed, the new name when writing failed. No exception of the PDF library leaves the call;
// others (exhausted memory, the unique-name search) do.
//
// Paths are UTF-8 on disk. Any thread; no shared state apart from the PDF library's logging
// switch, which is turned off on first use.
void printPdfPageRange(UString& path, const PageRange& range, Logger& logger);

} // namespace pelrano
