#include "printing/html/html_renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/system/run_command.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/sandbox.h"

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
    return layout;
}

std::vector<std::string> HtmlRenderer::browserArguments(const std::string& target) const
{
    const std::string job = kSandboxJobFolder;
    std::vector<std::string> argv = {m_settings.browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-default-browser-check",
                                     "--no-pdf-header-footer",
                                     "--user-data-dir=" + job + "/profile",
                                     "--print-to-pdf=" + job + "/out/page.pdf"};
    // The browser's own sandbox needs a user of its own; root keeps it only in a user namespace.
    if (::geteuid() == 0 && !m_settings.unprivilegedUser)
        argv.emplace_back("--no-sandbox");
    argv.insert(argv.end(), {"--", target});
    return argv;
}

std::vector<std::string> HtmlRenderer::commandLine(const std::string& jobFolder, const std::string& target,
                                                   bool network) const
{
    std::vector<std::string> argv = sandboxArguments(sandboxLayout(jobFolder, network));
    const std::vector<std::string> browser = browserArguments(target);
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
    const fs::path pdf = fs::path(jobFolder) / "out" / "page.pdf";
    fs::remove(pdf, ec);

    const CommandResult result =
        runSandboxed(sandboxLayout(jobFolder, network), browserArguments(target), m_settings.timeout, m_wait);
    out.detail = result.output;
    if (result.timedOut) {
        out.status = HtmlRendering::Status::timedOut;
    } else if (result.spawnError != 0) {
        out.status = HtmlRendering::Status::missingProgram;
    } else if (isSandboxOutputFile(jobFolder, "out/page.pdf") && fs::file_size(pdf, ec) > 0) {
        out.status = HtmlRendering::Status::rendered;
        out.pdfPath = pdf.string();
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
