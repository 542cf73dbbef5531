#include "printing/preview_image.h"

#include <algorithm>
#include <string>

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
#include "printing/image_decoder.h"
#include "printing/logger.h"
#include "printing/named_printer.h"
#include "printing/placed_image_pane.h"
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

PreviewImage::PreviewImage(Preferences& preferences) : PreviewCoreController(preferences, true)
{
    BuildWindow();
}

PreviewImage::~PreviewImage() = default;

void PreviewImage::BuildWindow()
{
    m_printPane = buildImageWindow(m_imagePane);
}

void PreviewImage::print(PrinterManager& printerManager, QueueDocument& document)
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
        printImage(document, request);
        printerManager.documentFinished(&document, 0);
    } catch (const CException& e) {
        printerManager.docProcessedWithError(&document, AppException(e));
    }
}

void PreviewImage::printImage(QueueDocument& document, ImageLayoutRequest& request)
{
    if (unsupportedImageFile(document.getFilename()))
        throwAppException(AppException(kErrUnknownTag, "Unknown print document format"));

    ImageDecoder decoder(document.getBodyData());
    const QSize upright = decoder.probe();
    if (upright.isEmpty())
        throwAppException(AppException(kErrCreatingImage, AppLanguage::lookup("ERR_CREATING_IMAGE")));
    checkPixelLimit(upright, preferences().serverLimits.picturePixels);
    request.imageWidth = upright.width();
    request.imageHeight = upright.height();
    const ImageLayout layout = layoutImage(request);

    showPrintedImage(*m_imagePane, decoder, layout.iWidth, layout.iHeight, layout.turned, layout.greyscale);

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
