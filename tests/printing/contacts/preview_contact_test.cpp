// The contact print controllers: the field box geometry, the usable area, the list's caption
// column and page rule, and whole batches printed as cards and lists through the printing
// layer (pages read back with pdftotext) or to the desktop's preview file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "framework/drawing/drawing_text.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/contact_field_pane.h"
#include "printing/contacts/contact_info.h"
#include "printing/contacts/preview_contact_card.h"
#include "printing/contacts/preview_contact_list.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/print_pane.h"
#include "printing/queue_document.h"
#include "printing/support/every_page_wait.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/numbered_words.h"
#include "printing/support/pdf_keeping_spooler.h"
#include "printing/support/print_request_builder.h"
#include "printing/support/printed_words.h"
#include "printing/support/printing_fixture.h"
#include "support/test_files.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

std::string contactXml(const std::vector<std::pair<std::string, std::string>>& fields,
                       const std::string& lists = "")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><contact>";
    for (const auto& [label, value] : fields)
        xml += "<field><label>" + label + "</label><value>" + value + "</value></field>";
    return xml + lists + "</contact>";
}

// The card controller with the usable area it was handed.
class AreaCard : public PreviewContactCard {
public:
    using PreviewContactCard::PreviewContactCard;
    std::int32_t layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height) override
    {
        areaWidth = width;
        areaHeight = height;
        return PreviewContactCard::layoutDocument(document, width, height);
    }
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
};

// The list laid out on pages of one height and then cut into taller ones (its page rectangle
// rewritten after the layout, as a fax job does): 10 mm margins above and below in place of an
// inch.
class RegriddedList : public PreviewContactList {
public:
    using PreviewContactList::PreviewContactList;
    std::int32_t layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height) override
    {
        const std::int32_t laidOut = PreviewContactList::layoutDocument(document, width, height);
        const double margins[4] = {25.4, 10, 25.4, 10};
        printPane()->setPageLayout(*printRecordOf(GetPrinter()->GetPrintRecord()), margins);
        return laidOut;
    }
};

class PreviewContactTest : public test::PrintingFixture {
protected:
    PreviewContactTest()
    {
        test::ensureApplication();
        // US Letter without hardware margins: a printable area of 612 x 792 points.
        keeping.add("Office").description.media = {
            QStringLiteral("na_letter_8.5x11in"), 215.9, 279.4, 0, 0, 0, 0};
        keeping.add("Other").description.media = {
            QStringLiteral("na_letter_8.5x11in"), 215.9, 279.4, 0, 0, 0, 0};
        keeping.defaultPrinter = UString("Office");
        setPrintSystem(&system);
        setServiceMode(true);
        manager().printerList().addPrinter(new Printer("Office"));
        manager().printerList().addPrinter(new Printer("Other"));
    }
    ~PreviewContactTest() override
    {
        card.reset();
        list.reset();
        setPrintSystem(nullptr);
    }
    QueueDocument* queue(const std::string& body, std::int16_t pnx, const char* format = "CONT",
                         std::int32_t printer = 0, QueueStatus state = QueueStatus::queued)
    {
        const std::string printerName =
            std::string(manager().printerList().getPrinters().get(printer)->name.toMultiByte(65001));
        const std::string name = "contact" + std::to_string(pnx) + ".xml";
        auto request = test::makePrintRequest(printerName.c_str(), name.c_str(), format, body, 0, pnx);
        bool written = false;
        QueueDocument* document = manager().files().queuePrintRequest(
            *manager().printerList().getPrinters().get(printer), *request, 7, true, UString("ann"), &written);
        EXPECT_TRUE(written);
        manager().printerList().setDocumentState(*document, state);
        // The queue step loads the data of the document it prints; the others wait without it.
        manager().files().loadDocumentData(document);
        return document;
    }
    std::int32_t queuedCount()
    {
        return manager().printerList().getPrinters().get(0)->documentCount() +
               manager().printerList().getPrinters().get(1)->documentCount();
    }
    void print(PreviewContact& controller, QueueDocument& document)
    {
        controller.setupPrintOptions(document);
        controller.print(manager(), document);
    }

    test::TempFolder kept;
    test::PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
    std::unique_ptr<AreaCard> card;
    std::unique_ptr<PreviewContactList> list;
};

TEST_F(PreviewContactTest, TheUsableAreaIsThePageLessTheDefaultMargins)
{
    struct Row {
        double margins[4];
        std::int32_t width, height;
    } const rows[] = {{{25.4, 25.4, 25.4, 25.4}, 468, 648}, {{10, 20, 10, 20}, 556, 680}};
    for (const Row& r : rows) {
        std::copy(r.margins, r.margins + 4, preferences->defaultMarginsMM);
        card = std::make_unique<AreaCard>(*preferences);
        QueueDocument* document = queue(contactXml({{"first name", "Ann"}}), 1);
        print(*card, *document);
        EXPECT_EQ(card->areaWidth, r.width);
        EXPECT_EQ(card->areaHeight, r.height);
    }
}

TEST_F(PreviewContactTest, FieldBoxGeometry)
{
    CBureaucrat application{nullptr};
    CWindow window(&application, 400, 300);
    auto* enclosure = new CPane(&window, &window, 400, 300, 0, 0, SizingMode::fixed, SizingMode::fixed);

    preferences->setFlag(PreferencesFlag::contactPrintNote, 1);
    List<ContactField> noteOnly(true);
    noteOnly.append(new ContactField(UString("note"), UString("private")));
    auto* notePane = new ContactFieldPane(enclosure, *preferences);
    EXPECT_EQ(notePane->layoutFields(noteOnly, 0), 18) << "3 + 3 + 12, no row";
    std::int32_t width = 0;
    std::int32_t height = 0;
    notePane->GetSize(width, height);
    EXPECT_EQ(width, 386);
    EXPECT_EQ(height, 6);
    EXPECT_EQ(notePane->GetFramePosition().v, 6);
    EXPECT_EQ(notePane->GetFramePosition().h, 7);
    EXPECT_NE(notePane->GetBorder(), nullptr);

    List<ContactField> rows(true);
    rows.append(new ContactField(UString("Note"), UString("printed: not the exact label")));
    rows.append(new ContactField(UString("work"), UString("")));
    rows.append(new ContactField(UString("home"), UString("one\ntwo\nthree")));
    auto* pane = new ContactFieldPane(enclosure, *preferences);
    const std::int32_t used = pane->layoutFields(rows, 100);
    ASSERT_EQ(pane->CountSubviews(), 4) << "two rows: the empty value gets none";
    auto* firstValue = dynamic_cast<CTextPane*>(pane->SubviewAt(2));
    auto* threeLines = dynamic_cast<CTextPane*>(pane->SubviewAt(4));
    ASSERT_NE(firstValue, nullptr);
    ASSERT_NE(threeLines, nullptr);
    std::int32_t oneLine = 0;
    firstValue->GetSize(width, oneLine);
    std::int32_t three = 0;
    threeLines->GetSize(width, three);
    EXPECT_GT(oneLine, 0);
    EXPECT_EQ(three, 3 * oneLine) << "three lines of (line height + 1)";
    EXPECT_EQ(threeLines->GetFramePosition().h, 107);
    EXPECT_EQ(threeLines->GetFramePosition().v, 3 + oneLine);
    EXPECT_EQ(used, 3 + oneLine + three + 3 + 12);
    UString caption;
    dynamic_cast<CTextPane*>(pane->SubviewAt(1))->GetText(caption);
    EXPECT_EQ(std::string(caption.toMultiByte(65001)), "Note");

    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    auto* printed = new ContactFieldPane(enclosure, *preferences);
    EXPECT_GT(printed->layoutFields(noteOnly, 0), 18) << "notes on: the note gets its row";
}

TEST(ContactListLayoutTest, CaptionColumnAndPageRule)
{
    struct Column {
        std::int32_t widest, width, expected;
    } const columns[] = {{0, 468, 50}, {30, 468, 50}, {120, 468, 120}, {400, 468, 234}, {40, 60, 50}};
    for (const Column& c : columns)
        EXPECT_EQ(contactLabelColumnWidth(c.widest, c.width), c.expected) << c.widest << " in " << c.width;

    struct Shift {
        const char* name;
        std::int32_t top, height, pageHeight, expected;
    } const shifts[] = {
        {"fits", 100, 20, 648, 0},
        {"ends on the boundary", 628, 20, 648, 0},
        {"straddles: to the next page top", 640, 20, 648, 8},
        {"straddles on a later page", 648 + 640, 20, 648, 8},
        {"taller than a page, mid-page: moved", 100, 700, 648, 548},
        {"taller than a page at a page top: stays", 648, 700, 648, 0},
    };
    for (const Shift& s : shifts)
        EXPECT_EQ(contactRowShift(s.top, s.height, s.pageHeight), s.expected) << s.name;
}

ContactFieldTypeList* cardGroup(const char* type,
                                std::initializer_list<std::pair<const char*, const char*>> fields)
{
    auto* group = new ContactFieldTypeList;
    group->listType = UString(type);
    for (const auto& [label, value] : fields)
        group->append(new ContactField(UString(label), UString(value)));
    return group;
}

TEST_F(PreviewContactTest, CardBoxesPerGroup)
{
    card = std::make_unique<AreaCard>(*preferences);
    auto height = [&] {
        std::int32_t w = 0;
        std::int32_t h = 0;
        card->cardPane()->GetSize(w, h);
        return h;
    };
    auto rowsOfBox = [&](std::int32_t box) {
        return dynamic_cast<CPane*>(card->cardPane()->SubviewAt(box))->CountSubviews() / 2;
    };

    preferences->setFlag(PreferencesFlag::contactPrintNote, 1);
    ContactInfo noteOnly;
    noteOnly.fields.append(new ContactField(UString("note"), UString("private")));
    EXPECT_EQ(card->layoutContact(noteOnly, 468, 648), 10);
    EXPECT_EQ(card->cardPane()->CountSubviews(), 0) << "notes off: no box";
    EXPECT_EQ(height(), 10);

    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    ContactInfo noted;
    noted.fields.append(new ContactField(UString("note"), UString("shown")));
    card->layoutContact(noted, 468, 648);
    EXPECT_EQ(card->cardPane()->CountSubviews(), 1) << "notes on: one box";

    ContactInfo full;
    full.fields.append(new ContactField(UString("first name"), UString("Ann")));
    full.lists.append(cardGroup("phone", {{"mobile", "1"}, {"home", "2"}, {"work", "3"}}));
    ContactFieldTypeList* address = cardGroup("address", {});
    address->addSubList(cardGroup("home", {{"city", "Bath"}}));
    address->addSubList(cardGroup("work", {{"city", "York"}}));
    full.lists.append(address);
    ContactFieldTypeList* other = cardGroup("social", {{"own", "x"}});
    other->addSubList(cardGroup("a", {{"one", "1"}}));
    other->addSubList(cardGroup("b", {{"two", "2"}}));
    full.lists.append(other);
    full.lists.append(cardGroup("empty", {}));
    card->layoutContact(full, 468, 648);
    ASSERT_EQ(card->cardPane()->CountSubviews(), 5)
        << "phones; addresses; two nested boxes and the own fields";
    EXPECT_EQ(rowsOfBox(1), 3);
    EXPECT_EQ(rowsOfBox(2), 2) << "one row per address";
    EXPECT_EQ(rowsOfBox(3), 1);
    EXPECT_EQ(rowsOfBox(5), 1);
    EXPECT_EQ(card->nameField()->text().toMultiByte(65001), std::string("Ann"));
    std::int32_t nameWidth = 0;
    std::int32_t nameHeight = 0;
    card->nameField()->GetSize(nameWidth, nameHeight);
    EXPECT_GT(nameHeight, 0) << "the name field is as high as its wrapped text";
    EXPECT_EQ(nameWidth, 468 - 10);
}

TEST_F(PreviewContactTest, CardsPrintTheBatchInPnxOrder)
{
    card = std::make_unique<AreaCard>(*preferences);
    QueueDocument* third = queue(contactXml({{"first name", "Carla"}, {"last name", "Three"}}), 3);
    queue(contactXml(
              {{"first name", "Anna"}, {"last name", "One"}},
              "<list><listType>phone</listType><field><label>mobile</label><value>0100 200</value></field>"
              "</list>"),
          1, "CONT", 1);
    queue(
        contactXml(
            {{"first name", "Bert"}, {"last name", "Two"}, {"job title", "Head"}, {"organization", "Acme"}}),
        2);
    QueueDocument* photo = queue("\xFF\xD8\xFF\xE0 photo", 4, "JPEG");
    QueueDocument* held = queue(contactXml({{"first name", "Held"}}), 5, "CONT", 0, QueueStatus::held);
    QueueDocument* authorising =
        queue(contactXml({{"first name", "Waiting"}}), 6, "CONT", 0, QueueStatus::authorising);

    print(*card, *third);

    ASSERT_EQ(keeping.jobs.size(), 1u);
    const std::string& pdf = keeping.jobs[0].pdfPath;
    ASSERT_EQ(test::pageNumbers(pdf).size(), 3u);
    const char* names[] = {"Anna One", "Bert Two", "Carla Three"};
    for (int page = 1; page <= 3; ++page) {
        const std::string text = test::pdfPageText(pdf, page);
        EXPECT_NE(text.find(names[page - 1]), std::string::npos) << page << ": " << text;
        for (int other = 1; other <= 3; ++other) {
            if (other != page) {
                EXPECT_EQ(text.find(names[other - 1]), std::string::npos) << page << ": " << text;
            }
        }
    }
    EXPECT_NE(test::pdfPageText(pdf, 1).find("Mobile 0100 200"), std::string::npos)
        << test::pdfPageText(pdf, 1);
    EXPECT_NE(test::pdfPageText(pdf, 2).find("Head Acme"), std::string::npos) << test::pdfPageText(pdf, 2);
    EXPECT_EQ(queuedCount(), 3) << "the three contacts are gone; photo, held and authorising stay";
    EXPECT_EQ(photo->printStatus(), QueueStatus::queued);
    EXPECT_EQ(held->printStatus(), QueueStatus::held);
    EXPECT_EQ(authorising->printStatus(), QueueStatus::authorising);
    EXPECT_TRUE(logged("Print contact: Card language="));
}

// A user deletes a later contact's document from the queue table while the batch prints: a card
// between pages (when the events are served), a list while the first contact's long body is read
// (when a step of waiting serves them). The deleted contact is left out, the others print, and
// nothing of the deleted document is read again.
TEST_F(PreviewContactTest, AContactDeletedWhileItsBatchPrintsIsLeftOut)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    struct Row {
        const char* name;
        bool cards;
        std::size_t noteBytes;
        const char* logLine;
    } const rows[] = {{"cards", true, 2 * 1024 * 1024, "its page is left out"},
                      {"list", false, 200 * 1024, "while its batch was read: it is left out"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        keeping.jobs.clear();
        test::EveryPageWait wait;
        card = std::make_unique<AreaCard>(*preferences, &wait);
        list = std::make_unique<PreviewContactList>(*preferences, &wait);
        QueueDocument* first = queue(
            contactXml(
                {{"first name", "Anna"}, {"last name", "One"}, {"note", test::numberedWords(r.noteBytes)}}),
            1);
        QueueDocument* second = queue(contactXml({{"first name", "Bert"}, {"last name", "Two"}}), 2);
        queue(contactXml({{"first name", "Carla"}, {"last name", "Three"}}), 3);
        bool deleted = false;
        // As the queue table's Delete does.
        auto remove = [&] {
            deleted = true;
            manager().step().deleteDocument(second);
        };
        if (r.cards) {
            wait.onServe = [&] {
                // Once the first card is laid out.
                if (!deleted && card->nameField()->text().toMultiByte(65001) == std::string("Anna One"))
                    remove();
            };
        } else {
            wait.onStep = [&] {
                if (!deleted)
                    remove();
            };
        }

        print(r.cards ? static_cast<PreviewContact&>(*card) : *list, *first);

        ASSERT_TRUE(deleted) << "the events were served meanwhile";
        ASSERT_EQ(keeping.jobs.size(), 1u);
        const std::string& pdf = keeping.jobs[0].pdfPath;
        const std::string text = test::commandOutput("pdftotext '" + pdf + "' - | tr -s ' \\n\\f' '  '");
        EXPECT_NE(text.find("Anna One"), std::string::npos);
        EXPECT_NE(text.find("Carla Three"), std::string::npos) << text.substr(text.size() - 300);
        EXPECT_EQ(text.find("Bert"), std::string::npos);
        if (r.cards) {
            ASSERT_EQ(test::pageNumbers(pdf).size(), 2u);
            EXPECT_NE(test::pdfPageText(pdf, 2).find("Carla Three"), std::string::npos);
        }
        EXPECT_EQ(queuedCount(), 0) << "the printed contacts are finished";
        EXPECT_TRUE(logged(r.logLine));
    }
}

// Multi-line values (a note, an address) print every line, whichever line ends the phone used.
TEST_F(PreviewContactTest, CardsPrintEveryLineOfAValue)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(end)));
        card = std::make_unique<AreaCard>(*preferences);
        keeping.jobs.clear();
        const std::string note =
            std::string("Call after six") + end + "Gate code 4711" + end + "Dog is friendly";
        QueueDocument* document =
            queue(contactXml({{"first name", "Anna"}, {"last name", "One"}, {"note", note}},
                             "<list><listType>address</listType><list><listType>home</listType>"
                             "<field><label>street</label><value>1 High St" +
                                 std::string(end) +
                                 "Flat 2</value></field>"
                                 "<field><label>city</label><value>Bath</value></field>"
                                 "<field><label>zip</label><value>BA1 1AA</value></field>"
                                 "<field><label>country</label><value>England</value></field></list></list>"),
                  1);

        print(*card, *document);

        ASSERT_EQ(keeping.jobs.size(), 1u);
        const std::string text = test::pdfPageText(keeping.jobs[0].pdfPath, 1);
        for (const char* line : {"Call after six", "Gate code 4711", "Dog is friendly", "1 High St", "Flat 2",
                                 "Bath", "BA1 1AA", "England"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
        }
    }
}

TEST_F(PreviewContactTest, ListsPrintTheBatchAsOneList)
{
    list = std::make_unique<PreviewContactList>(*preferences);
    QueueDocument* first =
        queue(contactXml({{"first name", "Anna"}, {"last name", "One"}, {"note", "likes tea"}},
                         "<list><listType>address</listType><list><listType>home</listType>"
                         "<field><label>street</label><value>1 High St</value></field>"
                         "<field><label>city</label><value>Bath</value></field></list></list>"),
              1);
    queue(contactXml({{"first name", "Bert"}, {"last name", "Two"}, {"work fax", "0300"}}), 2, "CONT", 1);

    print(*list, *first);

    ASSERT_EQ(keeping.jobs.size(), 1u);
    EXPECT_EQ(test::pageNumbers(keeping.jobs[0].pdfPath).size(), 1u) << "one column of pages";
    const std::string text = test::pdfPageText(keeping.jobs[0].pdfPath, 1);
    const std::vector<std::string> inOrder = {"Name Anna One", "Home 1 High St, Bath", "Note likes tea",
                                              "Name Bert Two", "Work Fax 0300"};
    std::size_t at = 0;
    for (const std::string& piece : inOrder) {
        const std::size_t found = text.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece << " in " << text;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_TRUE(logged("Print contact: List, contact count = 1 language="));
    EXPECT_EQ(queuedCount(), 0);
    EXPECT_GE(list->labelColumnWidth(), 50);
}

// A list prints a value of several lines as one paragraph whose lines are joined by ", ", whether
// the phone ended them with LF or CR LF.
TEST_F(PreviewContactTest, ListsJoinAValuesLinesWhateverItsLineEnds)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(end)));
        list = std::make_unique<PreviewContactList>(*preferences);
        keeping.jobs.clear();
        QueueDocument* document = queue(
            contactXml({{"note", std::string("Call after six") + end + "Gate code 4711" + end + "Dog"}}), 1);

        print(*list, *document);

        ASSERT_EQ(keeping.jobs.size(), 1u);
        const std::string text = test::pdfPageText(keeping.jobs[0].pdfPath, 1);
        EXPECT_NE(text.find("Note Call after six, Gate code 4711, Dog"), std::string::npos) << text;
    }
}

// A note that runs over many pages prints each of its words once, in order, and each page holds
// its own lines only: the PDF grows with the note, not with its square.
TEST_F(PreviewContactTest, ALongNoteCostsEachPageItsOwnLines)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    std::vector<double> bytesPerPage;
    for (const std::size_t noteBytes : {16 * 1024, 64 * 1024}) {
        SCOPED_TRACE(noteBytes);
        list = std::make_unique<PreviewContactList>(*preferences);
        keeping.jobs.clear();
        const std::string note = test::numberedWords(noteBytes);
        QueueDocument* document =
            queue(contactXml({{"first name", "Anna"}, {"last name", "One"}, {"note", note}}), 1);

        print(*list, *document);

        ASSERT_EQ(keeping.jobs.size(), 1u);
        const std::string& pdf = keeping.jobs[0].pdfPath;
        const auto pages = static_cast<double>(test::pageNumbers(pdf).size());
        EXPECT_GT(pages, 3);
        // The note runs on over the page boundaries: every word is printed once, in order, and
        // a line that would cross a page's edge begins on the next page instead.
        test::expectEveryWordOnceWithinPages(*list->printPane(), pdf, test::numberedWordCount(note));
        bytesPerPage.push_back(static_cast<double>(std::filesystem::file_size(pdf)) / pages);
    }
    ASSERT_EQ(bytesPerPage.size(), 2u);
    EXPECT_LT(bytesPerPage[1], 1.5 * bytesPerPage[0]) << "bytes a page, for a note four times as long";
}

// A list laid out on pages that the job then cuts otherwise (a fax job's page) is laid out again
// on the job's pages: its note prints each word once, in order, every one wholly inside the
// usable area of its page.
TEST_F(PreviewContactTest, ANoteLaidOutOnOtherPagesDrawsEveryLine)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    RegriddedList regridded(*preferences);
    const std::string note = test::numberedWords(16 * 1024);
    QueueDocument* document = queue(contactXml({{"note", note}}), 1);

    print(regridded, *document);

    ASSERT_EQ(keeping.jobs.size(), 1u);
    test::expectEveryWordOnceWithinPages(*regridded.printPane(), keeping.jobs[0].pdfPath,
                                         test::numberedWordCount(note));
}

// The number of pages a TIFF file holds: 0 while it is not there.
int tiffPageCount(const std::string& path)
{
    if (path.empty() || !std::filesystem::exists(path))
        return 0;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return 0;
    const auto pages = static_cast<int>(TIFFNumberOfDirectories(tiff));
    TIFFClose(tiff);
    return pages;
}

// The desktop's print system with its viewer left out: the preview file is known from the
// moment the job names it, and the viewer's turn reads how many pages the finished file holds.
class PreviewKeepingSystem : public SpoolerPrintSystem {
public:
    using SpoolerPrintSystem::SpoolerPrintSystem;
    void makeTempFilePath(UString& out, const UString& name) override
    {
        SpoolerPrintSystem::makeTempFilePath(out, name);
        if (name == UString("print.tif"))
            file = out.toMultiByte(65001);
    }
    std::int32_t openPreview(const UString& path) override
    {
        openedPages = tiffPageCount(path.toMultiByte(65001));
        return 33;
    }
    std::string file;
    int openedPages = -1;
};

// A list that counts the pages it has drawn.
class CountingList : public PreviewContactList {
public:
    using PreviewContactList::PreviewContactList;
    void PrintPage(std::int16_t page) override
    {
        ++drawn;
        PreviewContactList::PrintPage(page);
    }
    int drawn = 0;
};

// A desktop user previews a contact with a 1 MiB note on the preview printer. A task posted to
// the program's loop at the start runs again and again while the pages print: each time the
// preview file is at most a few pages behind the pages drawn, and the last time it holds all
// but the last few, so no long write is left for the end while nothing answers. The finished file
// holds every page.
TEST_F(PreviewContactTest, APreviewOfALongContactKeepsTheLoopServedWhileItsFileIsWritten)
{
    setServiceMode(false);
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    manager().printerList().addPrinter(new Printer("Preview"))->setFlag(PrinterFlag::preview, true);
    PreviewKeepingSystem previewing{keeping, logger, *preferences};
    setPrintSystem(&previewing);
    test::EveryPageWait wait;
    wait.onServe = [] { QCoreApplication::processEvents(); };
    CountingList counting(*preferences, &wait);
    counting.setPrinterList(&manager().printerList());
    QueueDocument* document =
        queue(contactXml(
                  {{"first name", "Anna"}, {"last name", "One"}, {"note", test::numberedWords(1024 * 1024)}}),
              1, "CONT", 2);
    struct Beat {
        int drawn;
        int written;
    };
    std::vector<Beat> beats;
    bool printing = true;
    std::function<void()> beat = [&] {
        if (!printing)
            return;
        beats.push_back({counting.drawn, tiffPageCount(previewing.file)});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { beat(); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { beat(); }, Qt::QueuedConnection);

    print(counting, *document);
    printing = false;
    QCoreApplication::processEvents();

    EXPECT_TRUE(logged("Using preview"));
    EXPECT_TRUE(keeping.jobs.empty()) << "nothing went to a printer";
    EXPECT_EQ(manager().printerList().getPrinters().get(2)->documentCount(), 0) << "the contact is finished";
    ASSERT_GT(counting.drawn, 100);
    EXPECT_EQ(previewing.openedPages, counting.drawn) << "the preview holds every page";
    ASSERT_FALSE(beats.empty()) << "the loop was served while the job ran";
    int behind = 0;
    for (const Beat& b : beats)
        behind = std::max(behind, b.drawn - b.written);
    EXPECT_LE(behind, 3) << "pages drawn and not yet in the file when the loop was served";
    EXPECT_GE(beats.back().written, counting.drawn - 3) << "pages in the file when the loop was last served";
}

// A list of many contacts over many pages: rows and lines are kept off the edges of the pages as
// printed, on the last page as on the first.
TEST_F(PreviewContactTest, ManyContactsLoseNoRowAtAPageEdge)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    list = std::make_unique<PreviewContactList>(*preferences);
    constexpr int kContacts = 150;
    constexpr int kWordsEach = 40;
    const std::string words = test::numberedWords(kContacts * kWordsEach * 8);
    QueueDocument* first = nullptr;
    for (int i = 0; i < kContacts; ++i) {
        const std::string note =
            words.substr(static_cast<std::size_t>(i) * kWordsEach * 8, kWordsEach * 8 - 1);
        QueueDocument* document = queue(contactXml({{"note", note}}), static_cast<std::int16_t>(i + 1));
        if (first == nullptr)
            first = document;
    }

    print(*list, *first);

    ASSERT_EQ(keeping.jobs.size(), 1u);
    EXPECT_GT(test::pageNumbers(keeping.jobs[0].pdfPath).size(), 10u);
    test::expectEveryWordOnceWithinPages(*list->printPane(), keeping.jobs[0].pdfPath, kContacts * kWordsEach);
}

// A note longer than the pages a job holds is refused as soon as its layout passes them: the
// wrap stops there instead of breaking the rest of the note first.
TEST_F(PreviewContactTest, AListPastThePageLimitIsRefusedWhereItPassesIt)
{
    preferences->setFlag(PreferencesFlag::contactPrintNote, 0);
    // One word a line, under ten lines a page: 999 pages take under 10,000 words.
    preferences->contactFontSize = 72;
    list = std::make_unique<PreviewContactList>(*preferences);
    const std::string note = test::numberedWords(400 * 1024);
    QueueDocument* document = queue(contactXml({{"note", note}}), 1);

    print(*list, *document);

    EXPECT_TRUE(keeping.jobs.empty()) << "no job";
    EXPECT_EQ(document->printStatus(), QueueStatus::error);
    EXPECT_TRUE(logger.has(" 128")) << ::testing::PrintToString(logger.lines);
    CPane* content = list->contentPane();
    ASSERT_GT(content->CountSubviews(), 0);
    const auto* field = dynamic_cast<WrappingTextField*>(content->SubviewAt(content->CountSubviews()));
    ASSERT_NE(field, nullptr);
    const std::u16string& lines = field->text().text();
    const auto laidOut = std::count(lines.begin(), lines.end(), u'\n') + 1;
    EXPECT_LT(laidOut, test::numberedWordCount(note) / 2) << "lines laid out of a word each";
}

// Rows of a long list that would straddle a page's foot move to the next page whole: each caption
// and each value prints once, on the page its row begins.
TEST_F(PreviewContactTest, ARowMovedToTheNextPagePrintsOnThatPageAlone)
{
    list = std::make_unique<PreviewContactList>(*preferences);
    constexpr int kContacts = 60;
    QueueDocument* first = nullptr;
    for (int i = 0; i < kContacts; ++i) {
        const std::string n = std::to_string(1000 + i);
        QueueDocument* document = queue(contactXml({{"cap" + n, "val" + n + " one\ntwo\nthree\nfour\nfive"}}),
                                        static_cast<std::int16_t>(i + 1));
        if (first == nullptr)
            first = document;
    }

    print(*list, *first);

    ASSERT_EQ(keeping.jobs.size(), 1u);
    const std::string& pdf = keeping.jobs[0].pdfPath;
    const std::size_t pages = test::pageNumbers(pdf).size();
    ASSERT_GT(pages, 2u);
    std::vector<std::string> texts;
    for (std::size_t page = 1; page <= pages; ++page)
        texts.push_back(test::pdfPageText(pdf, static_cast<int>(page)));
    for (int i = 0; i < kContacts; ++i) {
        const std::string n = std::to_string(1000 + i);
        for (const std::string& word : {"Cap" + n, "val" + n}) {
            int found = 0;
            for (const std::string& text : texts)
                for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
                    ++found;
            EXPECT_EQ(found, 1) << word;
        }
    }
}

TEST_F(PreviewContactTest, ABrokenContactFailsTheWholeBatch)
{
    struct Row {
        const char* name;
        bool cards;
    } const rows[] = {{"cards", true}, {"list", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        card = std::make_unique<AreaCard>(*preferences);
        list = std::make_unique<PreviewContactList>(*preferences);
        QueueDocument* good = queue(contactXml({{"first name", "Anna"}}), 1);
        QueueDocument* broken = queue("<contact></field></contact>", 2, "CONT", 1);
        QueueDocument* notXml = queue("plain words", 3);
        print(r.cards ? static_cast<PreviewContact&>(*card) : *list, *good);
        EXPECT_TRUE(keeping.jobs.empty()) << "no job";
        for (QueueDocument* document : {good, broken, notXml})
            EXPECT_EQ(document->printStatus(), QueueStatus::error);
        EXPECT_EQ(queuedCount(), 3) << "none finished";
        for (QueueDocument* document : {good, broken, notXml})
            manager().step().deleteDocument(document);
    }
}

} // namespace
} // namespace pelrano
