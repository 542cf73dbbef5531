#include "printing/preview_image.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "core/bytes/data_collection.h"
#include "core/errors/c_exception.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/time/units.h"
#include "framework/controls/c_image_pane.h"
#include "framework/printing/print_record.h"
#include "framework/windows/c_window.h"
#include "printing/conditional_logger.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/images/image_decode_pool.h"
#include "printing/images/image_decoder.h"
#include "printing/images/jpeg_header.h"
#include "printing/images/placed_image_pane.h"
#include "printing/named_printer.h"
#include "printing/print_pane.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/format_attributes.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr double kSmallestSizePt = 10.0;

const UString& english(const char* key)
{
    return AppLanguage::lookup(key, true);
}

// An option the app sent, as it goes into a log line.
std::string imageOptionText(const UString& value)
{
    return utf8Of(escapeForLog(value));
}

// PICT pictures and camera RAW files: no reader for them, whatever their bytes look like.
bool unsupportedImageFile(const UString& name)
{
    for (const char* ending : {".pict", ".pct", ".raw"})
        if (name.endsWithIgnoreCase(ending))
            return true;
    return false;
}

// The head of a photo its header is first looked for in.
constexpr std::int64_t kQuickHeadBytes = std::int64_t{64} << 10;

// The largest photo whose bytes are copied for a worker to decode; larger ones are decoded where
// they lie, on the loop.
constexpr std::int64_t kMaxDecodeAheadBytes = std::int64_t{64} << 20;

ImageDecodePool::Key decodeKeyOf(const QueueDocument& document)
{
    return {document.queueFilePath.text(), document.arrival};
}

bool startsAsJpeg(const QByteArray& head)
{
    return head.size() >= 2 && static_cast<std::uint8_t>(head[0]) == 0xFF &&
           static_cast<std::uint8_t>(head[1]) == 0xD8;
}

// The document's data as it came, the first `limit` bytes of it at most.
QByteArray bytesOf(DataCollection& data, std::int64_t limit)
{
    const std::int64_t length = std::min(data.length(), limit);
    QByteArray bytes(static_cast<qsizetype>(std::max<std::int64_t>(length, 0)), Qt::Uninitialized);
    if (length > 0)
        data.read(bytes.data(), 0, length);
    return bytes;
}

bool endsWithEndMarker(DataCollection& data)
{
    const std::int64_t length = data.length();
    if (length < 4)
        return false;
    std::uint8_t end[2] = {};
    data.read(end, length - 2, 2);
    return end[0] == 0xFF && end[1] == 0xD9;
}

// The header of a JPEG that can go on the page as its own bytes: a header within the first
// kUndecodedHeadBytes that a page's reader reads as the decoder does, and a picture that ends with
// its end marker. One cut short is decoded: the decoder gives its whole frame, the missing rows
// grey, where a page's reader stops at the cut.
std::optional<JpegHeader> undecodedHeader(DataCollection& data)
{
    // Most headers end within the first bytes: only one that goes on past them (large EXIF or
    // colour profile segments) is read again from a longer head. A header read whole reads the
    // same from any longer head.
    std::optional<JpegHeader> header = readJpegHeader(bytesOf(data, kQuickHeadBytes));
    if (!header && data.length() > kQuickHeadBytes)
        header = readJpegHeader(bytesOf(data, kUndecodedHeadBytes));
    if (!header || !dctFilterReads(*header) || !endsWithEndMarker(data))
        return std::nullopt;
    return header;
}

// The picture's size as it is seen upright: the stored one, turned for the orientations that
// turn it a quarter.
QSize uprightSizeOf(const JpegHeader& header)
{
    QSize stored(header.width, header.height);
    if (header.orientation >= 5)
        stored.transpose();
    return stored;
}

// The JPEG printed from its own bytes, as undecodedHeader read it, with its orientation. The
// picture shares the document's data (its queue file) and reads it where it lies.
std::pair<EncodedPicture, std::int32_t> undecodedPicture(DataCollection& data, const JpegHeader& header)
{
    EncodedPicture picture;
    auto bytes = std::make_shared<DataCollection>();
    bytes->appendSource(data);
    picture.bytes = std::move(bytes);
    picture.width = header.width;
    picture.height = header.height;
    picture.components = header.components;
    return std::make_pair(std::move(picture), header.orientation);
}

} // namespace

void imageMargins(const ImageLayoutRequest& request, double out[4])
{
    std::copy(request.marginsMM, request.marginsMM + 4, out);
    if (!request.fillUsesMargins && request.sizeOption == english("TEMPLATE_IMAGE_SIZE_FILL"))
        std::fill(out, out + 4, 0.0);
}

ImageLayout layoutImage(const ImageLayoutRequest& request)
{
    ImageLayout layout;
    imageMargins(request, layout.marginsMM);
    layout.portrait = request.settingsPortrait;
    layout.sizeMM = request.imageSizeMM;
    if (request.orientationOption == english("TEMPLATE_IMAGE_ORIENTATION_PORTRAIT"))
        layout.portrait = true;
    else if (request.orientationOption == english("TEMPLATE_IMAGE_ORIENTATION_LANDSCAPE"))
        layout.portrait = false;
    layout.pageWidthMM = truncated(pointsToMillimetres(request.pageWidthPt));
    layout.pageHeightMM = truncated(pointsToMillimetres(request.pageHeightPt));
    layout.greyscale = request.greyscaleOption == "true";

    if (!request.sizeOption.isEmpty()) {
        std::int32_t covering = 0;
        layout.sizeMM = imagePrintSizeForOption(request.sizeOption, static_cast<float>(request.imageWidth),
                                                static_cast<float>(request.imageHeight),
                                                static_cast<float>(layout.pageWidthMM),
                                                static_cast<float>(layout.pageHeightMM), covering);
        layout.fitToPage = covering != 0;
        if (layout.fitToPage)
            layout.portrait = layout.pageWidthMM <= layout.pageHeightMM;
    }
    if (!layout.fitToPage || request.fillUsesMargins)
        layout.sizeMM = layout.sizeMM * request.scalePercent * 0.01;

    std::int32_t marginsPt[4];
    for (int i = 0; i < 4; ++i)
        marginsPt[i] = truncated(millimetresToPoints(layout.marginsMM[i]));

    std::int32_t width = request.imageWidth;
    std::int32_t height = request.imageHeight;
    layout.turned = (height > width) != layout.portrait;
    if (layout.turned)
        std::swap(width, height);
    double sizePt = millimetresToPoints(layout.sizeMM);
    if (sizePt <= kSmallestSizePt)
        sizePt = kSmallestSizePt;
    const double factor = sizePt / std::max(width, height);
    layout.iWidth = truncated(width * factor);
    layout.iHeight = truncated(height * factor);
    layout.x = (request.pageWidthPt - marginsPt[0] - marginsPt[2] - layout.iWidth) / 2;
    layout.y = (request.pageHeightPt - marginsPt[1] - marginsPt[3] - layout.iHeight) / 2;
    return layout;
}

PreviewImage::PreviewImage(Preferences& preferences)
    : PreviewCoreController(preferences, true), m_wait(std::make_unique<SystemWait>())
{
    BuildWindow();
}

PreviewImage::~PreviewImage() = default;

void PreviewImage::BuildWindow()
{
    m_printPane = buildImageWindow(m_imagePane);
}

ImageLayoutRequest PreviewImage::layoutRequestFor(const QueueDocument& document) const
{
    ImageLayoutRequest request;
    request.sizeOption = printOption(document, "TEMPLATE_IMAGE_SIZE");
    request.orientationOption = printOption(document, "TEMPLATE_IMAGE_ORIENTATION");
    request.greyscaleOption = printOption(document, "TEMPLATE_IMAGE_GREYSCALE");
    const Preferences& settings = preferences();
    std::copy(settings.imageMarginsMM, settings.imageMarginsMM + 4, request.marginsMM);
    request.imageSizeMM = settings.imageSizeMM;
    request.scalePercent = settings.imageScalePercent;
    request.settingsPortrait = settings.testFlag(PreferencesFlag::imagePortrait) != 0;
    request.fillUsesMargins = settings.testFlag(PreferencesFlag::imageFillPageUsesMargins) != 0;
    return request;
}

void PreviewImage::print(PrinterManager& printerManager, QueueDocument& document)
{
    ImageLayoutRequest request = layoutRequestFor(document);
    imageMargins(request, m_margins);
    const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord());
    if (record != nullptr) {
        m_printPane->setPageLayout(*record, m_margins);
        request.pageWidthPt = record->pageRect.right - record->pageRect.left;
        request.pageHeightPt = record->pageRect.bottom - record->pageRect.top;
    }
    GetWindow()->SetTitle("Pelrano Image");
    m_printPane->onePage = true;

    try {
        printImage(printerManager, document, request);
        printerManager.step().documentFinished(&document, 0);
    } catch (const CException& e) {
        printerManager.step().docProcessedWithError(&document, AppException(e));
    }
}

bool PreviewImage::printsUndecoded(const QueueDocument& document, const ImageLayoutRequest& request,
                                   const QByteArray& head) const
{
    return startsAsJpeg(head) && request.greyscaleOption != "true" && printsOnPrinter(document);
}

void PreviewImage::decodeAhead(PrinterManager& printerManager, QueueDocument& document,
                               const ImageLayoutRequest& page)
{
    if (!m_pool)
        m_pool = std::make_unique<ImageDecodePool>(0, heicDecodeSettingsOf(preferences()));
    Printer* printer = printerManager.printerList().findPrinter(document.getPrinterName());
    std::vector<QueueDocument*> behind;
    if (printer != nullptr) {
        // Held while the documents are read: none of them leaves the queue meanwhile.
        std::lock_guard guard(printer->lock);
        bool past = false;
        for (QueueDocument* queued : printer->documents()) {
            if (queued == &document) {
                past = true;
                continue;
            }
            // Photos of complete batches that the image controller prints as this one.
            if (past && queued->printStatus() == QueueStatus::queued &&
                printerManager.printerList().hasCompletedBatch(queued->batch) &&
                queued->getFormat() == document.getFormat() && !queued->queueFilePath.isEmpty() &&
                !unsupportedImageFile(queued->getFilename()))
                behind.push_back(queued);
        }
    }
    std::vector<ImageDecodePool::Key> wanted{decodeKeyOf(document)};
    for (const QueueDocument* queued : behind)
        wanted.push_back(decodeKeyOf(*queued));
    m_pool->keepOnly(wanted);
    std::set<ImageDecodePool::Key> stillQueued(wanted.begin(), wanted.end());
    std::erase_if(m_undecodedAhead,
                  [&](const ImageDecodePool::Key& key) { return stillQueued.count(key) == 0; });

    const auto start = [&](const QueueDocument& queued, DataCollection& body) {
        const ImageDecodePool::Key key = decodeKeyOf(queued);
        const std::int64_t length = body.length();
        if (length <= 0 || length > kMaxDecodeAheadBytes)
            return true;
        ImageLayoutRequest request = layoutRequestFor(queued);
        // Printed from its own bytes when its turn comes: nothing to decode, and only its head
        // is read.
        if (printsUndecoded(queued, request, bytesOf(body, 2)) && undecodedHeader(body)) {
            m_undecodedAhead.insert(key);
            return true;
        }
        QByteArray bytes = imageBytesOf(body);
        request.pageWidthPt = page.pageWidthPt;
        request.pageHeightPt = page.pageHeightPt;
        ImageDecoder decoder(bytes, heicDecodeSettingsOf(preferences()), m_wait.get());
        const QSize upright = decoder.probe();
        if (upright.isEmpty() || static_cast<std::int64_t>(upright.width()) * upright.height() >
                                     preferences().serverLimits.picturePixels)
            return true;
        request.imageWidth = upright.width();
        request.imageHeight = upright.height();
        const ImageLayout layout = layoutImage(request);
        return m_pool->start(key, std::move(bytes),
                             printDecodeLimit(layout.iWidth, layout.iHeight, layout.turned));
    };
    if (!m_pool->contains(decodeKeyOf(document)) && m_undecodedAhead.count(decodeKeyOf(document)) == 0 &&
        !start(document, document.getBodyData()))
        return;
    // A queue file is read only for a picture the pool does not hold yet and has room for: the
    // rest wait for a later turn.
    for (const QueueDocument* queued : behind) {
        if (m_pool->contains(decodeKeyOf(*queued)) || m_undecodedAhead.count(decodeKeyOf(*queued)) != 0)
            continue;
        if (m_pool->isFull())
            return;
        try {
            const std::unique_ptr<QueueDocument> stored =
                printerManager.files().loadQueueFile(queued->queueFilePath);
            if (!start(*queued, stored->getBodyData()))
                return;
        } catch (const CException&) {
            // Its own print step reports what is wrong with the file.
        }
    }
}

void PreviewImage::printImage(PrinterManager& printerManager, QueueDocument& document,
                              ImageLayoutRequest& request)
{
    if (unsupportedImageFile(document.getFilename()))
        throwAppException(AppException(kErrUnknownTag, "Unknown print document format"));

    DataCollection& body = document.getBodyData();
    ImageDecoder decoder(body, heicDecodeSettingsOf(preferences()), m_wait.get());
    // A JPEG that goes on the page as its own bytes is laid out by its header's size; any other
    // picture by what the decoder probes.
    JpegHeader header;
    bool ownBytes = false;
    if (printsUndecoded(document, request, bytesOf(body, 2))) {
        if (const std::optional<JpegHeader> found = undecodedHeader(body)) {
            header = *found;
            ownBytes = true;
        }
    }
    const QSize upright = ownBytes ? uprightSizeOf(header) : decoder.probe();
    if (upright.isEmpty())
        throwAppException(AppException(kErrCreatingImage, AppLanguage::lookup("ERR_CREATING_IMAGE")));
    checkPixelLimit(upright, preferences().serverLimits.picturePixels);
    request.imageWidth = upright.width();
    request.imageHeight = upright.height();
    const ImageLayout layout = layoutImage(request);

    std::optional<std::pair<EncodedPicture, std::int32_t>> undecoded;
    if (ownBytes)
        undecoded = undecodedPicture(body, header);
    if (undecoded)
        m_undecodedAhead.insert(decodeKeyOf(document));
    decodeAhead(printerManager, document, request);
    // The pane holds a photo printed from its own bytes for this job only: its queue file goes
    // once it is printed.
    struct DropEncoded {
        PlacedImagePane& pane;
        ~DropEncoded() { pane.dropEncodedPicture(); }
    } const dropEncoded{*m_imagePane};
    if (undecoded) {
        m_imagePane->setEncodedPicture(std::move(undecoded->first),
                                       storedToPrinted(undecoded->second, layout.turned));
    } else {
        const QSize limit = printDecodeLimit(layout.iWidth, layout.iHeight, layout.turned);
        std::optional<QImage> picture = m_pool->take(decodeKeyOf(document), limit, *m_wait);
        if (!picture)
            picture = decoder.decode(limit);
        showPrintedImage(*m_imagePane, std::move(*picture), layout.turned, layout.greyscale);
    }

    std::string line =
        "Image batch=" + std::to_string(document.batch) + " reqOrientation=" +
        (request.orientationOption.isEmpty() ? std::string("Default")
                                             : imageOptionText(request.orientationOption)) +
        " portrait=" + yesNo(layout.portrait) + " greyscale=" + yesNo(layout.greyscale) + " printSize=" +
        (request.sizeOption.isEmpty() ? std::string("Default") : imageOptionText(request.sizeOption)) +
        " imageSizeMMs=" + std::to_string(truncated(layout.sizeMM)) + " imageMarginsMM=";
    for (int i = 0; i < 4; ++i)
        line += (i > 0 ? "," : "") + std::to_string(truncated(m_margins[i]));
    line += " pageWidthMM=" + std::to_string(layout.pageWidthMM) +
            " pageHeightMM=" + std::to_string(layout.pageHeightMM) +
            " iWidth=" + std::to_string(layout.iWidth) + " iHeight=" + std::to_string(layout.iHeight) +
            " scale=" + std::to_string(truncated(request.scalePercent)) +
            " fitToPage=" + yesNo(layout.fitToPage);
    if (layout.fitToPage)
        line += std::string(" fillUsesMargins=") + yesNo(request.fillUsesMargins);
    logCoreLine(line);

    m_imagePane->Place(layout.x, layout.y, false);
    Rect frame;
    m_imagePane->GetFrame(frame);
    m_imagePane->ChangeSize({0, 0, layout.iWidth - frame.width(), layout.iHeight - frame.height()}, false);
    runPrintJob(document);
}

} // namespace pelrano
