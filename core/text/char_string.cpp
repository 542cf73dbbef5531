/*
 * Keeps an 8-bit text in one owned buffer: the text begins m_start bytes in and runs for m_length
 * bytes, so cutting at the front moves the start instead of the bytes. Copying assignments end in
 * assignBytes, which overwrites from the buffer's front, while appends and single replacements
 * that do not fit in place go through splice, which slides or reallocates. A NUL follows the text
 * whenever there is a buffer, and m_capacity counts it. Sizes are worked out in 64 bits and
 * refused by allocateBytes when they exceed 32.
 */
#include "core/text/char_string.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// A size of zero, below zero or above 2147483647 leaves the pointer null and so ends like a failed
// allocation. The bytes come uninitialised; the caller has to write the NUL.
std::unique_ptr<char[]> allocateBytes(std::int64_t size, const char* place)
{
    char* p = nullptr;
    if (size > 0 && size <= std::numeric_limits<std::int32_t>::max())
        p = new (std::nothrow) char[static_cast<std::size_t>(size)];
    raiseMemoryErrorIfNull(p, place);
    return std::unique_ptr<char[]>(p);
}

std::int32_t textLength(const char* text)
{
    const std::size_t n = std::strlen(text);
    return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(n);
}

// Vertical tab and form feed are not in the set, so collapseWhiteSpace keeps them as ordinary
// characters.
bool isWhiteByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The bytes getTagName lets into a name. The '!' and '[' let a section opener such as '![CDATA['
// through whole; '/' is missing because getTagName skips it before asking.
bool isNameByte(char c)
{
    return isAsciiLetter(static_cast<unsigned char>(c)) || isAsciiDigit(static_cast<unsigned char>(c)) ||
           c == '!' || c == '-' || c == ':' || c == '[';
}

} // namespace

CharString::CharString(const char* text)
{
    assignCString(text);
}

CharString::CharString(const UString& text)
{
    assign(text);
}

CharString::CharString(const CharString& other) : CoreClass(other)
{
    assign(other);
}

// The growth setting is copied here because takeFrom leaves it out; move assignment therefore
// keeps the target's own setting, and the copy constructor does not pass it on either.
CharString::CharString(CharString&& other) noexcept : CoreClass(other), m_growth(other.m_growth)
{
    takeFrom(other);
}

CharString& CharString::operator=(const CharString& other)
{
    return assign(other);
}

CharString& CharString::operator=(CharString&& other) noexcept
{
    if (this != &other)
        takeFrom(other);
    return *this;
}

// --- Assignment and storage ----------------------------------------------------------------

bool CharString::pointsInside(const char* p) const
{
    // Tested against the whole capacity, not just the text: bytes before or behind the text also
    // vanish when the buffer is replaced.
    const char* begin = m_bytes;
    return begin != nullptr && p >= begin && p < begin + m_capacity;
}

// Needs m_start + m_length to be below m_capacity. Without a buffer there is nothing to write, and
// c_str() answers with a literal instead.
void CharString::terminate() const
{
    if (m_bytes != nullptr)
        data()[m_length] = 0;
}

void CharString::assignBytes(const char* bytes, std::int32_t count)
{
    if (count <= 0) {
        clear(0);
        return;
    }
    // A source inside this buffer always fits it, so only outside bytes can need a new one.
    if (m_capacity < static_cast<std::int64_t>(count) + 1)
        ensureSize(count + 1);
    // The source may overlap the target when it lies in this buffer, hence memmove. Writing at
    // m_bytes, not data(), wins back the space that earlier cuts left at the front.
    std::memmove(m_bytes, bytes, static_cast<std::size_t>(count));
    m_start = 0;
    m_length = count;
    terminate();
}

// Copies the half-open range from..to. A negative or too large end means the end of the text, and
// a start outside the range gives the empty text: 'hello' with 1, -1 gives 'ello', with 5, -1
// nothing.
CharString& CharString::assign(const char* text, std::int32_t from, std::int32_t to)
{
    if (text == nullptr) {
        clear(0);
        return *this;
    }
    const std::int32_t available = textLength(text);
    if (to < 0 || to > available)
        to = available;
    if (from < 0 || from >= to)
        clear(0);
    else
        assignBytes(text + from, to - from);
    return *this;
}

CharString& CharString::assign(const UString& text)
{
    std::int64_t count = 0;
    const char* bytes = text.toMultiByteSafe(kCodePageOwn, &count);
    // Passing null makes the check raise every time. The limit itself is refused too, because the
    // NUL would need one byte more than a 32-bit capacity can count.
    if (count >= std::numeric_limits<std::int32_t>::max())
        raiseMemoryErrorIfNull(nullptr, "CharString::ensureSize");
    assignBytes(bytes, static_cast<std::int32_t>(count));
    return *this;
}

CharString& CharString::assign(const CharString& other)
{
    // The length is passed along instead of being measured, so a NUL inside the other text is
    // copied like any byte.
    if (this != &other)
        assignBytes(other.c_str(), other.m_length);
    return *this;
}

CharString& CharString::assignCString(const char* text)
{
    return assign(text, 0, -1);
}

void CharString::takeFrom(CharString& other)
{
    if (this == &other)
        return;
    setBuffer(std::move(other.m_buffer));
    // Moving the owner clears only other.m_buffer; this raw pointer would still lead into the
    // buffer that now belongs here, and a later terminate() on the other string would write into
    // it.
    other.m_bytes = nullptr;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_start = other.m_start;
    other.m_capacity = 0;
    other.m_length = 0;
    other.m_start = 0;
}

// Only ever raises the setting. A positive value adds spare room to new buffers and also makes
// clear(0) keep the buffer for reuse.
void CharString::setMinimumGrowth(std::int32_t n)
{
    if (n > m_growth)
        m_growth = n;
}

// Provides n bytes, the NUL included. The text survives only when the capacity already suffices; a
// new buffer starts out empty, so callers that need the old text use needExtraLength or splice.
void CharString::ensureSize(std::int32_t n)
{
    if (m_capacity >= n)
        return;
    // The new buffer replaces the old one in one step; a failed allocation leaves the string
    // empty, without a buffer.
    const std::int64_t size = static_cast<std::int64_t>(n) + m_growth;
    m_length = 0;
    m_start = 0;
    try {
        setBuffer(allocateBytes(size, "CharString::ensureSize"));
    } catch (...) {
        setBuffer(nullptr);
        m_capacity = 0;
        throw;
    }
    m_capacity = static_cast<std::int32_t>(size);
    m_bytes[0] = 0;
}

// With a growth of 16, a need of 1000 gives 1000 + 500 = 1500, and a need of 20 gives 36. A total
// past the 32-bit limit is cut down to it as long as the need itself fits; a larger need is
// returned uncut so that allocateBytes raises.
std::int64_t CharString::grownSize(std::int64_t needed) const
{
    // A buffer outgrown by appends grows by half again at least, so a text built by many
    // appends is copied a bounded number of times per byte, whatever its length.
    const std::int64_t total = needed + std::max<std::int64_t>(m_growth, needed / 2);
    const std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    return needed <= largest ? std::min(total, largest) : total;
}

void CharString::moveToNewBuffer(std::int64_t size, const char* place)
{
    const std::int64_t total = grownSize(size);
    // The old buffer stays in place until the copy is done, so a raise here leaves the text as it
    // was.
    std::unique_ptr<char[]> bigger = allocateBytes(total, place);
    if (m_length > 0)
        std::memcpy(bigger.get(), data(), static_cast<std::size_t>(m_length));
    bigger[m_length] = 0;
    setBuffer(std::move(bigger));
    m_capacity = static_cast<std::int32_t>(total);
    // The text was copied to the front of the new buffer, so the offset from earlier front cuts no
    // longer applies.
    m_start = 0;
}

void CharString::needExtraLength(std::int32_t n)
{
    const std::int64_t needed = static_cast<std::int64_t>(m_length) + n + 1;
    if (needed > m_capacity)
        moveToNewBuffer(needed, "CharString::needExtraLength");
}

// Empties the text. With a positive reserve there is afterwards room for that many bytes and the
// NUL; otherwise the buffer is released unless a growth is set.
void CharString::clear(std::int32_t reserve)
{
    m_length = 0;
    m_start = 0;
    if (reserve > 0) {
        if (m_capacity < static_cast<std::int64_t>(reserve) + 1) {
            // The old buffer goes before the new one is requested, so the two never exist
            // together, and a raise leaves an empty string with a matching capacity of 0.
            setBuffer(nullptr);
            m_capacity = 0;
            const std::int64_t size = static_cast<std::int64_t>(reserve) + 1 + m_growth;
            setBuffer(allocateBytes(size, "CharString::clear"));
            m_capacity = static_cast<std::int32_t>(size);
        }
    } else if (m_growth <= 0) {
        setBuffer(nullptr);
        m_capacity = 0;
    }
    terminate();
}

// Replaces removeCount bytes at position at by count new ones; the caller guarantees that the
// range lies in the text. For 'abcdef' with at 2, removeCount 1 and 'XY', the new length is 7 and
// the tail of 3 moves from 3 to 4, giving 'abXYdef'.
void CharString::splice(std::int32_t at, std::int32_t removeCount, const char* bytes, std::int32_t count,
                        const char* place)
{
    std::string outside;
    // A source in this buffer is copied out first, since shifting the tail, sliding the text or
    // freeing the buffer would change it before it is read.
    if (count > 0 && pointsInside(bytes)) {
        outside.assign(bytes, static_cast<std::size_t>(count));
        bytes = outside.data();
    }
    const std::int64_t newLength = static_cast<std::int64_t>(m_length) - removeCount + count;
    const std::int64_t needed = newLength + 1;
    const std::int32_t tail = m_length - at - removeCount;
    if (m_start + needed > m_capacity) {
        // The buffer is large enough and only the unused bytes before m_start are in the way, so
        // sliding the text to the front saves an allocation.
        if (needed <= m_capacity) {
            std::memmove(m_bytes, data(), static_cast<std::size_t>(m_length));
            m_start = 0;
        } else {
            // Head, tail and new bytes go straight to their final places, and the old text stays
            // untouched until setBuffer, so a raise changes nothing.
            const std::int64_t total = grownSize(needed);
            std::unique_ptr<char[]> bigger = allocateBytes(total, place);
            if (at > 0)
                std::memcpy(bigger.get(), data(), static_cast<std::size_t>(at));
            if (tail > 0)
                std::memcpy(bigger.get() + at + count, data() + at + removeCount,
                            static_cast<std::size_t>(tail));
            if (count > 0)
                std::memcpy(bigger.get() + at, bytes, static_cast<std::size_t>(count));
            setBuffer(std::move(bigger));
            m_capacity = static_cast<std::int32_t>(total);
            m_start = 0;
            m_length = static_cast<std::int32_t>(newLength);
            terminate();
            return;
        }
    }
    // The tail has to move first: when more comes in than goes out, the new bytes would overwrite
    // its beginning.
    if (tail > 0)
        std::memmove(data() + at + count, data() + at + removeCount, static_cast<std::size_t>(tail));
    if (count > 0)
        std::memcpy(data() + at, bytes, static_cast<std::size_t>(count));
    m_length = static_cast<std::int32_t>(newLength);
    terminate();
}

// --- Reading ---------------------------------------------------------------------------------

const char* CharString::c_str() const
{
    return m_length == 0 ? "" : data();
}

char CharString::charAt(std::int32_t i) const
{
    // The position of the NUL is out of range as well.
    if (i < 0 || i >= m_length)
        throwAppException(AppException(kErrUnexpected, "CharString::charAt out of range", ""));
    return data()[i];
}

std::int32_t CharString::toInt() const
{
    return decimalPrefixValue(c_str());
}

bool CharString::equals(const char* s) const
{
    // Null and the empty text count as the same here, and both equal an empty string.
    if (s == nullptr || *s == 0)
        return m_length == 0;
    // Most comparisons (names against lists of names) differ in the first byte.
    if (m_length == 0 || data()[0] != s[0])
        return false;
    // The lengths must agree before memcmp runs, or it could read past the end of s.
    return textLength(s) == m_length && std::memcmp(data(), s, static_cast<std::size_t>(m_length)) == 0;
}

bool CharString::equalsIgnoreCase(const char* s) const
{
    if (s == nullptr || *s == 0)
        return m_length == 0;
    if (textLength(s) != m_length)
        return false;
    for (std::int32_t i = 0; i < m_length; ++i) {
        if (toLowerAscii(data()[i]) != toLowerAscii(s[i]))
            return false;
    }
    return true;
}

bool CharString::startsWith(const char* s) const
{
    // An empty prefix never matches here, unlike in CStringList::startsWithAt, where it always
    // does.
    if (s == nullptr || *s == 0 || m_length == 0)
        return false;
    const std::int32_t n = textLength(s);
    return n <= m_length && std::memcmp(data(), s, static_cast<std::size_t>(n)) == 0;
}

bool CharString::endsWith(const char* s) const
{
    if (s == nullptr || *s == 0 || m_length == 0)
        return false;
    const std::int32_t n = textLength(s);
    return n <= m_length && std::memcmp(data() + m_length - n, s, static_cast<std::size_t>(n)) == 0;
}

std::int32_t CharString::find(const char* needle, std::int32_t from, std::int32_t limit,
                              bool skipMultiByte) const
{
    if (needle == nullptr || *needle == 0 || from < 0 || from >= m_length)
        return -1;
    const int at = offset(data() + from, needle, limit, skipMultiByte);
    // The search ran on the text from 'from' onwards, so its result is shifted back: a hit at 2
    // with from 3 is position 5.
    return at < 0 ? -1 : at + from;
}

void CharString::substring(CharString& out, std::int32_t from, std::int32_t to) const
{
    if (to < 0)
        to = m_length;
    // An end beyond the text gives an empty result; it is not cut back as in assign.
    if (from < 0 || to > m_length || from >= to) {
        out.clear(0);
        return;
    }
    // Taking a part of itself cuts the tail first, because cutting the front would shift the end
    // position: 'abcdef' with 1, 4 becomes 'abcd', then 'bcd'.
    if (&out == this) {
        out.remove(to, m_length);
        out.remove(0, from);
        return;
    }
    out.assign(data(), from, to);
}

// One more than the separators, so 'a;' counts 2 fields. findField nevertheless answers -1 for
// field 1 of it, since an empty last field has no start inside the text.
std::int32_t CharString::countFields(char separator) const
{
    if (m_length == 0)
        return 0;
    std::int32_t n = 1;
    for (std::int32_t i = 0; i < m_length; ++i) {
        if (data()[i] == separator)
            ++n;
    }
    return n;
}

// Skips n separators, then looks for the one that closes the field. For 'a;b;c' and n 1 the start
// is 2 and the end 3. An empty field in the middle is found with start equal to end: 'a;;b' gives
// 2 and 2.
std::int32_t CharString::findField(char separator, std::int32_t n, std::int32_t* end) const
{
    if (end != nullptr)
        *end = -1;
    if (n < 0)
        return -1;
    const char* text = c_str();
    std::int32_t start = 0;
    for (std::int32_t field = 0; field < n; ++field) {
        const void* next = std::memchr(text + start, separator, static_cast<std::size_t>(m_length - start));
        if (next == nullptr)
            return -1;
        start = static_cast<std::int32_t>(static_cast<const char*>(next) - text) + 1;
    }
    if (start >= m_length)
        return -1;
    const void* next = std::memchr(text + start, separator, static_cast<std::size_t>(m_length - start));
    if (end != nullptr)
        *end = next == nullptr ? m_length : static_cast<std::int32_t>(static_cast<const char*>(next) - text);
    return start;
}

bool CharString::getField(CharString& out, char separator, std::int32_t n) const
{
    std::int32_t end = 0;
    // Both positions are known before out is touched, so out may be this string. An empty middle
    // field returns true with an empty out.
    const std::int32_t start = findField(separator, n, &end);
    if (start < 0) {
        out.clear(0);
        return false;
    }
    substring(out, start, end);
    return true;
}

// --- Changing --------------------------------------------------------------------------------

CharString& CharString::catStr(const char* text, std::int32_t from, std::int32_t to)
{
    if (text == nullptr)
        return *this;
    const std::int32_t available = textLength(text);
    if (to < 0 || to > available)
        to = available;
    // Ranges are read as in assign, but an empty or invalid one leaves the text alone instead of
    // clearing it.
    if (from < 0 || from >= to)
        return *this;
    return appendBytes(text + from, to - from);
}

CharString& CharString::appendBytes(const char* bytes, std::int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return *this;
    // Most appends fit behind the text and come from elsewhere: they are copied in place.
    if (static_cast<std::int64_t>(m_start) + m_length + count < m_capacity && !pointsInside(bytes)) {
        char* end = data() + m_length;
        std::memcpy(end, bytes, static_cast<std::size_t>(count));
        end[count] = 0;
        m_length += count;
        return *this;
    }
    splice(m_length, 0, bytes, count, "CharString::appendBytes");
    return *this;
}

CharString& CharString::appendWithSeparator(const char* component, const char* separator)
{
    if (component == nullptr || *component == 0)
        return *this;
    // The separator is added only when neither side brings it: 'a' and 'b' give 'a/b', and so do
    // 'a/' and 'b' or 'a' and '/b'. Nothing is removed, so 'a/' and '/b' give 'a//b'.
    if (m_length > 0 && separator != nullptr && *separator != 0 && !endsWith(separator) &&
        std::strncmp(component, separator, std::strlen(separator)) != 0)
        catStr(separator);
    return catStr(component);
}

// The position counts bytes of the stored text, not characters; m_length itself appends. An
// invalid position changes nothing.
CharString& CharString::insertWide(const char16_t* text, std::int32_t position)
{
    if (text == nullptr || *text == 0 || position < 0 || position > m_length)
        return *this;
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    const std::string bytes = encodeFromWide(text, n, kCodePageUTF8);
    if (bytes.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        raiseMemoryErrorIfNull(nullptr, "CharString::insert");
    splice(position, 0, bytes.data(), static_cast<std::int32_t>(bytes.size()), "CharString::insert");
    return *this;
}

// Replaces the pattern, in the first match or in all; a null replacement deletes it. Matches do
// not overlap, so 'aaaa' with 'aa' to 'b' gives 'bb'.
CharString& CharString::insert(const char* pattern, const char* replacement, bool firstOnly)
{
    if (pattern == nullptr || *pattern == 0 || m_length == 0)
        return *this;
    const std::string find(pattern); // the pattern may lie inside this text
    const std::string by(replacement != nullptr ? replacement : "");
    const std::string_view text(data(), static_cast<std::size_t>(m_length));
    if (firstOnly) {
        const std::size_t at = text.find(find);
        if (at != std::string_view::npos)
            splice(static_cast<std::int32_t>(at), static_cast<std::int32_t>(find.size()), by.data(),
                   static_cast<std::int32_t>(by.size()), "CharString::insert");
        return *this;
    }
    // Every match is found in the text as it stands (counted first, then found again while the
    // result is written once), so a text full of matches costs time linear in its length and no
    // memory beyond the result.
    std::int64_t count = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos;
         at = text.find(find, at + find.size()))
        ++count;
    if (count == 0)
        return *this;
    // 'a-b-c' with '-' to '+++' gives 5 + 2 * (3 - 1) = 9 bytes.
    const std::int64_t length =
        static_cast<std::int64_t>(m_length) +
        count * (static_cast<std::int64_t>(by.size()) - static_cast<std::int64_t>(find.size()));
    std::unique_ptr<char[]> result = allocateBytes(length + 1 + m_growth, "CharString::insert");
    char* out = result.get();
    std::size_t copied = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos;
         at = text.find(find, at + find.size())) {
        std::memcpy(out, text.data() + copied, at - copied);
        out += at - copied;
        std::memcpy(out, by.data(), by.size());
        out += by.size();
        copied = at + find.size();
    }
    std::memcpy(out, text.data() + copied, text.size() - copied);
    // The view text still reads the old buffer, so it can be replaced only after the last piece is
    // copied.
    setBuffer(std::move(result));
    m_capacity = static_cast<std::int32_t>(length + 1 + m_growth);
    m_start = 0;
    m_length = static_cast<std::int32_t>(length);
    terminate();
    return *this;
}

// Removes each stretch together with both markers; a start marker without an end marker stays,
// along with everything after it. 'a(x)b(y)c' becomes 'abc': write goes 1, 2 while kept goes 4, 8,
// and the last byte then lands at 2.
CharString& CharString::removeBetween(const char* startMarker, const char* endMarker)
{
    if (startMarker == nullptr || *startMarker == 0 || endMarker == nullptr || *endMarker == 0 ||
        m_length == 0)
        return *this;
    const std::string_view text(data(), static_cast<std::size_t>(m_length));
    const std::string open(startMarker); // the markers may lie inside this text
    const std::string close(endMarker);
    // One pass: each stretch's end marker is looked for from its start marker on, the next start
    // marker after the stretch, and what is kept moves forward over what went; the search only
    // reads bytes after the ones written so far.
    char* bytes = data();
    std::size_t kept = 0;
    std::size_t write = 0;
    for (;;) {
        const std::size_t start = text.find(open, kept);
        if (start == std::string_view::npos)
            break;
        // Because the search begins on the start marker itself, equal markers match at once and
        // only they are removed: 'a|b|c' gives 'abc'.
        const std::size_t end = text.find(close, start);
        if (end == std::string_view::npos)
            break;
        std::memmove(bytes + write, bytes + kept, start - kept);
        write += start - kept;
        kept = end + close.size();
    }
    // A removed stretch moves kept past its non-empty end marker, so 0 means that nothing was
    // found.
    if (kept == 0)
        return *this;
    std::memmove(bytes + write, bytes + kept, static_cast<std::size_t>(m_length) - kept);
    m_length = static_cast<std::int32_t>(write + (static_cast<std::size_t>(m_length) - kept));
    terminate();
    return *this;
}

// Removes the half-open range from..to; a negative end means the end of the text, and a range that
// does not fit is ignored, not cut down.
CharString& CharString::remove(std::int32_t from, std::int32_t to)
{
    if (to < 0)
        to = m_length;
    if (from < 0 || to <= from || to > m_length)
        return *this;
    if (from == 0 && to < m_length) {
        // The bytes stay put and the NUL behind them remains valid. The space given up here is
        // reused by assignBytes or when splice slides the text.
        m_start += to;
        m_length -= to;
    } else if (from == 0) {
        m_start = 0;
        m_length = 0;
        terminate();
    } else if (to == m_length) {
        m_length = from;
        terminate();
    } else {
        std::memmove(data() + from, data() + to, static_cast<std::size_t>(m_length - to));
        m_length -= to - from;
        terminate();
    }
    return *this;
}

CharString& CharString::removeLast(std::int32_t n)
{
    // Asking for more than there is gives a negative start, which remove ignores: removing 5 from
    // 'abc' leaves 'abc'.
    return remove(m_length - n, m_length);
}

const char* CharString::toLowerCase()
{
    for (std::int32_t i = 0; i < m_length; ++i)
        data()[i] = toLowerAscii(data()[i]);
    return c_str();
}

CharString& CharString::trim()
{
    int width = 0;
    // The width check stops a space sequence that would reach beyond the text from making the
    // length negative.
    while (m_length > 0 && isUTF8Space(data(), &width) && width <= m_length) {
        m_start += width;
        m_length -= width;
    }
    for (;;) {
        // The no-break space is tested as a pair, since the byte A0 alone can end another
        // character, such as C3 A0 for 'à'.
        if (m_length >= 2 && static_cast<unsigned char>(data()[m_length - 2]) == 0xC2 &&
            static_cast<unsigned char>(data()[m_length - 1]) == 0xA0)
            m_length -= 2;
        else if (m_length >= 1 && isWhiteByte(data()[m_length - 1]))
            m_length -= 1;
        else
            break;
    }
    if (m_length == 0)
        m_start = 0;
    terminate();
    return *this;
}

// Turns each run of white bytes and no-break spaces into one space and drops the runs at both
// ends: '  a   b ' becomes 'a b'. It works in place because write never overtakes read.
CharString& CharString::collapseWhiteSpace()
{
    char* text = data();
    std::int32_t write = 0;
    // Starting as if a space had just been written is what drops leading white space.
    bool lastWasSpace = true;
    for (std::int32_t read = 0; read < m_length;) {
        int width = 0;
        if (isUTF8Sequence(text + read, m_length - read, &width, true)) {
            const bool noBreak = width == 2 && static_cast<unsigned char>(text[read]) == 0xC2 &&
                                 static_cast<unsigned char>(text[read + 1]) == 0xA0;
            if (noBreak) {
                if (!lastWasSpace)
                    text[write++] = ' ';
                lastWasSpace = true;
            } else {
                std::memmove(text + write, text + read, static_cast<std::size_t>(width));
                write += width;
                lastWasSpace = false;
            }
            read += width;
            continue;
        }
        const char c = text[read++];
        if (isWhiteByte(c)) {
            if (!lastWasSpace)
                text[write++] = ' ';
            lastWasSpace = true;
        } else {
            text[write++] = c;
            lastWasSpace = false;
        }
    }
    // Runs are already single spaces here, so at most one is left to drop at the end.
    if (write > 0 && lastWasSpace && text[write - 1] == ' ')
        --write;
    m_length = write;
    terminate();
    return *this;
}

// Puts the name at the front of the text into out and changes this text too: the name's letters
// become lower case, but upper case after a '['. '/DIV x' gives 'div', and '![cdata[' gives
// '![CDATA['.
void CharString::getTagName(CharString& out)
{
    char* text = data();
    std::int32_t first = -1;
    std::int32_t last = -1;
    bool bracketSeen = false;
    for (std::int32_t i = 0; i < m_length; ++i) {
        char& c = text[i];
        if (c == '<' || c == '/')
            continue;
        if (!isNameByte(c))
            break;
        if (c == '[')
            bracketSeen = true;
        else if (!bracketSeen && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (bracketSeen && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (first < 0)
            first = i;
        last = i;
    }
    // Shortens each escaped ampersand to the bare character, once, as the loop moves on past it.
    // The cut starts after position 0, so remove never shifts m_start and the pointer text stays
    // valid. The name scan stopped before any ampersand, so first and last still hold.
    for (std::int32_t i = 0; i + 5 <= m_length; ++i) {
        if (text[i] == '&' && toLowerAscii(text[i + 1]) == 'a' && toLowerAscii(text[i + 2]) == 'm' &&
            toLowerAscii(text[i + 3]) == 'p' && text[i + 4] == ';')
            remove(i + 1, i + 5);
    }
    if (first < 0)
        out.clear(0);
    else
        substring(out, first, last + 1);
}

const CharString& emptyCharString()
{
    // Built on the first call, so other static objects can use it during their own construction.
    static const CharString empty;
    return empty;
}

} // namespace pelrano
