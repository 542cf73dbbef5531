#pragma once

#include <cstdint>

#include "core/text/list.h"

namespace pelrano {

class CharString;
class CStringList;
class UString;

// The program's list of texts. It owns its strings: every operation that takes a UString or an
// 8-bit text stores a new string (a copy, or one built from the 8-bit text with UTF-8 detection),
// never the caller's object. The operations below compare item texts; the inherited List
// operations (indexOf, contains, remove... with a UString pointer) compare pointers.
//
// Comparisons: "equal" is exact text equality (code units); "ignoring case" folds each UTF-16
// unit; the sort order is the process locale's collation. Searches for absent texts answer -1,
// null or false; index errors raise kErrListIndex as the list's own do. Deletions use deleteAt,
// so listeners hear kind 2 and the string is freed.
class StringList : public List<UString> {
public:
    StringList() : List<UString>(true, kDefaultGrowthStep) {}

    using List<UString>::append;
    using List<UString>::addIfAbsent;
    using List<UString>::contains;
    using List<UString>::indexOf;
    using List<UString>::insertAt;

    // Locale order, ignoring case when asked; not stable.
    void sortAscending(bool ignoreCase);
    void sortDescending(bool ignoreCase);

    // Moves the texts that both lists hold to the front, in the other list's order.
    void moveToFront(const StringList& other);

    // Appends each text of a null-terminated array of 8-bit texts.
    void appendArray(const char* const* texts);

    // Item by item in locale order; a list that is a prefix of the other compares below it.
    std::int32_t compareTo(const StringList& other, bool ignoreCase) const;
    // Same count and equal items at the same indexes.
    bool isEqual(const StringList& other) const;
    // Same count and every string of the other list in this one (order and repetitions ignored).
    bool sameStrings(const StringList& other) const;
    // md5DigitSum of the concatenation of all items.
    std::int32_t contentChecksum() const;

    // Clears out, then appends each item with the 8-bit separator between items (when neither null
    // nor empty). Returns out. The CharString form appends each item's 8-bit form in its own code
    // page.
    UString& join(UString& out, const char* separator) const;
    CharString& join(CharString& out, const char* separator) const;

    void toLowerCaseAll();
    UString* getString(std::int32_t index) const { return get(index); }

    UString* appendSubstring(const UString& string, std::int32_t from, std::int32_t to);
    // Every field of string split at separator, empty fields included (a separator at the very
    // end opens no further field; an empty string has none).
    void appendFields(const UString& string, char16_t separator);
    // The same, appending only fields not yet in the list.
    void appendNewFields(const UString& string, char16_t separator);
    // The same for 8-bit text split at an 8-bit separator.
    void appendNewFields(const CharString& characters, char separator);

    UString* add(const UString& string) { return append(string); }
    UString* add(const char* text) { return append(text); }
    UString* add(std::int32_t number) { return appendInt(number); }
    UString* appendInt(std::int32_t number);
    UString* append(const UString& string);
    UString* append(const char* text);
    // The new item, or the existing equal one.
    UString* addIfAbsent(const UString& string);
    UString* addIfAbsent(const char* text);
    UString* insertAt(const char* text, std::int32_t index);
    UString* insertAt(const UString& string, std::int32_t index);

    // Keeps only the first of equal items.
    void removeDuplicates();
    void setKeyModeAll(bool keyMode);
    void appendCopies(const StringList& other);
    void appendCStringList(const CStringList& list);
    // Appends the texts not yet present; true when one was appended.
    bool appendNewFromCStringList(const CStringList& list);
    bool appendNew(const StringList& other);

    std::int32_t indexOf(const UString& string) const;
    std::int32_t indexOf(const char* text) const;
    std::int32_t indexOfIgnoreCase(const UString& string) const;
    bool containsAnyOf(const StringList& other, bool ignoreCase) const;
    std::int32_t countOf(const UString& string) const;
    std::int32_t countOf(const char* text) const;
    bool contains(const UString& string) const { return indexOf(string) != -1; }
    bool contains(const char* text) const { return indexOf(text) != -1; }

    // The first item equal ignoring case, else the longest item that contains the string or that
    // the string contains (ignoring case); null when none or for an empty string.
    UString* findBestMatch(const UString& string) const;
    UString* findIgnoreCase(const UString& string) const;

    // Patterns: "*" alone, "*text*" (contains), "*text" (ends with), "text*" (starts with), or a
    // whole text. matchesPattern tests one pattern against the items; anyPatternMatches reads
    // each item as a pattern against the string. Case matters.
    bool matchesPattern(const UString& pattern) const;
    bool anyPatternMatches(const UString& string) const;

    bool anyItemEndsWith(const char* text) const;
    bool anyItemEndsWith(const UString& string) const;
    // Deletes, from the last item to the first, every item ending with string; true when one was.
    bool removeItemsEndingWith(const UString& string);
    bool anyItemStartsWith(const char* text) const;
    bool anyItemStartsWith(const UString& string) const;
    std::int32_t indexOfItemContaining(const char* text) const;
    // With an empty prefix every item counts as not starting with it.
    bool anyItemNotStartingWith(const char* prefix) const;
    bool containsIgnoreCase(const char* text) const;
    bool containsIgnoreCase(const UString& string) const { return indexOfIgnoreCase(string) != -1; }

    // Deletes the first equal item; true when there was one.
    bool deleteString(const UString& string);
    bool deleteString(const char* text);
    // One equal item deleted per string of the other list.
    void deleteAllOf(const StringList& other);

    // False for an empty prefix; else whether some item does not start with it.
    bool notAllStartWith(const UString& prefix) const;
    bool notAllStartWith(const char* text) const;

    // False for an empty (or null) prefix; else out receives the first item starting with it and
    // the result is true; false when none (out untouched).
    bool findItemStartingWith(UString& out, const UString& prefix) const;
    bool findItemStartingWith(UString& out, const char* text) const;

    bool removeItemsStartingWith(const UString& prefix);
    bool removeItemsStartingWith(const char* text);
    // Deletes every item that the other list does not hold; true when one was deleted.
    bool retainAll(const StringList& other);
    // Replaces the first item equal to old by a copy of replacement (listeners hear kind 3).
    bool replaceString(const UString& old, const UString& replacement);
};

} // namespace pelrano
