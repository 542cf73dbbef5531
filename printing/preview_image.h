#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <QByteArray>

#include "core/text/ustring.h"
#include "printing/images/placed_image_pane.h"
#include "printing/print_controller.h"

namespace pelrano {

class CooperativeWait;
class ImageDecodePool;
class PrintPane;

// What places one image on its page: the page, the image, the request's three image options
// (empty: absent) and the settings that bear on them.
struct ImageLayoutRequest {
    std::int32_t pageWidthPt = 0;
    std::int32_t pageHeightPt = 0;
    // Upright pixels, before any quarter turn.
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    UString sizeOption;
    UString orientationOption;
    UString greyscaleOption;
    double marginsMM[4] = {0, 0, 0, 0};
    double imageSizeMM = 152.4;
    double scalePercent = 100;
    bool settingsPortrait = false;
    bool fillUsesMargins = false;
};

// Where and how the image prints: margins after "Fill page" (mm), the orientation wanted,
// whether the image is turned a quarter turn clockwise, its printed size and its place
// (points, relative to the area inside the margins; negative when it is larger than that).
struct ImageLayout {
    double marginsMM[4] = {0, 0, 0, 0};
    bool portrait = false;
    bool greyscale = false;
    bool fitToPage = false;
    bool turned = false;
    std::int32_t pageWidthMM = 0;
    std::int32_t pageHeightMM = 0;
    double sizeMM = 0;
    std::int32_t iWidth = 0;
    std::int32_t iHeight = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The first bytes of a JPEG in which its header is looked for when it may print from its own
// bytes: a phone's header (EXIF with its thumbnail, colour profile, XMP) fits; a longer one is
// decoded.
inline constexpr std::int64_t kUndecodedHeadBytes = std::int64_t{256} << 10;

// The margins the request leaves: the settings' image margins, all 0 for an exact "Fill
// page" unless the settings keep margins for it.
void imageMargins(const ImageLayoutRequest& request, double out[4]);
// The whole placement. Requires an image of at least one pixel each way.
ImageLayout layoutImage(const ImageLayoutRequest& request);

// The print controller of images: one image per document, on one page, at the requested size
// (a photo size, the settings' size or covering the page), orientation and colour, centred
// within the image margins, then reported finished or failed to the printer manager.
//
// A JPEG whose pixels print unchanged (in colour, to the printer, of a kind a PDF's DCT filter
// reads as the decoder does, see dctFilterReads, with its header within the first
// kUndecodedHeadBytes and its end marker last) is not decoded: its own bytes go on the page,
// read from its queue file in pieces, placed, sized and turned (its EXIF orientation and any
// quarter turn for the page) exactly where a decoded picture would print. Other pictures are
// decoded: large photos at 300 dots per inch of their printed
// size, never at full resolution. PICT and camera RAW files are refused as an unknown format
// (kErrUnknownTag); bytes that decode to no image end the document with kErrCreatingImage "Error creating
// image". Pictures are decoded on worker threads (ImageDecodePool) while the loop keeps serving: the
// document's own, and those of the photos queued behind it on its printer, laid out on the same
// page, so that each is ready when its turn comes; the documents still print one after another in
// queue order. Main thread.
class PreviewImage : public PreviewCoreController {
public:
    // The image margins, size, scale and orientation settings come from `preferences`, which
    // must outlive the controller.
    explicit PreviewImage(Preferences& preferences);
    ~PreviewImage() override;

    void BuildWindow() override;
    void print(PrinterManager& printerManager, QueueDocument& document) override;

    PrintPane* printPane() const { return m_printPane; }
    PlacedImagePane* imagePane() const { return m_imagePane; }

private:
    // The document's image options and the settings; no page yet.
    ImageLayoutRequest layoutRequestFor(const QueueDocument& document) const;
    void printImage(PrinterManager& printerManager, QueueDocument& document, ImageLayoutRequest& request);
    // Starts decoding the document's picture and those of the photos queued behind it on its
    // printer, on `page`'s page, as far as the pool takes them; drops what the pool held for
    // documents that are no longer there.
    void decodeAhead(PrinterManager& printerManager, QueueDocument& document, const ImageLayoutRequest& page);
    // Whether the document's picture prints from its own bytes (the class comment), judged from
    // the first bytes of its data and the request's options.
    bool printsUndecoded(const QueueDocument& document, const ImageLayoutRequest& request,
                         const QByteArray& head) const;

    std::unique_ptr<ImageDecodePool> m_pool;
    // The photos queued behind that print from their own bytes: their queue files are not read
    // again to find what to decode ahead.
    std::set<std::pair<std::u16string, std::int32_t>> m_undecodedAhead;
    std::unique_ptr<CooperativeWait> m_wait;
    PlacedImagePane* m_imagePane = nullptr;
    PrintPane* m_printPane = nullptr;
    double m_margins[4] = {0, 0, 0, 0};
};

} // namespace pelrano
