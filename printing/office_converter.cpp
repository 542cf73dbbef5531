#include "printing/office_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "core/system/run_command.h"
#include "printing/cooperative_wait.h"

namespace pelrano {

namespace {

namespace fs = std::filesystem;

constexpr const char* kJobMount = "/job";

bool isExecutable(const std::string& path)
{
    return !path.empty() && path.front() == '/' && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

OfficeConverter::OfficeConverter(OfficeConverterSettings settings, CooperativeWait& wait)
    : m_settings(std::move(settings)), m_wait(wait)
{
}

std::vector<std::string> OfficeConverter::commandLine(const std::string& jobFolder,
                                                      const std::string& documentName) const
{
    const std::string job = kJobMount;
    std::vector<std::string> argv = {
        m_settings.sandbox,
        "--unshare-all",
        "--die-with-parent",
        "--new-session",
        "--clearenv",
        "--setenv",
        "HOME",
        job + "/home",
        "--setenv",
        "TMPDIR",
        job + "/tmp",
        "--setenv",
        "PATH",
        "/usr/bin:/bin",
        "--setenv",
        "LANG",
        "C.UTF-8",
        "--ro-bind",
        "/usr",
        "/usr",
    };
    // The merged /usr of current systems has these as links; older ones have folders.
    for (const char* top : {"bin", "sbin", "lib", "lib64"}) {
        const std::string path = std::string("/") + top;
        std::error_code ec;
        if (fs::is_symlink(path, ec)) {
            argv.insert(argv.end(), {"--symlink", fs::read_symlink(path, ec).string(), path});
        } else if (fs::exists(path, ec)) {
            argv.insert(argv.end(), {"--ro-bind", path, path});
        }
    }
    for (const char* etc : {"/etc/fonts", "/etc/libreoffice", "/etc/ld.so.cache", "/etc/localtime"})
        argv.insert(argv.end(), {"--ro-bind-try", etc, etc});
    argv.insert(argv.end(), {"--proc",
                             "/proc",
                             "--dev",
                             "/dev",
                             "--tmpfs",
                             "/tmp",
                             "--bind",
                             jobFolder,
                             job,
                             "--chdir",
                             job,
                             m_settings.office,
                             "-env:UserInstallation=file://" + job + "/profile",
                             "--headless",
                             "--norestore",
                             "--nologo",
                             "--nolockcheck",
                             "--nodefault",
                             "--convert-to",
                             "pdf",
                             "--outdir",
                             job + "/out",
                             job + "/in/" + documentName});
    return argv;
}

OfficeConversion OfficeConverter::convert(const std::string& jobFolder, const std::string& documentName)
{
    OfficeConversion out;
    if (!isExecutable(m_settings.sandbox) || !isExecutable(m_settings.office)) {
        out.status = OfficeConversion::Status::missingProgram;
        out.detail = "missing " + (isExecutable(m_settings.sandbox) ? m_settings.office : m_settings.sandbox);
        return out;
    }
    for (const char* sub : {"out", "profile", "home", "tmp"})
        ::mkdir((jobFolder + "/" + sub).c_str(), 0700);
    // Only a PDF written by this run counts.
    const fs::path pdf = fs::path(jobFolder) / "out" / fs::path(documentName).replace_extension(".pdf");
    std::error_code ec;
    fs::remove(pdf, ec);

    std::future<CommandResult> running =
        std::async(std::launch::async, [argv = commandLine(jobFolder, documentName),
                                        timeout = m_settings.timeout] { return runCommand(argv, timeout); });
    while (running.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        m_wait.step();
    const CommandResult result = running.get();
    out.detail = result.output;

    if (result.timedOut) {
        out.status = OfficeConversion::Status::timedOut;
    } else if (result.spawnError != 0) {
        out.status = OfficeConversion::Status::missingProgram;
    } else if (fs::is_regular_file(pdf, ec) && fs::file_size(pdf, ec) > 0) {
        out.status = OfficeConversion::Status::converted;
        out.pdfPath = pdf.string();
    } else {
        out.status = OfficeConversion::Status::failed;
    }
    return out;
}

} // namespace pelrano
