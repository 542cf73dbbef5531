// Template contact lists: the wrap width and font of a field, and whole batches printed through
// the printing layer on the template's paper or the printer's (pages read back with pdfinfo
// and pdftotext), the dispatcher's choice and a template gone by print time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/system/file_utils.h"
#include "framework/drawing/drawing_text.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_window.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/preview_manager.h"
#include "printing/queue_document.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/numbered_words.h"
#include "printing/support/pdf_keeping_spooler.h"
#include "printing/support/print_request_builder.h"
#include "printing/support/printed_words.h"
#include "printing/support/printing_fixture.h"
#include "printing/templates/preview_template_contact_list.h"
#include "printing/templates/template_manager.h"
#include "support/test_files.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// Checks how a template's contact field is sized and how batches of contacts come out on paper.
// The fixture tests write a template file, call start() so the template manager reads the folder,
// queue contacts and hand the first document to the dispatcher. The finished PDF ends up with a
// spooler that keeps it, and the tests read its pages and words back with command-line tools. What
// the paper cannot show is read from the controller's panes, which still hold the last layout
// after printing. A template changed after start() also gets a new modification time, so that the
// next lookup reloads it.
TEST(TemplateFieldTest, WrapWidthsAndFontFallback)
{
    // A positive field width is taken as it is. Otherwise the wrap width is what the cell leaves
    // to the right of the field, less one: 200 - 20 - 1 = 179. When that leaves nothing the width
    // is 50, so 21 - 20 - 1 = 0 gives 50 just as a negative rest does.
    struct Wrap {
        std::int32_t fieldWidth, cellWidth, fieldX, expected;
    } const wraps[] = {
        {0, 200, 20, 179}, {0, 20, 20, 50}, {30, 200, 20, 30}, {-4, 100, 0, 99}, {0, 21, 20, 50}};
    for (const Wrap& w : wraps)
        EXPECT_EQ(templateWrapWidth(w.fieldWidth, w.cellWidth, w.fieldX), w.expected)
            << w.fieldWidth << " " << w.cellWidth << " " << w.fieldX;

    test::ensureApplication();
    CBureaucrat application{nullptr};
    CWindow window(&application, 400, 300);
    // The first family in the comma-separated list that exists wins. A blank after the comma
    // spoils the match: "Nope, Courier" finds nothing although Courier alone is known. When no
    // family is found the field is expected to have font number 3.
    struct Font {
        const char* family;
        const char* face;
        bool found;
    } const fonts[] = {
        {"Nope,Courier", "Courier", true},
        {"Nope, Courier", nullptr, false},
        {"Times New Roman,Courier", "Times New Roman", true},
        {"", nullptr, false},
    };
    for (const Font& f : fonts) {
        auto* field = new WrappingTextField(&window, 100, 20, 0, 0);
        EXPECT_EQ(selectTemplateFont(*field, UString(f.family)), f.found) << f.family;
        const std::int32_t expected = f.face != nullptr ? fontNumberOfName(f.face) : 3;
        EXPECT_EQ(field->fontNumber(), expected) << f.family;
    }
}

// The names go into the XML unescaped, so callers must pass text without markup characters.
std::string labelContactXml(const std::string& first, const std::string& last)
{
    return "<contact><field><label>first name</label><value>" + first +
           "</value></field><field><label>last name</label><value>" + last + "</value></field></contact>";
}

// Two columns and three rows of 90 mm x 60 mm cells on A4 with 10 mm margins: six a page,
// upright or across.
std::string labelTemplate(const char* orientation, bool paper)
{
    std::string text = "<template><type>contact</type><measurement>mm</measurement><columns>2</columns>"
                       "<rows>3</rows><pageSettings>";
    // Without a width and height the template names no paper of its own, and the pages take the
    // printer's size instead.
    if (paper)
        text += "<width>210</width><height>297</height>";
    text += std::string("<orientation>") + orientation +
            "</orientation><margin-left>10</margin-left><margin-top>10</margin-top><margin-right>10"
            "</margin-right><margin-bottom>10</margin-bottom></pageSettings><contact><width>90</width>"
            "<height>60</height><field><position>5,5</position><key>first name|' '|last name</key>"
            "</field></contact></template>";
    return text;
}

// Gives each test one printer, "Office", whose jobs are kept as PDF files. The order in a test is:
// write the template files, start(), queue the documents, then print the one whose state is
// printing. A batch is one printing document followed by others put back to queued.
class TemplatePrintTest : public test::PrintingFixture {
protected:
    TemplatePrintTest()
    {
        test::ensureApplication();
        // US Letter without hardware margins: 612 x 792 points.
        keeping.add("Office").description.media = {
            QStringLiteral("na_letter_8.5x11in"), 215.9, 279.4, 0, 0, 0, 0};
        keeping.defaultPrinter = UString("Office");
        // The print system is set for the whole process side of printing, not for this object, so
        // the destructor has to take it away again before the member it points to is destroyed.
        setPrintSystem(&system);
        setServiceMode(true);
        // The printer list needs an entry under the same name as the spooler's printer, because
        // queue() addresses its requests to "Office" and takes the list's first printer.
        manager().printerList().addPrinter(new Printer("Office"));
        preferences->buildFormatAttributes();
        folder = preferences->programFolders().getTemplatesDirectory().toMultiByte(65001);
    }
    ~TemplatePrintTest() override
    {
        // The dispatcher holds plain pointers to the printer manager and the template manager, so
        // it goes first, while both of them and the print system are still there.
        dispatcher.reset();
        setPrintSystem(nullptr);
    }
    // The template folder is read here, so files written afterwards are not part of this first
    // load. Tests that call it once per row get a new template manager and a new dispatcher each
    // time, and nothing loaded for the previous row carries over.
    void start()
    {
        templates = std::make_unique<TemplateManager>(logger, *preferences);
        templates->initialise();
        dispatcher = std::make_unique<PreviewManager>(*preferences);
        dispatcher->printerManager = &manager();
        dispatcher->setTemplateManager(templates.get());
    }
    // Takes a contact through the steps that come before printing: build the request, queue it,
    // load its data and mark it as printing. The layout name travels as the "Contact layout"
    // attribute, which must be on the request before it is queued. The document returned is in
    // state printing; a caller that wants it gathered into another's batch has to set it back to
    // queued.
    QueueDocument* queue(const std::string& body, const char* layout, std::int16_t pnx)
    {
        auto request = test::makePrintRequest("Office", "c.vcf", "CONT", body, 0, pnx);
        request->addFormatAttribute(UString("Contact layout"), UString(layout));
        QueueDocument* document = manager().files().queuePrintRequest(
            *manager().printerList().getPrinters().get(0), *request, 3, true, UString("ann"), nullptr);
        manager().files().loadDocumentData(document);
        manager().printerList().setDocumentState(*document, QueueStatus::printing);
        return document;
    }
    // Queues contacts "Name0 Last", "Name1 Last" and so on. Only the first stays in state
    // printing; the rest go back to queued, where printing the first picks them up. A count of
    // zero returns null.
    QueueDocument* queueBatch(int count, const char* layout)
    {
        QueueDocument* first = nullptr;
        for (int i = 0; i < count; ++i) {
            QueueDocument* document = queue(labelContactXml("Name" + std::to_string(i), "Last"), layout,
                                            static_cast<std::int16_t>(i));
            if (first == nullptr)
                first = document;
            else
                manager().printerList().setDocumentState(*document, QueueStatus::queued);
        }
        return first;
    }
    // The text of the page inside the template's 10 mm margins (the print pane blanks what
    // reaches into them).
    std::string visibleText(std::size_t job, int page) const
    {
        const std::string info = pdfInfo(job);
        // The size is parsed from a line such as "Page size: 595 x 842 pts". The label is 10
        // characters long and stod skips the blanks after it; the height starts 3 characters past
        // the " x " that follows.
        const std::size_t at = info.find("Page size:");
        const double width = std::stod(info.substr(at + 10));
        const double height = std::stod(info.substr(info.find(" x ", at) + 3));
        // 10 mm are 28.35 points, rounded up so that the crop stays inside the margin. On a page
        // of 595 x 842 the area read is 537 x 784 points, from 29,29.
        const int margin = 29;
        // The tr at the end turns line and page breaks into blanks and squeezes runs of them into
        // one. The text therefore compares as a single line, and it ends with a blank where the
        // last break was.
        return test::commandOutput("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                   " -x " + std::to_string(margin) + " -y " + std::to_string(margin) +
                                   " -W " + std::to_string(static_cast<int>(width) - 2 * margin) + " -H " +
                                   std::to_string(static_cast<int>(height) - 2 * margin) + " '" +
                                   keeping.jobs.at(job).pdfPath + "' - | tr -s ' \\n\\f' '  '");
    }
    std::string pdfInfo(std::size_t job) const
    {
        return test::commandOutput("pdfinfo '" + keeping.jobs.at(job).pdfPath + "'");
    }

    // The order of these members matters: the spooler is built on the folder's path and the print
    // system on the spooler, and they are destroyed in reverse, so none outlives what it refers
    // to.
    test::TempFolder kept;
    test::PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
    std::string folder;
    std::unique_ptr<TemplateManager> templates;
    std::unique_ptr<PreviewManager> dispatcher;
};

TEST_F(TemplatePrintTest, LabelsFillTheTemplatesPaperInCells)
{
    // Seven contacts at six a page make two pages in each row. The page size shows where the paper
    // came from: A4 upright, A4 across, or the printer's Letter when the template names none.
    struct Row {
        const char* orientation;
        bool paper;
        const char* size;
        int pages;
    } const rows[] = {
        {"portrait", true, "595 x 842 pts", 2},
        {"landscape", true, "842 x 595 pts", 2},
        {"portrait", false, "612 x 792 pts", 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.orientation) + (r.paper ? " A4" : " printer's paper"));
        // With the earlier jobs dropped, job 0 below belongs to this row.
        keeping.jobs.clear();
        test::writeWholeFile(folder + "/Labels.txt", labelTemplate(r.orientation, r.paper));
        start();
        QueueDocument* first = queueBatch(7, "Labels");
        ASSERT_TRUE(dispatcher->printDocument(*first));
        // One job for seven documents: the dispatcher was given only the first and gathered the
        // queued ones itself.
        ASSERT_EQ(keeping.jobs.size(), 1u) << ::testing::PrintToString(logLines);
        const std::string info = pdfInfo(0);
        EXPECT_NE(info.find("Pages:           " + std::to_string(r.pages)), std::string::npos) << info;
        EXPECT_NE(info.find(r.size), std::string::npos) << info;
        const std::string page1 = visibleText(0, 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_NE(page1.find("Name" + std::to_string(i) + " Last"), std::string::npos) << page1;
        // The seventh contact must not be squeezed onto the first page. The exact comparison for
        // page 2 also catches a contact that is printed twice.
        EXPECT_EQ(page1.find("Name6"), std::string::npos) << page1;
        EXPECT_EQ(visibleText(0, 2), "Name6 Last ");
        EXPECT_EQ(manager().printerList().countQueuedDocuments(), 0) << "the batch is finished";
        EXPECT_TRUE(logged("Using template: Labels"));
    }
}

// A cell whose note runs over many pages prints each of its words once, in order, and each page
// holds its own lines only: the PDF grows with the note, not with its square.
TEST_F(TemplatePrintTest, ALongNoteCostsEachPageItsOwnLines)
{
    // The root element here is <big>, not <template>, and the file still loads: the root's name
    // does not matter. There is no <name> either, so the template is known by its file name
    // without the extension, "Big".
    test::writeWholeFile(folder + "/Big.txt",
                         "<big><type>contact</type><measurement>mm</measurement><columns>2</columns>"
                         "<pageSettings><width>210</width><height>297</height><margin-left>10</margin-left>"
                         "<margin-top>10</margin-top><margin-right>10</margin-right>"
                         "<margin-bottom>10</margin-bottom></pageSettings><contact><width>90</width>"
                         "<height>50</height><field><position>5,5</position><width>80</width>"
                         "<key>note</key></field></contact></big>");
    start();
    std::vector<double> bytesPerPage;
    // The second note is four times as long as the first. If each page carried the whole note's
    // text, the bytes per page would grow about fourfold too; with only its own lines on each page
    // the figure stays nearly level, and the check after the loop allows a factor of 1.5.
    for (const std::size_t noteBytes : {16 * 1024, 64 * 1024}) {
        SCOPED_TRACE(noteBytes);
        keeping.jobs.clear();
        const std::string note = test::numberedWords(noteBytes);
        QueueDocument* document = queue("<?xml version=\"1.0\" encoding=\"UTF-8\"?><contact><field><label>"
                                        "note</label><value>" +
                                            note + "</value></field></contact>",
                                        "Big", 1);
        ASSERT_TRUE(dispatcher->printDocument(*document));
        ASSERT_EQ(keeping.jobs.size(), 1u) << ::testing::PrintToString(logLines);
        const std::string& pdf = keeping.jobs[0].pdfPath;
        const auto pages = static_cast<double>(test::pageNumbers(pdf).size());
        // The note has to spread over several pages, or the comparison of bytes per page would say
        // nothing about how text is shared out among them.
        EXPECT_GT(pages, 3);
        // The note runs on over the page boundaries, past its cell (one page high): every word
        // is printed once, in order, and a line that would cross a page's edge begins on the
        // next page instead.
        const auto* controller =
            dynamic_cast<const PreviewContact*>(dispatcher->controller(PreviewManager::templateContactList));
        ASSERT_NE(controller, nullptr);
        test::expectEveryWordOnceWithinPages(*controller->printPane(), pdf, test::numberedWordCount(note));
        bytesPerPage.push_back(static_cast<double>(std::filesystem::file_size(pdf)) / pages);
    }
    ASSERT_EQ(bytesPerPage.size(), 2u);
    EXPECT_LT(bytesPerPage[1], 1.5 * bytesPerPage[0]) << "bytes a page, for a note four times as long";
}

// Five contacts in two columns, the first with a note of 600 words: cells lie below the first,
// so its note is cut at its cell's edge and no text of one cell reaches into another's (the cut
// logged once); the last cell of the other column, with nothing below it, would still grow.
TEST_F(TemplatePrintTest, ALongNoteStopsAtItsCellsEdgeWhenACellLiesBelow)
{
    test::writeWholeFile(folder + "/Big.txt",
                         "<big><type>contact</type><measurement>mm</measurement><columns>2</columns>"
                         "<pageSettings><width>210</width><height>297</height><margin-left>10</margin-left>"
                         "<margin-top>10</margin-top><margin-right>10</margin-right>"
                         "<margin-bottom>10</margin-bottom></pageSettings>"
                         "<contact><width>90</width><height>50</height><field><position>5,5</position>"
                         "<key>first name</key></field><field><position>5,15</position><width>80</width>"
                         "<key>note</key></field></contact></big>");
    start();
    auto contact = [](const std::string& name, const std::string& note) {
        return "<contact><field><label>first name</label><value>" + name +
               "</value></field><field><label>note</label><value>" + note + "</value></field></contact>";
    };
    // Only this first contact stays in state printing. The four short ones are set to queued
    // below, so all five are laid out together and the long note has cells beneath it.
    QueueDocument* first = queue(contact("Anna", test::numberedWords(600 * 8)), "Big", 1);
    for (int i = 2; i <= 5; ++i) {
        QueueDocument* other = queue(contact("Name" + std::to_string(i), "short" + std::to_string(i)), "Big",
                                     static_cast<std::int16_t>(i));
        manager().printerList().setDocumentState(*other, QueueStatus::queued);
    }

    ASSERT_TRUE(dispatcher->printDocument(*first));

    ASSERT_EQ(keeping.jobs.size(), 1u) << ::testing::PrintToString(logLines);
    // The controller keeps its panes after printing, so the layout behind the PDF can be measured
    // directly. A box that reaches into a neighbouring cell would be hard to tell from the
    // extracted text.
    const auto* controller = dynamic_cast<const PreviewTemplateContactList*>(
        dispatcher->controller(PreviewManager::templateContactList));
    ASSERT_NE(controller, nullptr);
    CPane* content = controller->contentPane();
    ASSERT_EQ(content->CountSubviews(), 5);
    // A frame position is relative to the enclosing pane. Adding the parent's origin puts cells
    // and the fields inside them into the same coordinates, those of the content pane, so that
    // they can be compared.
    auto frameOf = [](CView& subview, Point origin) {
        auto& view = dynamic_cast<CPane&>(subview);
        std::int32_t width = 0;
        std::int32_t height = 0;
        view.GetSize(width, height);
        const Point at = view.GetFramePosition();
        return Rect{origin.h + at.h, origin.v + at.v, origin.h + at.h + width, origin.v + at.v + height};
    };
    // The comparisons are strict, so boxes that merely share an edge do not cross: a bottom of 50
    // against a top of 50 is allowed, 51 against 50 is not, if they also overlap sideways.
    auto crosses = [](const Rect& a, const Rect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    // All cell frames are collected first, because each field is then held against every cell but
    // its own. Subviews count from 1 and the vector from 0, hence the i - 1.
    std::vector<Rect> cells;
    for (std::int32_t i = 1; i <= 5; ++i)
        cells.push_back(frameOf(*content->SubviewAt(i), Point{0, 0}));
    for (std::int32_t i = 1; i <= 5; ++i) {
        CView& cell = *content->SubviewAt(i);
        const Point origin{cells[static_cast<std::size_t>(i - 1)].left,
                           cells[static_cast<std::size_t>(i - 1)].top};
        for (std::int32_t f = 1; f <= cell.CountSubviews(); ++f) {
            const Rect box = frameOf(*cell.SubviewAt(f), origin);
            for (std::int32_t other = 1; other <= 5; ++other)
                EXPECT_TRUE(other == i || !crosses(box, cells[static_cast<std::size_t>(other - 1)]))
                    << "a text of cell " << i << " crosses cell " << other << " (its bottom " << box.bottom
                    << ")";
        }
    }
    const std::string text = test::commandOutput("pdftotext '" + keeping.jobs[0].pdfPath + "' -");
    // The cut must cost only the long note: the short notes of the other four cells still have to
    // be on the paper.
    for (int i = 2; i <= 5; ++i)
        EXPECT_NE(text.find("short" + std::to_string(i)), std::string::npos) << text;
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const std::string& line) {
                                return line.find("cut at its cell's edge") != std::string::npos;
                            }),
              1);
}

// Each line of a wrapped field prints within the field's width as drawn on the printed page, in
// the sizes and styles a template may give it, at the printer's resolution, on the desktop and in
// the service.
TEST_F(TemplatePrintTest, WrappedLinesPrintWithinTheirWidth)
{
    struct Row {
        const char* style;
        int size;
        int dpi;
        bool service;
    } const rows[] = {{"", 12, 300, false},
                      {"<font-style>bold</font-style>", 9, 600, true},
                      {"<font-style>italic</font-style>", 15, 1200, false},
                      {"", 11, 600, true},
                      {"", 12, 300, true},
                      {"<font-family>Times New Roman</font-family>", 12, 300, true},
                      {"<font-family>Courier</font-family><text-align>right</text-align>", 10, 600, true},
                      {"<text-align>center</text-align>", 13, 300, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.style) + " " + std::to_string(r.size) + " at " + std::to_string(r.dpi) +
                     (r.service ? " in the service" : ""));
        keeping.jobs.clear();
        // The fixture has a single printer, so the front one is "Office". Its resolution and the
        // service mode are set before start() and before anything is queued, so the whole row runs
        // under them.
        keeping.printers.front().description.resolution = r.dpi;
        setServiceMode(r.service);
        test::writeWholeFile(
            folder + "/Wide.txt",
            "<wide><type>contact</type><measurement>mm</measurement><columns>1</columns>"
            "<pageSettings><width>210</width><height>297</height><margin-left>10</margin-left>"
            "<margin-top>10</margin-top><margin-right>10</margin-right>"
            "<margin-bottom>10</margin-bottom></pageSettings><contact><width>190</width>"
            "<height>250</height><field><position>5,5</position><width>60</width>"
            "<font-size>" +
                std::to_string(r.size) + "</font-size>" + r.style +
                "<key>note</key></field></contact></wide>");
        start();
        // Words, and runs without a break that are cut where the width ends.
        std::string note;
        // Every fourth word is a run of 120 equal letters, far wider than the field. i % 16 / 4
        // walks through "ilmW": i = 3 gives 'i', 7 gives 'l', 11 gives 'm' and 15 gives 'W', so
        // narrow and wide letters are both cut at the width's end.
        for (int i = 0; note.size() < 6000; ++i)
            note += (i % 4 == 0   ? "Wide "
                     : i % 4 == 1 ? "moment "
                     : i % 4 == 2 ? "illumination "
                                  : std::string(120, "ilmW"[i % 16 / 4]) + " ");
        QueueDocument* document = queue(
            "<contact><field><label>note</label><value>" + note + "</value></field></contact>", "Wide", 1);
        ASSERT_TRUE(dispatcher->printDocument(*document));
        ASSERT_EQ(keeping.jobs.size(), 1u) << ::testing::PrintToString(logLines);
        const std::vector<test::PrintedWord> words = test::printedWords(keeping.jobs[0].pdfPath);
        // Besides showing that the note was printed at length, this guards the access to words[0]
        // below.
        ASSERT_GT(words.size(), 100u);
        // 60 mm in whole points.
        const double width = 170;
        // A line is measured from the left of its first word to the right of its last. Taking the
        // line's own start, not the field's edge, lets the same measure serve left, right and
        // centred text.
        double lineLeft = words[0].left;
        double widest = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            // A change of page or of top marks a new line. The page has to be compared as well,
            // since the last line of one page and the first of the next could share a top.
            if (i > 0 && (words[i].page != words[i - 1].page || words[i].top != words[i - 1].top))
                lineLeft = words[i].left;
            widest = std::max(widest, words[i].right - lineLeft);
        }
        // The upper bound allows half a point for rounding. The lower one, 130 points, fails a
        // wrap that breaks its lines much too early, which would pass the upper bound easily.
        EXPECT_LE(widest, width + 0.5) << "the widest line, of a width of " << width;
        EXPECT_GT(widest, width - 40) << "the lines fill their width";
    }
}

// Cells that end just above a page's foot print on that page alone: the room kept below the
// lowest cell makes no empty page after it.
TEST_F(TemplatePrintTest, CellsEndingNearThePageFootMakeNoEmptyPage)
{
    auto cellTemplate = [](const std::string& heightMM) {
        return "<foot><type>contact</type><measurement>mm</measurement><columns>1</columns><rows>1</rows>"
               "<pageSettings><width>210</width><height>297</height><margin-left>10</margin-left>"
               "<margin-top>10</margin-top><margin-right>10</margin-right><margin-bottom>10</margin-bottom>"
               "</pageSettings><contact><width>100</width><height>" +
               heightMM +
               "</height><field><position>5,5</position><key>first name</key></field></contact></foot>";
    };
    // This first print, with a cell well short of the page, only serves to learn the page area's
    // height in points. The loop then builds cells that end exactly 0, 2 and 5 points above the
    // foot.
    test::writeWholeFile(folder + "/Foot.txt", cellTemplate("50"));
    start();
    ASSERT_TRUE(dispatcher->printDocument(*queue(labelContactXml("Anna", "One"), "Foot", 1)));
    // The loop goes on using this pointer, so start() must not be called again in this test: it
    // would replace the dispatcher that the controller came from.
    const auto* controller = dynamic_cast<const PreviewTemplateContactList*>(
        dispatcher->controller(PreviewManager::templateContactList));
    ASSERT_NE(controller, nullptr);
    std::int32_t areaWidth = 0;
    std::int32_t pageHeight = 0;
    controller->printPane()->pageArea()->GetSize(areaWidth, pageHeight);
    ASSERT_GT(pageHeight, 100);

    for (const int above : {0, 2, 5}) {
        SCOPED_TRACE(std::to_string(above) + " above the foot");
        keeping.jobs.clear();
        // The template's numbers are in the C form whatever the locale: ten-thousandths by hand.
        const long long tenThousandths = std::llround((pageHeight - above + 0.5) * 25.4 / 72 * 10000);
        char millimetres[32];
        // The %04lld keeps leading zeros of the fraction: a remainder of 69 must be written as
        // .0069, not as .69.
        std::snprintf(millimetres, sizeof millimetres, "%lld.%04lld", tenThousandths / 10000,
                      tenThousandths % 10000);
        test::writeWholeFile(folder + "/Foot.txt", cellTemplate(millimetres));
        // Each round gets its own time, 2000, 2002 and 2005, so the lookup notices the edit and
        // reloads the file without another start().
        setFileModificationTime(UString((folder + "/Foot.txt").c_str()), 2000 + above);
        ASSERT_TRUE(dispatcher->printDocument(*queue(labelContactXml("Bert", "Two"), "Foot", 1)));
        std::int32_t width = 0;
        std::int32_t cellHeight = 0;
        dynamic_cast<CPane&>(*controller->contentPane()->SubviewAt(1)).GetSize(width, cellHeight);
        // Confirms that the height survived the way through millimetres; otherwise the page count
        // below would be tested for a different distance from the foot.
        ASSERT_EQ(cellHeight, pageHeight - above);
        ASSERT_EQ(keeping.jobs.size(), 1u) << ::testing::PrintToString(logLines);
        // The line break belongs to the search text: without it a count of 10 or more pages
        // starting with 1 would match as well.
        EXPECT_NE(pdfInfo(0).find("Pages:           1\n"), std::string::npos) << pdfInfo(0);
    }
}

// A note past the pages a job holds is refused as soon as its layout passes them, unless a cell
// below it cuts it at its cell's edge.
TEST_F(TemplatePrintTest, ANotePastThePageLimitIsRefusedUnlessItsCellCutsIt)
{
    // One word a line of 72 points: 999 pages take under 10,000 words.
    test::writeWholeFile(
        folder + "/Huge.txt",
        "<huge><type>contact</type><measurement>mm</measurement><columns>1</columns>"
        "<pageSettings><width>210</width><height>297</height></pageSettings>"
        "<contact><width>100</width><height>50</height><field><position>5,5</position>"
        "<width>60</width><font-size>72</font-size><key>note</key></field></contact></huge>");
    start();
    const std::string note = test::numberedWords(400 * 1024);
    auto contact = [&](const std::string& text) {
        return "<contact><field><label>note</label><value>" + text + "</value></field></contact>";
    };
    // Both rows print the same note. Alone in its column the field may grow down page after page
    // until the limit stops it; with a second contact below, it ends at its cell's edge and the
    // job fits on one page.
    struct Row {
        const char* name;
        bool cellBelow;
    } const rows[] = {{"alone in its column", false}, {"a cell below", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        keeping.jobs.clear();
        QueueDocument* document = queue(contact(note), "Huge", 1);
        if (r.cellBelow)
            manager().printerList().setDocumentState(*queue(contact("below"), "Huge", 2),
                                                     QueueStatus::queued);
        // printDocument returns true for the refused note too. The refusal shows in the document's
        // state, in the log and in the absence of a job.
        ASSERT_TRUE(dispatcher->printDocument(*document));
        const auto* controller = dynamic_cast<const PreviewTemplateContactList*>(
            dispatcher->controller(PreviewManager::templateContactList));
        ASSERT_NE(controller, nullptr);
        if (r.cellBelow) {
            ASSERT_EQ(keeping.jobs.size(), 1u) << ::testing::PrintToString(logger.lines);
            EXPECT_EQ(test::pageNumbers(keeping.jobs[0].pdfPath).size(), 1u);
            continue;
        }
        EXPECT_TRUE(keeping.jobs.empty());
        EXPECT_EQ(document->printStatus(), QueueStatus::error);
        EXPECT_TRUE(logger.has(" 128")) << ::testing::PrintToString(logger.lines);
        // The wrap stopped where the pages did.
        CView& cell = *controller->contentPane()->SubviewAt(1);
        const auto* field = dynamic_cast<WrappingTextField*>(cell.SubviewAt(1));
        ASSERT_NE(field, nullptr);
        const std::u16string& lines = field->text().text();
        // At about one word a line, the complete note would need roughly as many lines as it has
        // words. Fewer than half shows that wrapping was given up early and not carried through to
        // the end before the refusal.
        EXPECT_LT(std::count(lines.begin(), lines.end(), u'\n') + 1, test::numberedWordCount(note) / 2);
        // The refused document is removed so that the next row starts with its own two documents
        // only.
        manager().step().deleteDocument(document);
    }
}

TEST_F(TemplatePrintTest, DispatcherChoiceAndATemplateGoneByPrintTime)
{
    test::writeWholeFile(folder + "/Card.txt", labelTemplate("portrait", true));
    test::writeWholeFile(folder + "/Badge.txt", labelTemplate("portrait", true));
    start();
    // Asks for the choice alone, without queuing or printing: a bare contact request with a layout
    // name goes in, and the controller returned is compared by pointer with the template one.
    auto kind = [&](const char* layout) {
        QueueDocument request;
        request.setFormat(UString("CONT"));
        request.addFormatAttribute(UString("Contact layout"), UString(layout));
        return dispatcher->controllerFor(request) ==
               dispatcher->controller(PreviewManager::templateContactList);
    };
    EXPECT_TRUE(kind("Badge")) << "in the service too";
    EXPECT_TRUE(kind("Card")) << "a template of that name wins over the card layout";
    EXPECT_FALSE(kind("List"));

    QueueDocument* document = queueBatch(2, "Badge");
    // The batch's second document, counted from 0. It is fetched before printing so that its state
    // can be checked afterwards.
    QueueDocument* other = manager().printerList().getPrinters().get(0)->getDocument(1);
    // The capital in "Contact" makes the file stop being a contact template, although the batch
    // was queued while it was one. The set time makes sure the lookup at print time sees the
    // change, even when both writes fall close together.
    test::writeWholeFile(folder + "/Badge.txt", "<type>Contact</type>");
    setFileModificationTime(UString((folder + "/Badge.txt").c_str()), 1000);
    ASSERT_TRUE(dispatcher->printDocument(*document));
    EXPECT_TRUE(keeping.jobs.empty());
    EXPECT_EQ(document->printStatus(), QueueStatus::error);
    EXPECT_EQ(other->printStatus(), QueueStatus::error) << "the gathered batch fails with it";
    EXPECT_TRUE(logger.has("Template not found 105")) << ::testing::PrintToString(logger.lines);
}

} // namespace
} // namespace pelrano
