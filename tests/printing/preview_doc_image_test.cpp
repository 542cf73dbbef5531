// The controller of pages a phone rendered: the turning and fitting rules, the margins, and
// whole groups printed through the job engine on a fake spooler, sheet by sheet.
#include "printing/preview_doc_image.h"

#include <filesystem>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "framework/controls/c_image_pane.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"
#include "framework/text/wrapping_text_field.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/support/group_fixture.h"
#include "support/test_images.h"

namespace pelrano {
namespace {

// Ratios here are height over width. With portrait asked, the rows place the turn strictly between
// 0.6 and 0.8: 1500 x 1000 (0.667) is turned, while 0.5, 0.933 and both exact limits stay. With
// landscape asked, the tall page and the square are both turned.
TEST(RenderedPageLayoutTest, TurningAndFitting)
{
    struct Row {
        const char* name;
        std::int32_t width, height;
        bool portrait;
        std::int32_t printable;
        bool turned;
        // Expected sizes follow from the width: the page, after any turn, is scaled to the
        // printable width and its height cut to whole points. 1500 x 1400 at 500 gives 500 * 1400
        // / 1500 = 466.67, so 466. Height never limits the scale, hence 400 x 4000 for the 100 x
        // 1000 page.
        std::int32_t printWidth, printHeight;
    } const rows[] = {
        {"tall page stays", 1000, 1500, true, 500, false, 500, 750},
        {"ratio 0.667 wide page turns", 1500, 1000, true, 500, true, 500, 750},
        {"ratio 0.933 stays", 1500, 1400, true, 500, false, 500, 466},
        {"ratio 0.5 stays", 2000, 1000, true, 500, false, 500, 250},
        {"ratio 0.6 exactly stays", 1000, 600, true, 500, false, 500, 300},
        {"ratio 0.8 exactly stays", 1000, 800, true, 500, false, 500, 400},
        {"landscape request turns a tall page", 1000, 1500, false, 500, true, 500, 333},
        {"landscape request turns a square", 800, 800, false, 500, true, 500, 500},
        {"taller than the sheet is not shrunk", 100, 1000, true, 400, false, 400, 4000},
        {"no printable width fits 10 points", 1000, 1500, true, -40, false, 10, 15},
        {"10 points or less fits 10 points", 1000, 1500, true, 10, false, 10, 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RenderedPageLayout layout = layoutRenderedPage(r.width, r.height, r.portrait, r.printable);
        EXPECT_EQ(layout.turned, r.turned);
        // A turn swaps the sides, so the image width reported afterwards is the height that was
        // passed in.
        EXPECT_EQ(layout.imageWidth, r.turned ? r.height : r.width);
        EXPECT_EQ(layout.printWidth, r.printWidth);
        EXPECT_EQ(layout.printHeight, r.printHeight);
    }
}

TEST(RenderedPageLayoutTest, OrientationRequestAndPrintableSize)
{
    // A non-empty image orientation wins over the print orientation, and an empty one counts as
    // absent. The text comes back as it was sent, or as "Default" when neither is given, while the
    // match is exact: "landscape" in lower case and "Sideways" both print as portrait.
    struct Row {
        const char* imageOrientation;
        const char* printOrientation;
        bool portrait;
        const char* text;
    } const rows[] = {
        {nullptr, nullptr, true, "Default"},         {"Landscape", nullptr, false, "Landscape"},
        {"Portrait", "Landscape", true, "Portrait"}, {"", "Landscape", false, "Landscape"},
        {nullptr, "Landscape", false, "Landscape"},  {"landscape", nullptr, true, "landscape"},
        {"Sideways", nullptr, true, "Sideways"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.imageOrientation != nullptr ? r.imageOrientation : "-") + "/" +
                     (r.printOrientation != nullptr ? r.printOrientation : "-"));
        // A null entry leaves the attribute off the document altogether, which keeps "not sent"
        // apart from "sent empty".
        QueueDocument document;
        if (r.imageOrientation != nullptr)
            document.addFormatAttribute(UString("Image orientation"), UString(r.imageOrientation));
        if (r.printOrientation != nullptr)
            document.addFormatAttribute(UString("Print orientation"), UString(r.printOrientation));
        UString text;
        EXPECT_EQ(requestedPortrait(document, text), r.portrait);
        EXPECT_EQ(text.toMultiByte(65001), std::string(r.text));
    }

    // A4 (595 x 842 points) is 209 x 297 whole millimetres.
    const double none[4] = {0, 0, 0, 0};
    // Entries 0 and 2 narrow the width, 1 and 3 the height. 209 - 9.2 leaves 199.8 mm, and the
    // expected 564 points are those of 199 whole millimetres; 199.8 would give 566.
    const double some[4] = {4.6, 10, 4.6, 10};
    // Margins wider than the sheet give a negative width instead of being clamped: 209 - 300 = -91
    // mm, which is -257 points after cutting the fraction. The layout then falls back to its 10
    // point minimum.
    const double wide[4] = {150, 0, 150, 0};
    std::int32_t width = 0;
    std::int32_t height = 0;
    printableSizeOf(595, 842, none, width, height);
    EXPECT_EQ(width, 592);
    EXPECT_EQ(height, 841);
    printableSizeOf(595, 842, some, width, height);
    EXPECT_EQ(width, 564);
    EXPECT_EQ(height, 785);
    printableSizeOf(595, 842, wide, width, height);
    EXPECT_EQ(width, -257);
}

// Records what each sheet shows once the controller has set it up.
class RecordingDocImage : public PreviewDocImage {
public:
    // The natural size is that of the image after any turn, the frame size that of the area it is
    // fitted to. A cover sheet fills in just its flag and text and leaves the rest at the
    // defaults.
    struct Sheet {
        bool cover = false;
        std::string text;
        QColor centre;
        std::int32_t naturalWidth = 0;
        std::int32_t naturalHeight = 0;
        std::int32_t frameWidth = 0;
        std::int32_t frameHeight = 0;
        bool grey = false;
    };
    using PreviewDocImage::PreviewDocImage;
    void PrintPage(std::int16_t page) override
    {
        // The base class has to run first, because it puts this page's image or cover text into
        // the panes. Reading them earlier would record the state left by the sheet before.
        PreviewDocImage::PrintPage(page);
        Sheet sheet;
        sheet.cover = coverField()->IsVisible() && !imagePane()->IsVisible();
        if (sheet.cover) {
            sheet.text = coverField()->text().toMultiByte(65001);
        } else if (const ImageObject* image = imagePane()->GetImage()) {
            // The test pages are filled with one colour, so the centre pixel identifies a page
            // whether or not it was turned.
            sheet.centre = image->image.pixelColor(image->image.width() / 2, image->image.height() / 2);
            imagePane()->GetNaturalSize(sheet.naturalWidth, sheet.naturalHeight);
            Rect frame;
            imagePane()->GetFrame(frame);
            sheet.frameWidth = frame.width();
            sheet.frameHeight = frame.height();
            sheet.grey = imagePane()->HasDrawMode() != 0;
        }
        // A sheet is added even when neither a cover nor an image was found, so the number of
        // entries equals the number of pages printed.
        sheets.push_back(sheet);
    }
    std::vector<Sheet> sheets;
};

// Pages are queued through the base fixture, printed by the recording controller and sent through
// the real spooler print system to the fake spooler. Tests can therefore compare what each sheet
// showed with the jobs that arrived.
class PreviewDocImageTest : public test::GroupFixture {
protected:
    PreviewDocImageTest()
    {
        // The print system is installed before the controller is built, and the destructor undoes
        // this in reverse, so the controller is created and destroyed with a print system in
        // place.
        setPrintSystem(&system);
        setServiceMode(true);
        controllerObject = std::make_unique<RecordingDocImage>(*preferences);
    }
    ~PreviewDocImageTest() override
    {
        controllerObject.reset();
        setPrintSystem(nullptr);
    }
    static std::string page(Qt::GlobalColor colour, int width = 600, int height = 800)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QByteArray bytes = test::encodeImage(image, "png");
        // The length is passed explicitly because PNG data contains zero bytes, at which a plain C
        // string would end.
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    void print(QueueDocument& document)
    {
        controller().setupPrintOptions(document);
        controller().print(manager(), document);
    }
    void writeCoverPage(const char* name, const std::string& text)
    {
        // The "Cover page" attribute names the file without its extension: "Fax" stands for
        // Fax.txt in this folder.
        const std::string folder = preferences->programFolders().getCoverPagesDirectory().toMultiByte(65001);
        test::writeWholeFile(folder + "/" + name + ".txt", text);
    }
    int renderedLines() const
    {
        int count = 0;
        for (const std::string& line : logLines)
            count += line.rfind("RenderedDoc batch=", 0) == 0 ? 1 : 0;
        return count;
    }
    // The printable width of the named printer's page with the job's margins (all 0 here).
    std::int32_t printableWidth()
    {
        const PrintRecord* record = printRecordOf(controller().GetPrinter()->GetPrintRecord());
        const double none[4] = {0, 0, 0, 0};
        std::int32_t width = 0;
        std::int32_t height = 0;
        // The expected width is computed from the page rectangle of the current printer, so the
        // frame checks don't depend on a fixed paper size. It holds while the job's margins are
        // zero, as they are with the default setting of 25 mm.
        printableSizeOf(record->pageRect.right - record->pageRect.left,
                        record->pageRect.bottom - record->pageRect.top, none, width, height);
        return width;
    }

    // Declared before the controller so that it is destroyed after it.
    SpoolerPrintSystem system{spooler, logger, *preferences};
    std::unique_ptr<RecordingDocImage> controllerObject;
    RecordingDocImage& controller() { return *controllerObject; }
};

TEST_F(PreviewDocImageTest, AGroupPrintsAsOneJobInPageOrderAfterItsCoverSheet)
{
    writeCoverPage("Fax", "For <name>: <pages> pages");
    // The pages are queued as 3, 1, 2, so that red, green, blue on the sheets proves sorting by
    // the last number and not by arrival.
    queueDocument("p3.png", "WIMG", page(Qt::blue), 6, 9, 3);
    QueueDocument* first = queueDocument("p1.png", "WIMG", page(Qt::red), 6, 9, 1);
    queueDocument("p2.png", "WIMG", page(Qt::green, 900, 600), 6, 9, 2);
    queueDocument("elsewhere.png", "WIMG", page(Qt::black), 7, 9, 1);
    first->addFormatAttribute(UString("Cover page"), UString("Fax"));
    first->addFormatAttribute(UString("Fax Recipient"), UString("Bob"));
    print(*first);

    ASSERT_EQ(spooler.jobs.size(), 1U);
    const auto& sheets = controller().sheets;
    ASSERT_EQ(sheets.size(), 4U);
    EXPECT_TRUE(sheets[0].cover);
    // The cover sheet counts itself: three images and one cover make 4 pages.
    EXPECT_NE(sheets[0].text.find("4 pages"), std::string::npos) << sheets[0].text;
    const QColor expected[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(sheets[i + 1].cover);
        EXPECT_EQ(sheets[i + 1].centre.rgb(), expected[i].rgb());
        EXPECT_EQ(sheets[i + 1].frameWidth, printableWidth()) << "fitted to the printable width";
        EXPECT_FALSE(sheets[i + 1].grey);
    }
    EXPECT_EQ(sheets[1].frameHeight, printableWidth() * 800 / 600);
    // The 900 x 600 page (ratio 0.667) is turned to stand upright.
    EXPECT_EQ(sheets[2].naturalWidth, 600);
    EXPECT_EQ(sheets[2].naturalHeight, 900);
    EXPECT_EQ(renderedLines(), 1) << "one line per job, for its first image";
    EXPECT_TRUE(
        logged("RenderedDoc batch=6reqOrientation=Default portrait=TRUE greyscale=FALSE printWidth="));
    EXPECT_TRUE(logged(" docMargins=0,0,0,0 defaultPrefMargins=25,25,25,25"));
    EXPECT_EQ(queued(), 1) << "the group is finished; the other batch's page waits";
    EXPECT_EQ(controller().pageDocuments().count(), 0);
    EXPECT_TRUE(controller().coverText().isEmpty());
}

TEST_F(PreviewDocImageTest, DidZeroPrintsAloneGreyOnlyForExactTrueAndLandscapeTurnsEveryPage)
{
    struct Row {
        const char* grey;
        const char* orientation;
        bool expectGrey;
        bool turned;
    } const rows[] = {
        {"true", nullptr, true, false},
        {"TRUE", nullptr, false, false},
        {nullptr, "Landscape", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.grey != nullptr ? r.grey : "-") +
                     (r.orientation != nullptr ? r.orientation : ""));
        // All rows share one controller and one spooler, so the records of the row before must go
        // or the counts of one below would fail.
        controller().sheets.clear();
        spooler.jobs.clear();
        QueueDocument* alone = queueDocument("alone.png", "WIMG", page(Qt::red), 3, 0, 0);
        queueDocument("same-batch.png", "WIMG", page(Qt::red), 3, 0, 1);
        if (r.grey != nullptr)
            alone->addFormatAttribute(UString("Grayscale"), UString(r.grey));
        if (r.orientation != nullptr)
            alone->addFormatAttribute(UString("Image orientation"), UString(r.orientation));
        print(*alone);
        ASSERT_EQ(spooler.jobs.size(), 1U);
        ASSERT_EQ(controller().sheets.size(), 1U);
        EXPECT_EQ(controller().sheets[0].grey, r.expectGrey);
        // The 600 x 800 page is upright, so a landscape request turns it and its natural width
        // becomes 800.
        EXPECT_EQ(controller().sheets[0].naturalWidth, r.turned ? 800 : 600);
        EXPECT_EQ(queued(), 1);
        // The page with number 1 was left in the queue although it shares the batch. It is removed
        // here, otherwise the next row would find two documents waiting.
        manager().step().deleteDocument(
            manager().printerList().findPrinter(UString("Office"))->getDocument(0));
    }
}

TEST_F(PreviewDocImageTest, MarginsComeFromTheOptionOrTheDefaultsLessAnInch)
{
    // A default setting loses 25.4 mm and stops at zero: 30 gives 4.6, and 10 gives 0. A non-empty
    // option is taken as written, in its own order and with nothing subtracted, while an empty one
    // falls back to the defaults.
    struct Row {
        double setting;
        const char* option;
        double expected[4];
    } const rows[] = {
        {10, nullptr, {0, 0, 0, 0}},
        {30, nullptr, {4.6, 4.6, 4.6, 4.6}},
        {30, "", {4.6, 4.6, 4.6, 4.6}},
        {30, "5,6,7,8", {5, 6, 7, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        std::fill(preferences->defaultMarginsMM, preferences->defaultMarginsMM + 4, r.setting);
        QueueDocument document;
        if (r.option != nullptr)
            document.addFormatAttribute(UString("Margins"), UString(r.option));
        // Starting at -1, which no row expects, exposes an entry that was not written.
        double margins[4] = {-1, -1, -1, -1};
        controller().getMargins(margins, document);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(margins[i], r.expected[i], 1e-9) << i;
    }
}

TEST_F(PreviewDocImageTest, APageThatDoesNotDecodeFailsTheHandedOverDocument)
{
    QueueDocument* first = queueDocument("p1.png", "WIMG", page(Qt::red), 2, 4, 1);
    // The data starts like a PNG but holds no image, so decoding fails on the second page, after
    // the first one was readable.
    QueueDocument* broken = queueDocument("p2.png", "WIMG", "\x89PNG broken", 2, 4, 2);
    print(*first);
    EXPECT_TRUE(spooler.jobs.empty()) << "a failed job is dropped unsent";
    // The error state goes to the document passed to the print call, not to the one whose data is
    // broken. That one keeps its printing state, and both stay in the queue.
    EXPECT_EQ(first->printStatus(), QueueStatus::error);
    EXPECT_EQ(broken->printStatus(), QueueStatus::printing);
    EXPECT_TRUE(logger.has("docProcessedWithError: Error creating image 127"));
    EXPECT_EQ(queued(), 2);
}

} // namespace
} // namespace pelrano
