/*
 * Turns contacts into cells and texts in points, following a contact template. placeContact finds
 * the cell's place from the running state (bottom, contact index, row on the page), and
 * layoutContact rebuilds the field list that nextField then hands out one by one. Each field's
 * text comes from its key: fieldText splits it into parts, partText looks a part up, and
 * composeText or groupText joins the values found. Contacts must come in print order, since every
 * placement depends on those before it.
 */
#include "printing/templates/contact_template_iterator.h"

#include <algorithm>

#include "core/time/date_text.h"
#include "core/time/date_time.h"
#include "core/time/units.h"
#include "printing/contacts/contact_info.h"
#include "printing/templates/contact_template.h"

namespace pelrano {

namespace {

std::int32_t wholePoints(double millimetres)
{
    return truncated(millimetresToPoints(millimetres));
}

// Place and size of a cell or field from its template item; a width that is not given (or
// not positive) reaches the end of the available width.
void setGeometry(ScreenField& field, const TemplateItem& item, double available)
{
    // At 72 points to 25.4 mm, an item 50.8 mm from the left gets x = 144.
    field.x = wholePoints(item.x);
    field.y = wholePoints(item.y);
    if (item.width != 0)
        field.width = wholePoints(item.width);
    if (item.height != 0)
        field.height = wholePoints(item.height);
    // Tested after the conversion, so a width under one point, such as 0.3 mm, is also taken as
    // not given.
    if (field.width <= 0)
        field.width = truncated(available - field.x);
}

std::int64_t lineCount(const UString& text)
{
    // An empty text takes no lines, so a field without a fixed height adds nothing for it. Only LF
    // is counted, which makes "a\r\nb" two lines.
    if (text.isEmpty())
        return 0;
    return 1 + text.countOf("\n", 0, text.length());
}

// Every value of the fields labelled `label` (ignoring case) joined to the text; whether any
// field has that label.
bool joinLabelled(UString& text, const UString& joiner, const List<ContactField>& fields,
                  const UString& label)
{
    bool found = false;
    for (std::int32_t i = 0; i < fields.count(); ++i) {
        const ContactField& field = *fields.get(i);
        if (field.label.equalsIgnoreCase(label)) {
            joinTemplateText(text, joiner, field.value);
            // A matching label counts as found even when its value is empty; partText then does
            // not go on to the groups.
            found = true;
        }
    }
    return found;
}

} // namespace

void joinTemplateText(UString& text, const UString& joiner, const UString& value)
{
    // Returning before the joiner is added keeps an empty value from leaving a stray separator.
    if (value.isEmpty())
        return;
    if (!text.isEmpty()) {
        if (joiner.isEmpty())
            text += ",";
        else if (joiner.equals("\\n"))
            text += "\r\n";
        else
            text += joiner;
    }
    text += value;
}

ContactTemplateIterator::ContactTemplateIterator(const ContactTemplate& contactTemplate,
                                                 std::function<double()> now)
    : m_template(contactTemplate), m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return nowAbsoluteTime(); };
    // Innermost first: the contact element, the template, the page settings.
    m_styleStack = {&m_template.contact, &m_template, &m_template.pageSettings};
}

ContactTemplateIterator::~ContactTemplateIterator() = default;

const ScreenTextField* ContactTemplateIterator::nextField()
{
    if (m_nextField >= m_fields.size())
        return nullptr;
    return m_fields[m_nextField++].get();
}

void ContactTemplateIterator::resolveStyle(ScreenTextField& field, const TemplateItem& item) const
{
    // Fills only what is still unset and tells whether the style is complete. Each property is
    // thus taken from the nearest item that gives it: a field may have its own bold, the contact
    // element's size and the page settings' font.
    auto take = [&field](const TemplateItem& from) {
        if (field.fontStyle == 0)
            field.fontStyle = from.fontStyle;
        if (field.textAlign == 0)
            field.textAlign = from.textAlign;
        if (field.fontSize <= 0)
            field.fontSize = from.fontSize;
        if (field.fontFamily.isEmpty())
            field.fontFamily = from.fontFamily;
        return field.fontStyle != 0 && field.textAlign != 0 && field.fontSize > 0 &&
               !field.fontFamily.isEmpty();
    };
    if (!take(item)) {
        for (const TemplateItem* enclosing : m_styleStack)
            if (take(*enclosing))
                break;
    }
    // Nothing in the template gave these: left, plain and 12 points. The font family has no
    // fallback here and may stay empty.
    if (field.textAlign == 0)
        field.textAlign = 1;
    if (field.fontStyle == 0)
        field.fontStyle = 1;
    if (field.fontSize <= 0)
        field.fontSize = 12;
}

bool ContactTemplateIterator::composeText(UString& out, const UString& joiner,
                                          const List<ContactField>& fields, const UString& name) const
{
    if (name.equalsIgnoreCase("whole address")) {
        UString address;
        // joinTemplateText puts a comma for an empty joiner.
        const UString comma;
        const UString lineBreak("\r\n");
        bool found = joinLabelled(address, comma, fields, "Street");
        // The call stands before "|| found" on purpose: the other way round, a street already
        // found would skip the join and lose the city.
        found = joinLabelled(address, lineBreak, fields, "City") || found;
        UString region;
        found = joinLabelled(region, comma, fields, "State") || found;
        found = joinLabelled(region, UString(" "), fields, "ZIP") || found;
        // State and ZIP are gathered apart so that they follow the city on its line: "1 Elm St",
        // "Salem", "OR", "97301" and "USA" give "1 Elm St", then "Salem, OR 97301", then "USA".
        if (!region.isEmpty()) {
            if (!address.isEmpty())
                address += ", ";
            address += region;
        }
        found = joinLabelled(address, lineBreak, fields, "Country") || found;
        joinTemplateText(out, joiner, address);
        return found;
    }
    if (name.equalsIgnoreCase("whole name")) {
        const bool first = joinLabelled(out, joiner, fields, "first name");
        // The last name follows after a space, whatever joiner the template asks for between
        // several first names.
        const bool last = joinLabelled(out, UString(" "), fields, "last name");
        return first || last;
    }
    if (name.equalsIgnoreCase("short date") || name.equalsIgnoreCase("long date")) {
        const bool longForm = name.equalsIgnoreCase("long date");
        dateTimeText(out, m_now(), longForm ? kDateFlagLongDate : kDateFlagDate);
        // A date needs nothing from the contact, so it counts as found.
        return true;
    }
    return joinLabelled(out, joiner, fields, name);
}

bool ContactTemplateIterator::groupText(UString& out, const UString& joiner,
                                        const List<ContactFieldTypeList>& groups, const UString& path) const
{
    UString first;
    UString rest;
    if (!path.splitAtChar(first, rest, u'.', false, false)) {
        first = path;
        rest.clear();
    }
    bool found = false;
    // The loop goes on after a match, so several groups of the same type all add their values.
    for (std::int32_t i = 0; i < groups.count(); ++i) {
        const ContactFieldTypeList& group = *groups.get(i);
        if (!group.listType.equalsIgnoreCase(first))
            continue;
        if (rest.isEmpty()) {
            for (std::int32_t j = 0; j < group.count(); ++j)
                joinTemplateText(out, joiner, group.get(j)->value);
            found = true;
            continue;
        }
        // "home.city" takes the field "city" of the group "home". With a further dot in the rest,
        // as in "address.home.city", only the sublists can match, and the recursion drops one name
        // at each level.
        if (rest.indexOfChar(u'.', 0, rest.length()) < 0 && composeText(out, joiner, group, rest))
            found = true;
        if (group.subLists && group.subLists->count() > 0 && groupText(out, joiner, *group.subLists, rest))
            found = true;
    }
    return found;
}

UString ContactTemplateIterator::partText(const UString& name, const UString& joiner,
                                          const ContactInfo& contact) const
{
    UString value;
    // A plain name is sought among the contact's own fields first and in the groups only if that
    // fails; a dotted name goes straight to the groups.
    if (name.indexOfChar(u'.', 0, name.length()) >= 0 || !composeText(value, joiner, contact.fields, name))
        groupText(value, joiner, contact.lists, name);
    return value;
}

UString ContactTemplateIterator::fieldText(const TextFieldItem& item, const ContactInfo& contact) const
{
    if (item.key.isEmpty())
        return item.text;
    UString text;
    // Starts true so that fixed text may open the field, as a caption before a number; mark stays
    // 0 until a name yields text, so an empty number removes the caption too.
    bool lastOk = true;
    std::int64_t mark = 0;
    const std::int64_t parts = item.key.fieldCount(u'|');
    for (std::int64_t i = 0; i < parts; ++i) {
        UString part;
        item.key.getField(part, u'|', i);
        if (part.startsWith("'")) {
            if (!lastOk)
                continue;
            UString fixed;
            if (part.length() > 1)
                part.substring(fixed, 1, part.length() - 1);
            text += fixed;
            lastOk = !fixed.isEmpty();
            continue;
        }
        const UString value = partText(part, item.appendWith, contact);
        if (value.isEmpty()) {
            // Drops the fixed text added since the last value. For a name, a fixed ", " and
            // another name, "Ann" and an empty value leave "Ann", while an empty value and "Lee"
            // give "Lee", as the fixed text is then skipped.
            text.truncate(mark);
            lastOk = false;
        } else {
            text += value;
            lastOk = true;
            mark = text.length();
        }
    }
    return text;
}

double ContactTemplateIterator::layoutContact(const ContactInfo& contact, double columnWidth)
{
    // Frees the previous contact's fields, so pointers obtained from nextField end here.
    m_fields.clear();
    m_nextField = 0;
    double contentHeight = 0;
    for (const auto& item : m_template.contact.fields) {
        auto field = std::make_unique<ScreenTextField>();
        // The style comes first because the height estimate needs the font size: three lines at 10
        // points make 39 points.
        resolveStyle(*field, *item);
        setGeometry(*field, *item, columnWidth);
        field->text = fieldText(*item, contact);
        const double height = field->height != 0
                                  ? field->height
                                  : static_cast<double>(lineCount(field->text)) * field->fontSize * 1.3;
        contentHeight = std::max(contentHeight, field->y + height);
        m_fields.push_back(std::move(field));
    }
    return contentHeight;
}

const ScreenField& ContactTemplateIterator::placeContact(const ContactInfo& contact)
{
    // Kept because m_cell is reset next, and a cell further along the row takes its top from the
    // cell before it.
    const std::int32_t previousY = m_cell.y;
    m_cell = ScreenField{};
    const PageSettings& page = m_template.pageSettings;
    const std::int16_t columns = std::max<std::int16_t>(m_template.columns, 1);
    const double columnWidth = millimetresToPoints(page.layoutWidth()) / columns;
    // At least one point, as the page numbers below are quotients by this height.
    const double pageHeight = std::max(millimetresToPoints(page.layoutHeight()), 1.0);
    const std::int32_t column = columns > 1 ? m_contactIndex % columns : 0;

    setGeometry(m_cell, m_template.contact, columnWidth);
    if (columns > 1 && column > 0) {
        m_cell.x = truncated(column * columnWidth);
        m_cell.y = previousY;
    } else {
        m_cell.y = truncated(m_bottom);
        // Only a row's first cell counts the row; the cells beside it leave the count alone.
        ++m_rowOnPage;
    }
    const double contentHeight = layoutContact(contact, columnWidth);
    const std::int32_t currentPage = truncated(m_bottom / pageHeight);
    if (m_template.rows > 0 && m_rowOnPage > m_template.rows) {
        // With 5 rows a page, the sixth row starts at the top of the page after the one m_bottom
        // lies in.
        m_cell.y = truncated((currentPage + 1) * pageHeight);
        // This row is the first of its new page.
        m_rowOnPage = 1;
    } else if (column == 0 && m_rowOnPage > 1) {
        // On pages 700 high, a row at 690 with 40 points of content would end at 730, on page 1,
        // so it moves to 700. The first row of a page is left where it is, since moving it would
        // gain no room.
        const std::int32_t endPage = truncated((m_cell.y + contentHeight) / pageHeight);
        if (endPage != currentPage) {
            m_cell.y = truncated(endPage * pageHeight);
            m_rowOnPage = 1;
        }
    }
    if (m_cell.height <= 0)
        m_cell.height = truncated(std::min(contentHeight, pageHeight));
    // The maximum lets the tallest cell of a row decide where the next row starts.
    m_bottom = std::max(m_bottom, static_cast<double>(m_cell.y) + m_cell.height);
    ++m_contactIndex;
    return m_cell;
}

} // namespace pelrano
