#pragma once

#include <cstddef>
#include <memory>

#include "core/text/core_class.h"
#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

// One label with one value of a contact, both exactly as the phone sent them (a value may hold
// line feeds).
class ContactField : public CoreClass {
public:
    ContactField() = default;
    ContactField(const UString& fieldLabel, const UString& fieldValue) : label(fieldLabel), value(fieldValue)
    {
    }
    ~ContactField() override = default;

    UString label;
    UString value;
};

// A labelled group of a contact's fields (phones, e-mail addresses, ...): the list itself holds
// the fields, in arrival order, and owns them. Nested groups (the postal addresses of an
// "address" group) go into subLists, which is made when the first one is added.
class ContactFieldTypeList : public List<ContactField> {
public:
    ContactFieldTypeList() : List<ContactField>(true) {}
    ~ContactFieldTypeList() override = default;

    // Appends a nested group (owned from then on), making subLists on first use.
    void addSubList(ContactFieldTypeList* group);

    std::unique_ptr<List<ContactFieldTypeList>> subLists;
    UString listType;
};

// One contact: its top-level fields (name and job parts, the note, any other single field) and
// its top-level groups, both in arrival order and owned. Deleting it deletes the whole tree.
class ContactInfo : public CoreClass {
public:
    ContactInfo() = default;
    ~ContactInfo() override;

    List<ContactField> fields{true};
    List<ContactFieldTypeList> lists{true};
};

// The contact operations of the printers. Labels compare exactly (case-sensitive). They change
// the tree, so a contact is composed once and then printed.

// The first field of the list labelled `label`, or null.
ContactField* findContactField(const List<ContactField>& fields, const char* label);

// Appends the value of the first field labelled `label` to `text` (after `separator` when
// both are non-empty), then deletes that field, also when its value was empty. Without such a
// field nothing changes.
void appendContactFieldValue(UString& text, List<ContactField>& fields, const char* label,
                             const char* separator);

// Appends to `name` the non-empty prefix, first, middle and last name and suffix joined by
// blanks, and to `title` the job title and department joined by " - " with the organisation
// on a line of its own; the fields used are deleted.
void composeNameAndTitle(UString& name, UString& title, List<ContactField>& fields);

// A new field labelled with the group's list type whose value is the group's street, city,
// state, zip, postal code and country as one address text; the parts used are deleted from the
// group. The caller owns the field.
std::unique_ptr<ContactField> composeAddress(ContactFieldTypeList& group);

// Folds the nested groups of every group of list type "address" (exactly) into one nested
// group that holds one composed address field per former nested group, in order.
void composeAddresses(ContactInfo& contact);
// Cuts every value of the contact (its fields, its groups' and their nested groups') to at most
// `most` characters, a surrogate pair kept whole.
void cutContactValues(ContactInfo& contact, std::size_t most);

} // namespace pelrano
