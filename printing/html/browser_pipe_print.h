#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pelrano {

// What the browser is asked to print, and the bounds on its answers.
struct BrowserPrintRequest {
    // The page's address (a file:// page in the sandbox, or a web address).
    std::string url;
    // The sheet in inches; 0: the browser's own default. A page's own @page size still wins.
    double paperWidthInches = 0;
    double paperHeightInches = 0;
    // The most bytes one message of the browser may have (the PDF comes in one, in base64).
    std::int64_t maxMessageBytes = std::int64_t{256} << 20;
    // When the whole exchange must be over.
    std::chrono::steady_clock::time_point deadline;
};

// How an exchange ended.
struct BrowserPrintOutcome {
    enum class Status {
        printed,
        // The page's renderer died (its memory ceiling, a crash), or the browser itself went.
        crashed,
        // A message of the browser passed maxMessageBytes.
        tooLarge,
        timedOut,
        // The browser answered with an error, or with what is no message of its protocol.
        failed,
    };
    Status status = Status::failed;
    // The PDF's bytes, when printed.
    std::string pdf;
    // Why it failed, for the log.
    std::string detail;
};

// Prints one page with the browser's control protocol over its debugging pipe (the browser
// started with --remote-debugging-pipe reads commands on its descriptor 3 and writes answers and
// events on 4, each a JSON text ended by a NUL byte): it opens a new page target, attaches to it,
// navigates it to the address, waits for its load event, and asks for the PDF with the sheet's
// size, backgrounds printed, no header or footer, the page's own @page size preferred.
//
// `toBrowser` and `fromBrowser` are this side's ends of the two pipes (they stay the caller's).
// Every message read is bounded by maxMessageBytes, the whole exchange by the deadline. A
// target-crashed event, or the end of the browser's pipe, ends the exchange at once as crashed;
// the page's session ending (the browser closed the page) ends it at once as failed.
// Blocking; any thread.
BrowserPrintOutcome printOverBrowserPipe(int toBrowser, int fromBrowser, const BrowserPrintRequest& request);

} // namespace pelrano
