#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "printing/convert/sandbox.h"

namespace pelrano {

class CooperativeWait;

// Where the browser and its sandbox are, and how long a page may take.
struct HtmlRendererSettings {
    std::string sandbox = "/usr/bin/bwrap";
    // The browser itself, not a launcher script: its arguments are the ones given here.
    std::string browser = "/usr/lib/chromium/chromium";
    std::chrono::milliseconds timeout{60000};
    // The memory ceiling of each of its processes (SandboxLayout::dataBytes), and of all of them
    // together where the system gives a memory cgroup (converter_memory_bound.h); 0: none.
    // Without a cgroup their shared memory, where the browser keeps decoded pictures, is held to
    // it as well (SandboxLayout::sharedMemoryBytes), and so is that with the private memory of
    // all of them together (ConverterMemoryBound::look).
    std::int64_t memoryLimit = std::int64_t{1} << 30;
    // Whether a memory cgroup is looked for, and the program that starts the run in it
    // (SandboxLayout::memoryCgroup and cgroupEnter).
    bool memoryCgroup = true;
    std::string cgroupEnter;
    // Run as the sandbox's unprivileged user (sandbox.h); by default when the process is root.
    bool unprivilegedUser = ::geteuid() == 0;
    // The sheet the page is printed on, in millimetres (the queue's default media); 0: the
    // browser's own default. A page's own @page size wins.
    double paperWidthMm = 0;
    double paperLengthMm = 0;
    // The most bytes one message of the browser may have, and the PDF in base64 in all.
    std::int64_t maxMessageBytes = std::int64_t{256} << 20;
};

// What a rendering gave: the PDF's path, or why there is none.
struct HtmlRendering {
    // crashed: the page's renderer died (at its memory ceiling, or a crash); tooLarge: the
    // browser's PDF passed maxMessageBytes.
    enum class Status { rendered, missingProgram, failed, timedOut, crashed, tooLarge };
    Status status = Status::failed;
    std::string pdfPath;
    // The browser's own report (its output, bounded), for the log.
    std::string detail;
};

// Renders HTML to PDF with the browser running headless inside the sandbox of sandbox.h: no
// capability, a private process tree that dies with it, the system's program folders read-only
// and of /etc only the fonts (and, for a web address, what name look-up and certificate checks
// need). The only writable folder it sees is the job folder, mounted as /job, which holds the
// page, the PDF and a private profile made for each run (runs never share state). Nothing else
// of the file system is visible, so a page cannot show files outside its job: a file:// picture
// or frame naming /etc or a home folder stays empty.
//
// A received page (renderPage) renders with no network at all and with page scripts off
// (switched off in the fresh profile's preferences, the one switch the browser obeys for
// printing); a web address (renderAddress) keeps the host's network and its scripts, as a
// browser shows it.
//
// The browser is started with an argument vector, never through a shell, and driven over its
// debugging pipe (browser_pipe_print.h, the pipe's two ends its descriptors 3 and 4, nothing
// else of this process passed in): the page or address reaches it only inside a protocol
// message, never as an argument. The PDF is printed on the settings' sheet unless the page's
// CSS (@page) names its own; this process writes it, piece by piece as the browser hands it over,
// to a file without a name that nothing in the sandbox can see, and names that file
// out/page.pdf once the run is over, so nothing the browser left there is read. A run that outlives the
// time-out is killed by its process id: the sandbox's process, whose death ends everything in its process
// namespace; so is a run whose page's renderer crashed (at once: crashed) or whose answer is too large.
//
// The run is on a worker thread while the calling thread steps `wait`, so a thread that runs the
// event loop keeps serving it. The object keeps no state between calls.
class HtmlRenderer {
public:
    HtmlRenderer(HtmlRendererSettings settings, CooperativeWait& wait);

    // Renders `jobFolder`/`pageName` into `jobFolder`/out/page.pdf. The job folder must exist;
    // "out", "profile", "home" and "tmp" are made.
    HtmlRendering renderPage(const std::string& jobFolder, const std::string& pageName);
    // Renders the web address (which must begin with "http:" or "https:") the same way.
    HtmlRendering renderAddress(const std::string& jobFolder, const std::string& address);

    // The argument vector of a rendering, for the log and the tests.
    std::vector<std::string> commandLine(const std::string& jobFolder, bool network) const;

    const HtmlRendererSettings& settings() const { return m_settings; }

private:
    SandboxLayout sandboxLayout(const std::string& jobFolder, bool network) const;
    std::vector<std::string> browserArguments() const;
    HtmlRendering render(const std::string& jobFolder, const std::string& target, bool network);

    HtmlRendererSettings m_settings;
    CooperativeWait& m_wait;
};

} // namespace pelrano
