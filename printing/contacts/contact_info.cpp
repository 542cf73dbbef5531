#include "printing/contacts/contact_info.h"

namespace pelrano {

void ContactFieldTypeList::addSubList(ContactFieldTypeList* group)
{
    if (!subLists)
        subLists = std::make_unique<List<ContactFieldTypeList>>(true);
    subLists->append(group);
}

ContactInfo::~ContactInfo()
{
    lists.deleteAll();
    fields.deleteAll();
}

ContactField* findContactField(const List<ContactField>& fields, const char* label)
{
    const UString wanted(label);
    for (std::int32_t i = 0; i < fields.count(); ++i) {
        ContactField* field = fields.get(i);
        if (field->label == wanted)
            return field;
    }
    return nullptr;
}

void appendContactFieldValue(UString& text, List<ContactField>& fields, const char* label,
                             const char* separator)
{
    ContactField* field = findContactField(fields, label);
    if (field == nullptr)
        return;
    if (!field->value.isEmpty()) {
        if (!text.isEmpty())
            text += UString(separator);
        text += field->value;
    }
    fields.deleteItem(field);
}

void composeNameAndTitle(UString& name, UString& title, List<ContactField>& fields)
{
    for (const char* part : {"prefix", "first name", "middle name", "last name", "suffix"})
        appendContactFieldValue(name, fields, part, " ");
    appendContactFieldValue(title, fields, "job title", " ");
    appendContactFieldValue(title, fields, "department", " - ");
    appendContactFieldValue(title, fields, "organization", "\n");
}

std::unique_ptr<ContactField> composeAddress(ContactFieldTypeList& group)
{
    struct Part {
        const char* label;
        const char* separator;
    } const parts[] = {{"street", "\n"}, {"city", "\n"},      {"state", " "},
                       {"zip", " "},     {"postalCode", " "}, {"country", "\n"}};
    UString text;
    for (const Part& part : parts)
        appendContactFieldValue(text, group, part.label, part.separator);
    return std::make_unique<ContactField>(group.listType, text);
}

void composeAddresses(ContactInfo& contact)
{
    const UString address("address");
    for (std::int32_t i = 0; i < contact.lists.count(); ++i) {
        ContactFieldTypeList* group = contact.lists.get(i);
        if (group->listType != address || !group->subLists || group->subLists->isEmpty())
            continue;
        auto folded = std::make_unique<ContactFieldTypeList>();
        for (std::int32_t j = 0; j < group->subLists->count(); ++j)
            folded->append(composeAddress(*group->subLists->get(j)).release());
        group->subLists->deleteAll();
        group->subLists->append(folded.release());
    }
}

namespace {

void cutValues(const List<ContactField>& fields, std::size_t most)
{
    for (std::int32_t i = 0; i < fields.count(); ++i) {
        ContactField& field = *fields.get(i);
        const std::u16string& value = field.value.text();
        if (value.size() <= most)
            continue;
        std::size_t keep = most;
        if (keep > 0 && value[keep - 1] >= 0xD800 && value[keep - 1] <= 0xDBFF)
            ++keep;
        field.value = UString(value.substr(0, keep));
    }
}

} // namespace

void cutContactValues(ContactInfo& contact, std::size_t most)
{
    cutValues(contact.fields, most);
    for (std::int32_t i = 0; i < contact.lists.count(); ++i) {
        const ContactFieldTypeList& group = *contact.lists.get(i);
        cutValues(group, most);
        if (group.subLists)
            for (std::int32_t j = 0; j < group.subLists->count(); ++j)
                cutValues(*group.subLists->get(j), most);
    }
}

} // namespace pelrano
