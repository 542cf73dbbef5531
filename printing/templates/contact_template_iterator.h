#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

class ContactField;
class ContactFieldTypeList;
class ContactInfo;
class ContactTemplate;
class TemplateItem;
class TextFieldItem;

// A rectangle in whole points: a cell in the layout space, or a field relative to its cell.
// A height of 0 is not fixed.
struct ScreenField {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One field of one contact, ready to draw: its text (lines end with LF or CR LF) and resolved
// style (size in points; style 1 plain or the bits 4 bold, 2 italic, 16 underline; alignment 1
// left, 2 centred, 3 right; font names separated by commas, possibly empty).
struct ScreenTextField : ScreenField {
    UString text;
    std::int16_t fontSize = -1;
    std::uint8_t fontStyle = 0;
    std::uint8_t textAlign = 0;
    UString fontFamily;
};

// Lays contacts out by a contact template, one print job's contacts in print order: each
// contact gets a cell in one long column made of the printable areas of all pages stacked (the
// origin at the top-left corner of the first page's printable area; page k covers k x
// pageHeight to (k + 1) x pageHeight), and its fields with their texts. Columns fill a row left
// to right; a new row starts below everything placed; a row that would cross a page boundary,
// or exceed the template's rows a page, moves to the next page top. Heights are estimated
// (1.3 x font size a line, no wrapping): the drawing side may let fields grow.
//
// The page is the template's paper as printed (its width and height exchanged in landscape)
// less its margins, or, when the template takes the printer's paper, its page settings' width
// and height as they stand. Millimetres become points as mm x 72 / 25.4; whole points are
// truncated.
//
// The template must outlive the iterator and stay unchanged while it is used; contacts are
// only read. Main thread.
class ContactTemplateIterator {
public:
    // `now` gives the absolute time the date keys print (the system clock when empty).
    explicit ContactTemplateIterator(const ContactTemplate& contactTemplate,
                                     std::function<double()> now = {});
    ~ContactTemplateIterator();
    ContactTemplateIterator(const ContactTemplateIterator&) = delete;
    ContactTemplateIterator& operator=(const ContactTemplateIterator&) = delete;

    // Places the next contact and lays out its fields; returns its cell.
    const ScreenField& placeContact(const ContactInfo& contact);
    // The fields of the contact placed last, in template order, then null. They stay valid
    // until the next placeContact.
    const ScreenTextField* nextField();

    // The text a field shows for the contact: its fixed text without a key, else the key's
    // parts ("|"-separated; quoted parts are fixed text kept only between names that yield
    // text) looked up in the contact.
    UString fieldText(const TextFieldItem& item, const ContactInfo& contact) const;

private:
    void resolveStyle(ScreenTextField& field, const TemplateItem& item) const;
    double layoutContact(const ContactInfo& contact, double columnWidth);
    UString partText(const UString& name, const UString& joiner, const ContactInfo& contact) const;
    bool composeText(UString& out, const UString& joiner, const List<ContactField>& fields,
                     const UString& name) const;
    bool groupText(UString& out, const UString& joiner, const List<ContactFieldTypeList>& groups,
                   const UString& path) const;

    const ContactTemplate& m_template;
    std::function<double()> m_now;
    std::vector<const TemplateItem*> m_styleStack;
    std::vector<std::unique_ptr<ScreenTextField>> m_fields;
    ScreenField m_cell;
    double m_bottom = 0;
    std::size_t m_nextField = 0;
    std::int32_t m_contactIndex = 0;
    std::int32_t m_rowOnPage = 0;
};

// Appends the value to the text after the joiner ("," for an empty joiner, CR LF for the two
// characters backslash and "n", else the joiner itself) when the text is not empty; an empty
// value changes nothing.
void joinTemplateText(UString& text, const UString& joiner, const UString& value);

} // namespace pelrano
