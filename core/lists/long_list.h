#pragma once

#include <cstdint>

#include "core/text/list.h"

namespace pelrano {

class UString;

// One 32-bit integer as a CoreClass object, so that numbers can live in lists.
class Long : public CoreClass {
public:
    explicit Long(std::int32_t value = 0) : value(value) {}

    // 0 for equal values; ascending: -1 when this value is the smaller, else 1; descending: -1 when
    // this value is the larger, else 1.
    virtual std::int32_t compare(const Long& other, bool ascending) const;

    std::int32_t value;
};

// A list of numbers that owns its Long items and works by value: search, insertion and removal
// by number, sorting, joining into a text and filling from one. Index checks raise kErrListIndex
// as the list's own do.
class LongList : public List<Long> {
public:
    LongList() : List<Long>(true, kDefaultGrowthStep) {}

    // The CoreClass description, the description of each item, then each value's decimal text.
    void describe(StringList& lines) const override;

    // Ascending or descending numeric order; not stable.
    void sortValues(bool ascending);

    void appendNewValues(const LongList& other);
    void appendValues(const LongList& other);
    std::int32_t indexOfValue(std::int32_t value) const;
    bool sameValues(const LongList& other) const;
    bool containsValue(std::int32_t value) const { return indexOfValue(value) != -1; }
    Long* insertValueAt(std::int32_t value, std::int32_t index);
    Long* appendValue(std::int32_t value);
    // Null when the value is present, else the new item.
    Long* addValueIfAbsent(std::int32_t value);
    Long* appendLong(const Long& number) { return appendValue(number.value); }
    std::int32_t valueAt(std::int32_t index) const { return get(index)->value; }
    std::int32_t lastValue() const { return last()->value; }
    // Changes the value in place; no notification.
    void setValueAt(std::int32_t index, std::int32_t value) { get(index)->value = value; }
    // Deletes the first item holding the value; nothing when absent.
    void removeValue(std::int32_t value);
    // Deletes every item whose value the other list holds.
    void removeValuesOf(const LongList& other);
    void appendCopies(const LongList& other) { appendValues(other); }

    // Clears out and appends each value's decimal text, with the 8-bit separator between values when
    // it is neither null nor empty. Returns out.
    UString& join(UString& out, const char* separator) const;

    // Appends the number of every field of text split at separator (a field that is not a number
    // gives 0). A separator at the very end opens no further field.
    void appendFields(const UString& text, char16_t separator);
};

} // namespace pelrano
