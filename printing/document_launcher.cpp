/*
 * Turns a document into a PDF where needed and hands it to the spooler, or opens the original on
 * the desktop. printDocument stores the options, cuts a PDF's page range and goes to shellExecute,
 * directly for a manual open or through shellPrintTo for a print. shellExecute has prepare make
 * the PDF, and for a print submit then sends it. The methods share m_options, which must be set
 * before preparation begins, and m_prepared, which keeps the last document's outcome for repeated
 * calls. Failures come back as launch codes or as exceptions.
 */
#include "printing/document_launcher.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>

#include "core/system/log_text.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/text_conversion.h"
#include "printing/convert/sandbox.h"
#include "printing/images/image_decoder.h"
#include "settings/admin/web_pages.h"

namespace pelrano {

namespace {

namespace fs = std::filesystem;

std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

UString numbered(const char* text, std::int32_t value)
{
    UString line(text);
    line.appendLong(value);
    return line;
}

// A picture on one page of the printer's sheet, scaled to fill the printable area with its
// proportions kept, and centred. It is decoded at most at the area's size at the page's
// resolution; a picture of more than `pixelLimit` pixels raises checkPixelLimit's error.
bool drawImagePage(const std::string& imagePath, const std::string& pdfPath, const PrinterMedia& media,
                   std::int64_t pixelLimit)
{
    constexpr int kDpi = 300;
    // A4 stands in unless both sides of the sheet are positive.
    const QSizeF sheet =
        media.widthMm > 0 && media.lengthMm > 0 ? QSizeF(media.widthMm, media.lengthMm) : QSizeF(210, 297);
    QImageReader reader(QString::fromStdString(imagePath));
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (stored.isValid()) {
        // The size is known before the pixels are decoded, so an oversized picture raises the
        // error before it takes up memory.
        checkPixelLimit(stored, pixelLimit);
        // Millimetres become dots at 25.4 mm to the inch: an A4 sheet without margins gives 2480
        // by 3507. The lower bound of 1 keeps the area usable when the margins take up the whole
        // sheet.
        const QSize area(
            std::max(1, static_cast<int>((sheet.width() - media.leftMm - media.rightMm) / 25.4 * kDpi)),
            std::max(1, static_cast<int>((sheet.height() - media.topMm - media.bottomMm) / 25.4 * kDpi)));
        // The 90-degree bit is also set for 270 degrees and for the mirrored quarter turns. The
        // stored size is from before the turn, so its sides are swapped to compare it with the
        // area as the picture will be seen.
        if ((reader.transformation() & QImageIOHandler::TransformationRotate90) != 0)
            stored.transpose();
        if (stored.width() > area.width() || stored.height() > area.height()) {
            // A 6000 by 4000 picture becomes 2480 by 1653 on that A4 area. A very thin one could
            // round to a side of 0, hence the minimum of 1 by 1.
            QSize scaled = stored.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            // The reader scales before it turns the picture, so the size goes back to the stored
            // orientation. A 4000 by 3000 photo with a quarter turn is fitted as 3000 by 4000,
            // giving 2480 by 3306, and is requested as 3306 by 2480.
            if ((reader.transformation() & QImageIOHandler::TransformationRotate90) != 0)
                scaled.transpose();
            reader.setScaledSize(scaled);
        }
    }
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QPdfWriter writer(QString::fromStdString(pdfPath));
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(sheet, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(media.leftMm, media.topMm, media.rightMm, media.bottomMm),
                          QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QRect area = painter.viewport();
    QSize size = image.size();
    // Unlike the decoding step, this also enlarges: a small picture grows until one side meets the
    // printable area.
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, image);
    return painter.end();
}

} // namespace

// The outcome of preparing one document. The source path and its modification time are the key
// that decides whether it can be reused. The PDF path is the source itself for a PDF, otherwise a
// file made for the job; the job folder is owned here, so this object must outlive the hand-over
// of that file.
struct DocumentLauncher::Prepared {
    std::string source;
    fs::file_time_type sourceTime;
    std::int32_t code = kLaunchNoAssociation;
    std::string pdfPath;
    std::unique_ptr<QTemporaryDir> job;
};

// The cutter takes the member m_workFolder because the parameter has already been moved from. That
// member must therefore be initialised before m_cutter.
DocumentLauncher::DocumentLauncher(Spooler& spooler, Logger& logger, CooperativeWait& wait,
                                   std::string workFolder, OfficeConverterSettings office,
                                   PdfCutSettings pdfCut)
    : m_spooler(spooler), m_logger(logger), m_workFolder(std::move(workFolder)),
      m_converter(std::move(office), wait), m_cutter(std::move(pdfCut), wait, logger, m_workFolder)
{
}

// Defined here because Prepared is a complete type only in this file.
DocumentLauncher::~DocumentLauncher() = default;

// The returned reference points into m_prepared and holds until a call for another file, or for
// the same file with a new time, replaces it.
const DocumentLauncher::Prepared& DocumentLauncher::prepare(const UString& path, const UString& printer)
{
    const std::string source = utf8(path);
    std::error_code ec;
    // With the error code a missing file does not throw here; the regular-file test below reports
    // it.
    const fs::file_time_type time = fs::last_write_time(source, ec);
    if (m_prepared && m_prepared->source == source && m_prepared->sourceTime == time)
        return *m_prepared;
    m_prepared.reset();
    auto prepared = std::make_unique<Prepared>();
    prepared->source = source;
    prepared->sourceTime = time;
    Prepared& p = *prepared;
    // Stored before the work starts, so a failure code returned below is kept for the next call as
    // well as a success.
    m_prepared = std::move(prepared);

    if (!fs::is_regular_file(source, ec)) {
        p.code = kLaunchFileNotFound;
        return p;
    }
    const DetectedDocument type = detectDocument(path);
    if (type.handler == nullptr) {
        m_logger.log(UString("No program prints documents of the type ").append(ustringOf(type.mimeType)));
        p.code = kLaunchNoAssociation;
        return p;
    }
    if (type.handler->route == DocumentRoute::pdf) {
        p.pdfPath = source;
        p.code = kLaunchOk;
        return p;
    }

    p.job = newSandboxJobFolder(m_workFolder, "job");
    if (!p.job) {
        p.code = kLaunchFileNotFound;
        return p;
    }
    const std::string job = p.job->path().toStdString();
    // The copy gets a fixed name and the extension of the detected type, not of the source:
    // letter.docx becomes in/document.docx. The conversion is thus given neither the user's file
    // name nor the original file.
    const std::string name = std::string("document.") + type.handler->extension;
    fs::create_directory(job + "/in", ec);
    if (ec || !fs::copy_file(source, job + "/in/" + name, ec)) {
        p.code = kLaunchFileNotFound;
        return p;
    }

    if (type.handler->route == DocumentRoute::image) {
        PrinterDescription description;
        std::int32_t error = 0;
        // A printer that cannot be described does not stop the job; the default media is used
        // instead.
        if (!m_spooler.describePrinter(printer, description, error))
            description.media = PrinterMedia{};
        p.pdfPath = job + "/document.pdf";
        p.code = drawImagePage(job + "/in/" + name, p.pdfPath, description.media, m_options.imagePixelLimit)
                     ? kLaunchOk
                     : kLaunchOutOfMemory;
        return p;
    }

    const OfficeConversion converted = m_converter.convert(job, name);
    switch (converted.status) {
    case OfficeConversion::Status::converted:
        p.pdfPath = converted.pdfPath;
        p.code = kLaunchOk;
        break;
    case OfficeConversion::Status::missingProgram:
        p.code = kLaunchFileNotFound;
        break;
    case OfficeConversion::Status::timedOut:
        p.code = kLaunchTimedOut;
        break;
    case OfficeConversion::Status::failed:
        p.code = kLaunchFailed;
        break;
    }
    if (p.code != kLaunchOk)
        m_logger.log(
            UString("Conversion to PDF failed: ").append(escapeForLog(UString(converted.detail.c_str()))));
    return p;
}

// Works on a copy of the stored job, so the changes made here do not carry over to the next print.
// Success is the one code returned; a failed hand-over leaves as an exception.
std::int32_t DocumentLauncher::submit(const Prepared& prepared, const UString& printer)
{
    SpoolJob job = m_options.job;
    job.printer = printer;
    job.pageRanges.clear();
    job.printScaling = QStringLiteral("fit");
    job.pdfPath = prepared.pdfPath;
    // Named after the source rather than the PDF, which for a converted document has a generic
    // name.
    if (job.jobName.text().empty())
        job.jobName = UString(fs::path(prepared.source).filename().string().c_str());
    try {
        m_spooler.submitDocument(job);
    } catch (const AppException& e) {
        m_logger.logException("Print hand-over", e);
        // Logged here and passed on, so the caller still has to handle it.
        throw;
    }
    return kLaunchOk;
}

// Preparation comes before the verb is looked at, so a document with no handler is refused for
// opening too. "open" shows the original file, while "printto" sends the prepared PDF and needs a
// printer name.
std::int32_t DocumentLauncher::shellExecute(const char* verb, const UString& path, const UString& printer)
{
    const std::string v = verb;
    const UString& target = printer;
    const Prepared& prepared = prepare(path, target);
    if (prepared.code != kLaunchOk)
        return prepared.code;
    if (v == "open") {
        // Opening needs a desktop session. The platform name is asked for only once a
        // QGuiApplication is known to exist.
        if (isServiceMode() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
            QGuiApplication::platformName() == QLatin1String("offscreen") ||
            QGuiApplication::platformName() == QLatin1String("minimal"))
            return kLaunchNoAssociation;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(prepared.source)))
                   ? kLaunchOk
                   : kLaunchNoAssociation;
    }
    if (v != "printto")
        return kLaunchNoAssociation;
    if (target.text().empty())
        return kLaunchFileNotFound;
    return submit(prepared, target);
}

std::int32_t DocumentLauncher::shellPrintTo(const UString& path, const UString& printer, std::int32_t copies)
{
    if (copies <= 0)
        return 0;
    m_options.job.copies = copies;
    m_logger.log("Trying ShE 1");
    const std::int32_t shell = shellExecute("printto", path, printer);
    // Codes above 32 mean success, as with ShellExecute on Windows, and become 0 for the caller:
    // 33 gives 0, while 2 stays 2.
    const std::int32_t result = shell <= 32 ? shell : 0;
    m_logger.log(numbered("ShE 1 result = ", result));
    return result;
}

std::int32_t DocumentLauncher::printDocument(UString& path, const UString& printer, std::int32_t copies,
                                             const LaunchOptions& options)
{
    m_options = options;
    // The cut must come before the launch, because prepare takes a PDF as it stands and submit
    // clears the job's page ranges.
    if (options.range.isSet() && detectDocument(path).mimeType == QLatin1String("application/pdf"))
        m_cutter.cut(path, options.range);
    if (options.openManually) {
        m_logger.log("Trying SE open. Print manually");
        const std::int32_t shell = shellExecute("open", path, printer);
        return shell > 32 ? 0 : shell;
    }
    return shellPrintTo(path, printer, copies);
}

// Returns quietly for other names; for an iWork name it throws, so no launch code is involved.
void refuseIWorkDocument(const UString& fileName, const UString& helpAddress)
{
    if (!isIWorkName(fileName))
        return;
    UString message("This is an iWork document and needs to exported as a PDF or Word/Excel document before "
                    "printing on a PC.");
    message.append(UString(moreHelpSentence(utf8Of(helpAddress)).c_str()));
    throwAppException(AppException(kErrExternalPrint, message, "DocumentLauncher"));
}

UString launchFailureMessage(std::int32_t code, const UString& assistantAddress)
{
    UString message("Could not launch an external application to print. Check the file associations for "
                    "printing.");
    message.append(UString(moreHelpSentence(utf8Of(assistantAddress)).c_str()));
    // Code 2 ends the message with "Error 2/" on a line of its own.
    message.append("\r\nError ").appendLong(code).append("/");
    return message;
}

} // namespace pelrano
