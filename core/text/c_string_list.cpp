/*
 * Keeps byte strings back to back in one block, each ended by its NUL, with two parallel arrays
 * for the offset and the hash of each string. m_count and m_textLength mark the used part of the
 * blocks. Additions first make room through checkBufferSize and checkIndexSize, which may replace
 * the blocks, so a pointer from get does not outlive such a growth. Lookups go through offset,
 * which compares hashes before bytes. Removing or replacing a string moves the strings behind it
 * so that no gap is left, because stringLength takes a length from the distance between
 * neighbouring offsets.
 */
#include "core/text/c_string_list.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
#include "core/text/char_string.h"
#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// Offsets, counts and lengths are 32-bit, so sizes are worked out in 64 bits and held against this
// limit before they are narrowed.
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();

// need + 20 %, or the memory error when that does not fit in 32 bits.
std::int32_t grownCapacity(std::int64_t needed)
{
    const std::int64_t capacity = needed + needed / 5;
    if (capacity > kMaxSize)
        raiseMemoryErrorIfNull(nullptr);
    return static_cast<std::int32_t>(capacity);
}

// A failed allocation comes back as null instead of std::bad_alloc and is turned into the
// program's memory error. The block's contents are not set, so an element must be filled before it
// is counted in.
template <class T> std::unique_ptr<T[]> allocate(std::int32_t n)
{
    std::unique_ptr<T[]> block(new (std::nothrow) T[static_cast<std::size_t>(n)]);
    raiseMemoryErrorIfNull(block.get());
    return block;
}

// append and buildIndexes pass a counted length, offset passes -1; a text must hash alike both
// ways, or it would be in the list and not be found.
std::uint32_t hashOf(const char* bytes, std::int64_t length)
{
    return static_cast<std::uint32_t>(stringHash(bytes, length));
}

std::int32_t lengthOf(const char* text)
{
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(kMaxSize))
        raiseMemoryErrorIfNull(nullptr);
    return static_cast<std::int32_t>(length);
}

} // namespace

CStringList::CStringList(std::int32_t initialCount, std::int32_t averageLength)
{
    if (initialCount != 0)
        reserve(initialCount, averageLength);
}

// Growing copies the used bytes into a new block and frees the old one. `exact` only drops the
// first-time minimum of 200; the 20 % are added either way. A first need of 50 thus gives 240
// bytes, or 60 when exact.
void CStringList::checkBufferSize(std::int64_t needed, bool exact)
{
    if (needed <= m_textCapacity)
        return;
    if (!exact && !m_text && needed < 200)
        needed = 200;
    const std::int32_t capacity = grownCapacity(needed);
    auto text = allocate<char>(capacity);
    if (m_textLength > 0)
        std::memcpy(text.get(), m_text.get(), static_cast<std::size_t>(m_textLength));
    m_text = std::move(text);
    m_textCapacity = capacity;
}

// Offsets and hashes grow together, since one capacity describes both. A first append asks for 1 +
// 100 entries and gets 121.
void CStringList::checkIndexSize(std::int64_t needed, bool exact)
{
    if (needed <= m_indexCapacity)
        return;
    if (!exact && !m_offsets)
        needed += 100;
    const std::int32_t capacity = grownCapacity(needed);
    // Both blocks are there before a member changes, so a memory error at the second leaves the
    // old pair in place.
    auto offsets = allocate<std::int32_t>(capacity);
    auto hashes = allocate<std::uint32_t>(capacity);
    if (m_count > 0) {
        std::memcpy(offsets.get(), m_offsets.get(), sizeof(std::int32_t) * static_cast<std::size_t>(m_count));
        std::memcpy(hashes.get(), m_hashes.get(), sizeof(std::uint32_t) * static_cast<std::size_t>(m_count));
    }
    m_offsets = std::move(offsets);
    m_hashes = std::move(hashes);
    m_indexCapacity = capacity;
}

// `n` counts strings to come on top of those held; `averageLength` is a guess, and append still
// checks for itself. On a new list, reserve(10, 0) plans 110 strings of 10 bytes and a NUL, 1210
// bytes, which becomes a capacity of 1452.
void CStringList::reserve(std::int32_t n, std::int32_t averageLength)
{
    if (n <= 0)
        return;
    if (averageLength <= 0)
        averageLength = 10;
    std::int64_t entries = n;
    if (!m_offsets)
        entries += 100;
    checkBufferSize(m_textLength + (static_cast<std::int64_t>(averageLength) + 1) * entries, false);
    checkIndexSize(m_count + entries, false);
}

const char* CStringList::get(std::int32_t index) const
{
    if (index < 0 || index >= m_count)
        raiseUnexpectedError("CStringList.get index out of bounds");
    const std::int32_t at = m_offsets[static_cast<std::size_t>(index)];
    if (at < 0 || at >= m_textCapacity)
        raiseUnexpectedError("CStringList.get offset out of bounds");
    return m_text.get() + at;
}

std::int32_t CStringList::offsetAt(std::int32_t index) const
{
    get(index);
    return m_offsets[static_cast<std::size_t>(index)];
}

std::uint32_t CStringList::hashAt(std::int32_t index) const
{
    get(index);
    return m_hashes[static_cast<std::size_t>(index)];
}

// Neighbouring offsets differ by the length plus one NUL: offsets 0 and 4 mean 3 bytes. The last
// string has no neighbour, so its bytes are counted.
std::int32_t CStringList::stringLength(std::int32_t index) const
{
    if (index < m_count - 1)
        return m_offsets[static_cast<std::size_t>(index) + 1] - m_offsets[static_cast<std::size_t>(index)] -
               1;
    return lengthOf(get(index));
}

bool CStringList::hashEquals(std::int32_t index, std::uint32_t hash) const
{
    return index >= 0 && index < m_count && m_hashes[static_cast<std::size_t>(index)] == hash;
}

bool CStringList::equalsAt(std::int32_t index, const char* text) const
{
    return std::strcmp(get(index), text == nullptr ? "" : text) == 0;
}

// A negative `length` means the whole prefix; a smaller one compares just its first bytes. get
// comes first, so a bad index raises an error even for an empty prefix, which matches every
// string.
bool CStringList::startsWithAt(std::int32_t index, const char* prefix, std::int32_t length) const
{
    const char* s = get(index);
    if (prefix == nullptr)
        prefix = "";
    if (length < 0)
        length = lengthOf(prefix);
    if (length == 0)
        return true;
    return stringLength(index) >= length && std::memcmp(s, prefix, static_cast<std::size_t>(length)) == 0;
}

bool CStringList::sameStrings(const CStringList& other) const
{
    if (m_count != other.m_count)
        return false;
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (!other.contains(get(i)))
            return false;
    }
    return true;
}

// The whole capacity counts, not just the used part: a pointer got before clear still lies in the
// block.
bool CStringList::pointsInside(const char* p) const
{
    return m_text && p >= m_text.get() && p < m_text.get() + m_textCapacity;
}

void CStringList::append(const char* text, std::int32_t length)
{
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    if (length < 0)
        length = lengthOf(text);
    // Growing may free the buffer that text points into.
    std::string copy;
    if (pointsInside(text)) {
        copy.assign(text, static_cast<std::size_t>(length));
        text = copy.c_str();
    }
    checkBufferSize(static_cast<std::int64_t>(m_textLength) + length + 1, false);
    checkIndexSize(static_cast<std::int64_t>(m_count) + 1, false);
    // The new string starts where the used text ended, so its offset is taken before m_textLength
    // moves on by the length and the NUL.
    m_offsets[static_cast<std::size_t>(m_count)] = m_textLength;
    m_hashes[static_cast<std::size_t>(m_count)] = hashOf(text, length);
    char* end = m_text.get() + m_textLength;
    std::memcpy(end, text, static_cast<std::size_t>(length));
    end[length] = '\0';
    m_textLength += length + 1;
    ++m_count;
}

void CStringList::appendUString(const UString& text)
{
    append(text.toMultiByte(kCodePageOwn), -1);
}

bool CStringList::addIfAbsent(const char* text)
{
    if (contains(text))
        return false;
    append(text, -1);
    return true;
}

bool CStringList::addAbsentFrom(const CStringList& other)
{
    bool added = false;
    // Fixed beforehand, so the loop ends even when `other` is this list and grows under it.
    const std::int32_t n = other.m_count;
    for (std::int32_t i = 0; i < n; ++i) {
        if (addIfAbsent(other.get(i)))
            added = true;
    }
    return added;
}

// The strings behind the removed one slide down over it, and their offsets shrink by its length
// plus one. With "abc", "de", "f" at 0, 4, 7, dispose(1) moves 2 bytes from 7 to 4 and leaves
// offsets 0 and 4.
void CStringList::dispose(std::int32_t index)
{
    if (index < 0 || index >= m_count)
        raiseUnexpectedError("CStringList.dispose index out of bounds");
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_offsets[i] >= m_textCapacity || (index + 1 < m_count && m_offsets[i + 1] >= m_textCapacity))
        raiseUnexpectedError("CStringList.dispose offset out of bounds");
    const std::int32_t removed = stringLength(index) + 1;
    if (index < m_count - 1) {
        char* start = m_text.get() + m_offsets[i];
        std::memmove(start, start + removed, static_cast<std::size_t>(m_textLength - m_offsets[i] - removed));
        for (std::size_t j = i; j + 1 < static_cast<std::size_t>(m_count); ++j) {
            m_hashes[j] = m_hashes[j + 1];
            m_offsets[j] = m_offsets[j + 1] - removed;
        }
    }
    --m_count;
    m_textLength -= removed;
}

void CStringList::disposeLast()
{
    if (m_count > 0)
        dispose(m_count - 1);
}

bool CStringList::remove(const char* text)
{
    const std::int32_t index = offset(text);
    if (index < 0)
        return false;
    dispose(index);
    return true;
}

bool CStringList::removeUString(const UString& text)
{
    return remove(text.toMultiByte(kCodePageOwn));
}

void CStringList::removeAll(const CStringList& other)
{
    // Each remove would shorten the very list being walked, so a list taken from itself is simply
    // cleared.
    if (&other == this) {
        clear();
        return;
    }
    for (std::int32_t i = 0; i < other.m_count; ++i)
        remove(other.get(i));
}

// Replaces the first match only. With "abc", "de", "f" at 0, 4, 7, putting "xyz" for "de" gives a
// delta of 1: the 2 bytes at 7 move to 8, the last offset becomes 8 and the text length goes from
// 9 to 10.
bool CStringList::replaceString(const char* oldText, const char* newText)
{
    const std::int32_t index = offset(oldText);
    if (index < 0)
        return false;
    // The new text may lie inside the buffer that growing frees, or behind the moved tail.
    const std::string replacement = newText == nullptr ? std::string() : std::string(newText);
    const std::size_t i = static_cast<std::size_t>(index);
    const std::int32_t oldLength = stringLength(index);
    if (replacement.size() > static_cast<std::size_t>(kMaxSize))
        raiseMemoryErrorIfNull(nullptr);
    const std::int32_t delta = static_cast<std::int32_t>(replacement.size()) - oldLength;
    if (delta > 0)
        checkBufferSize(static_cast<std::int64_t>(m_textLength) + delta + 1, false);
    if (m_offsets[i] >= m_textCapacity)
        raiseUnexpectedError("CStringList.replaceString offset out of bounds");
    // Taken after the growth, which may have replaced the block.
    char* start = m_text.get() + m_offsets[i];
    if (delta != 0 && index < m_count - 1) {
        const std::int32_t tail = m_offsets[i + 1];
        // The tail moves before the new text is written; the other way round, a longer text would
        // overwrite the start of the next string.
        std::memmove(m_text.get() + tail + delta, m_text.get() + tail,
                     static_cast<std::size_t>(m_textLength - tail));
        for (std::size_t j = i + 1; j < static_cast<std::size_t>(m_count); ++j)
            m_offsets[j] += delta;
    }
    std::memcpy(start, replacement.c_str(), replacement.size() + 1);
    m_textLength += delta;
    m_hashes[i] = hashOf(replacement.c_str(), static_cast<std::int64_t>(replacement.size()));
    return true;
}

bool CStringList::removeWithPrefix(const char* prefix)
{
    if (!hasText(prefix))
        return false;
    bool removed = false;
    // Walking from the end keeps the indexes still to come valid, as dispose moves only the
    // strings behind i.
    for (std::int32_t i = m_count - 1; i >= 0; --i) {
        if (startsWithAt(i, prefix)) {
            dispose(i);
            removed = true;
        }
    }
    return removed;
}

bool CStringList::retainAll(const CStringList& other)
{
    bool removed = false;
    for (std::int32_t i = m_count - 1; i >= 0; --i) {
        if (!other.contains(get(i))) {
            dispose(i);
            removed = true;
        }
    }
    return removed;
}

void CStringList::appendStringList(const StringList& list)
{
    if (list.isEmpty())
        return;
    // The first text's length stands for the average; a guess that is too low costs no more than
    // further growth in append.
    reserve(list.count() + m_count, static_cast<std::int32_t>(list.get(0)->byteLength()));
    for (std::int32_t i = 0; i < list.count(); ++i)
        appendUString(*list.get(i));
}

void CStringList::appendNewFromStringList(const StringList& list)
{
    if (list.isEmpty())
        return;
    reserve(list.count() + m_count, static_cast<std::int32_t>(list.get(0)->byteLength()));
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const char* text = list.get(i)->toMultiByte(kCodePageOwn);
        if (!contains(text))
            append(text, -1);
    }
}

void CStringList::appendNew(const CStringList& other)
{
    if (other.isEmpty() || &other == this)
        return;
    reserve(other.m_count + m_count, other.stringLength(0));
    for (std::int32_t i = 0; i < other.m_count; ++i)
        addIfAbsent(other.get(i));
}

// Text and hashes are copied as they are, so nothing is hashed again; only the offsets are raised
// by the old text length. A list of "abc" and "de" (offsets 0 and 4, text length 7) appended to
// itself gets offsets 0, 4, 7, 11.
void CStringList::appendAll(const CStringList& other)
{
    if (other.isEmpty())
        return;
    // Sizes first: the other list may be this one.
    const std::int32_t otherLength = other.m_textLength;
    const std::int32_t otherCount = other.m_count;
    checkBufferSize(static_cast<std::int64_t>(m_textLength) + otherLength, false);
    checkIndexSize(static_cast<std::int64_t>(m_count) + otherCount, false);
    std::memmove(m_text.get() + m_textLength, other.m_text.get(), static_cast<std::size_t>(otherLength));
    for (std::int32_t i = 0; i < otherCount; ++i) {
        const std::size_t from = static_cast<std::size_t>(i);
        const std::size_t to = static_cast<std::size_t>(m_count + i);
        m_hashes[to] = other.m_hashes[from];
        m_offsets[to] = other.m_offsets[from] + m_textLength;
    }
    m_textLength += otherLength;
    m_count += otherCount;
}

// Empty fields are dropped, and so is a field that is nothing but the suffix. With ';' and ".x",
// the text "a.x;;b.x;.x" adds "a" and "b". Repeats are kept.
void CStringList::appendSplit(const char* text, char separator, const char* suffix)
{
    if (text == nullptr)
        return;
    // `text` may point into this list, whose block can be replaced while the fields are appended.
    const std::string all(text);
    const std::size_t suffixLength = suffix == nullptr ? 0 : std::strlen(suffix);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(separator, start);
        if (end == std::string::npos)
            end = all.size();
        std::size_t length = end - start;
        if (length > 0) {
            if (suffixLength > 0 && length >= suffixLength &&
                all.compare(end - suffixLength, suffixLength, suffix) == 0)
                length -= suffixLength;
            if (length > 0)
                append(all.c_str() + start, static_cast<std::int32_t>(length));
        }
        start = end + 1;
    }
}

void CStringList::appendSplitNew(const char* text, char separator)
{
    if (text == nullptr)
        return;
    const CharString all(text);
    // Enough for all fields: each separator's byte pays for the NUL of the field before it, and
    // the 1 is for the last NUL.
    checkBufferSize(static_cast<std::int64_t>(m_textLength) + all.length() + 1, false);
    CharString field;
    for (std::int32_t n = 0; all.getField(field, separator, n); ++n)
        addIfAbsent(field.c_str());
}

void CStringList::takeFrom(CStringList& other)
{
    if (&other == this)
        return;
    m_text = std::move(other.m_text);
    m_hashes = std::move(other.m_hashes);
    m_offsets = std::move(other.m_offsets);
    // The other list must end with zero capacities: its blocks are gone, and with a capacity left
    // checkBufferSize would see room where there is none.
    m_textCapacity = std::exchange(other.m_textCapacity, 0);
    m_textLength = std::exchange(other.m_textLength, 0);
    m_indexCapacity = std::exchange(other.m_indexCapacity, 0);
    m_count = std::exchange(other.m_count, 0);
}

UString& CStringList::join(UString& out, const char* separator) const
{
    std::string bytes;
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (i > 0 && hasText(separator))
            bytes += separator;
        bytes += get(i);
    }
    out.assign(bytes.c_str());
    return out;
}

CharString& CStringList::join(CharString& out, const char* separator) const
{
    const std::int64_t separatorLength =
        separator == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(separator));
    // m_textLength already counts one NUL per string, hence the - 1. One separator too many is
    // included: "abc" and "de" with ", " give 7 + 1 + 1 x 2 = 10, where 8 bytes are needed.
    const std::int64_t room = m_textLength + 1 + (separatorLength - 1) * m_count;
    out.clear(room > 0 && room <= kMaxSize ? static_cast<std::int32_t>(room) : 0);
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (i > 0 && separatorLength > 0)
            out.append(separator);
        out.append(get(i));
    }
    return out;
}

// The blocks and their capacities stay, so refilling needs no new memory until they are outgrown.
void CStringList::clear()
{
    m_count = 0;
    m_textLength = 0;
}

// The bytes are compared only when the hashes agree, since different texts may share a hash. Of
// equal strings the first is found. An empty text gives -1 even when the list holds an empty
// string.
std::int32_t CStringList::offset(const char* text) const
{
    if (m_count == 0 || !hasText(text))
        return -1;
    const std::uint32_t hash = hashOf(text, -1);
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (m_hashes[static_cast<std::size_t>(i)] != hash)
            continue;
        if (m_offsets[static_cast<std::size_t>(i)] >= m_textCapacity)
            raiseUnexpectedError("CStringList.offset offset out of bounds");
        if (std::strcmp(m_text.get() + m_offsets[static_cast<std::size_t>(i)], text) == 0)
            return i;
    }
    return -1;
}

bool CStringList::containsUString(const UString& text) const
{
    return contains(text.toMultiByte(kCodePageOwn));
}

bool CStringList::containsAnyOf(const CStringList& other) const
{
    for (std::int32_t i = 0; i < other.m_count; ++i) {
        if (contains(other.get(i)))
            return true;
    }
    return false;
}

bool CStringList::anyWithoutPrefix(const char* prefix) const
{
    if (!hasText(prefix))
        return false;
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (!startsWithAt(i, prefix))
            return true;
    }
    return false;
}

// A null or empty prefix matches every string, so the answer is then whether the list holds one at
// all; anyWithoutPrefix and getFirstWithPrefix answer false instead.
bool CStringList::anyWithPrefix(const char* prefix) const
{
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (startsWithAt(i, prefix))
            return true;
    }
    return false;
}

bool CStringList::anyWithSuffix(const char* suffix) const
{
    const std::size_t suffixLength = suffix == nullptr ? 0 : std::strlen(suffix);
    for (std::int32_t i = 0; i < m_count; ++i) {
        const std::size_t length = static_cast<std::size_t>(stringLength(i));
        // The length test comes first, so that the compared bytes start inside the string.
        if (length >= suffixLength &&
            std::memcmp(get(i) + length - suffixLength, suffix == nullptr ? "" : suffix, suffixLength) == 0)
            return true;
    }
    return false;
}

bool CStringList::getFirstWithPrefix(CharString& out, const char* prefix) const
{
    if (!hasText(prefix))
        return false;
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (startsWithAt(i, prefix)) {
            out.assignCString(get(i));
            return true;
        }
    }
    return false;
}

// `offsets` holds four bytes per string, least significant first. The old contents are gone even
// when the sizes are refused.
void CStringList::assignPacked(std::int32_t count, std::int32_t textLength, const char* text,
                               const unsigned char* offsets)
{
    clear();
    // Every string takes at least its NUL, so a count above the text length cannot be right;
    // the sizes are checked before anything is reserved.
    if (count < 0 || textLength < 0 || count > textLength ||
        (count > 0 && (text == nullptr || offsets == nullptr)))
        raiseUnexpectedError("CStringList.readFrom sizes");
    checkIndexSize(count, true);
    checkBufferSize(textLength, true);
    if (textLength > 0)
        std::memcpy(m_text.get(), text, static_cast<std::size_t>(textLength));
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned char* b = offsets + 4 * static_cast<std::size_t>(i);
        // Put together byte by byte, so neither alignment nor the processor's byte order matters:
        // 04 01 00 00 gives 260. A value too large for a signed 32-bit number turns negative and
        // is refused by buildIndexes.
        const std::uint32_t value =
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        m_offsets[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(value);
    }
    // Both are set before buildIndexes, which walks by them; when it raises an error, the list is
    // emptied so that no unchecked offset stays in use.
    m_count = count;
    m_textLength = textLength;
    try {
        buildIndexes();
    } catch (...) {
        clear();
        throw;
    }
}

// Computes the hashes while it checks the offsets. For "abc" and "de" in 7 bytes, `expected` runs
// 0, 4, 7, and the 7 must equal the text length.
void CStringList::buildIndexes()
{
    // Each string must start right after the previous one's NUL and hold no NUL of its own, and
    // the last one must end with the text: dispose, replaceString and the length of the last
    // string all rely on it.
    std::int32_t expected = 0;
    for (std::int32_t i = 0; i < m_count; ++i) {
        const std::int32_t at = m_offsets[static_cast<std::size_t>(i)];
        if (at != expected || at >= m_textLength || at >= m_textCapacity)
            raiseUnexpectedError("CStringList.buildIndexes offset out of bounds");
        // memchr finds the first NUL, so a string with one of its own ends early, and the next
        // offset, or the text length after the loop, no longer fits.
        const void* nul = std::memchr(m_text.get() + at, '\0', static_cast<std::size_t>(m_textLength - at));
        if (nul == nullptr)
            raiseUnexpectedError("CStringList.buildIndexes unterminated string");
        const std::int32_t length =
            static_cast<std::int32_t>(static_cast<const char*>(nul) - (m_text.get() + at));
        m_hashes[static_cast<std::size_t>(i)] = hashOf(m_text.get() + at, length);
        expected = at + length + 1;
    }
    if (expected != m_textLength)
        raiseUnexpectedError("CStringList.buildIndexes text length");
}

} // namespace pelrano
