#include "printing/convert/pdf_page_range.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <QTemporaryDir>

#include "core/system/file_names.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "printing/convert/converter_memory_bound.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/sandbox.h"

namespace pelrano {

namespace {

namespace fs = std::filesystem;

// The cutter's statuses (printing/pdfcut/main.cpp).
constexpr int kCutterPdfError = 2;
constexpr int kCutterOutOfMemory = 3;
constexpr int kCutterNoPages = 4;
constexpr int kCutterLibraryFailure = 5;
// Where the cutter program is seen inside the sandbox.
constexpr const char* kCutterInSandbox = "/run/pelrano-pdf-cut";

// The number after `key` at the start of a line of the cutter's answer, or -1.
long long numberAfter(const std::string& output, const std::string& key)
{
    std::size_t at = output.rfind(key, 0) == 0 ? 0 : output.find("\n" + key);
    if (at == std::string::npos)
        return -1;
    at = output.find(key, at) + key.size();
    try {
        return std::stoll(output.substr(at));
    } catch (const std::exception&) {
        return -1;
    }
}

// What ended a cutter that did not finish: bubblewrap reports a program ended by a signal as
// 128 plus the signal.
std::string cutterEnd(int status)
{
    if (status > 128)
        return "the page cutter stopped on signal " + std::to_string(status - 128);
    if (status < 0)
        return "the page cutter stopped without finishing";
    return "the page cutter failed with status " + std::to_string(status);
}

[[noreturn]] void failCut(Logger& logger, std::int32_t code, const std::string& what)
{
    UString message("Error in PDF: ");
    message.append(UString(what.c_str()));
    logger.log(message);
    throwAppException(AppException(code, message, "PdfPageCutter"));
}

} // namespace

PdfPageCutter::PdfPageCutter(PdfCutSettings settings, CooperativeWait& wait, Logger& logger,
                             std::string workFolder)
    : m_settings(std::move(settings)), m_wait(wait), m_logger(logger), m_workFolder(std::move(workFolder))
{
    if (m_settings.cutter.empty())
        m_settings.cutter = programBesideThis("pelrano-pdf-cut");
}

void PdfPageCutter::cut(UString& path, const PageRange& range)
{
    if (!range.isSet())
        return;
    const std::string source = path.toMultiByte(65001);
    if (m_settings.cutter.empty() || ::access(m_settings.cutter.c_str(), X_OK) != 0 ||
        ::access(m_settings.sandbox.c_str(), X_OK) != 0)
        failCut(m_logger, kErrUnexpected, "the page cutter cannot be run");

    // The document goes into a job folder of its own; only that folder is writable inside.
    const std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder(m_workFolder, "cut");
    if (!job)
        failCut(m_logger, kErrFileSave, "no job folder for the page cutter");
    const std::string folder = job->path().toStdString();
    std::error_code ec;
    if (!fs::copy_file(source, folder + "/in.pdf", ec))
        failCut(m_logger, kErrFileSave, "the document cannot be copied for the page cutter");

    SandboxLayout layout;
    layout.sandbox = m_settings.sandbox;
    layout.jobFolder = folder;
    layout.unprivilegedUser = m_settings.unprivilegedUser;
    // The cutter bounds its own address space; its /tmp, in memory, is a part of that.
    if (m_settings.memoryLimit > 0) {
        layout.ownAddressSpaceBytes = m_settings.memoryLimit;
        layout.tmpBytes = ConverterMemoryBound::tmpBytesWithin(m_settings.memoryLimit);
    }
    const std::string jobInside = kSandboxJobFolder;
    const CommandResult result =
        runSandboxed(layout,
                     {"--ro-bind", m_settings.cutter, kCutterInSandbox, kCutterInSandbox,
                      std::to_string(m_settings.memoryLimit), std::to_string(range.first),
                      std::to_string(range.last), jobInside + "/in.pdf", jobInside + "/out.pdf"},
                     std::chrono::duration_cast<std::chrono::milliseconds>(m_settings.timeLimit), m_wait);

    if (result.timedOut)
        failCut(m_logger, kErrTimeout,
                "the page cutter ran over its " + std::to_string(m_settings.timeLimit.count()) + " s");
    if (result.exitStatus == kCutterPdfError) {
        UString line("Error in PDF: ");
        line.appendLong(numberAfter(result.output, "pdf-error "));
        m_logger.log(line);
        return;
    }
    if (result.exitStatus == kCutterOutOfMemory)
        failCut(m_logger, kErrExternalPrint, "the page cutter ran out of memory");
    if (result.exitStatus == kCutterNoPages)
        failCut(m_logger, kErrExternalPrint, "the document has no page to print");
    if (result.exitStatus == kCutterLibraryFailure)
        failCut(m_logger, kErrExternalPrint,
                "the PDF library failed with error " +
                    std::to_string(numberAfter(result.output, "pdf-failure ")));
    const long long kept = numberAfter(result.output, "pages ");
    if (result.exitStatus != 0 || kept <= 0 || !isSandboxOutputFile(folder, "out.pdf"))
        failCut(m_logger, kErrExternalPrint, cutterEnd(result.exitStatus));

    UString cutPath = path;
    uniqueFilePath(cutPath, nullptr, false);
    const std::string target = cutPath.toMultiByte(65001);
    fs::rename(folder + "/out.pdf", target, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(folder + "/out.pdf", target, ec);
    }
    if (ec)
        failCut(m_logger, kErrFileSave, "the cut document cannot be saved");
    path = cutPath;
    UString line("Printing PDF using page range from ");
    line.appendLong(range.first).append(" to ").appendLong(range.last).append(" of ").appendLong(kept);
    m_logger.log(line);
}

} // namespace pelrano
