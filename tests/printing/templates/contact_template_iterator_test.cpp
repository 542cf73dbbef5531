// The contact template layout: cells across columns, rows and page breaks, the estimated
// heights, style resolution, and the key language that picks a field's text from a contact.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/time/date_text.h"
#include "core/time/units.h"
#include "printing/contacts/contact_info.h"
#include "printing/templates/contact_template.h"
#include "printing/templates/contact_template_iterator.h"

namespace pelrano {
namespace {

using LabelValues = std::initializer_list<std::pair<const char*, const char*>>;

// Builds a contact's sub-group of the given type from label and value pairs. The pointer is raw
// because each caller attaches the group at once, to a contact's lists or to another group.
ContactFieldTypeList* templateGroup(const char* type, LabelValues fields)
{
    auto* made = new ContactFieldTypeList;
    made->listType = UString(type);
    for (const auto& [label, value] : fields)
        made->append(new ContactField(UString(label), UString(value)));
    return made;
}

std::unique_ptr<ContactInfo> contactOf(LabelValues fields)
{
    auto contact = std::make_unique<ContactInfo>();
    for (const auto& [label, value] : fields)
        contact->fields.append(new ContactField(UString(label), UString(value)));
    return contact;
}

// Template sizes are in millimetres while the tests think in points, 72 to the inch: 72 points
// give 25.4 mm.
double mmOf(double points)
{
    return points / 72.0 * 25.4;
}

// A template on the printer's paper with no margins: a printable area of the given points (a
// hair more, so whole points come out exact).
std::unique_ptr<ContactTemplate> pageOf(double widthPt, double heightPt, int columns = 1, int rows = 0)
{
    auto made = std::make_unique<ContactTemplate>(PageDefaults{true, {0, 0, 0, 0}});
    made->pageSettings.width = mmOf(widthPt + 0.01);
    made->pageSettings.height = mmOf(heightPt + 0.01);
    made->columns = static_cast<std::int16_t>(columns);
    // With 0 rows only the page height limits how many rows a page takes; a positive number is a
    // limit of its own.
    made->rows = static_cast<std::int16_t>(rows);
    return made;
}

// Appends a text field to the template's contact element. The field lives on the heap behind a
// unique_ptr, so the returned reference stays valid when later calls grow the vector.
TextFieldItem& addField(ContactTemplate& on, const char* key, double heightPt = 0)
{
    on.contact.fields.push_back(std::make_unique<TextFieldItem>(TemplateUnits{}));
    TextFieldItem& field = *on.contact.fields.back();
    field.key = UString(key);
    // A height of 0 leaves the field's own height unset, and the layout then estimates it from the
    // text.
    if (heightPt > 0)
        field.height = mmOf(heightPt + 0.01);
    return field;
}

// Lays the contacts out one after another with a single iterator, which carries the position from
// cell to cell. Each call makes a new iterator and so starts again at the top of the first page.
std::vector<ScreenField> place(ContactTemplate& on, const std::vector<std::unique_ptr<ContactInfo>>& contacts)
{
    ContactTemplateIterator iterator(on);
    std::vector<ScreenField> cells;
    for (const auto& contact : contacts)
        cells.push_back(iterator.placeContact(*contact));
    return cells;
}

// The contacts are all alike, so differences between their cells come from position alone.
std::vector<std::unique_ptr<ContactInfo>> named(int count)
{
    std::vector<std::unique_ptr<ContactInfo>> contacts;
    for (int i = 0; i < count; ++i)
        contacts.push_back(contactOf({{"first name", "N"}}));
    return contacts;
}

TEST(ContactTemplateLayoutTest, RowsMoveToTheNextPageRatherThanCrossIt)
{
    auto layout = pageOf(400, 250);
    addField(*layout, "first name", 100);
    const std::vector<ScreenField> cells = place(*layout, named(5));
    // y runs on through the pages, each 250 high. The third row would span 200 to 300, so it moves
    // to 250; the fifth would span 450 to 550, so it moves to 500.
    const std::int32_t expected[] = {0, 100, 250, 350, 500};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cells[i].y, expected[i]) << i;
        EXPECT_EQ(cells[i].x, 0);
        EXPECT_EQ(cells[i].height, 100);
        EXPECT_EQ(cells[i].width, 400) << "a column wide";
    }

    // Two rows of 100 would fit in 250, so it is the limit of one row that sends each contact to a
    // new page.
    auto oneRow = pageOf(400, 250, 1, 1);
    addField(*oneRow, "first name", 100);
    const std::vector<ScreenField> paged = place(*oneRow, named(3));
    EXPECT_EQ(paged[0].y, 0);
    EXPECT_EQ(paged[1].y, 250);
    EXPECT_EQ(paged[2].y, 500);

    auto tall = pageOf(400, 250);
    addField(*tall, "first name", 300);
    const std::vector<ScreenField> clipped = place(*tall, named(1));
    EXPECT_EQ(clipped[0].height, 250) << "at most a page";
    // An explicit height on the contact element replaces the height taken from the fields and is
    // not cut to the page, so the cell is 300 high on a page of 250.
    tall->contact.height = mmOf(300.01);
    EXPECT_EQ(place(*tall, named(1))[0].height, 300) << "the contact element's own height";
}

TEST(ContactTemplateLayoutTest, ColumnsShareARowAndTheTallestEndsIt)
{
    // A third of the width is about 100.5 points. Offsets are computed before they are cut to
    // whole points, so the third column starts at 201 and not at twice 100.
    auto layout = pageOf(301.5, 500, 3, 2);
    addField(*layout, "first name");
    std::vector<std::unique_ptr<ContactInfo>> contacts;
    contacts.push_back(contactOf({{"first name", "one"}}));
    contacts.push_back(contactOf({{"first name", "two\nlines"}}));
    contacts.push_back(contactOf({{"first name", "three"}}));
    contacts.push_back(contactOf({{"first name", "four"}}));
    // Seven contacts in three columns make rows of three, three and one; the last one tests the
    // limit of two rows.
    for (int i = 0; i < 3; ++i)
        contacts.push_back(contactOf({{"first name", "more"}}));
    const std::vector<ScreenField> cells = place(*layout, contacts);
    EXPECT_EQ(cells[0].x, 0);
    EXPECT_EQ(cells[1].x, 100);
    EXPECT_EQ(cells[2].x, 201);
    EXPECT_EQ(cells[1].y, 0);
    EXPECT_EQ(cells[2].y, 0);
    // Heights are cut down, not rounded: 1.3 x 12 is 15.6 and gives 15, two lines are 31.2 and
    // give 31.
    EXPECT_EQ(cells[0].height, 15) << "one line: 1.3 x 12";
    EXPECT_EQ(cells[1].height, 31) << "two lines";
    EXPECT_EQ(cells[3].y, 31) << "below the tallest of the row";
    EXPECT_EQ(cells[3].x, 0);
    EXPECT_EQ(cells[5].y, 31) << "the rows limit counts rows";
    // The first two rows end far above 500, so only the rows limit can cause this page break.
    EXPECT_EQ(cells[6].y, 500) << "the third row starts the next page";
}

TEST(ContactTemplateLayoutTest, EstimatesAndStyles)
{
    auto layout = pageOf(400, 800);
    // These three values are set outside the fields, each at a different level, to show where a
    // field without its own value gets one.
    layout->pageSettings.fontStyle = 20;
    layout->fontFamily = UString("Courier");
    layout->contact.textAlign = 3;
    // An empty key with a text set makes a fixed field, whose three lines are printed whatever the
    // contact holds.
    TextFieldItem& fixed = addField(*layout, "");
    fixed.text = UString("a\nb\nc");
    fixed.fontSize = 10;
    fixed.y = mmOf(5.01);
    // The key matches nothing in the empty contact, so the text is empty. The field still has to
    // come out of nextField, with its own style, family, position and width.
    TextFieldItem& empty = addField(*layout, "nothing");
    empty.fontStyle = 2;
    empty.fontFamily = UString("Times New Roman");
    empty.width = mmOf(50.01);
    empty.x = mmOf(7.01);
    const auto contact = contactOf({});
    ContactTemplateIterator iterator(*layout);
    // placeContact comes first: nextField then hands out the fields of the contact just placed, in
    // template order, and gives null after the last.
    const ScreenField cell = iterator.placeContact(*contact);
    EXPECT_EQ(cell.height, 44) << "5 + 3 lines x 10 x 1.3; the empty text counts nothing";
    const ScreenTextField* first = iterator.nextField();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text.toMultiByte(65001), std::string("a\nb\nc"));
    EXPECT_EQ(first->fontStyle, 20) << "from the page settings";
    EXPECT_EQ(first->textAlign, 3) << "from the contact element";
    EXPECT_EQ(first->fontSize, 10);
    EXPECT_EQ(first->fontFamily.toMultiByte(65001), std::string("Courier")) << "from the template";
    EXPECT_EQ(first->width, 400) << "to the column's edge";
    EXPECT_EQ(first->height, 0);
    const ScreenTextField* second = iterator.nextField();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->text.isEmpty());
    EXPECT_EQ(second->fontStyle, 2);
    EXPECT_EQ(second->fontFamily.toMultiByte(65001), std::string("Times New Roman"));
    EXPECT_EQ(second->x, 7);
    EXPECT_EQ(second->width, 50);
    EXPECT_EQ(iterator.nextField(), nullptr);

    // Nothing is set at any level here, so the values checked are the layout's built-in defaults.
    auto plain = pageOf(400, 800);
    addField(*plain, "x");
    const auto none = contactOf({});
    ContactTemplateIterator defaults(*plain);
    defaults.placeContact(*none);
    const ScreenTextField* resolved = defaults.nextField();
    EXPECT_EQ(resolved->fontStyle, 1);
    EXPECT_EQ(resolved->textAlign, 1);
    EXPECT_EQ(resolved->fontSize, 12);
    EXPECT_TRUE(resolved->fontFamily.isEmpty());
}

TEST(ContactTemplateKeysTest, KeysPickTextsFromTheContact)
{
    // The labels "phone" and "Phone" differ only in case, and a key takes the values of both.
    auto contact = contactOf({{"first name", "Ann"},
                              {"last name", "Lee"},
                              {"phone", "1"},
                              {"Phone", "2"},
                              {"empty", ""},
                              {"street", "1 High St"},
                              {"city", "Bath"},
                              {"state", "SOM"},
                              {"zip", "BA1"},
                              {"country", "UK"}});
    // This group shares its name with the contact's empty field. The key "empty" must give the
    // field's empty text and not the group's, and "x" alone must not reach into the group.
    contact->lists.append(templateGroup("empty", {{"x", "from the group"}}));
    // The address group has a field of its own beside two sub-groups. "address" gives "own", while
    // a street is found only through the full path: "address.home.street" works and
    // "address.street" is empty.
    ContactFieldTypeList* address = templateGroup("address", {{"note", "own"}});
    address->addSubList(templateGroup("home", {{"street", "2 Low Rd"}, {"city", "York"}}));
    address->addSubList(templateGroup("work", {{"street", "3 Mill Ln"}}));
    contact->lists.append(address);
    contact->lists.append(templateGroup("email", {{"home", "a@x"}, {"work", "b@x"}}));
    // Contacts with gaps show that separators go when a neighbouring part is missing. Without a
    // city, the street is followed by a comma on the same line instead of a line break.
    auto noFirst = contactOf({{"last name", "Lee"}, {"zip", "BA1"}, {"state", "SOM"}});
    auto noCity = contactOf({{"street", "1 High St"}, {"state", "SOM"}, {"zip", "BA1"}});

    // A key is a list of parts split at '|'; a part that starts with a quote is literal text, the
    // others name fields. A literal is printed only ahead of a later part that has text, so "first
    // name|' '|missing" gives "Ann" without a trailing blank. Of two literals in a row the first
    // counts, even an empty one. An unclosed quote loses its trailing blank, and blanks around a
    // field name are not trimmed, so "first name | last name" finds nothing. appendWith joins
    // several values: empty means a comma, and a backslash followed by n means a line break.
    struct Row {
        const char* key;
        const char* appendWith;
        const ContactInfo* contact;
        const char* text;
    } const rows[] = {
        {"first name|' '|last name", "", contact.get(), "Ann Lee"},
        {"first name|' '|missing", "", contact.get(), "Ann"},
        {"first name|', '|last name|', '|missing", "", contact.get(), "Ann, Lee"},
        {"first name|' '|last name", "", noFirst.get(), "Lee"},
        {"'Dear |missing", "", contact.get(), ""},
        {"'Dear '|first name", "", contact.get(), "Dear Ann"},
        {"'Dear |first name", "", contact.get(), "DearAnn"},
        {"first name|'!", "", contact.get(), "Ann"},
        {"first name|''|'x'|last name", "", contact.get(), "AnnLee"},
        {"phone", "", contact.get(), "1,2"},
        {"phone", "\\n", contact.get(), "1\r\n2"},
        {"phone", " / ", contact.get(), "1 / 2"},
        {"whole name", "", contact.get(), "Ann Lee"},
        {"whole name", "", noFirst.get(), "Lee"},
        {"whole address", "", contact.get(), "1 High St\r\nBath, SOM BA1\r\nUK"},
        {"whole address", "", noCity.get(), "1 High St, SOM BA1"},
        {"whole address", "", noFirst.get(), "SOM BA1"},
        {"address", "", contact.get(), "own"},
        {"address.home.street", "", contact.get(), "2 Low Rd"},
        {"address.home.whole address", "", contact.get(), "2 Low Rd\r\nYork"},
        {"address.street", "", contact.get(), ""},
        {"email.work", "", contact.get(), "b@x"},
        {"EMAIL.Home", "", contact.get(), "a@x"},
        {"first name | last name", "", contact.get(), ""},
        {"empty", "", contact.get(), ""},
        {"x", "", contact.get(), ""},
    };
    auto layout = pageOf(400, 800);
    // fieldText works from the item and contact passed to it, so no contact is placed first and
    // one iterator serves all rows.
    ContactTemplateIterator iterator(*layout);
    for (const Row& r : rows) {
        TextFieldItem item{TemplateUnits{}};
        item.key = UString(r.key);
        item.appendWith = UString(r.appendWith);
        EXPECT_EQ(std::string(iterator.fieldText(item, *r.contact).toMultiByte(65001)), r.text)
            << r.key << " / " << r.appendWith;
    }
    // Without a key the item's own text comes back unchanged.
    TextFieldItem fixed{TemplateUnits{}};
    fixed.text = UString("Fixed");
    EXPECT_EQ(std::string(iterator.fieldText(fixed, *contact).toMultiByte(65001)), "Fixed");
}

TEST(ContactTemplateKeysTest, DatesArePrintedFromTheClock)
{
    auto layout = pageOf(400, 800);
    const double when = 600000000.0;
    // The iterator takes its time from this function. A fixed value lets the expected texts be
    // made from the same instant, whatever day the test runs.
    ContactTemplateIterator iterator(*layout, [when] { return when; });
    const auto contact = contactOf({{"first name", "Ann"}});
    UString shortDate;
    UString longDate;
    dateTimeText(shortDate, when, kDateFlagDate);
    dateTimeText(longDate, when, kDateFlagLongDate);
    // If both forms were equal, the checks below could not tell which of them a key had picked.
    ASSERT_FALSE(shortDate.equals(longDate));
    TextFieldItem item{TemplateUnits{}};
    item.key = UString("first name|' '|short date");
    // The date counts as a part with text, so the blank before it is kept.
    EXPECT_TRUE(iterator.fieldText(item, *contact).equals(UString("Ann ") += shortDate));
    // Capitals show that the date keys, like field labels, match in either case.
    item.key = UString("LONG DATE");
    EXPECT_TRUE(iterator.fieldText(item, *contact).equals(longDate));
}

} // namespace
} // namespace pelrano
