/*
 * Prints a group of queued documents by saving each one to a temporary file and passing that file
 * to a DocumentLauncher. print() either holds the document for manual release or collects its
 * group and sends the parts one after another through printExternalDocument. That method makes
 * room for the copy, saves it, launches it and may then pause before the next. Copies, printer
 * name and manual release come from the document handed to print(), while file name and contents
 * come from each part. The parts are reported finished together, after the last has been launched;
 * an exception on the way skips that step.
 */
#include "printing/preview_generic_doc.h"

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_io.h"
#include "core/system/file_names.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/text/text_conversion.h"
#include "printing/conditional_logger.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/document_launcher.h"
#include "printing/named_printer.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"
#include "startup/net_printer_app.h"

namespace pelrano {

namespace {

// Both pauses are in seconds, counted from the start of a launch.
constexpr double kPauseBetweenDocuments = 5.0;
constexpr double kPauseAfterLastDocument = 30.0;

} // namespace

PreviewGenericDoc::PreviewGenericDoc(Preferences& preferences, CooperativeWait* wait,
                                     OfficeConverterSettings office)
    : PreviewCoreController(preferences), m_wait(wait), m_office(std::move(office))
{
    // A caller's wait object is used but not owned, so it must outlive this controller. Without
    // one, the controller makes and keeps its own.
    if (m_wait == nullptr) {
        m_ownWait = std::make_unique<SystemWait>();
        m_wait = m_ownWait.get();
    }
}

PreviewGenericDoc::~PreviewGenericDoc() = default;

UString PreviewGenericDoc::helpAddress()
{
    return UString(NetPrinterApp::helpAddress());
}

Logger& PreviewGenericDoc::logger() const
{
    // Used until print() has supplied a printer manager, and after that whenever the manager has
    // no logger.
    static ConditionalLogger programLog;
    if (m_printerManager != nullptr && m_printerManager->logger() != nullptr)
        return *m_printerManager->logger();
    return programLog;
}

DocumentLauncher& PreviewGenericDoc::launcher(PrinterManager& printerManager)
{
    Spooler* spooler = printerManager.spooler();
    if (spooler == nullptr)
        throwAppException(AppException(kErrUnexpected, "No printing system"));
    // The launcher is bound to one spooler, so it is kept between documents and rebuilt only when
    // the manager offers a different one. The limits and paths below are read at that moment, not
    // for each document.
    if (!m_launcher || m_launcherSpooler != spooler) {
        UString work = preferences().programFolders().getTempDirectory();
        work.appendComponent("launch", "/");
        const Preferences& settings = preferences();
        PdfCutSettings pdfCut;
        pdfCut.cutter = settings.pdfCutterPath;
        pdfCut.timeLimit = std::chrono::seconds(settings.serverLimits.pdfCutSeconds);
        pdfCut.memoryLimit = settings.serverLimits.pdfCutBytes;
        // A copy, so the memory limit from the settings is filled in without altering the settings
        // given to the constructor.
        OfficeConverterSettings office = m_office;
        office.memoryLimit = settings.serverLimits.officeConvertBytes;
        m_launcher = std::make_unique<DocumentLauncher>(*spooler, logger(), *m_wait,
                                                        work.toMultiByte(kCodePageUTF8), office, pdfCut);
        m_launcherSpooler = spooler;
    }
    return *m_launcher;
}

UString PreviewGenericDoc::temporaryPath(const UString& folder, const QueueDocument& document)
{
    const UString& fileName = document.getFilename();
    UString name = fileName.endsWithIgnoreCase(".pdf") ? UString("GDoc.pdf") : fileName;
    if (document.getFormat() == "WIMG")
        name += ".jpg";
    // Only the last non-empty part of a name that holds backslashes.
    std::int64_t end = name.length();
    while (end > 0 && name.charAt(end - 1) == u'\\')
        --end;
    std::int64_t start = end;
    while (start > 0 && name.charAt(start - 1) != u'\\')
        --start;
    UString part;
    name.substring(part, start, end);
    UString valid;
    makeValidFileName(valid, part, false);
    UString path = folder;
    path.appendComponent(valid, "/");
    // Done last, because it works on the complete path, folder included.
    uniqueFilePath(path, "-", false);
    return path;
}

void PreviewGenericDoc::print(PrinterManager& printerManager, QueueDocument& document)
{
    m_printerManager = &printerManager;
    m_document = &document;
    logger().log("Printing document");

    // Comes before anything is loaded or saved, so a held document leaves no file behind. Once
    // released by hand it passes this test on its next print.
    if (preferences().testFlag(PreferencesFlag::printExtManual) != 0 && document.releasedFromManual == 0) {
        printerManager.step().holdForManualPrint(&document);
        return;
    }
    refuseIWorkDocument(document.getFilename(), helpAddress());

    // Lists the files written during this one call. It grows with each part and goes along
    // whenever room is made, marking which copies belong to the print in progress.
    m_callCopies.clear();
    printerManager.printerList().collectDocumentGroup(m_documents, &document);
    const std::int32_t count = m_documents.count();
    for (std::int32_t i = 0; i < count; ++i) {
        QueueDocument* part = m_documents.get(i);
        printerManager.files().loadDocumentData(part);
        printExternalDocument(*part, i == count - 1);
    }
    finishDocuments();
}

void PreviewGenericDoc::printExternalDocument(QueueDocument& document, bool isLast)
{
    m_copies = m_document->getCopies();
    ProgramFolders& folders = preferences().programFolders();
    const std::int64_t copyBytes = preferences().serverLimits.printCopyBytes;
    // Copies of earlier prints go, the oldest first, to make room for this one.
    folders.makeRoomForPrintCopies(document.getBodyData().length(), 1, copyBytes, m_callCopies);
    UString path = temporaryPath(folders.getTempDirectory(), document);
    logger().log(escapeForLog(path));
    // Mode 0600 gives read and write access to the file's owner alone.
    if (!document.getBodyData().saveToFileSafely(path, true, 0600))
        throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
    m_callCopies.push_back(fileio::filePathOf(path));

    const CNamedPrinter& printer = namedPrinter();
    LaunchOptions options;
    options.range = PageRange{printer.pageFrom(), printer.pageTo()};
    options.openManually = m_document->releasedFromManual != 0;
    options.imagePixelLimit = preferences().serverLimits.picturePixels;
    // Each document's job carries its own name, as the program that printed it would name it.
    options.job.jobName = document.getFilename();
    options.job.owner = printer.jobOwner();
    options.job.sides = printer.sidesName();
    options.job.mediaSource = qstringOf(printer.paperTray());

    // Taken before the launch, so time spent launching counts towards the pause. With a pause of 5
    // seconds, a launch of 2 leaves 3 to wait and one of 6 leaves none.
    const double started = m_wait->now();
    const std::int32_t result =
        launcher(*m_printerManager).printDocument(path, m_document->getPrinterName(), m_copies, options);
    if (result != 0)
        throwAppException(AppException(kErrExternalPrint, launchFailureMessage(result, helpAddress())));
    // The cut copy lies beside the saved one.
    m_callCopies.push_back(fileio::filePathOf(path));
    // No new copy is coming here; this brings the folder back within its limit after the launch
    // has added its own file.
    folders.makeRoomForPrintCopies(0, 0, copyBytes, m_callCopies);

    const double pause = pauseAfter(
        options.openManually, isLast,
        options.openManually ? m_printerManager->printerList().countPrintableDocuments() - m_documents.count()
                             : 0);
    if (pause > 0 && m_wait->now() - started < pause) {
        logger().log("Pausing to let external App finish");
        m_wait->waitSince(started, pause);
    }
}

double PreviewGenericDoc::pauseAfter(bool handedToDesktop, bool isLast, std::int32_t printableOutside)
{
    if (!handedToDesktop)
        return 0;
    // Between parts of a group the pause is 5 seconds. After the last part, 7 printable documents
    // with 3 in this group leave 4 outside and give 30 seconds; 3 with 3 leave none and give 0.
    if (!isLast)
        return kPauseBetweenDocuments;
    return printableOutside > 0 ? kPauseAfterLastDocument : 0;
}

void PreviewGenericDoc::finishDocuments()
{
    // Reports each part before the list is emptied, as printExternalDocument still needs the full
    // count while the parts are printing.
    for (std::int32_t i = 0; i < m_documents.count(); ++i)
        m_printerManager->step().documentFinished(m_documents.get(i), 0);
    m_documents.removeAll();
}

} // namespace pelrano
