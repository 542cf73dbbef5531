/*
 * Prints a group of queued page pictures as one job, with an optional cover sheet in front.
 * print() settles the margins and the page layout, collects the group and its cover text, then
 * runs the job. PreparePrinting gives the job its sheet count and cell size, and PrintPage puts
 * either the cover text or one decoded picture into the same window before that sheet is printed.
 * These steps share the margins, the document list and the cover text held in the controller, so
 * all three must be set before the job starts. The documents are reported finished only once the
 * job has returned without an exception.
 */
#include "printing/preview_doc_image.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/errors/c_exception.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/time/units.h"
#include "framework/controls/c_image_pane.h"
#include "framework/drawing/drawing_state.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/text_conversion.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_window.h"
#include "printing/conditional_logger.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/images/image_decoder.h"
#include "printing/images/placed_image_pane.h"
#include "printing/print_pane.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/format_attributes.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr double kInchMM = 25.4;
// In points, like the printable width it stands in for.
constexpr std::int32_t kSmallestFitWidth = 10;
constexpr double kTurnRatioLow = 0.6;
constexpr double kTurnRatioHigh = 0.8;

// An option the app sent, as it goes into a log line.
std::string pageOptionText(const UString& value)
{
    return utf8Of(escapeForLog(value));
}

// The option's value under the key's English name, else under its name in the current language.
UString optionInEitherLanguage(const QueueDocument& document, const char* key)
{
    // An English name that is present but has an empty value still falls through to the local
    // name. When neither gives a value, the result is empty, which callers take as "not set".
    UString value;
    if (document.getFormatAttribute(value, AppLanguage::lookup(key, true).text8()) && !value.isEmpty())
        return value;
    const UString& local = AppLanguage::lookup(key);
    // When the current language uses the English name, a second search would only repeat the
    // first.
    if (!(local == AppLanguage::lookup(key, true)))
        document.getFormatAttribute(value, local.text8());
    return value;
}

bool isTextOf(const UString& value, const char* key)
{
    return value == AppLanguage::lookup(key, true) || value == AppLanguage::lookup(key);
}

// The request's options as the settings read them (the cover page and its fields).
class RequestOptions : public PrintOptionSource {
public:
    // Keeps a reference, not a copy, so the document must outlive this object; here it is a
    // temporary that lasts for the one fillCoverPage call.
    explicit RequestOptions(const QueueDocument& document) : m_document(document) {}
    bool getFormatAttribute(UString& out, const char* name) const override
    {
        return m_document.getFormatAttribute(out, name);
    }

private:
    const QueueDocument& m_document;
};

std::string joined(const double values[4])
{
    // For the log only: fractions are dropped, so four margins of 12.7 read "12,12,12,12".
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += (i > 0 ? "," : "") + std::to_string(truncated(values[i]));
    return out;
}

} // namespace

RenderedPageLayout layoutRenderedPage(std::int32_t imageWidth, std::int32_t imageHeight, bool portrait,
                                      std::int32_t printableWidth)
{
    RenderedPageLayout layout;
    // Short side over long side, so the ratio is at most 1 whichever way the picture lies. In a
    // portrait request a 3300 x 2550 picture gives 0.77 and is turned, while 1600 x 900 gives 0.56
    // and stays wide. Both bounds are exclusive, so 1000 x 800, at 0.8, also stays.
    const double ratio = static_cast<double>(std::min(imageWidth, imageHeight)) /
                         static_cast<double>(std::max(imageWidth, imageHeight));
    layout.turned =
        !portrait || (imageHeight < imageWidth && ratio > kTurnRatioLow && ratio < kTurnRatioHigh);
    layout.imageWidth = layout.turned ? imageHeight : imageWidth;
    layout.imageHeight = layout.turned ? imageWidth : imageHeight;
    // Also covers a printable width of 0, as when there is no print record, or a negative one from
    // margins wider than the page.
    const double fitWidth = printableWidth > kSmallestFitWidth ? printableWidth : kSmallestFitWidth;
    // Each side times fit width / image width, multiplied before dividing so that a side
    // that comes out whole is not truncated to one less by rounding.
    layout.printWidth = truncated(layout.imageWidth * fitWidth / layout.imageWidth);
    // A turned picture of 2550 x 3300 pixels on a width of 540 points gets 3300 * 540 / 2550 =
    // 698.8, so 698 points. The height is not held to the printable height.
    layout.printHeight = truncated(layout.imageHeight * fitWidth / layout.imageWidth);
    return layout;
}

bool requestedPortrait(const QueueDocument& document, UString& text)
{
    text = optionInEitherLanguage(document, "TEMPLATE_IMAGE_ORIENTATION");
    // The image option wins whenever it has a value, even one that is not a known orientation;
    // such a value counts as portrait below.
    if (text.isEmpty())
        text = optionInEitherLanguage(document, "TEMPLATE_PRINT_ORIENTATION");
    if (text.isEmpty()) {
        text = UString("Default");
        return true;
    }
    return !isTextOf(text, "TEMPLATE_IMAGE_ORIENTATION_LANDSCAPE");
}

void printableSizeOf(std::int32_t pageWidthPt, std::int32_t pageHeightPt, const double marginsMM[4],
                     std::int32_t& width, std::int32_t& height)
{
    // Truncation happens at every step, so the result can be a few points under the exact size. A
    // 612 x 792 page with margins of 12.7 becomes 215 x 279 mm, then 189 x 253 mm inside the
    // margins, then 535 x 717 points; the exact size would be 540 x 720.
    const std::int32_t pageWidthMM = truncated(pageWidthPt * kInchMM / 72);
    const std::int32_t pageHeightMM = truncated(pageHeightPt * kInchMM / 72);
    // Entries 0 and 2 of the margins narrow the page, entries 1 and 3 shorten it. Margins larger
    // than the page give a negative size, which callers have to expect.
    const std::int32_t widthMM = truncated(pageWidthMM - (marginsMM[0] + marginsMM[2]));
    const std::int32_t heightMM = truncated(pageHeightMM - (marginsMM[1] + marginsMM[3]));
    width = truncated(widthMM * 72 / kInchMM);
    height = truncated(heightMM * 72 / kInchMM);
}

PreviewDocImage::PreviewDocImage(Preferences& preferences) : PreviewCoreController(preferences, true)
{
    // A virtual call made from a constructor runs this class's own version, so a subclass override
    // of BuildWindow is not reached from here.
    BuildWindow();
}

PreviewDocImage::~PreviewDocImage() = default;

void PreviewDocImage::BuildWindow()
{
    m_printPane = buildImageWindow(m_imagePane);
    m_coverField = new WrappingTextField(m_printPane->pageArea(), 10, 10, 0, 0);
}

void PreviewDocImage::getMargins(double margins[4], QueueDocument& document)
{
    if (!printOption(document, "TEMPLATE_MARGINS").isEmpty()) {
        PreviewCoreController::getMargins(margins, document);
        return;
    }
    for (int i = 0; i < 4; ++i)
        margins[i] = std::max(0.0, preferences().defaultMarginsMM[i] - kInchMM);
}

void PreviewDocImage::print(PrinterManager& printerManager, QueueDocument& document)
{
    // Kept because PrintPage, reached later through the job, loads the document data through it.
    m_printerManager = &printerManager;
    GetWindow()->SetTitle("Pelrano Document");
    // The margins come first: the page layout just below and getPrintableSize during the job both
    // read them.
    getMargins(m_margins, document);
    if (const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord()))
        m_printPane->setPageLayout(*record, m_margins);

    try {
        collectPageDocuments(document);
        runPrintJob(document);
        finishPageDocuments();
    } catch (const CException& e) {
        // Only the document handed in is marked as failed. finishPageDocuments was skipped or cut
        // short, so the picture, list and cover text may remain until collectPageDocuments clears
        // them for the next print.
        printerManager.step().docProcessedWithError(&document, AppException(e));
    }
}

void PreviewDocImage::collectPageDocuments(QueueDocument& document)
{
    // An empty pane also tells loadPageImage that the next picture is the first of the job.
    m_imagePane->SetImage(nullptr);
    // Dropping the image refreshes the pane, which prepares its window for drawing; the job
    // must start from no prepared view.
    resetPreparedView();
    m_pageDocuments.removeAll();
    m_coverText = UString();
    m_printerManager->printerList().collectDocumentGroup(m_pageDocuments, &document);
    // Comes after the group is collected, because the cover text is given the number of page
    // documents.
    preferences().fillCoverPage(m_coverText, RequestOptions(document), m_pageDocuments.count());
}

void PreviewDocImage::finishPageDocuments()
{
    m_imagePane->SetImage(nullptr);
    resetPreparedView();
    // The documents are reported before the list is emptied, since the list is what names them.
    for (std::int32_t i = 0; i < m_pageDocuments.count(); ++i)
        m_printerManager->step().documentFinished(m_pageDocuments.get(i), 0);
    m_pageDocuments.removeAll();
    m_coverText = UString();
}

void PreviewDocImage::getPrintableSize(std::int32_t& width, std::int32_t& height)
{
    // Without a print record both sizes stay 0, which the callers handle by clamping or by the
    // smallest fit width.
    width = 0;
    height = 0;
    const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord());
    if (record == nullptr)
        return;
    printableSizeOf(record->pageRect.right - record->pageRect.left,
                    record->pageRect.bottom - record->pageRect.top, m_margins, width, height);
}

void PreviewDocImage::PreparePrinting(CPrinter& printer)
{
    // Three page documents with a cover text make 4 sheets; without one they make 3.
    const std::int32_t sheets = m_pageDocuments.count() + (m_coverText.isEmpty() ? 0 : 1);
    std::int32_t width = 0;
    std::int32_t height = 0;
    getPrintableSize(width, height);
    printer.ComputePages(1, static_cast<std::int16_t>(std::min<std::int32_t>(sheets, INT16_MAX)));
    // The printer takes 16-bit sizes. Clamping keeps a negative width from oversized margins at 0
    // and stops a large one from wrapping round to a negative number.
    printer.SetAllColumnWidths(static_cast<std::int16_t>(std::clamp<std::int32_t>(width, 0, INT16_MAX)));
    printer.SetAllRowHeights(static_cast<std::int16_t>(std::clamp<std::int32_t>(height, 0, INT16_MAX)));
}

void PreviewDocImage::PreparePrinting()
{
    if (CPrinter* printer = GetPrinter())
        PreparePrinting(*printer);
}

void PreviewDocImage::PrintPage(std::int16_t page)
{
    // Pages count from 1. The cover and the picture share the window, so one is hidden whenever
    // the other is shown.
    if (!m_coverText.isEmpty() && page == 1) {
        m_imagePane->Hide();
        m_coverField->Show();
        std::int32_t width = 0;
        std::int32_t height = 0;
        getPrintableSize(width, height);
        Rect frame;
        m_coverField->GetFrame(frame);
        // ChangeSize takes differences, not a size: a field 0 wide on a 535-point page grows by
        // 535, and on a later print of the same size by 0.
        m_coverField->ChangeSize({0, 0, width - frame.width(), height - frame.height()}, false);
        // The wrap limits are given in scaled drawing units, while the field itself is sized in
        // points.
        const DrawingScale scale = drawingState().scale;
        m_coverField->WrapText(m_coverText, 0, truncated(width * scale.h), truncated(height * scale.v),
                               preferences().textFontSize, nullptr);
    } else {
        m_coverField->Hide();
        m_imagePane->Show();
        renderPage(page - 1);
    }
    // The window holds one sheet at a time, already filled above, so its page 1 is printed
    // whichever sheet is due.
    CDocument::PrintPage(1);
}

void PreviewDocImage::renderPage(std::int32_t sheetIndex)
{
    // With a cover, sheet index 1 is document 0; without one the two indexes agree. An index
    // outside the list loads nothing.
    const std::int32_t index = m_coverText.isEmpty() ? sheetIndex : sheetIndex - 1;
    if (index < 0 || index >= m_pageDocuments.count())
        return;
    QueueDocument* document = m_pageDocuments.get(index);
    // The body must be loaded first, because loadPageImage decodes straight from it.
    m_printerManager->files().loadDocumentData(document);
    loadPageImage(*document, index);
}

void PreviewDocImage::loadPageImage(QueueDocument& document, std::int32_t)
{
    UString orientation;
    const bool portrait = requestedPortrait(document, orientation);
    // Read before showPrintedImage fills the pane; afterwards it would be false for every page and
    // the log line below would not be written.
    const bool firstImage = m_imagePane->GetImage() == nullptr;
    std::int32_t printableWidth = 0;
    std::int32_t printableHeight = 0;
    getPrintableSize(printableWidth, printableHeight);
    const bool grey = printOption(document, "TEMPLATE_IMAGE_GREYSCALE") == "true";

    // Declared ahead of the decoder, which is given its address, so that it is destroyed after the
    // decoder.
    SystemWait wait;
    ImageDecoder decoder(document.getBodyData(), heicDecodeSettingsOf(preferences()), &wait);
    const QSize upright = decoder.probe();
    // Besides reporting an unreadable picture, this assures layoutRenderedPage of at least one
    // pixel each way, without which its divisions could be by zero.
    if (upright.isEmpty())
        throwAppException(AppException(kErrCreatingImage, AppLanguage::lookup("ERR_CREATING_IMAGE")));
    // The probed size is checked before the full decode, so a picture over the limit is refused
    // before its pixels are unpacked.
    checkPixelLimit(upright, preferences().serverLimits.picturePixels);
    const RenderedPageLayout layout =
        layoutRenderedPage(upright.width(), upright.height(), portrait, printableWidth);
    showPrintedImage(*m_imagePane, decoder, layout.printWidth, layout.printHeight, layout.turned, grey);

    if (firstImage) {
        logCoreLine("RenderedDoc batch=" + std::to_string(document.batch) +
                    "reqOrientation=" + pageOptionText(orientation) + " portrait=" + yesNo(portrait) +
                    " greyscale=" + yesNo(grey) + " printWidth=" + std::to_string(layout.printWidth) +
                    " printHeight=" + std::to_string(layout.printHeight) +
                    " contentWidth=" + std::to_string(layout.imageWidth) +
                    "  contentHeight=" + std::to_string(layout.imageHeight) +
                    " pageWidthMM=" + std::to_string(truncated(pointsToMillimetres(printableWidth))) +
                    " pageHeightMM=" + std::to_string(truncated(pointsToMillimetres(printableHeight))) +
                    " docMargins=" + joined(m_margins) +
                    " defaultPrefMargins=" + joined(preferences().defaultMarginsMM));
    }

    m_imagePane->Place(0, 0, false);
    // The frame is read after the picture is set and turned, so that the differences passed to
    // ChangeSize start from the pane's present size.
    Rect frame;
    m_imagePane->GetFrame(frame);
    m_imagePane->ChangeSize({0, 0, layout.printWidth - frame.width(), layout.printHeight - frame.height()},
                            false);
}

} // namespace pelrano
