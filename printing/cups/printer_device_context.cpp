/*
 * Prints by painting a PDF into a temporary file and handing that file to the spooler, and offers
 * an in-memory image with the same kind of drawing context. A job runs startDoc, startPage for
 * each page, then endDoc; abortDoc drops an unfinished one, and the destructor calls it. The
 * painting draws on the writer and the writer on the file, so they are released in that order. A
 * name prefix and a file lock let removeLeftOverPrintFiles tell abandoned print files from those
 * in use.
 */
#include "printing/cups/printer_device_context.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include <QDir>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QScreen>
#include <QTemporaryFile>

#include "core/bytes/data_source.h"
#include "core/bytes/released_files.h"
#include "core/bytes/unique_fd.h"
#include "framework/drawing/drawing_context.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/text_conversion.h"
#include "printing/images/pdf_pictures.h"

namespace pelrano {

namespace {

constexpr char kPrintFilePrefix[] = "pelrano-print-";
// A print file changed less than this long ago may still be getting its lock.
constexpr std::time_t kLeftOverAfterSeconds = 60;

PrintFilePlace& printFilePlace()
{
    static PrintFilePlace place;
    return place;
}

} // namespace

void setPrintFilePlace(PrintFilePlace place)
{
    printFilePlace() = std::move(place);
}

void removeLeftOverPrintFiles()
{
    namespace fs = std::filesystem;
    // With an error_code, a directory that cannot be opened ends the sweep quietly instead of
    // throwing.
    std::error_code error;
    fs::directory_iterator listing(QDir::tempPath().toStdString(), error);
    if (error)
        return;
    const std::time_t now = std::time(nullptr);
    for (const fs::directory_entry& entry : listing) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrintFilePrefix, 0) != 0 || !name.ends_with(".pdf"))
            continue;
        // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps the open from
        // waiting on a FIFO.
        const UniqueFd file(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat about {};
        // Asked of the open descriptor, so the answers concern the very file that is locked next.
        // A file changed 59 seconds ago stays; at 60 seconds it may go.
        if (!file.valid() || ::fstat(file.get(), &about) != 0 || !S_ISREG(about.st_mode) ||
            about.st_uid != ::geteuid() || now - about.st_mtime < kLeftOverAfterSeconds)
            continue;
        // LOCK_NB makes this fail at once when another program holds the lock, which means the
        // file is still in use.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(entry.path().c_str());
    }
}

namespace {

std::int32_t dots(double mm, std::int32_t dpi)
{
    // Rounds to the nearest dot: 210 mm at 300 dpi is 210 / 25.4 * 300 = 2480.3, so 2480.
    return static_cast<std::int32_t>(std::lround(mm / 25.4 * dpi));
}

// A4 when the printer names no sheet.
PrinterMedia fallbackMedia()
{
    PrinterMedia media;
    media.name = QStringLiteral("iso_a4_210x297mm");
    media.widthMm = 210;
    media.lengthMm = 297;
    return media;
}

QString sidesOf(std::int16_t duplex)
{
    // The strings are the IPP keywords for the "sides" attribute. An unknown mode gives an empty
    // string, not a guess.
    switch (duplex) {
    case kDuplexSimplex:
        return QStringLiteral("one-sided");
    case kDuplexLongEdge:
        return QStringLiteral("two-sided-long-edge");
    case kDuplexShortEdge:
        return QStringLiteral("two-sided-short-edge");
    default:
        return QString();
    }
}

} // namespace

PrinterDeviceContext::PrinterDeviceContext(Spooler& spooler, const UString& printerName,
                                           const PrinterDescription& description, const DevMode& devMode)
    : m_spooler(spooler), m_printer(printerName), m_media(description.media), m_devMode(devMode),
      m_dpi(description.resolution > 0 ? description.resolution : 300)
{
    // Both sizes must be flagged and positive; a width or length alone is ignored and the
    // printer's own sheet stays.
    const bool sized = (devMode.fields & (kDevModePaperLength | kDevModePaperWidth)) ==
                           (kDevModePaperLength | kDevModePaperWidth) &&
                       devMode.paperLength > 0 && devMode.paperWidth > 0;
    if (sized) {
        // The settings hold tenths of a millimetre: 2100 becomes 210.0 mm.
        const double width = devMode.paperWidth / 10.0;
        const double length = devMode.paperLength / 10.0;
        if (!spooler.findMedia(printerName, width, length, m_media)) {
            // Starting from an empty sheet keeps margins of the earlier one from carrying over. A
            // size of 100 by 150 mm is named custom_100x150mm.
            m_media = PrinterMedia();
            m_media.name = QStringLiteral("custom_%1x%2mm").arg(width).arg(length);
            m_media.widthMm = width;
            m_media.lengthMm = length;
        }
    }
    if (m_media.widthMm <= 0 || m_media.lengthMm <= 0)
        m_media = fallbackMedia();
    const auto tray = static_cast<std::size_t>(devMode.defaultSource);
    // Ids start at 1, as findBinId gives them. A negative id becomes a huge unsigned number and
    // fails the range check like any id past the list; the tray name then stays empty.
    if ((devMode.fields & kDevModeDefaultSource) != 0 && tray >= 1 && tray <= description.trays.size())
        m_trayName = description.trays[tray - 1];
    m_landscape = (devMode.fields & kDevModeOrientation) != 0 && devMode.orientation == kLandscape;

    // Computed upright and turned afterwards: A4 at 300 dpi is 2480 by 3508 dots, and 3508 by 2480
    // in landscape. The printable size is the sheet less the margins on both sides.
    DeviceCaps portrait;
    portrait.logPixelsX = m_dpi;
    portrait.logPixelsY = m_dpi;
    portrait.physicalWidth = dots(m_media.widthMm, m_dpi);
    portrait.physicalHeight = dots(m_media.lengthMm, m_dpi);
    portrait.physicalOffsetX = dots(m_media.leftMm, m_dpi);
    portrait.physicalOffsetY = dots(m_media.topMm, m_dpi);
    portrait.horzRes = portrait.physicalWidth - portrait.physicalOffsetX - dots(m_media.rightMm, m_dpi);
    portrait.vertRes = portrait.physicalHeight - portrait.physicalOffsetY - dots(m_media.bottomMm, m_dpi);
    m_caps = portrait;
    if (m_landscape) {
        std::swap(m_caps.physicalWidth, m_caps.physicalHeight);
        std::swap(m_caps.physicalOffsetX, m_caps.physicalOffsetY);
        std::swap(m_caps.horzRes, m_caps.vertRes);
    }
}

PrinterDeviceContext::~PrinterDeviceContext()
{
    abortDoc();
}

bool PrinterDeviceContext::startDoc()
{
    abortDoc();
    const PrintFilePlace& place = printFilePlace();
    const QString folder =
        place.folder ? QFile::decodeName(QByteArray::fromStdString(place.folder())) : QDir::tempPath();
    m_file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/") + QLatin1String(kPrintFilePrefix) +
                                              QStringLiteral("XXXXXX.pdf"));
    if (!m_file->open()) {
        m_file.reset();
        return false;
    }
    // Held while the file exists: a program starting meanwhile leaves it alone.
    static_cast<void>(::flock(m_file->handle(), LOCK_EX | LOCK_NB));
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setResolution(m_dpi);
    m_writer->setTitle(qstringOf(m_jobName));
    m_writer->setCreator(QStringLiteral("Pelrano"));
    // The margins turn the same way as the caps: in landscape the sheet's top margin becomes the
    // left one. The page size below stays upright, because QPageLayout does the turning.
    const double left = m_landscape ? m_media.topMm : m_media.leftMm;
    const double top = m_landscape ? m_media.leftMm : m_media.topMm;
    const double right = m_landscape ? m_media.bottomMm : m_media.rightMm;
    const double bottom = m_landscape ? m_media.rightMm : m_media.bottomMm;
    const QPageLayout layout(QPageSize(QSizeF(m_media.widthMm, m_media.lengthMm), QPageSize::Millimeter),
                             m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(left, top, right, bottom), QPageLayout::Millimeter);
    m_writer->setPageLayout(layout);
    m_pages = 0;
    return true;
}

std::int32_t PrinterDeviceContext::StartDoc(const UString& jobName)
{
    setJobName(jobName);
    return startDoc() ? 1 : 0;
}

bool PrinterDeviceContext::startPage()
{
    if (!m_writer)
        return false;
    // A QPdfWriter starts with its first page open, so the first call only begins painting.
    // Calling newPage here as well would put an empty page in front.
    if (!m_painting) {
        m_painting = std::make_unique<DrawingContext>(*m_writer);
        m_painting->setKeepsEncodedPictures(true);
        m_pages = 1;
        return true;
    }
    if (!m_painting->newPage())
        return false;
    ++m_pages;
    return true;
}

std::int32_t PrinterDeviceContext::endDoc()
{
    if (!m_writer)
        return 0;
    const bool hasPages = m_painting != nullptr;
    // The pictures must be taken before the painting goes. Destroying the writer then completes
    // the PDF, and only after that can the file be worked on by its path.
    const std::vector<EncodedPicture> pictures =
        hasPages ? m_painting->takeEncodedPictures() : std::vector<EncodedPicture>{};
    m_painting.reset();
    m_writer.reset();
    m_file->flush();
    if (!hasPages) {
        m_file.reset();
        return 0;
    }
    // Asked of the file once: each ask builds the name anew.
    const std::string path = QFile::encodeName(m_file->fileName()).toStdString();
    // Cleans up on every way out from here, exceptions included. Automatic removal is switched off
    // first, or QTemporaryFile would delete the file itself on reset, ahead of removeAndRelease.
    struct DropFile {
        std::unique_ptr<QTemporaryFile>& file;
        const std::string& path;
        ~DropFile()
        {
            // The sent document is removed and its pages freed off the loop; it was never
            // synced, so they are only let go with the last close. One that cannot be removed
            // is a print file of the program's, which the next start removes.
            file->setAutoRemove(false);
            file.reset();
            static_cast<void>(removeAndRelease(AT_FDCWD, path, RemovedData::Unsynced));
        }
    } drop{m_file, path};
    if (const PrintFilePlace& place = printFilePlace(); place.makeRoom) {
        // The pictures go in with their bytes as they are: the document grows by them.
        std::int64_t adding = 0;
        for (const EncodedPicture& picture : pictures)
            adding += picture.bytes ? picture.bytes->length() : 0;
        place.makeRoom(adding, path);
    }
    PictureCopies copies = embedEncodedPicturesLater(path, pictures);
    SpoolJob job;
    if (!copies.empty()) {
        // Run once, however many readers finish the document.
        struct Finish {
            PictureCopies copies;
            std::once_flag once;
        };
        // Held by shared_ptr because a once_flag cannot be copied, while the function stored in
        // the job may be; all its copies then share one flag.
        auto finish = std::make_shared<Finish>();
        finish->copies = std::move(copies);
        // The copy counts as the send's progress: a long one is no silent send.
        job.progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        job.finishDocument = [finish, progress = job.progress] {
            std::call_once(finish->once, [&] { finish->copies.run(progress.get()); });
        };
    }
    job.printer = m_printer;
    job.jobName = m_jobName;
    job.owner = m_owner;
    // A copy count without its field bit is ignored and the job asks for one copy.
    job.copies = (m_devMode.fields & kDevModeCopies) != 0 ? m_devMode.copies : 1;
    if ((m_devMode.fields & kDevModeDuplex) != 0)
        job.sides = sidesOf(m_devMode.duplex);
    job.media = m_media.name;
    if (!m_trayName.isEmpty())
        job.mediaSource = qstringOf(m_trayName);
    job.pdfPath = path;
    // The file is removed as soon as this returns, so its path is good only during the call.
    return m_spooler.submitDocument(job);
}

void PrinterDeviceContext::abortDoc()
{
    m_painting.reset();
    m_writer.reset();
    m_file.reset();
}

std::int32_t memoryContextDpi()
{
    if (isServiceMode() || QGuiApplication::platformName() == QStringLiteral("offscreen"))
        return 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInch())) : 96;
}

MemoryDeviceContext::MemoryDeviceContext(std::int32_t width, std::int32_t height)
    : m_image(width, height, QImage::Format_ARGB32_Premultiplied)
{
    // An inch is 1/39.37 of a metre, so 96 dpi gives 3779.52, rounded to 3780 dots per metre.
    const int dotsPerMetre = static_cast<int>(std::lround(memoryContextDpi() * 39.37));
    m_image.setDotsPerMeterX(dotsPerMetre);
    m_image.setDotsPerMeterY(dotsPerMetre);
    // A new QImage has undefined pixels, so it is filled before anything paints on it.
    m_image.fill(Qt::white);
    m_painting = std::make_unique<DrawingContext>(m_image);
}

MemoryDeviceContext::~MemoryDeviceContext() = default;

DeviceCaps MemoryDeviceContext::caps() const
{
    // An image has no margins: its physical size equals its drawable size, and the offsets are
    // left at their defaults.
    DeviceCaps caps;
    caps.logPixelsX = memoryContextDpi();
    caps.logPixelsY = caps.logPixelsX;
    caps.horzRes = m_image.width();
    caps.vertRes = m_image.height();
    caps.physicalWidth = m_image.width();
    caps.physicalHeight = m_image.height();
    return caps;
}

} // namespace pelrano
