#pragma once

#include <cstdint>
#include <memory>

#include "core/text/core_class.h"

namespace pelrano {

class DataStream;

class CharString;
class StringList;
class UString;

// A list of 8-bit NUL-terminated strings packed into one text buffer, with one offset and one
// 32-bit stringHash per string: three allocations whatever the length, and membership tests that
// compare a hash before they compare bytes. Strings may repeat; lookups are exact (case
// matters) and never find the empty string, even when it is stored.
//
// Buffers grow by 20 % over the need; the first text buffer holds at least 240 bytes and the
// first arrays at least 121 entries unless an exact size was asked for. A failed allocation, or a
// size beyond 32 bits, raises AppException kErrMemory ("ERR_MEMORY"); an index or stored offset
// out of range raises kErrUnexpected ("ERR_UNEXPECTED").
//
// Text arguments may point into this list's own text. Used by one thread at a time.
class CStringList : public CoreClass {
public:
    explicit CStringList(std::int32_t initialCount = 0, std::int32_t averageLength = 0);
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;
    ~CStringList() override = default;

    // Growth: nothing when the need fits; otherwise the capacity becomes need + need / 5. Without
    // exact, the first text buffer is sized for at least 200 bytes and the first arrays for 100
    // entries more than needed.
    void checkBufferSize(std::int64_t needed, bool exact);
    void checkIndexSize(std::int64_t needed, bool exact);
    // Room for n more strings of about averageLength bytes (0 counts as 10).
    void reserve(std::int32_t n, std::int32_t averageLength);

    // The string at index; valid until the list changes.
    const char* get(std::int32_t index) const;
    const char* stringAt(std::int32_t index) const { return get(index); }
    const char* at(std::int32_t index) const { return get(index); }
    const char* first() const { return get(0); }
    const char* last() const { return get(m_count - 1); }

    // False for an index outside the list.
    bool hashEquals(std::int32_t index, std::uint32_t hash) const;
    bool equalsAt(std::int32_t index, const char* text) const;
    // Whether the string at index starts with the prefix (length -1: its string length); an
    // empty prefix always matches.
    bool startsWithAt(std::int32_t index, const char* prefix, std::int32_t length = -1) const;
    // Same count and every string of this list contained in the other.
    bool sameStrings(const CStringList& other) const;

    // Appends length bytes of text (null: the empty text; length -1: up to the NUL).
    void append(const char* text, std::int32_t length = -1);
    void appendCString(const char* text) { append(text, -1); }
    // The string's 8-bit form in its own code page.
    void appendUString(const UString& text);
    void appendString(const UString& text) { appendUString(text); }
    void appendText(const UString& text) { appendUString(text); }

    // Appends when absent; true when it appended (so the empty text is appended every time).
    bool addIfAbsent(const char* text);
    bool addAbsentFrom(const CStringList& other);

    // Removes the string at index (kErrUnexpected outside the list).
    void dispose(std::int32_t index);
    // Removes the last string; nothing on an empty list.
    void disposeLast();
    // Removes the first equal string; false when there is none.
    bool remove(const char* text);
    bool removeUString(const UString& text);
    // remove of each string of the other list (one occurrence each).
    void removeAll(const CStringList& other);
    // Replaces the first string equal to oldText by newText; false when there is none.
    bool replaceString(const char* oldText, const char* newText);
    // Removes every string starting with the prefix; false for an empty prefix or when none did.
    bool removeWithPrefix(const char* prefix);
    // Removes every string the other list does not contain; true when one was removed.
    bool retainAll(const CStringList& other);

    // Appends the 8-bit form (own code page) of each string; the New forms only absent ones.
    void appendStringList(const StringList& list);
    void appendNewFromStringList(const StringList& list);
    void appendNew(const CStringList& other);
    // Copies the other list's strings behind these in one go.
    void appendAll(const CStringList& other);

    // Appends every non-empty piece of text split at separator, each losing the suffix once
    // when it ends with it (and skipped when nothing is left): 'a.txt;;b;c.txt' with ';' and
    // '.txt' appends 'a', 'b', 'c'.
    void appendSplit(const char* text, char separator, const char* suffix);
    // Appends every field of text split at separator that the list does not contain (empty
    // fields are never found, so each is appended).
    void appendSplitNew(const char* text, char separator);

    // Takes over the other list's buffers; the other is left empty without buffers.
    void takeFrom(CStringList& other);

    // The strings in order with the separator (when not empty) between two of them; out is
    // replaced. The UString form decodes the joined bytes as UString's 8-bit assignment does.
    UString& join(UString& out, const char* separator) const;
    CharString& join(CharString& out, const char* separator) const;

    // Empties the list; buffers stay.
    void clear();
    bool isEmpty() const { return m_count == 0; }
    std::int32_t count() const { return m_count; }

    // The index of the first string equal to text, or -1 (also for an empty list or text).
    std::int32_t offset(const char* text) const;
    bool contains(const char* text) const { return offset(text) != -1; }
    bool containsCString(const char* text) const { return contains(text); }
    bool containsUString(const UString& text) const;
    bool containsText(const UString& text) const { return containsUString(text); }
    bool containsAnyOf(const CStringList& other) const;

    // False for an empty prefix or list; else whether some string does not start with it.
    bool anyWithoutPrefix(const char* prefix) const;
    // An empty prefix (or suffix) matches every string.
    bool anyWithPrefix(const char* prefix) const;
    bool anyWithSuffix(const char* suffix) const;
    // False for an empty prefix or when no string starts with it; else out receives the first.
    bool getFirstWithPrefix(CharString& out, const char* prefix) const;

    // The packed form as the data stream carries it: count strings in textLength bytes (each
    // followed by its NUL) and count offsets as 4-byte little-endian numbers. The offsets must
    // describe the text exactly (the first 0, each next one just after the previous string's
    // NUL, the last string ending at the end of the text); anything else raises kErrUnexpected
    // and leaves the list empty. The buffers are sized exactly.
    void assignPacked(std::int32_t count, std::int32_t textLength, const char* text,
                      const unsigned char* offsets);

    // The stream form (DataStream::writeCStringList / readCStringList): count, text length, the
    // text and the little-endian offsets. Reading checks both sizes against the bytes left in
    // the stream before anything is allocated and replaces the list; a count or length that does
    // not fit raises kErrRange, offsets that do not describe the text raise kErrUnexpected.
    void writeTo(DataStream& stream) const;
    void readFrom(DataStream& stream);

    // The packed text and sizes, for writing the list out.
    const char* textData() const { return m_text ? m_text.get() : ""; }
    std::int32_t textLength() const { return m_textLength; }
    std::int32_t textCapacity() const { return m_textCapacity; }
    std::int32_t indexCapacity() const { return m_indexCapacity; }
    // Where the string at index starts in the text (kErrUnexpected outside the list).
    std::int32_t offsetAt(std::int32_t index) const;
    std::uint32_t hashAt(std::int32_t index) const;

private:
    std::int32_t stringLength(std::int32_t index) const;
    bool pointsInside(const char* p) const;
    // Recomputes every hash after checking that the offsets describe the text exactly.
    void buildIndexes();

    std::int32_t m_textCapacity = 0;
    std::int32_t m_textLength = 0;
    std::unique_ptr<char[]> m_text;
    std::unique_ptr<std::uint32_t[]> m_hashes;
    std::unique_ptr<std::int32_t[]> m_offsets;
    std::int32_t m_indexCapacity = 0;
    std::int32_t m_count = 0;
};

} // namespace pelrano
