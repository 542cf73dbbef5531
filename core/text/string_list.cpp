#include "core/text/string_list.h"

#include <memory>

#include "core/text/byte_text.h"
#include "core/text/c_string_list.h"
#include "core/text/char_string.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

int compareAscending(UString* a, UString* b, void* ignoreCase)
{
    return a->compare(*b, *static_cast<bool*>(ignoreCase));
}

int compareDescending(UString* a, UString* b, void* ignoreCase)
{
    return b->compare(*a, *static_cast<bool*>(ignoreCase));
}

// The first index whose item satisfies pred, or -1.
template <class Pred> std::int32_t firstIndexWhere(const StringList& list, Pred pred)
{
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (pred(*list.get(i)))
            return i;
    }
    return -1;
}

template <class Pred> bool anyWhere(const StringList& list, Pred pred)
{
    return firstIndexWhere(list, pred) >= 0;
}

// Deletes, from the last item to the first, every item satisfying pred; true when one was.
template <class Pred> bool deleteWhere(StringList& list, Pred pred)
{
    bool removed = false;
    for (std::int32_t i = list.count() - 1; i >= 0; --i) {
        if (pred(*list.get(i))) {
            list.deleteAt(i);
            removed = true;
        }
    }
    return removed;
}

// Whether one star pattern matches one text: "*" anything, "*x*" contains, "*x" ends with,
// "x*" starts with, anything else equality. Case matters.
bool patternMatches(const UString& pattern, const UString& text)
{
    const bool leading = pattern.startsWith("*");
    const bool trailing = pattern.endsWith("*");
    if (leading && pattern.length() == 1)
        return true;
    if (leading && trailing) {
        UString middle;
        pattern.substring(middle, 1, pattern.length() - 1);
        return text.contains(middle);
    }
    if (leading) {
        UString tail;
        pattern.substring(tail, 1, -1);
        return text.endsWith(tail);
    }
    if (trailing) {
        UString head;
        pattern.substring(head, 0, pattern.length() - 1);
        return text.startsWith(head);
    }
    return text.equals(pattern);
}

} // namespace

void StringList::sortAscending(bool ignoreCase)
{
    sort(compareAscending, &ignoreCase);
}

void StringList::sortDescending(bool ignoreCase)
{
    sort(compareDescending, &ignoreCase);
}

void StringList::moveToFront(const StringList& other)
{
    for (std::int32_t i = other.count() - 1; i >= 0; --i) {
        const std::int32_t index = indexOf(*other.get(i));
        if (index > 0)
            moveToStart(index);
    }
}

void StringList::appendArray(const char* const* texts)
{
    if (texts == nullptr)
        return;
    for (; *texts != nullptr; ++texts)
        append(*texts);
}

std::int32_t StringList::compareTo(const StringList& other, bool ignoreCase) const
{
    std::int32_t result = 0;
    std::int32_t i = 0;
    for (; result == 0 && i < count(); ++i) {
        if (i >= other.count())
            return 1;
        result = get(i)->compare(*other.get(i), ignoreCase);
    }
    if (result == 0 && count() < other.count())
        return -1;
    return result;
}

bool StringList::isEqual(const StringList& other) const
{
    if (count() != other.count())
        return false;
    for (std::int32_t i = 0; i < count(); ++i) {
        if (!get(i)->equals(*other.get(i)))
            return false;
    }
    return true;
}

bool StringList::sameStrings(const StringList& other) const
{
    if (count() != other.count())
        return false;
    for (std::int32_t i = 0; i < other.count(); ++i) {
        if (!contains(*other.get(i)))
            return false;
    }
    return true;
}

std::int32_t StringList::contentChecksum() const
{
    UString all;
    join(all, nullptr);
    return all.md5DigitSum();
}

UString& StringList::join(UString& out, const char* separator) const
{
    out.clear();
    for (std::int32_t i = 0; i < count(); ++i) {
        if (i > 0 && hasText(separator))
            out += separator;
        out += *get(i);
    }
    return out;
}

CharString& StringList::join(CharString& out, const char* separator) const
{
    out.clear();
    for (std::int32_t i = 0; i < count(); ++i) {
        if (i > 0 && hasText(separator))
            out.append(separator);
        out.append(get(i)->toMultiByteSafe(kCodePageOwn));
    }
    return out;
}

void StringList::toLowerCaseAll()
{
    for (std::int32_t i = 0; i < count(); ++i)
        get(i)->toLowerCase();
}

UString* StringList::appendSubstring(const UString& string, std::int32_t from, std::int32_t to)
{
    auto item = std::make_unique<UString>();
    string.substring(*item, from, to);
    return appendOwned(std::move(item));
}

void StringList::appendFields(const UString& string, char16_t separator)
{
    UString field;
    for (std::int32_t n = 0; string.getField(field, separator, n); ++n)
        append(field);
}

void StringList::appendNewFields(const UString& string, char16_t separator)
{
    UString field;
    for (std::int32_t n = 0; string.getField(field, separator, n); ++n) {
        if (!contains(field))
            append(field);
    }
}

void StringList::appendNewFields(const CharString& characters, char separator)
{
    CharString field;
    for (std::int32_t n = 0; characters.getField(field, separator, n); ++n) {
        if (!contains(field.c_str()))
            append(field.c_str());
    }
}

UString* StringList::appendInt(std::int32_t number)
{
    return appendOwned(std::make_unique<UString>(number));
}

UString* StringList::append(const UString& string)
{
    return appendOwned(std::make_unique<UString>(string));
}

UString* StringList::append(const char* text)
{
    return appendOwned(std::make_unique<UString>(text));
}

UString* StringList::addIfAbsent(const UString& string)
{
    const std::int32_t index = indexOf(string);
    return index >= 0 ? get(index) : append(string);
}

UString* StringList::addIfAbsent(const char* text)
{
    return addIfAbsent(UString(text));
}

UString* StringList::insertAt(const char* text, std::int32_t index)
{
    return insertOwned(std::make_unique<UString>(text), index);
}

UString* StringList::insertAt(const UString& string, std::int32_t index)
{
    return insertOwned(std::make_unique<UString>(string), index);
}

void StringList::removeDuplicates()
{
    for (std::int32_t i = count() - 1; i > 0; --i) {
        const UString& item = *get(i);
        for (std::int32_t j = 0; j < i; ++j) {
            if (get(j)->equals(item)) {
                deleteAt(i);
                break;
            }
        }
    }
}

void StringList::setKeyModeAll(bool keyMode)
{
    for (std::int32_t i = 0; i < count(); ++i)
        get(i)->setKeyMode(keyMode);
}

void StringList::appendCopies(const StringList& other)
{
    const std::int32_t n = other.count();
    for (std::int32_t i = 0; i < n; ++i)
        append(*other.get(i));
}

void StringList::appendCStringList(const CStringList& list)
{
    for (std::int32_t i = 0; i < list.count(); ++i)
        append(list.get(i));
}

bool StringList::appendNewFromCStringList(const CStringList& list)
{
    bool appended = false;
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const char* text = list.get(i);
        if (!contains(text)) {
            append(text);
            appended = true;
        }
    }
    return appended;
}

bool StringList::appendNew(const StringList& other)
{
    bool appended = false;
    const std::int32_t n = other.count();
    for (std::int32_t i = 0; i < n; ++i) {
        const UString& string = *other.get(i);
        if (!contains(string)) {
            append(string);
            appended = true;
        }
    }
    return appended;
}

std::int32_t StringList::indexOf(const UString& string) const
{
    return firstIndexWhere(*this, [&](const UString& item) { return item.equals(string); });
}

std::int32_t StringList::indexOf(const char* text) const
{
    return indexOf(UString(text));
}

std::int32_t StringList::indexOfIgnoreCase(const UString& string) const
{
    return firstIndexWhere(*this, [&](const UString& item) { return item.equalsIgnoreCase(string); });
}

bool StringList::containsAnyOf(const StringList& other, bool ignoreCase) const
{
    for (std::int32_t i = 0; i < other.count(); ++i) {
        const UString& string = *other.get(i);
        if (ignoreCase ? containsIgnoreCase(string) : contains(string))
            return true;
    }
    return false;
}

std::int32_t StringList::countOf(const UString& string) const
{
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < count(); ++i) {
        if (get(i)->equals(string))
            ++n;
    }
    return n;
}

std::int32_t StringList::countOf(const char* text) const
{
    return countOf(UString(text));
}

UString* StringList::findBestMatch(const UString& string) const
{
    if (string.isEmpty())
        return nullptr;
    const std::int32_t exact = indexOfIgnoreCase(string);
    if (exact >= 0)
        return get(exact);
    UString* best = nullptr;
    const auto consider = [&best](UString* candidate) {
        if (best == nullptr || candidate->length() > best->length())
            best = candidate;
    };
    for (std::int32_t i = 0; i < count(); ++i) {
        if (get(i)->containsIgnoreCase(string))
            consider(get(i));
    }
    for (std::int32_t i = 0; i < count(); ++i) {
        if (string.containsIgnoreCase(*get(i)))
            consider(get(i));
    }
    return best;
}

UString* StringList::findIgnoreCase(const UString& string) const
{
    if (string.isEmpty())
        return nullptr;
    const std::int32_t index = indexOfIgnoreCase(string);
    return index >= 0 ? get(index) : nullptr;
}

bool StringList::matchesPattern(const UString& pattern) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        if (patternMatches(pattern, *get(i)))
            return true;
    }
    return false;
}

bool StringList::anyPatternMatches(const UString& string) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        if (patternMatches(*get(i), string))
            return true;
    }
    return false;
}

bool StringList::anyItemEndsWith(const char* text) const
{
    return anyItemEndsWith(UString(text));
}

bool StringList::anyItemEndsWith(const UString& string) const
{
    return anyWhere(*this, [&](const UString& item) { return item.endsWith(string); });
}

bool StringList::removeItemsEndingWith(const UString& string)
{
    return deleteWhere(*this, [&](const UString& item) { return item.endsWith(string); });
}

bool StringList::anyItemStartsWith(const char* text) const
{
    return hasText(text) && anyWhere(*this, [&](const UString& item) { return item.startsWith(text); });
}

bool StringList::anyItemStartsWith(const UString& string) const
{
    return anyWhere(*this, [&](const UString& item) { return item.startsWith(string); });
}

std::int32_t StringList::indexOfItemContaining(const char* text) const
{
    if (!hasText(text))
        return -1;
    return firstIndexWhere(*this, [&](const UString& item) { return item.contains(text); });
}

bool StringList::anyItemNotStartingWith(const char* prefix) const
{
    return anyWhere(*this, [&](const UString& item) { return !item.startsWith(prefix); });
}

bool StringList::containsIgnoreCase(const char* text) const
{
    return containsIgnoreCase(UString(text));
}

bool StringList::deleteString(const UString& string)
{
    const std::int32_t index = indexOf(string);
    if (index < 0)
        return false;
    deleteAt(index);
    return true;
}

bool StringList::deleteString(const char* text)
{
    return deleteString(UString(text));
}

void StringList::deleteAllOf(const StringList& other)
{
    if (&other == this) {
        StringList texts;
        texts.appendCopies(*this);
        deleteAllOf(texts);
        return;
    }
    for (std::int32_t i = 0; i < other.count(); ++i)
        deleteString(*other.get(i));
}

bool StringList::notAllStartWith(const UString& prefix) const
{
    return !prefix.isEmpty() &&
           anyWhere(*this, [&](const UString& item) { return !item.startsWith(prefix); });
}

bool StringList::notAllStartWith(const char* text) const
{
    return hasText(text) && anyItemNotStartingWith(text);
}

bool StringList::findItemStartingWith(UString& out, const UString& prefix) const
{
    if (prefix.isEmpty())
        return false;
    const std::int32_t index =
        firstIndexWhere(*this, [&](const UString& item) { return item.startsWith(prefix); });
    if (index < 0)
        return false;
    out = *get(index);
    return true;
}

bool StringList::findItemStartingWith(UString& out, const char* text) const
{
    if (!hasText(text))
        return false;
    const std::int32_t index =
        firstIndexWhere(*this, [&](const UString& item) { return item.startsWith(text); });
    if (index < 0)
        return false;
    out = *get(index);
    return true;
}

bool StringList::removeItemsStartingWith(const UString& prefix)
{
    return deleteWhere(*this, [&](const UString& item) { return item.startsWith(prefix); });
}

bool StringList::removeItemsStartingWith(const char* text)
{
    return hasText(text) && deleteWhere(*this, [&](const UString& item) { return item.startsWith(text); });
}

bool StringList::retainAll(const StringList& other)
{
    return deleteWhere(*this, [&](const UString& item) { return !other.contains(item); });
}

bool StringList::replaceString(const UString& old, const UString& replacement)
{
    const std::int32_t index = indexOf(old);
    if (index < 0)
        return false;
    // The index is valid, so the list holds the copy from here on, also if a listener raises.
    replaceAtIndex(std::make_unique<UString>(replacement).release(), index);
    return true;
}

} // namespace pelrano
