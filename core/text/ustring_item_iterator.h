#pragma once

#include <cstdint>
#include <memory>

#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

// The range [start, end) of one item in a text: character indexes; end is the index of the
// separator that ends the item, or the text length for the last item.
class PosistionObject : public CoreClass {
public:
    PosistionObject(std::int32_t start, std::int32_t end) : start(start), end(end) {}

    std::int32_t start;
    std::int32_t end;
};

// The ranges of the items of a text, in text order; owns its ranges.
class PosistionList : public List<PosistionObject> {
public:
    PosistionList() : List<PosistionObject>(true, kDefaultGrowthStep) {}

    using List<PosistionObject>::append;
    PosistionObject* append(std::int32_t start, std::int32_t end);
};

// Cuts a text into items at a separator character and hands them out one by one. An item is the
// run of characters between two separators or between an end of the text and the nearest
// separator, so an empty text has one empty item and a separator at the end opens a last empty
// item. With quotes, separators between a double quote and the next one do not count (an
// unclosed quote runs to the end); with escapes, the character after an unescaped backslash is
// an ordinary one (when the separator is the backslash itself, the second of a pair separates).
// Quotes and backslashes stay in the items.
//
// The separator is one 8-bit character standing for U+0000..U+00FF. The positions are found
// once, in the constructor; the iterator only moves forward. It keeps its own copy of the text.
class UStringItemIterator : public CoreClass {
public:
    UStringItemIterator(const UString& text, char separator, bool quotes, bool escapes);
    // The text is the whole content of the source, decoded as UString::assignFromSource with code
    // page 0 does (byte-order mark honoured, UTF-8 detected, else one byte per character).
    UStringItemIterator(DataSource& source, char separator, bool quotes, bool escapes);

    // When items remain: out receives the next one (with the text's code-page tag) and the result
    // is true. After the last item: false, out unchanged.
    bool next(UString& out);

    // The number of items.
    std::int32_t count() const { return m_positions->count(); }

private:
    void findPositions(char separator, bool quotes, bool escapes);

    std::unique_ptr<PosistionList> m_positions;
    UString m_text;
    std::int32_t m_current = 0;
};

} // namespace pelrano
