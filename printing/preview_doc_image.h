#pragma once

#include <cstdint>

#include "core/text/list.h"
#include "core/text/ustring.h"
#include "printing/images/placed_image_pane.h"
#include "printing/print_controller.h"

namespace pelrano {

class PrintPane;
class WrappingTextField;

// How one rendered page lands on its sheet. The page is turned a quarter turn when the request
// asks for landscape, or, without that, when it is wider than tall with a short-to-long side
// ratio strictly between 0.6 and 0.8; it is then scaled to the printable width (10 points when
// that is 10 or less), whatever its height.
struct RenderedPageLayout {
    bool turned = false;
    // Pixels after the turn.
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    // Points, truncated.
    std::int32_t printWidth = 0;
    std::int32_t printHeight = 0;
};
// Requires an image of at least one pixel each way.
RenderedPageLayout layoutRenderedPage(std::int32_t imageWidth, std::int32_t imageHeight, bool portrait,
                                      std::int32_t printableWidth);

// The orientation a rendered-page request asks for: the "Image orientation" option, else the
// "Print orientation" option, by their English names or those of the current language. `text`
// gets the value found ("Default" when neither has one); the result is false only for the
// landscape text (English or current language, compared exactly).
bool requestedPortrait(const QueueDocument& document, UString& text);

// The printable size in points of a page rectangle (points) inside margins (millimetres):
// the page in whole millimetres less the margins, truncated, back in points, truncated.
void printableSizeOf(std::int32_t pageWidthPt, std::int32_t pageHeightPt, const double marginsMM[4],
                     std::int32_t& width, std::int32_t& height);

// The print controller of documents a phone rendered page by page ("WIMG"): every page arrives
// as a queued document of its own, and the pages of one batch sharing a non-zero "did" print
// as one job in "pnx" order, one page per sheet, after a cover sheet when the request names a
// cover page. Each page is fitted to the printable width and turned as layoutRenderedPage
// says, in grey when "Grayscale" is exactly "true".
//
// The job's documents are finished together after the job; a failure (a page that does not
// decode: kErrCreatingImage "Error creating image"; a queue file that cannot be read again:
// kErrFileRead; the job's own errors) puts the handed-over document in the error state and leaves
// the others of its group printing. Main thread.
class PreviewDocImage : public PreviewCoreController {
public:
    // The default margins, the cover pages and the cover text's font size come from
    // `preferences`, which must outlive the controller.
    explicit PreviewDocImage(Preferences& preferences);
    ~PreviewDocImage() override;

    void BuildWindow() override;
    void print(PrinterManager& printerManager, QueueDocument& document) override;
    // The "Margins" option when it has a value; else the settings' default margins, each less
    // 25.4 mm and at least 0.
    void getMargins(double margins[4], QueueDocument& document) override;

    // One sheet per page document, plus the cover sheet: a grid of 1 row of printable-width
    // columns of printable height. Both forms lay out the same grid.
    using PreviewCoreController::PreparePrinting;
    void PreparePrinting(CPrinter& printer) override;
    void PreparePrinting() override;
    // Sheet 1 is the cover when there is one; each other sheet shows its page document.
    void PrintPage(std::int16_t page) override;

    PrintPane* printPane() const { return m_printPane; }
    PlacedImagePane* imagePane() const { return m_imagePane; }
    WrappingTextField* coverField() const { return m_coverField; }
    const UString& coverText() const { return m_coverText; }
    const List<QueueDocument>& pageDocuments() const { return m_pageDocuments; }

private:
    void collectPageDocuments(QueueDocument& document);
    void finishPageDocuments();
    void renderPage(std::int32_t sheetIndex);
    void getPrintableSize(std::int32_t& width, std::int32_t& height);
    void loadPageImage(QueueDocument& document, std::int32_t index);

    PrinterManager* m_printerManager = nullptr;
    PlacedImagePane* m_imagePane = nullptr;
    PrintPane* m_printPane = nullptr;
    WrappingTextField* m_coverField = nullptr;
    double m_margins[4] = {0, 0, 0, 0};
    List<QueueDocument> m_pageDocuments{false, 10};
    UString m_coverText;
};

} // namespace pelrano
