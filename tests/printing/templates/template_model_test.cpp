// The contact template file format: values, units, styles, and which element reaches which
// object (transparent wrappers, fields outside the contact, repeated elements).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "printing/templates/contact_template.h"
#include "support/scoped_locale.h"

namespace pelrano {
namespace {

// Reads one template text into a fresh object and hands ownership to the caller. The defaults are
// passed by value, so a test may change its own copy first; a test that passes none gets those of
// PageDefaults.
std::unique_ptr<ContactTemplate> readTemplate(const std::string& text, PageDefaults defaults = {})
{
    auto read = std::make_unique<ContactTemplate>(defaults);
    DataBuffer bytes;
    // The length is given explicitly, so the buffer gets the text without its closing 0 byte.
    bytes.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    read->read(bytes);
    // Has to follow the read: the flag depends on the page width and height, which are known only
    // once the elements have been delivered.
    read->pageSettings.updateUsePrinterPaper();
    return read;
}

// Calls the three value parsers directly, without a template around them. None of the odd inputs
// is an error: each falls back to a number or a default style or alignment.
TEST(TemplateValuesTest, LengthsStylesAndAlignments)
{
    // The flag gives the unit of a number without a recognised suffix: true is millimetres, false
    // inches, so "210" is 210 or 210 * 25.4 = 5334. A suffix must end the text: the trailing blank
    // in "12mm " hides it, and without the flag the 12 counts as inches, 304.8. A leading blank
    // and an exponent are accepted. "cm" is no known unit, so 3.5 stays 3.5. Hexadecimal and "inf"
    // give 0.
    struct Length {
        const char* text;
        bool metric;
        double mm;
    } const lengths[] = {
        {"210mm", false, 210},     {"210MM", false, 210},   {"8.2677in", true, 210.0},
        {"8.2677IN", true, 210.0}, {"210", true, 210},      {"210", false, 5334},
        {"12mm ", true, 12},       {"12mm ", false, 304.8}, {" -1.5e1mm", false, -15},
        {"abc", true, 0},          {"0x10mm", false, 0},    {"inf", true, 0},
        {"3.5cm", true, 3.5},
    };
    for (const Length& l : lengths)
        EXPECT_NEAR(parseMeasurement(UString(l.text), l.metric), l.mm, 0.01) << l.text << " " << l.metric;
    // The same table must hold where the C locale writes a decimal comma. A parser that followed
    // the locale would stop at the point, and "8.2677in" would become 8 * 25.4 = 203.2.
    for (const char* name : test::kCommaLocales) {
        const test::ScopedLocale locale(name);
        // A missing locale fails and ends the test instead of being skipped.
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        for (const Length& l : lengths)
            EXPECT_NEAR(parseMeasurement(UString(l.text), l.metric), l.mm, 0.01) << l.text << " " << name;
    }

    // The result is a set of bits: italic 2, bold 4, underline 16, and 1 when no word was
    // recognised. Repeated words are combined, not added: "bold,bold,underline" is 4 | 16 = 20,
    // not 24. Words are split at commas without trimming, so " italic" with its blank is unknown
    // and "bold, italic" leaves 4.
    struct Style {
        const char* text;
        int style;
    } const styles[] = {
        {"bold,italic", 6}, {"BOLD,Italic", 6},          {"bold, italic", 4}, {"fancy", 1},
        {"underline", 16},  {"bold,bold,underline", 20}, {" bold", 1},
    };
    for (const Style& s : styles)
        EXPECT_EQ(parseFontStyle(UString(s.text)), s.style) << s.text;

    // Case is ignored and both spellings of centre count; an unknown word means left, 1.
    struct Align {
        const char* text;
        int align;
    } const aligns[] = {{"right", 3}, {"RIGHT", 3}, {"centre", 2}, {"Center", 2}, {"left", 1}, {"middle", 1}};
    for (const Align& a : aligns)
        EXPECT_EQ(parseTextAlign(UString(a.text)), a.align) << a.text;
}

TEST(TemplateReadTest, AWholeTemplate)
{
    PageDefaults defaults;
    // Set against the file's "Portrait", so the portrait check below can pass only if the element
    // overrides the default.
    defaults.portrait = false;
    const auto read = readTemplate(
        "<template><type>contact</type><name>Labels</name><measurement>mm</measurement>"
        "<columns>2</columns><rows>3</rows><font-family>Courier</font-family>"
        "<pageSettings><width>210</width><height>297</height><orientation>Portrait</orientation>"
        "<margin-left>10</margin-left><margin-top>0.5in</margin-top><font-size>9</font-size></pageSettings>"
        "<contact><width>95</width><height>90</height><text-align>centre</text-align>"
        "<field><position>5,10</position><key>whole name</key><font-style>bold</font-style></field>"
        "<field><position>7</position><width>80</width><text>Fixed</text><appendWith>&#32;</appendWith></"
        "field>"
        "</contact></template>",
        defaults);
    EXPECT_EQ(read->type.toMultiByte(65001), std::string("contact"));
    EXPECT_EQ(read->name.toMultiByte(65001), std::string("Labels"));
    EXPECT_EQ(read->columns, 2);
    EXPECT_EQ(read->rows, 3);
    EXPECT_EQ(read->fontFamily.toMultiByte(65001), std::string("Courier"));
    const PageSettings& page = read->pageSettings;
    EXPECT_DOUBLE_EQ(page.width, 210);
    EXPECT_DOUBLE_EQ(page.height, 297);
    EXPECT_TRUE(page.isPortrait());
    EXPECT_FALSE(page.usePrinterPaper);
    EXPECT_DOUBLE_EQ(page.marginLeft, 10);
    // A suffix on the value wins over the file's unit: 0.5in is 12.7 mm although the measurement
    // is mm.
    EXPECT_DOUBLE_EQ(page.marginTop, 12.7);
    EXPECT_DOUBLE_EQ(page.marginRight, 25.4) << "the settings' default";
    EXPECT_EQ(page.fontSize, 9);
    EXPECT_DOUBLE_EQ(read->contact.width, 95);
    EXPECT_EQ(read->contact.textAlign, 2);
    // Stops the test here if a field is missing, because the lines below index the list.
    ASSERT_EQ(read->contact.fields.size(), 2u);
    const TextFieldItem& first = *read->contact.fields[0];
    EXPECT_DOUBLE_EQ(first.x, 5);
    EXPECT_DOUBLE_EQ(first.y, 10);
    EXPECT_EQ(first.fontStyle, 4);
    // The 9 in pageSettings is not inherited by the fields.
    EXPECT_EQ(first.fontSize, 12) << "every element starts at 12";
    const TextFieldItem& second = *read->contact.fields[1];
    EXPECT_DOUBLE_EQ(second.x, 7);
    EXPECT_DOUBLE_EQ(second.y, 0) << "one number: y 0";
    EXPECT_EQ(second.text.toMultiByte(65001), std::string("Fixed"));
    // The blank arrives because it is written as a character reference; a plain blank between the
    // tags would be dropped.
    EXPECT_EQ(second.appendWith.toMultiByte(65001), std::string(" "));
}

TEST(TemplateReadTest, DefaultsAndCounts)
{
    // An absent rows element leaves 0, while a written 0 becomes 1; columns is 1 when absent, 0 or
    // not a number. The printer's paper is used unless both width and height are above 0. An
    // unknown orientation keeps the default. The bodies have no root element and are still read.
    struct Row {
        const char* name;
        const char* body;
        int columns, rows;
        bool printerPaper, portrait;
    } const rows[] = {
        {"nothing", "<type>contact</type>", 1, 0, true, true},
        {"columns 0, rows absent", "<columns>0</columns>", 1, 0, true, true},
        {"rows 0", "<rows>0</rows><columns>x</columns>", 1, 1, true, true},
        {"rows 4", "<rows>4</rows><columns>3</columns>", 3, 4, true, true},
        {"width 0", "<pageSettings><width>0</width><height>100</height></pageSettings>", 1, 0, true, true},
        {"no height", "<pageSettings><width>100</width></pageSettings>", 1, 0, true, true},
        {"both", "<pageSettings><width>1</width><height>1</height></pageSettings>", 1, 0, false, true},
        {"landscape", "<pageSettings><orientation>LANDSCAPE</orientation></pageSettings>", 1, 0, true, false},
        {"no wrapper", "<columns>2</columns><pageSettings><orientation>x</orientation></pageSettings>", 2, 0,
         true, true},
    };
    for (const Row& r : rows) {
        const auto read = readTemplate(r.body);
        EXPECT_EQ(read->columns, r.columns) << r.name;
        EXPECT_EQ(read->rows, r.rows) << r.name;
        EXPECT_EQ(read->pageSettings.usePrinterPaper, r.printerPaper) << r.name;
        EXPECT_EQ(read->pageSettings.isPortrait(), r.portrait) << r.name;
    }
}

TEST(TemplateReadTest, UnitsAreOnePerFileAndApplyFromWhereTheyAreSet)
{
    const auto read =
        readTemplate("<pageSettings><width>1</width></pageSettings><measurement>MM</measurement>"
                     "<pageSettings><height>1</height></pageSettings>");
    // Converted as it was read, while inches still applied; the later MM does not change it. The
    // second pageSettings element fills the same object, so the width survives.
    EXPECT_DOUBLE_EQ(read->pageSettings.width, 25.4);
    EXPECT_DOUBLE_EQ(read->pageSettings.height, 1);
    const auto next = readTemplate("<pageSettings><width>1</width></pageSettings>");
    EXPECT_DOUBLE_EQ(next->pageSettings.width, 25.4) << "the next file starts in inches";
    const auto other =
        readTemplate("<measurement>cm</measurement><pageSettings><width>1</width></pageSettings>");
    EXPECT_DOUBLE_EQ(other->pageSettings.width, 25.4) << "any other word: inches";
}

TEST(TemplateReadTest, WhichObjectAnElementReaches)
{
    // Wrappers of unknown names are transparent, at any depth; a field outside the contact adds
    // nothing (its values reach the template, which ignores them); pageSettings inside the
    // contact is transparent (its size becomes the cell's, its margins are lost); two contact
    // elements feed one cell; a field inside a field is transparent; a blank-only element
    // delivers nothing.
    const auto read = readTemplate(
        "<?xml version=\"1.0\"?><a><b><type>contact</type></b>"
        "<field><key>first name</key><position>9,9</position><width>40mm</width></field>"
        "<contact><pageSettings><width>50mm</width><height>20mm</height><margin-left>3mm</margin-left>"
        "</pageSettings><field><key>one</key><field><text>inner</text></field></field></contact>"
        "<c><contact><field><key>two</key><appendWith> </appendWith></field></contact></c></a>");
    EXPECT_EQ(read->type.toMultiByte(65001), std::string("contact"));
    EXPECT_DOUBLE_EQ(read->width, 40) << "the field's width reached the template";
    // The field's position, 9,9, does not reach the template as its width did.
    EXPECT_DOUBLE_EQ(read->x, 0);
    EXPECT_DOUBLE_EQ(read->contact.width, 50);
    EXPECT_DOUBLE_EQ(read->contact.height, 20);
    EXPECT_DOUBLE_EQ(read->pageSettings.marginLeft, 25.4);
    // The 50 by 20 mm size went to the cell, so the page itself has no size.
    EXPECT_TRUE(read->pageSettings.usePrinterPaper);
    // Three field elements could have added entries wrongly or rightly here: the one outside the
    // contact and the nested one add none, leaving "one" and "two".
    ASSERT_EQ(read->contact.fields.size(), 2u);
    EXPECT_EQ(read->contact.fields[0]->key.toMultiByte(65001), std::string("one"));
    EXPECT_EQ(read->contact.fields[0]->text.toMultiByte(65001), std::string("inner"));
    EXPECT_EQ(read->contact.fields[1]->key.toMultiByte(65001), std::string("two"));
    EXPECT_TRUE(read->contact.fields[1]->appendWith.isEmpty());

    // Unlike units, styles and alignments, the type keeps its case, so code comparing it must
    // allow for that.
    const auto cased = readTemplate("<type>Contact</type>");
    EXPECT_EQ(cased->type.toMultiByte(65001), std::string("Contact")) << "read as written";
}

} // namespace
} // namespace pelrano
