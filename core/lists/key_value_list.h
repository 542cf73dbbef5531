#pragma once

#include <cstdint>
#include <memory>

#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

class HashTable;

// One pair of a KeyValueList. `type` records what the value holds: 0 a text, 1 a number (its
// decimal text), 2 a pair of integers joined by ",". It travels with the entry in the stream
// form and has no other effect.
class KeyValue : public CoreClass {
public:
    static constexpr std::uint8_t kText = 0;
    static constexpr std::uint8_t kNumber = 1;
    static constexpr std::uint8_t kPair = 2;

    KeyValue() = default;
    KeyValue(const UString& key, const UString& value, std::uint8_t type = kText)
        : key(key), value(value), type(type)
    {
    }

    UString key;
    UString value;
    std::uint8_t type = kText;
};

// An ordered list of text pairs that owns its entries: parameter sets, query parameters, the
// key/value records of the settings. Keys are searched linearly and exactly (case matters); the
// first match wins. put replaces (the old entry is deleted and the new one appended, so the key
// moves to the end); add and addEntry append without looking, so a key may occur twice.
// Listeners and index checks are those of List (index errors raise kErrListIndex).
class KeyValueList : public CoreList<KeyValue> {
public:
    KeyValueList() : CoreList<KeyValue>(true, kDefaultGrowthStep) {}

    using List<CoreClass>::contains;
    using List<CoreClass>::find;
    using List<CoreClass>::remove;

    // False unless other is a KeyValueList with the same count in which, for every entry of this
    // list, the first entry with the same key has the same value. Order is not compared.
    bool isEqual(const CoreClass* other) const;

    const UString& name() const { return m_name; }
    void setName(const UString& name) { m_name = name; }

    // out becomes key=value for each entry, entries separated by CR LF.
    UString& toText(UString& out) const;

    // Appends a copy of every entry of other (no replacement).
    void appendCopies(const KeyValueList& other);

    // Puts every text value of the table under its key, in the table's order; other values are
    // left out.
    void setFrom(const HashTable& table);

    // Replaces the first entry with the same key (deleting it) and appends entry, which the list
    // takes over. Returns entry.
    KeyValue* put(KeyValue* entry);
    KeyValue* put(std::unique_ptr<KeyValue> entry);
    KeyValue* put(const char* key, const char* value);
    KeyValue* put(const char* key, const UString& value);
    KeyValue* put(const UString& key, const UString& value);
    // Type 1: the decimal text.
    KeyValue* put(const char* key, std::int32_t number);
    KeyValue* put(const UString& key, std::int32_t number);
    // Type 1: the number with 10 decimals ("2.5000000000").
    KeyValue* put(const char* key, double number);
    // Type 2: x and y truncated toward zero and joined by "," ("-1,2" for -1.7 and 2.9).
    KeyValue* put(const UString& key, double x, double y);
    // The key is the decimal text of an integer; type 0.
    KeyValue* put(std::int32_t key, const UString& value);
    KeyValue* put(std::int32_t key, const char* value);

    // Appends without looking for the key; returns entry.
    KeyValue* addEntry(KeyValue* entry);
    KeyValue* add(const UString& key, const UString& value);
    KeyValue* add(const char* key, const char* value);

    // Deletes the first entry with the key; nothing when there is none.
    void remove(const char* key);
    // Deletes every entry whose value equals value.
    void removeByValue(const UString& value);

    // Key or value of the entry at index (index errors raise kErrListIndex).
    const UString& keyAt(std::int32_t index) const { return get(index)->key; }
    const UString& valueAt(std::int32_t index) const { return get(index)->value; }

    KeyValue* find(const char* key) const { return find(UString(key)); }
    KeyValue* find(const UString& key) const;
    KeyValue* findByKeyPrefix(const UString& prefix) const;
    KeyValue* findByValue(const UString& value) const;
    bool contains(const UString& key) const { return find(key) != nullptr; }

    // The value of the first entry with the key (valid while that entry lives), or a shared
    // empty string that nobody changes.
    const UString& valueOf(const char* key) const { return valueOf(UString(key)); }
    const UString& valueOf(const UString& key) const;

private:
    UString m_name;
};

} // namespace pelrano
