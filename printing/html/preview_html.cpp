/*
 * Turns a queued page, mail or web address into a PDF, or downloads the PDF an address names, then
 * submits it to the spooler or opens it for manual printing. print() stores the manager, document
 * and copies in members that the later steps read, then picks one route. Routes that render fill a
 * fresh job folder and pass through renderAndDeliver() to deliver(). A PDF address only starts a
 * download there; downloadCompleted() later sets the document again and calls deliver() itself.
 * Failures on the direct path are thrown, while those of a download go to the manager's step.
 */
#include "printing/html/preview_html.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <QProcess>

#include "core/bytes/data_file_io.h"
#include "core/bytes/data_source.h"
#include "core/bytes/unique_fd.h"
#include "core/htme/encapsulated_html_doc.h"
#include "core/system/file_names.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "framework/text/text_conversion.h"
#include "framework/windows/c_application.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/sandbox.h"
#include "printing/cups/spooler.h"
#include "printing/document_launcher.h"
#include "printing/html/html_file_connection.h"
#include "printing/named_printer.h"
#include "printing/printer.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"
#include "startup/net_printer_app.h"

namespace pelrano {

namespace {

constexpr const char* kPageName = "page.html";
// The folder of the embedded files, beside the page; the page names them relative to itself.
constexpr const char* kEmbeddedFolder = "files";
// How much of the browser's own report a failure logs.
constexpr std::size_t kDetailLogBytes = 2000;

// Holds the whole source in memory, so it suits only input that must be parsed in one piece;
// printHTMLText() copies from the source instead.
std::string bytesOfSource(DataSource& source)
{
    std::string bytes(static_cast<std::size_t>(source.length()), '\0');
    if (!bytes.empty())
        source.read(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

UString numberedLine(const char* text, std::int32_t value)
{
    UString line(text);
    line.appendLong(value);
    return line;
}

// Writes the bytes to a new file of the folder: success, or the failure (EEXIST when it exists
// already). Never follows a link, never replaces anything.
SystemResult writeNewFile(const std::string& path, const void* data, std::int64_t length,
                          DataSource* rest = nullptr, std::int64_t restFrom = 0)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return SystemResult::lastError();
    if (const SystemResult written = fileio::writeAll(fd.get(), data, length); !written.ok())
        return written;
    // The rest straight from where it lies (inside the kernel for a file), never whole in memory.
    const std::int64_t restLength = rest != nullptr ? rest->length() - restFrom : 0;
    // Without a rest, or when the data already covered all of it, the file is complete here: a
    // 500-byte page read whole as the head leaves 500 - 500 = 0.
    if (restLength <= 0)
        return SystemResult::success();
    // The rest lands right behind the data, at offset `length`, which may differ from restFrom:
    // with 1,048,700 bytes written for the first 1,048,576 of the source, source byte 1,048,576
    // goes to file offset 1,048,700.
    return rest->writeRangeAt(fd.get(), restFrom, restLength, length);
}

// How much of an HTML text's start is read to put the page size in: the place lies before the
// first tag after an optional doctype.
constexpr std::int64_t kPageHeadBytes = std::int64_t{1} << 20;

MailPageMaker& installedMailPageMaker()
{
    // Built at the first call, so a maker can be installed even while other static objects are
    // still being constructed.
    static MailPageMaker maker;
    return maker;
}

} // namespace

// Install the maker before a controller is constructed: the constructor takes its own copy, so a
// later change does not reach existing controllers.
void setMailPageMaker(MailPageMaker maker)
{
    installedMailPageMaker() = std::move(maker);
}

const MailPageMaker& mailPageMaker()
{
    return installedMailPageMaker();
}

PreviewHTML::PreviewHTML(Preferences& preferences, PreviewHTMLSettings settings)
    : PreviewCoreController(preferences), m_settings(std::move(settings))
{
    // A maker given in the settings wins over the installed one. When neither exists the member
    // stays empty, and printMail() refuses the document.
    if (!m_settings.mailPage)
        m_settings.mailPage = mailPageMaker();
    // m_settings.wait is a plain pointer: a wait passed in must outlive this controller, while the
    // fallback is owned by m_ownWait.
    if (m_settings.wait == nullptr) {
        m_ownWait = std::make_unique<SystemWait>();
        m_settings.wait = m_ownWait.get();
    }
}

PreviewHTML::~PreviewHTML() = default;

UString PreviewHTML::helpAddress() const
{
    return UString(NetPrinterApp::helpAddress());
}

void PreviewHTML::print(PrinterManager& printerManager, QueueDocument& document)
{
    // Set before anything else, since the route methods take no document of their own and read
    // these two members.
    m_printerManager = &printerManager;
    m_document = &document;
    // A document held here is not finished: it has to come through print() again with
    // releasedFromManual set, and deliver() or printWebAddress() then opens it instead of spooling
    // it.
    if (preferences().testFlag(PreferencesFlag::printExtManual) != 0 && document.releasedFromManual == 0) {
        printerManager.step().holdForManualPrint(&document);
        return;
    }
    m_copies = document.getCopies();
    switch (htmlRouteFor(document.getFormat(), document.getFilename())) {
    case HtmlRoute::webAddress:
        printWebAddress();
        break;
    case HtmlRoute::mail:
        printMail(false);
        break;
    case HtmlRoute::mailHeaders:
        printMail(true);
        break;
    case HtmlRoute::htmlDocument:
        printEncapsulatedHTML();
        break;
    case HtmlRoute::htmlText:
        printHTMLText();
        break;
    }
}

// The returned object owns the folder and deletes it with its contents when it goes. Callers
// therefore keep it in a local until deliver() has returned, because the PDF lies inside.
std::unique_ptr<QTemporaryDir> PreviewHTML::makeJobFolder()
{
    UString base = preferences().programFolders().getTempDirectory();
    base.appendComponent("html", "/");
    std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder(utf8Of(base), "job");
    if (!job)
        throwAppException(AppException(kErrFileSave, "Error writing to file"));
    return job;
}

// Without a spooler, or when the printer cannot be described, the default-constructed media is
// returned and the print goes on; the error code is deliberately not passed up.
PrinterMedia PreviewHTML::queueMedia() const
{
    PrinterMedia media;
    if (Spooler* spooler = m_printerManager->spooler()) {
        PrinterDescription description;
        std::int32_t error = 0;
        if (spooler->describePrinter(m_document->getPrinterName(), description, error))
            media = description.media;
    }
    return media;
}

// For pages already whole in memory. The page file must not exist yet, so this can run only once
// for a job folder.
void PreviewHTML::writePage(const std::string& jobFolder, const std::string& html)
{
    const PrinterMedia media = queueMedia();
    const std::string page = withPageSize(html, media.widthMm, media.lengthMm);
    if (!writeNewFile(jobFolder + "/" + kPageName, page.data(), static_cast<std::int64_t>(page.size())).ok())
        throwAppException(AppException(kErrFileSave, "Error writing to file"));
}

void PreviewHTML::printHTMLText()
{
    const std::unique_ptr<QTemporaryDir> job = makeJobFolder();
    const std::string folder = job->path().toStdString();
    // The page is the document with its page size put in near its start: the rest is copied from
    // the queue file as it lies, so a large page is never held in memory.
    DataSource& body = m_document->getBodyData();
    // Only the start is read, at most 1 MiB. For a body of 3 MiB the head has 1,048,576 bytes, and
    // the other 2,097,152 are copied from the source by writeNewFile().
    std::string head(static_cast<std::size_t>(std::min(body.length(), kPageHeadBytes)), '\0');
    if (!head.empty())
        body.read(head.data(), 0, static_cast<std::int64_t>(head.size()));
    const PrinterMedia media = queueMedia();
    const std::string start = withPageSize(head, media.widthMm, media.lengthMm);
    // The rest starts at head.size(), not start.size(): the inserted style sheet makes start
    // longer than what was read, and counting from its end would skip bytes of the document.
    if (!writeNewFile(folder + "/" + kPageName, start.data(), static_cast<std::int64_t>(start.size()), &body,
                      static_cast<std::int64_t>(head.size()))
             .ok())
        throwAppException(AppException(kErrFileSave, "Error writing to file"));
    // The queue file keeps the document: its bytes in memory go at once.
    body.clear();
    // A null address means the page in the job folder, which is rendered without network and with
    // scripts off.
    renderAndDeliver(folder, nullptr);
}

void PreviewHTML::printMail(bool withHeaders)
{
    if (!m_settings.mailPage)
        throwAppException(AppException(kErrExternalPrint, "Printing mail files is not available"));
    MailPage page;
    {
        // The inner block frees these bytes before the browser starts, and the body is cleared as
        // soon as they are copied, so the mail is not held twice while it is decoded.
        const std::string mime = bytesOfSource(m_document->getBodyData());
        m_document->getBodyData().clear();
        // A page no larger than the memory the renderer may use: a larger one could not render.
        if (!m_settings.mailPage(mime, withHeaders, page, preferences().serverLimits.htmlRenderBytes))
            throwAppException(AppException(kErrUnknownTag, "Error decoding MIME file"));
    }
    const std::unique_ptr<QTemporaryDir> job = makeJobFolder();
    const std::string folder = job->path().toStdString();
    // The page goes first and claims its name: a mail file also called page.html then fails as
    // already existing instead of replacing the page.
    writePage(folder, page.html);
    page.html = std::string();
    // The page names its pictures by file name: the browser lays each out as any picture of a
    // file, and reads it from the job folder, which holds it once however often it is named.
    for (MailPageFile& file : page.files) {
        const UString name(file.name.c_str());
        // The name is checked before it becomes part of a path; a refused name never reaches the
        // file system. Unlike an embedded file of an HTMLDOC, one bad file here ends the whole
        // print.
        if (!isValidEmbeddedName(name) ||
            !writeNewFile(folder + "/" + file.name, file.data.data(), file.data.length()).ok()) {
            logCoreLine(UString("Mail page file not written: ").append(escapeForLog(name)));
            throwAppException(AppException(kErrFileSave, "Error writing to file"));
        }
        file.data.reset(true);
    }
    renderAndDeliver(folder, nullptr);
}

void PreviewHTML::printEncapsulatedHTML()
{
    const std::unique_ptr<QTemporaryDir> job = makeJobFolder();
    const std::string folder = job->path().toStdString();
    const std::unique_ptr<EncapsulatedHTMLDoc> htme = readEncapsulatedHTML(m_document->getBodyData());

    // A folder of their own keeps embedded files from colliding with the page: one named page.html
    // becomes files/page.html.
    const std::string files = folder + "/" + kEmbeddedFolder;
    ::mkdir(files.c_str(), 0700);
    for (std::int32_t i = 0; i < htme->files.count(); ++i) {
        EmbeddedFile& file = *htme->files.get(i);
        // A refusal is only logged and the loop goes on, so the page prints without that file. Of
        // two files with the same name the first stays, since the second open fails with EEXIST.
        const char* refusal = nullptr;
        if (!isValidEmbeddedName(file.name))
            refusal = "Embedded file not written, its name is no file name: ";
        else if (const SystemResult written =
                     writeNewFile(files + "/" + utf8Of(file.name), file.data.data(), file.data.length());
                 !written.ok())
            refusal = written.error() == EEXIST ? "Embedded file not written, its name came before: "
                                                : "Embedded file not written: ";
        if (refusal != nullptr)
            logCoreLine(UString(refusal).append(escapeForLog(file.name)));
        // Its bytes are on disk (or refused): the memory goes at once.
        file.data.reset(true);
    }
    UString text;
    // The prefix must match the folder the files were written to, or the page's links would miss
    // them.
    htme->resolveEmbeddedLinks(text, UString(kEmbeddedFolder).append("/"));
    std::int64_t length = 0;
    const char* bytes = text.toMultiByte(-1, &length);
    // A byte-order mark outranks any charset the page declares, so converted UTF-8 text is not
    // misread through an old meta tag. withPageSize() puts its style sheet after the mark, which
    // therefore stays first.
    std::string page = text.getCodePage() == kCodePageUTF8 ? "\xef\xbb\xbf" : "";
    page.append(bytes, static_cast<std::size_t>(length));
    writePage(folder, page);
    renderAndDeliver(folder, nullptr);
}

void PreviewHTML::printWebAddress()
{
    const UString address(m_document->getBodyData(), 0, -1);
    logCoreLine(UString("Printing URL ").append(escapeForLog(webAddressForLog(address))));
    const UString full = fullWebAddress(address);
    if (!isPdfAddress(full)) {
        // The user's own browser gets the address itself, so nothing is rendered. A released PDF
        // address does not come here: it is downloaded first and opened by deliver().
        if (m_document->releasedFromManual != 0) {
            openManually(qstringOf(full));
            m_printerManager->step().documentFinished(m_document, 1);
            return;
        }
        const std::unique_ptr<QTemporaryDir> job = makeJobFolder();
        renderAndDeliver(job->path().toStdString(), &full);
        return;
    }

    // A loop from the settings wins, and the application's loop is the fallback. The check comes
    // before any download state is touched, so a throw here leaves an earlier download running.
    EventLoop* loop = m_settings.loop;
    if (loop == nullptr && CApplication::instance() != nullptr)
        loop = &CApplication::instance()->GetEventLoop();
    if (loop == nullptr)
        throwAppException(AppException(kErrUnexpected, "No event loop for the download"));
    // The download of an earlier document, if any, ends here: nothing of it is reported.
    m_download.reset();
    m_downloadJob = makeJobFolder();
    // The queue file and printer name are kept beside the pointer, so that downloadStillWanted()
    // can tell later whether the pointer still stands for this document.
    m_downloadDocument = m_document;
    m_downloadQueueFile = m_document->queueFilePath;
    m_downloadPrinter = m_document->getPrinterName();
    m_download = std::make_unique<HTMLFileConnection>(
        *loop, preferences().serverLimits.downloadBytes,
        [this](const UString& status, DataSource& body) { downloadCompleted(status, body); },
        [this](const AppException& error) { downloadFailed(error); });
    // The document is not finished when this method ends; reporting it is left to the two
    // callbacks above.
    m_download->fetch(full);
}

void PreviewHTML::renderAndDeliver(const std::string& jobFolder, const UString* address)
{
    // A copy, filled from the preferences for each rendering, so changed limits apply from the
    // next document on and m_settings stays as it was given.
    HtmlRendererSettings settings = m_settings.renderer;
    settings.timeout = std::chrono::seconds(preferences().serverLimits.htmlRenderSeconds);
    settings.memoryLimit = preferences().serverLimits.htmlRenderBytes;
    settings.maxMessageBytes = preferences().serverLimits.htmlRenderPdfBytes;
    const PrinterMedia media = queueMedia();
    settings.paperWidthMm = media.widthMm;
    settings.paperLengthMm = media.lengthMm;
    HtmlRenderer renderer(settings, *m_settings.wait);
    logCoreVerbose("Trying SE 1");
    const HtmlRendering rendering = address != nullptr ? renderer.renderAddress(jobFolder, utf8Of(*address))
                                                       : renderer.renderPage(jobFolder, kPageName);
    // Zero stands for success. A crashed renderer and an oversized PDF share the out-of-memory
    // message, since both usually mean a page too big for its limits.
    std::int32_t code = 0;
    switch (rendering.status) {
    case HtmlRendering::Status::rendered:
        break;
    case HtmlRendering::Status::missingProgram:
        code = kLaunchFileNotFound;
        break;
    case HtmlRendering::Status::timedOut:
        code = kLaunchTimedOut;
        break;
    case HtmlRendering::Status::failed:
        code = kLaunchFailed;
        break;
    case HtmlRendering::Status::crashed:
    case HtmlRendering::Status::tooLarge:
        code = kLaunchOutOfMemory;
        break;
    }
    // The browser's report goes to the log, cut to 2000 bytes and escaped; the exception carries
    // only the general message for the code.
    if (code != 0)
        logCoreLine(UString("Rendering to PDF failed: ")
                        .append(escapeForLog(UString(rendering.detail.substr(0, kDetailLogBytes).c_str()))));
    logCoreLine(numberedLine("SE 1 result = ", code));
    if (code != 0)
        throwAppException(AppException(kErrExternalPrint, launchFailureMessage(code, helpAddress())));
    deliver(rendering.pdfPath);
}

// Expects m_document and m_copies to be set and the PDF to exist. A released document is opened
// and never spooled; otherwise it is submitted, or with 0 copies finished without a job.
void PreviewHTML::deliver(const std::string& pdfPath)
{
    QueueDocument& document = *m_document;
    if (document.releasedFromManual != 0) {
        // The job folder goes once the document ends: the opened copy lies beside the other
        // documents of the temporary folder.
        UString name;
        makeValidFileName(name, document.getFilename().isEmpty() ? UString("Page") : document.getFilename(),
                          false);
        // Copies of earlier prints go, the oldest first, to make room for it.
        std::error_code sizeError;
        const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(pdfPath, sizeError));
        // file_size() gives -1 on failure, which must not count as a size, so 0 is passed instead.
        // Room is made before the copy is written, so the new file cannot be among those removed.
        preferences().programFolders().makeRoomForPrintCopies(sizeError ? 0 : bytes, 1,
                                                              preferences().serverLimits.printCopyBytes, {});
        UString copy = preferences().programFolders().getTempDirectory();
        copy.appendComponent(name.append(".pdf"), "/");
        // The path is made unique first because copy_file() without options refuses an existing
        // target, and printing the same name twice would otherwise fail.
        uniqueFilePath(copy, "-", false);
        std::error_code ec;
        if (!std::filesystem::copy_file(pdfPath, utf8Of(copy), ec))
            throwAppException(AppException(kErrFileSave, "Error writing to file"));
        openManually(qstringOf(copy));
        m_printerManager->step().documentFinished(&document, 1);
        return;
    }
    if (m_copies > 0) {
        Spooler* spooler = m_printerManager->spooler();
        if (spooler == nullptr)
            throwAppException(AppException(kErrUnexpected, "No printing system"));
        const CNamedPrinter& printer = namedPrinter();
        SpoolJob job;
        job.printer = document.getPrinterName();
        job.jobName = document.getFilename();
        job.owner = printer.jobOwner();
        job.copies = m_copies;
        job.sides = printer.sidesName();
        job.mediaSource = qstringOf(printer.paperTray());
        job.printScaling = QStringLiteral("fit");
        job.pdfPath = pdfPath;
        spooler->submitDocument(job);
    }
    m_printerManager->step().documentFinished(&document, 0);
}

// The target is passed as a single argument without a shell, so spaces or special characters in it
// need no quoting. Only a failed start is noticed; what the opener does afterwards is not.
void PreviewHTML::openManually(const QString& target)
{
    logCoreLine("Trying SE open. Print manually");
    if (!QProcess::startDetached(QString::fromStdString(m_settings.opener), {target})) {
        UString message = launchFailureMessage(kLaunchNoAssociation, helpAddress());
        message += " Manual print error";
        throwAppException(AppException(kErrExternalPrint, message));
    }
}

// The order matters: the document may have been deleted during the download, so its pointer is
// only compared until the printer's queue is found to hold it. The queue file is compared last,
// because a new document could have been given the same address in memory.
bool PreviewHTML::downloadStillWanted() const
{
    if (m_downloadDocument == nullptr || m_printerManager == nullptr)
        return false;
    const QueueDocument* document = m_downloadDocument;
    if (m_printerManager->step().currentDocument != nullptr &&
        m_printerManager->step().currentDocument != document)
        return false;
    // Still in its printer's queue (not deleted, not given up): only then may it be read.
    Printer* printer = m_printerManager->printerList().findPrinter(m_downloadPrinter);
    if (printer == nullptr || printer->indexOf(m_downloadDocument) < 0)
        return false;
    return document->printStatus() == QueueStatus::printing &&
           document->queueFilePath.text() == m_downloadQueueFile.text();
}

void PreviewHTML::downloadCompleted(const UString& status, DataSource& body)
{
    // Asked before m_downloadDocument is cleared below, since the check reads that member and
    // would otherwise always say no.
    const bool wanted = downloadStillWanted();
    QueueDocument* document = m_downloadDocument;
    m_downloadDocument = nullptr;
    // Moved to a local so that the folder lives until deliver() has used the PDF and goes on every
    // way out, also when the document is no longer wanted.
    const std::unique_ptr<QTemporaryDir> job = std::move(m_downloadJob);
    if (!wanted)
        return;
    // deliver() works on m_document, which another print() may have changed since the download
    // began.
    m_document = document;
    try {
        logCoreVerbose("requestCompletedOK");
        const std::int32_t code = status.toLong();
        if (code < 200 || code > 299) {
            UString message("The address answered ");
            message += status;
            message += " instead of a PDF file";
            throwAppException(AppException(kErrExternalPrint, message));
        }
        char head[5] = {};
        // The length is tested first, so the read runs only when five bytes exist. An error page
        // sent with status 200 is caught here, as is an empty answer with status 204.
        if (body.length() < 5 || (body.read(head, 0, 5), std::string_view(head, 5) != "%PDF-"))
            throwAppException(AppException(kErrExternalPrint, "The address did not send a PDF file"));
        UString path(job->path().toStdString().c_str());
        path.appendComponent("download.pdf", "/");
        if (!body.saveToFileSafely(path, true, 0600))
            throwAppException(AppException(kErrFileSave, "Error writing to file"));
        // The file is a PDF already, so it skips the renderer and goes straight to delivery.
        deliver(utf8Of(path));
    } catch (const CException& failure) {
        // No print() call is waiting for an exception at this point, so the failure is reported on
        // the document itself.
        m_printerManager->step().docProcessedWithError(document, AppException(failure));
    }
}

void PreviewHTML::downloadFailed(const AppException& error)
{
    // As in downloadCompleted(), asked before the member is cleared. A document deleted or given
    // up meanwhile gets no error report, and its pointer is not used again.
    const bool wanted = downloadStillWanted();
    QueueDocument* document = m_downloadDocument;
    m_downloadDocument = nullptr;
    m_downloadJob.reset();
    if (wanted)
        m_printerManager->step().docProcessedWithError(document, error);
}

} // namespace pelrano
