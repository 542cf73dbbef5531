#pragma once

#include <cstdint>
#include <memory>

#include "core/text/core_class.h"

namespace pelrano {

class UString;

// Growable string of 8-bit bytes (UTF-8 or any single-byte text) for parsers and protocol
// text. The text may start anywhere inside its buffer, so removing or trimming bytes at the
// front moves nothing; every new allocation adds the growth reserve (0 unless raised with
// `setMinimumGrowth`), so long texts built by many appends reallocate rarely. A NUL always
// follows the text; an empty text may have no buffer, and `c_str` then gives a static "".
//
// Indexes are relative to the text; ranges are [from, to) in bytes with a `to` below 0 meaning
// the end. Text arguments are NUL-terminated and must not be null unless said otherwise; they
// may point into this string's own text. Out-of-range arguments of `assign`, `catStr`,
// `substring` and `remove` are no failures: they empty the output or change nothing.
// Failed allocations raise AppException kErrMemory ("ERR_MEMORY"); sizes beyond 32 bits count as
// failed allocations.
//
// Used by one thread at a time.
class CharString : public CoreClass {
public:
    CharString() = default;
    CharString(const char* text); // NOLINT(google-explicit-constructor)
    explicit CharString(const UString& text);
    CharString(const CharString& other);
    CharString(CharString&& other) noexcept;
    ~CharString() override = default;
    CharString& operator=(const CharString& other);
    CharString& operator=(CharString&& other) noexcept;
    CharString& operator=(const char* text) { return assignCString(text); }

    // --- Assignment and storage ------------------------------------------------------------
    // [from, to) of the text (to below 0, or beyond the text: its length); from below 0 or
    // nothing to copy empties the string (as clear(0)).
    CharString& assign(const char* text, std::int32_t from, std::int32_t to);
    // The string's 8-bit form in its own code page (toMultiByteSafe(-1)).
    CharString& assign(const UString& text);
    CharString& assign(const CharString& other);
    CharString& assignCString(const char* text);
    // Takes over the other's buffer, capacity, length and start (not its growth reserve);
    // the other is left empty with no buffer.
    void takeFrom(CharString& other);
    // growth reserve = max(growth reserve, n).
    void setMinimumGrowth(std::int32_t n);
    // When the capacity is below n: a new buffer of n + growth reserve bytes replaces the old
    // one without keeping its bytes, and the text is empty; the caller writes the text next.
    void ensureSize(std::int32_t n);
    // Makes room for n more bytes (and the NUL) in one reallocation.
    void needExtraLength(std::int32_t n);
    // Empties the text. reserve > 0 keeps (or makes) room for reserve bytes and the NUL;
    // otherwise the buffer is released unless the growth reserve is above 0.
    void clear(std::int32_t reserve = 0);

    // --- Reading ---------------------------------------------------------------------------
    const char* c_str() const;
    const char* text() const { return c_str(); }
    operator const char*() const { return c_str(); } // NOLINT(google-explicit-constructor)
    std::int32_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    std::int32_t capacity() const { return m_capacity; }
    std::int32_t growthReserve() const { return m_growth; }
    // The byte at i; outside the text raises AppException kErrUnexpected "CharString::charAt out
    // of range".
    char charAt(std::int32_t i) const;
    // Leading white space, optional sign, digits; 0 without digits.
    std::int32_t toInt() const;
    std::int32_t toLong() const { return toInt(); }
    // Byte-wise equality; null or empty `s` equals exactly an empty text.
    bool equals(const char* s) const;
    bool operator==(const char* s) const { return equals(s); }
    // Ignoring ASCII case.
    bool equalsIgnoreCase(const char* s) const;
    // False when s is null or empty, the text is empty or s is longer than the text.
    bool startsWith(const char* s) const;
    bool endsWith(const char* s) const;
    // Index of needle at or after from, or -1 (also for from outside the text or an empty
    // needle); limit and skipMultiByte as for `offset` in byte_text.h.
    std::int32_t find(const char* needle, std::int32_t from, std::int32_t limit = -1,
                      bool skipMultiByte = false) const;
    // [from, to) into out; an invalid or empty range empties out.
    void substring(CharString& out, std::int32_t from, std::int32_t to) const;
    // 0 for an empty text, else 1 + the number of separator bytes.
    std::int32_t countFields(char separator) const;
    // Start index of field n (from 0) and its end through `end` (may be null); -1 when there
    // is no such field. A field exists when it starts inside the text, so 'a,b,' has no field
    // 2 and an empty text has no field 0.
    std::int32_t findField(char separator, std::int32_t n, std::int32_t* end) const;
    // Empties out, then copies field n into it; whether the field exists.
    bool getField(CharString& out, char separator, std::int32_t n) const;

    // --- Changing --------------------------------------------------------------------------
    // Appends [from, to) of the text (to below 0 or beyond its end: its length).
    CharString& catStr(const char* text, std::int32_t from = 0, std::int32_t to = -1);
    // Appends count bytes (NULs included) without measuring the text they lie in, so that a
    // parser copies a piece of a large input in time of the piece alone.
    CharString& appendBytes(const char* bytes, std::int32_t count);
    // Replaces the text by count bytes (which may lie inside this text); 0 empties it.
    void assignBytes(const char* bytes, std::int32_t count);
    CharString& append(const char* text) { return catStr(text); }
    CharString& operator+=(const char* text) { return catStr(text); }
    // Nothing for an empty component; the component alone on an empty text; otherwise the
    // separator and the component, the separator left out when the text already ends with
    // it or the component starts with it.
    CharString& appendWithSeparator(const char* component, const char* separator);
    // Inserts the UTF-8 form of the wide text at position (0 to the length; otherwise nothing).
    CharString& insertWide(const char16_t* text, std::int32_t position);
    // Replaces every occurrence of pattern (only the first with firstOnly) by replacement; a
    // replacement is never searched again. Nothing for an empty pattern or text.
    CharString& insert(const char* pattern, const char* replacement, bool firstOnly);
    // Removes every stretch from startMarker through the end of the following endMarker.
    CharString& removeBetween(const char* startMarker, const char* endMarker);
    // Removes [from, to); nothing when from < 0, to <= from or to > length. Removing from the
    // front only advances the start.
    CharString& remove(std::int32_t from, std::int32_t to);
    CharString& removeLast(std::int32_t n);
    // ASCII upper case to lower case in place; returns the text.
    const char* toLowerCase();
    // Removes white space (space, tab, CR, LF, the UTF-8 no-break space C2 A0) at both ends
    // without copying bytes.
    CharString& trim();
    // Drops white space at both ends and turns every inner run into one space.
    CharString& collapseWhiteSpace();
    // For the raw text of a markup tag ('<TD CLASS=x>', '</Tag'): lower-cases the name in the
    // text itself (upper-cases it after a "["), turns every "&amp;" into "&", and puts the
    // name (letters, digits, "!", "-", ":", "[") into out, or empties out when there is none.
    void getTagName(CharString& out);

private:
    char* data() const { return m_bytes + m_start; }
    // The buffer (null: none); m_bytes follows it, so reading the text costs no call.
    void setBuffer(std::unique_ptr<char[]> buffer)
    {
        m_buffer = std::move(buffer);
        m_bytes = m_buffer.get();
    }
    // A new buffer of `size` + growth reserve bytes holding the text at its start.
    void moveToNewBuffer(std::int64_t size, const char* place);
    void terminate() const;
    // Replaces removeCount bytes at `at` by `count` bytes: in place when the buffer has room
    // after the start, after moving the text to the buffer's beginning when the whole buffer
    // has room, else in a new buffer with the growth reserve.
    void splice(std::int32_t at, std::int32_t removeCount, const char* bytes, std::int32_t count,
                const char* place);
    bool pointsInside(const char* p) const;
    // The capacity a buffer outgrown by appends gets for `needed` bytes: the growth step or half
    // of what is needed, whichever is more (within the largest buffer a text may have).
    std::int64_t grownSize(std::int64_t needed) const;

    std::unique_ptr<char[]> m_buffer;
    char* m_bytes = nullptr;
    std::int32_t m_capacity = 0;
    std::int32_t m_growth = 0;
    std::int32_t m_length = 0;
    std::int32_t m_start = 0;
};

// The program-wide empty string, handed out where a text is missing; never changed.
const CharString& emptyCharString();

} // namespace pelrano
