/*
 * Finds the bounds of every item once, then copies the items out on request. Both constructors
 * fill the text before findPositions records its ranges; next() walks those ranges in order and
 * cuts each from the stored text.
 */
#include "core/text/ustring_item_iterator.h"

namespace pelrano {

PosistionObject* PosistionList::append(std::int32_t start, std::int32_t end)
{
    return appendOwned(std::make_unique<PosistionObject>(start, end));
}

UStringItemIterator::UStringItemIterator(const UString& text, char separator, bool quotes, bool escapes)
    : m_positions(std::make_unique<PosistionList>()), m_text(text)
{
    findPositions(separator, quotes, escapes);
}

UStringItemIterator::UStringItemIterator(DataSource& source, char separator, bool quotes, bool escapes)
    : m_positions(std::make_unique<PosistionList>()), m_text(source, 0, -1)
{
    findPositions(separator, quotes, escapes);
}

void UStringItemIterator::findPositions(char separator, bool quotes, bool escapes)
{
    // Going through unsigned char keeps a separator byte from 0x80 up within U+0080..U+00FF where
    // char is signed.
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(separator));
    const std::int64_t length = m_text.length();
    std::int64_t start = 0;
    for (;;) {
        const std::int64_t found = quotes || escapes ? m_text.findUnquoted(c, quotes, escapes, start, -1)
                                                     : m_text.indexOfChar(c, start, -1);
        const std::int64_t stop = found < 0 ? length : found;
        // Recorded before the exit test, so the stretch after the last separator counts too: "a,b"
        // gives [0, 1) and [2, 3).
        m_positions->append(static_cast<std::int32_t>(start), static_cast<std::int32_t>(stop));
        if (found < 0)
            break;
        start = found + 1;
    }
}

bool UStringItemIterator::next(UString& out)
{
    if (m_current >= count())
        return false;
    const PosistionObject* range = m_positions->get(m_current);
    m_text.substring(out, range->start, range->end);
    ++m_current;
    return true;
}

} // namespace pelrano
