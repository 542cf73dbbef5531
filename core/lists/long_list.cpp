/*
 * Keeps 32-bit integers as owned Long objects and lets callers work with the plain numbers.
 * Insertions wrap the number in a new Long and pass ownership to the list, while the membership
 * tests and removals by value rest on the linear scan in indexOfValue. Conversion to and from
 * delimited text is done by join and appendFields.
 */
#include "core/lists/long_list.h"

#include <memory>

#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

std::int32_t Long::compare(const Long& other, bool ascending) const
{
    if (value == other.value)
        return 0;
    if (ascending)
        return value < other.value ? -1 : 1;
    return value > other.value ? -1 : 1;
}

void LongList::describe(StringList& lines) const
{
    List<Long>::describe(lines);
    for (std::int32_t i = 0; i < count(); ++i) {
        // Null items add no line here, so the values may be fewer than count().
        if (const Long* item = get(i))
            lines.appendInt(item->value);
    }
}

void LongList::sortValues(bool ascending)
{
    // The lambda captures nothing, so the direction travels through the context pointer; it points
    // at the parameter, which lives until sort returns.
    sort([](Long* a, Long* b, void* context) { return a->compare(*b, *static_cast<bool*>(context)); },
         &ascending);
}

void LongList::appendNewValues(const LongList& other)
{
    for (std::int32_t i = 0; i < other.count(); ++i) {
        const std::int32_t value = other.valueAt(i);
        // The test sees values appended earlier in this loop, so repeats in other are added once:
        // 1 with 2, 2, 3 gives 1, 2, 3.
        if (!containsValue(value))
            appendValue(value);
    }
}

void LongList::appendValues(const LongList& other)
{
    // The other list may be this one: its count is taken before the first append.
    const std::int32_t n = other.count();
    for (std::int32_t i = 0; i < n; ++i)
        appendValue(other.valueAt(i));
}

std::int32_t LongList::indexOfValue(std::int32_t value) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        const Long* item = get(i);
        // Null items are passed over, and the lowest matching index wins.
        if (item != nullptr && item->value == value)
            return i;
    }
    return -1;
}

bool LongList::sameValues(const LongList& other) const
{
    if (count() != other.count())
        return false;
    for (std::int32_t i = 0; i < other.count(); ++i) {
        if (!containsValue(other.valueAt(i)))
            return false;
    }
    return true;
}

Long* LongList::insertValueAt(std::int32_t value, std::int32_t index)
{
    return insertOwned(std::make_unique<Long>(value), index);
}

Long* LongList::appendValue(std::int32_t value)
{
    return appendOwned(std::make_unique<Long>(value));
}

Long* LongList::addValueIfAbsent(std::int32_t value)
{
    return containsValue(value) ? nullptr : appendValue(value);
}

void LongList::removeValue(std::int32_t value)
{
    const std::int32_t index = indexOfValue(value);
    if (index >= 0)
        deleteAt(index);
}

void LongList::removeValuesOf(const LongList& other)
{
    std::int32_t i = 0;
    // The index stands still after a deletion because the next item has moved into that place:
    // taking 2 from 1, 2, 2, 3 deletes twice at index 1.
    while (i < count()) {
        const Long* item = get(i);
        if (item != nullptr && other.containsValue(item->value))
            deleteAt(i);
        else
            ++i;
    }
}

UString& LongList::join(UString& out, const char* separator) const
{
    out.clear();
    // The null test must come first, since the second test reads the separator's first character.
    const bool withSeparator = separator != nullptr && separator[0] != '\0';
    for (std::int32_t i = 0; i < count(); ++i) {
        if (i > 0 && withSeparator)
            out += separator;
        out.appendLong(valueAt(i));
    }
    return out;
}

void LongList::appendFields(const UString& text, char16_t separator)
{
    UString field;
    // Fields are fetched by number until getField reports that there is none left; "4,x,6" split
    // at a comma appends 4, 0 and 6 after the existing items.
    for (std::int32_t n = 0; text.getField(field, separator, n); ++n)
        appendValue(field.toLong());
}

} // namespace pelrano
