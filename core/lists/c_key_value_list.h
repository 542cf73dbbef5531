#pragma once

#include "core/text/char_string.h"
#include "core/text/list.h"

namespace pelrano {

// One pair of 8-bit texts.
class CKeyValue : public CoreClass {
public:
    CKeyValue() = default;
    // Null texts count as empty.
    CKeyValue(const char* key, const char* value)
        : key(key == nullptr ? "" : key), value(value == nullptr ? "" : value)
    {
    }

    CharString key;
    CharString value;
};

// An ordered list of 8-bit text pairs that owns its entries (the mail reader's header fields).
// Keys are compared byte for byte, case matters, the first match wins; a null or empty key
// matches an empty one.
class CKeyValueList : public CoreList<CKeyValue> {
public:
    CKeyValueList() : CoreList<CKeyValue>(true, kDefaultGrowthStep) {}

    using List<CoreClass>::find;

    CKeyValue* find(const char* key) const;
    // Appends a copy of every entry of other.
    void appendCopies(const CKeyValueList& other);
    // Deletes the first entry with the same key, then appends entry, which the list takes over.
    CKeyValue* put(CKeyValue* entry);
    // put of a new entry holding copies of both texts.
    CKeyValue* add(const char* key, const char* value);
};

} // namespace pelrano
