// The contact XML reader: what a document becomes, in a compact dump of the tree, and every
// document it refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "printing/contacts/contact_parser.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

std::string contactText(const UString& text)
{
    std::string out = text.toMultiByte(65001);
    std::string escaped;
    for (char c : out)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return escaped;
}

std::string dumpFields(const List<ContactField>& fields)
{
    std::string out;
    for (std::int32_t i = 0; i < fields.count(); ++i)
        out +=
            (i > 0 ? "," : "") + contactText(fields.get(i)->label) + "=" + contactText(fields.get(i)->value);
    return out;
}

std::string dumpGroup(const ContactFieldTypeList& group)
{
    std::string out = "[" + contactText(group.listType) + ":" + dumpFields(group);
    if (group.subLists) {
        out += " {";
        for (std::int32_t i = 0; i < group.subLists->count(); ++i)
            out += dumpGroup(*group.subLists->get(i));
        out += "}";
    }
    return out + "]";
}

// "label=value,..." of the top-level fields, then the groups.
std::string dumpContact(const ContactInfo& contact)
{
    std::string out = dumpFields(contact.fields);
    for (std::int32_t i = 0; i < contact.lists.count(); ++i)
        out += " " + dumpGroup(*contact.lists.get(i));
    return out;
}

std::unique_ptr<ContactInfo> parseBytes(const std::string& bytes)
{
    DataCollection data;
    data.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return parseContactData(data);
}

std::string field(const char* label, const char* value)
{
    return std::string("<field><label>") + label + "</label><value>" + value + "</value></field>";
}

TEST(ContactParserTest, WorkedExample)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<contact>\n" +
                            field("first name", "Ann") + field("last name", "Lee") +
                            "<list><listType>phone</listType>" + field("mobile", "0100 200") +
                            "</list>\n<list><listType>address</listType><list><listType>home</listType>" +
                            field("street", "1 High Street") + field("city", "Bath") + field("zip", "BA1") +
                            "</list></list>\n</contact>\n";
    const auto contact = parseBytes(xml);
    EXPECT_EQ(dumpContact(*contact), "first name=Ann,last name=Lee [phone:mobile=0100 200] "
                                     "[address: {[home:street=1 High Street,city=Bath,zip=BA1]}]");
    EXPECT_EQ(contact->lists.get(0)->subLists, nullptr);
}

TEST(ContactParserTest, DocumentsAndTheirContacts)
{
    struct Row {
        const char* name;
        std::string xml;
        const char* dump;
    } const rows[] = {
        {"contact alone", "<contact></contact>", ""},
        {"other cases and names ignored, children read",
         "<contact><Field><label>a</label></Field><fields>" + field("b", "1") +
             "</fields><Contact/></contact>",
         "b=1"},
        {"attributes never read",
         "<contact><list listType=\"phone\"><field label=\"x\" value=\"y\"></field></list></contact>",
         " [:=]"},
        {"blanks kept, blank-only value ignored, entities decoded",
         "<contact>" + field("a", " x &amp; y ") + field("b", " \r\n\t ") + "</contact>", "a= x & y ,b="},
        {"label and value outside a field ignored",
         "<contact><label>l</label><value>v</value><list><label>l</label>" + field("a", "1") +
             "</list></contact>",
         " [:a=1]"},
        {"listType inside a field or outside every list ignored",
         "<contact><listType>t</listType><list><field><listType>no</listType><label>a</label></field></"
         "list></contact>",
         " [:a=]"},
        {"second label wins", "<contact><field><label>one</label><label>two</label></field></contact>",
         "two="},
        {"second contact discards the first",
         "<contact>" + field("a", "1") + "<list>" + field("in", "x") + "<contact></list>" + field("b", "2") +
             "</contact>",
         "b=2 [:in=x]"},
        {"field start in an open field discards it",
         "<contact><field><label>lost</label><field><label>kept</label></field></contact>", "kept="},
        {"field without its end tag is lost",
         "<contact>" + field("a", "1") + "<field><label>open</label></contact>", "a=1"},
        {"three levels of lists",
         "<contact><list><listType>1</listType><list><listType>2</listType><list><listType>3</listType>" +
             field("a", "x") + "</list></list></list></contact>",
         " [1: {[2: {[3:a=x]}]}]"},
        {"same label twice kept in order", "<contact>" + field("a", "1") + field("a", "2") + "</contact>",
         "a=1,a=2"},
        {"utf-8 text", "<contact>" + field("name", "Jos\xC3\xA9") + "</contact>", "name=Jos\xC3\xA9"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            EXPECT_EQ(dumpContact(*parseBytes(r.xml)), r.dump);
        } catch (const AppException& e) {
            ADD_FAILURE() << "raised " << e.code;
        }
    }
}

TEST(ContactParserTest, RefusedDocumentsRaiseUnexpected)
{
    std::string deep = "<contact>";
    for (int i = 0; i < 300; ++i)
        deep += "<list>";
    struct Row {
        const char* name;
        std::string xml;
    } const rows[] = {
        {"empty", ""},
        {"no contact element", "<contacts>" + field("a", "1") + "</contacts>"},
        {"blank text", "  \n"},
        {"a self-closing contact is another element", "<contact/>"},
        {"field end without an open field", "<contact></field></contact>"},
        {"field closed before any contact", field("a", "1") + "<contact/>"},
        {"list end without an open list", "<contact></list></contact>"},
        {"list closed before any contact", "<list></list><contact/>"},
        {"a list inside a field closes the field",
         "<contact><field><list>" + field("a", "1") + "</list></field></contact>"},
        {"list closed before the contact, inside an open list",
         "<list><list></list></list><contact></contact>"},
        {"lists nested past the parser's depth", deep},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            parseBytes(r.xml);
            ADD_FAILURE() << "accepted";
        } catch (const AppException& e) {
            EXPECT_EQ(e.codeText.toLong(), kErrUnexpected) << e.message.toMultiByte(65001);
        }
    }
}

TEST(ContactParserTest, HostileFiles)
{
    struct Row {
        const char* file;
        const char* dump; // null: refused with 105
    } const rows[] = {
        {"unclosed.xml", "first name=Ann"}, {"stray_ends.xml", nullptr},
        {"attributes_only.xml", " [:=]"},   {"utf16.xml", "note="},
        {"bare_brackets.xml", "=x"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string bytes =
            test::readWholeFile(std::string(PELRANO_TEST_DATA_DIR "/contacts/") + r.file);
        ASSERT_FALSE(bytes.empty());
        try {
            const std::string dump = dumpContact(*parseBytes(bytes));
            ASSERT_NE(r.dump, nullptr) << "accepted: " << dump;
            EXPECT_EQ(dump, r.dump);
        } catch (const AppException& e) {
            EXPECT_EQ(r.dump, nullptr) << "raised " << e.code;
            EXPECT_EQ(e.codeText.toLong(), kErrUnexpected);
        }
    }
}

// One parser may read several documents; each parse starts afresh.
TEST(ContactParserTest, AParseDropsWhatTheLastOneLeft)
{
    ContactParser parser;
    parser.parse(UString("<contact><field><label>a</label></field><list>"));
    ASSERT_NE(parser.contact, nullptr);
    parser.parse(UString("<nothing/>"));
    EXPECT_EQ(parser.contact, nullptr);
    parser.parse(UString("<contact><field><label>b</label></field></contact>"));
    ASSERT_NE(parser.contact, nullptr);
    EXPECT_EQ(dumpContact(*parser.contact), "b=");
}

} // namespace
} // namespace pelrano
