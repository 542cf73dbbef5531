// Composing a contact's name, title and addresses, and the captions of its labels.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "printing/contacts/contact_info.h"
#include "printing/contacts/contact_label.h"

namespace pelrano {
namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;

void addFields(List<ContactField>& list, const Fields& fields)
{
    for (const auto& [label, value] : fields)
        list.append(new ContactField(UString(label), UString(value)));
}

std::string utf8Of8(const UString& text)
{
    return text.toMultiByte(65001);
}

std::string labelsOf(const List<ContactField>& list)
{
    std::string out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out += (i > 0 ? "," : "") + utf8Of8(list.get(i)->label);
    return out;
}

TEST(ContactComposeTest, NameAndTitle)
{
    struct Row {
        const char* name;
        Fields fields;
        const char* composedName;
        const char* title;
        const char* left;
    } const rows[] = {
        {"all parts in any order",
         {{"suffix", "Jr."},
          {"last name", "Lee"},
          {"first name", "Ann"},
          {"prefix", "Dr."},
          {"middle name", "B."},
          {"mobile", "1"}},
         "Dr. Ann B. Lee Jr.",
         "",
         "mobile"},
        {"empty parts write no separator",
         {{"prefix", ""}, {"first name", "Ann"}, {"middle name", ""}, {"last name", "Lee"}},
         "Ann Lee",
         "",
         ""},
        {"title with department and organisation",
         {{"organization", "Acme"}, {"department", "Sales"}, {"job title", "Head"}},
         "",
         "Head - Sales\nAcme",
         ""},
        {"organisation alone", {{"organization", "Acme"}}, "", "Acme", ""},
        {"job title and organisation",
         {{"job title", "Head"}, {"organization", "Acme"}},
         "",
         "Head\nAcme",
         ""},
        {"department alone", {{"department", "Sales"}}, "", "Sales", ""},
        {"a second first name stays",
         {{"first name", "Ann"}, {"first name", "Bea"}},
         "Ann",
         "",
         "first name"},
        {"labels compare exactly", {{"First Name", "Ann"}, {"note", "n"}}, "", "", "First Name,note"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        List<ContactField> fields(true);
        addFields(fields, r.fields);
        UString name;
        UString title;
        composeNameAndTitle(name, title, fields);
        EXPECT_EQ(utf8Of8(name), r.composedName);
        EXPECT_EQ(utf8Of8(title), r.title);
        EXPECT_EQ(labelsOf(fields), r.left);
    }
}

ContactFieldTypeList* group(const char* type, const Fields& fields)
{
    auto* g = new ContactFieldTypeList;
    g->listType = UString(type);
    addFields(*g, fields);
    return g;
}

TEST(ContactComposeTest, AddressesFoldIntoOneGroup)
{
    ContactInfo contact;
    ContactFieldTypeList* address = group("address", {{"own", "kept"}});
    address->addSubList(group("home", {{"country", "UK"},
                                       {"zip", "BA1"},
                                       {"street", "1 High St"},
                                       {"city", "Bath"},
                                       {"state", "Avon"},
                                       {"postalCode", "9"},
                                       {"floor", "lost"}}));
    address->addSubList(group("work", {{"floor", "3"}}));
    address->addSubList(group("other", {{"city", "York"}, {"zip", "Y1"}}));
    contact.lists.append(address);
    ContactFieldTypeList* otherCase = group("Address", {});
    otherCase->addSubList(group("home", {{"city", "Leeds"}}));
    contact.lists.append(otherCase);
    contact.lists.append(group("address", {{"plain", "x"}}));

    composeAddresses(contact);

    ASSERT_EQ(address->subLists->count(), 1);
    const ContactFieldTypeList& folded = *address->subLists->get(0);
    EXPECT_TRUE(folded.listType.isEmpty());
    EXPECT_EQ(folded.subLists, nullptr);
    ASSERT_EQ(folded.count(), 3);
    EXPECT_EQ(utf8Of8(folded.get(0)->label), "home");
    EXPECT_EQ(utf8Of8(folded.get(0)->value), "1 High St\nBath Avon BA1 9\nUK");
    EXPECT_EQ(utf8Of8(folded.get(1)->label), "work");
    EXPECT_EQ(utf8Of8(folded.get(1)->value), "") << "no address part";
    EXPECT_EQ(utf8Of8(folded.get(2)->value), "York Y1") << "no separator before the first part";
    EXPECT_EQ(labelsOf(*address), "own") << "the group's own fields stay";

    ASSERT_EQ(otherCase->subLists->count(), 1);
    EXPECT_EQ(utf8Of8(otherCase->subLists->get(0)->listType), "home") << "\"Address\" is not folded";
    EXPECT_EQ(contact.lists.get(2)->subLists, nullptr);
}

TEST(ContactLabelTest, Captions)
{
    struct Row {
        const char* label;
        const char* caption;
    } const rows[] = {
        {"work fax", "Work Fax"},
        {"first name", "First Name"},
        {"First Name", "First Name"},
        {"postalCode", "PostalCode"},
        {"Instant Message", "Instant Message"},
        {"instant message", "Instant Message"},
        {"job title", "Job Title"},
        {"home page", "Home Page"},
        {"organization", "Organization"},
        {"birthday party", "Birthday Party"},
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        UString caption("old");
        translateContactFieldLabel(caption, UString(r.label));
        EXPECT_EQ(utf8Of8(caption), r.caption);
    }
}

} // namespace
} // namespace pelrano
