#include "printing/html/html_renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>

#include "core/bytes/unique_fd.h"
#include "core/system/run_command.h"
#include "core/time/units.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/sandbox.h"
#include "printing/html/browser_pipe_print.h"

namespace pelrano {

namespace {

// Content setting 2 blocks: the browser then runs no script of any page in this profile.
constexpr const char* kScriptsOffPreferences =
    "{\"profile\":{\"default_content_setting_values\":{\"javascript\":2}}}\n";

bool writeScriptsOffProfile(const std::string& profile)
{
    std::error_code ec;
    std::filesystem::create_directories(profile + "/Default", ec);
    std::ofstream out(profile + "/Default/Preferences", std::ios::binary | std::ios::trunc);
    out << kScriptsOffPreferences;
    return static_cast<bool>(out.flush());
}

// The two pipes of the browser's control channel: this side's ends and the browser's (its 3
// and 4). All close-on-exec: the run passes the browser's on itself.
struct BrowserPipes {
    UniqueFd ourWrite;
    UniqueFd ourRead;
    UniqueFd itsRead;
    UniqueFd itsWrite;
    bool open()
    {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0)
            return false;
        ourWrite.reset(commands[1]);
        itsRead.reset(commands[0]);
        if (::pipe2(answers, O_CLOEXEC) != 0)
            return false;
        ourRead.reset(answers[0]);
        itsWrite.reset(answers[1]);
        return true;
    }
};

HtmlRendering::Status statusOf(BrowserPrintOutcome::Status status)
{
    switch (status) {
    case BrowserPrintOutcome::Status::printed:
        return HtmlRendering::Status::rendered;
    case BrowserPrintOutcome::Status::crashed:
        return HtmlRendering::Status::crashed;
    case BrowserPrintOutcome::Status::tooLarge:
        return HtmlRendering::Status::tooLarge;
    case BrowserPrintOutcome::Status::timedOut:
        return HtmlRendering::Status::timedOut;
    case BrowserPrintOutcome::Status::failed:
        break;
    }
    return HtmlRendering::Status::failed;
}

// The file the PDF is written to while the browser runs: a file of the job folder's file system
// without a name, which nothing in the sandbox can see or open. Invalid when it cannot be made.
UniqueFd unnamedPdfFile(const std::string& jobFolder)
{
    const UniqueFd job(::open(jobFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!job.valid())
        return UniqueFd();
    return UniqueFd(::openat(job.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

// Names the written PDF out/page.pdf once the browser is gone: nothing in the sandbox runs any
// more, and neither "out" nor what the browser may have left under the name is followed.
bool placePdf(const std::string& jobFolder, const UniqueFd& pdf)
{
    const UniqueFd job(::open(jobFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!job.valid())
        return false;
    const UniqueFd out(::openat(job.get(), "out", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid())
        return false;
    ::unlinkat(out.get(), "page.pdf", 0);
    const std::string self = "/proc/self/fd/" + std::to_string(pdf.get());
    return ::linkat(AT_FDCWD, self.c_str(), out.get(), "page.pdf", AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

HtmlRenderer::HtmlRenderer(HtmlRendererSettings settings, CooperativeWait& wait)
    : m_settings(std::move(settings)), m_wait(wait)
{
}

SandboxLayout HtmlRenderer::sandboxLayout(const std::string& jobFolder, bool network) const
{
    SandboxLayout layout;
    layout.sandbox = m_settings.sandbox;
    layout.jobFolder = jobFolder;
    // The font cache saves each run a scan of every font.
    layout.etc = {"/etc/fonts", "/etc/ld.so.cache", "/etc/localtime", "/var/cache/fontconfig"};
    if (network)
        layout.etc.insert(layout.etc.end(), {"/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf",
                                             "/etc/ssl", "/etc/ca-certificates"});
    layout.unprivilegedUser = m_settings.unprivilegedUser;
    layout.shareNetwork = network;
    layout.dataBytes = m_settings.memoryLimit;
    // Without a memory cgroup the browser's shared memory may take as much as the ceiling, and
    // the looks at its process tree hold that and its processes' private memory to the ceiling
    // together: a page that prints within the ceiling under a cgroup prints without one too.
    layout.sharedMemoryBytes = m_settings.memoryLimit;
    layout.memoryCgroup = m_settings.memoryCgroup;
    layout.cgroupEnter = m_settings.cgroupEnter;
    return layout;
}

std::vector<std::string> HtmlRenderer::browserArguments() const
{
    const std::string job = kSandboxJobFolder;
    // None of the headless browser's one-shot switches (--print-to-pdf, --no-pdf-header-footer,
    // --dump-dom, --screenshot, --timeout, --virtual-time-budget, --default-background-color):
    // any of them starts the browser's own command runner beside the pipe, on a page of its own,
    // and in a run that races it the browser terminates the renderer of the page printed here
    // (exit status 241, mid-load or mid-print). The print's options go with the print command.
    std::vector<std::string> argv = {m_settings.browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-default-browser-check",
                                     "--user-data-dir=" + job + "/profile",
                                     "--remote-debugging-pipe"};
    // The browser's own sandbox needs a user of its own; root keeps it only in a user namespace.
    if (::geteuid() == 0 && !m_settings.unprivilegedUser)
        argv.emplace_back("--no-sandbox");
    return argv;
}

std::vector<std::string> HtmlRenderer::commandLine(const std::string& jobFolder, bool network) const
{
    std::vector<std::string> argv = sandboxArguments(sandboxLayout(jobFolder, network));
    const std::vector<std::string> browser = browserArguments();
    argv.insert(argv.end(), browser.begin(), browser.end());
    return argv;
}

HtmlRendering HtmlRenderer::render(const std::string& jobFolder, const std::string& target, bool network)
{
    namespace fs = std::filesystem;
    HtmlRendering out;
    if (!isRunnableProgram(m_settings.sandbox) || !isRunnableProgram(m_settings.browser)) {
        out.status = HtmlRendering::Status::missingProgram;
        out.detail =
            "missing " + (isRunnableProgram(m_settings.sandbox) ? m_settings.browser : m_settings.sandbox);
        return out;
    }
    std::error_code ec;
    for (const char* sub : {"out", "home", "tmp"})
        ::mkdir((jobFolder + "/" + sub).c_str(), 0700);
    // A fresh profile for every run: nothing of an earlier page carries over.
    fs::remove_all(jobFolder + "/profile", ec);
    ::mkdir((jobFolder + "/profile").c_str(), 0700);
    if (!network && !writeScriptsOffProfile(jobFolder + "/profile")) {
        out.detail = "the profile could not be written";
        return out;
    }
    BrowserPrintRequest request;
    request.url = target;
    request.paperWidthInches = m_settings.paperWidthMm / kMillimetresPerInch;
    request.paperHeightInches = m_settings.paperLengthMm / kMillimetresPerInch;
    request.maxMessageBytes = m_settings.maxMessageBytes;
    request.pieceBytes = std::min(kBrowserPdfPieceBytes, m_settings.maxMessageBytes / 2);
    const UniqueFd pdf = unnamedPdfFile(jobFolder);
    if (!pdf.valid()) {
        out.detail = "the PDF's file could not be made";
        return out;
    }
    request.pdfOut = pdf.get();
    request.deadline = std::chrono::steady_clock::now() + m_settings.timeout;

    // The client's thread is joined (the future's end) only after the browser's ends of the
    // pipes are closed: with the browser gone, its reads then end.
    std::future<BrowserPrintOutcome> client;
    BrowserPipes pipes;
    if (!pipes.open()) {
        out.detail = "the browser's pipes could not be made";
        return out;
    }
    std::atomic<bool> done{false};
    client = std::async(std::launch::async, [&pipes, &request, &done] {
        BrowserPrintOutcome outcome =
            printOverBrowserPipe(pipes.ourWrite.get(), pipes.ourRead.get(), request);
        done = true;
        return outcome;
    });
    CommandOptions options;
    options.passFds = {pipes.itsRead.get(), pipes.itsWrite.get()};
    options.done = &done;
    const CommandResult result = runSandboxed(sandboxLayout(jobFolder, network), browserArguments(),
                                              m_settings.timeout, m_wait, options);
    pipes.itsRead.reset();
    pipes.itsWrite.reset();
    BrowserPrintOutcome printed = client.get();
    if (result.timedOut) {
        out.status = HtmlRendering::Status::timedOut;
        out.detail = result.output;
    } else if (result.spawnError != 0) {
        out.status = HtmlRendering::Status::missingProgram;
        out.detail = result.output;
    } else if (printed.status != BrowserPrintOutcome::Status::printed) {
        out.status = statusOf(printed.status);
        out.detail = printed.detail + "; " + result.output;
    } else if (!placePdf(jobFolder, pdf)) {
        out.detail = "the PDF could not be written";
    } else {
        out.status = HtmlRendering::Status::rendered;
        out.pdfPath = jobFolder + "/out/page.pdf";
    }
    return out;
}

HtmlRendering HtmlRenderer::renderPage(const std::string& jobFolder, const std::string& pageName)
{
    return render(jobFolder, "file://" + std::string(kSandboxJobFolder) + "/" + pageName, false);
}

HtmlRendering HtmlRenderer::renderAddress(const std::string& jobFolder, const std::string& address)
{
    return render(jobFolder, address, true);
}

} // namespace pelrano
