/*
 * Builds, searches and compares an ordered list of key/value texts that owns its entries. The put
 * overloads turn their arguments into a new KeyValue and end up in the one taking a unique_ptr,
 * which looks up the old entry and hands both to replaceWith. The add functions go straight to
 * appendOwned, so they can leave a key in the list twice. Lookups scan from the front, and remove
 * and valueOf reach their entry through find.
 */
#include "core/lists/key_value_list.h"

#include "core/lists/hash_table.h"
#include "core/time/units.h"

namespace pelrano {

// The cast rejects a null other as well as an object of another class. The count check comes
// before the lookups, so a longer list that merely contains these pairs is not equal.
bool KeyValueList::isEqual(const CoreClass* other) const
{
    const auto* list = dynamic_cast<const KeyValueList*>(other);
    if (list == nullptr || list->count() != count())
        return false;
    for (std::int32_t i = 0; i < count(); ++i) {
        const KeyValue* mine = get(i);
        const KeyValue* theirs = list->find(mine->key);
        if (theirs == nullptr || !theirs->value.equals(mine->value))
            return false;
    }
    return true;
}

UString& KeyValueList::toText(UString& out) const
{
    out.clear();
    for (std::int32_t i = 0; i < count(); ++i) {
        // The separator goes before each entry but the first, so the text has no line end after
        // the last entry and an empty list gives an empty text.
        if (i > 0)
            out += "\r\n";
        out += get(i)->key;
        out += "=";
        out += get(i)->value;
    }
    return out;
}

void KeyValueList::appendCopies(const KeyValueList& other)
{
    // The count is read once, so a list appended to itself stops after one round: with two entries
    // n stays 2 while the list grows to 4.
    const std::int32_t n = other.count();
    for (std::int32_t i = 0; i < n; ++i) {
        const KeyValue* entry = other.get(i);
        appendOwned(std::make_unique<KeyValue>(entry->key, entry->value, entry->type));
    }
}

void KeyValueList::setFrom(const HashTable& table)
{
    for (std::int32_t i = 0; i < table.count(); ++i) {
        const UString& key = table.get(i)->key();
        // A null result means the value is not a text, and the key is skipped. The lookup takes
        // the key as bytes in kCodePageOwn, hence the conversion.
        if (const UString* value = table.getStringObject(key.toMultiByteSafe(kCodePageOwn)))
            put(key, *value);
    }
}

KeyValue* KeyValueList::put(KeyValue* entry)
{
    return put(std::unique_ptr<KeyValue>(entry));
}

KeyValue* KeyValueList::put(std::unique_ptr<KeyValue> entry)
{
    // entry must not be null, as its key is read here. The search runs before the new entry joins
    // the list, so it can only meet an older one; null means there is nothing to replace.
    KeyValue* existing = find(entry->key);
    return replaceWith(existing, std::move(entry));
}

KeyValue* KeyValueList::put(const char* key, const char* value)
{
    return put(std::make_unique<KeyValue>(UString(key), UString(value)));
}

KeyValue* KeyValueList::put(const char* key, const UString& value)
{
    return put(std::make_unique<KeyValue>(UString(key), value));
}

KeyValue* KeyValueList::put(const UString& key, const UString& value)
{
    // The new entry copies key and value before the old one is deleted, so both may refer to
    // strings inside the entry being replaced.
    return put(std::make_unique<KeyValue>(key, value));
}

KeyValue* KeyValueList::put(const char* key, std::int32_t number)
{
    return put(UString(key), number);
}

KeyValue* KeyValueList::put(const UString& key, std::int32_t number)
{
    return put(std::make_unique<KeyValue>(key, UString(number), KeyValue::kNumber));
}

KeyValue* KeyValueList::put(const char* key, double number)
{
    UString value;
    value.appendDouble(number, 10);
    return put(std::make_unique<KeyValue>(UString(key), value, KeyValue::kNumber));
}

KeyValue* KeyValueList::put(const UString& key, double x, double y)
{
    UString value(truncated(x));
    value += ",";
    value.appendLong(truncated(y));
    return put(std::make_unique<KeyValue>(key, value, KeyValue::kPair));
}

KeyValue* KeyValueList::put(std::int32_t key, const UString& value)
{
    return put(std::make_unique<KeyValue>(UString(key), value));
}

KeyValue* KeyValueList::put(std::int32_t key, const char* value)
{
    return put(std::make_unique<KeyValue>(UString(key), UString(value)));
}

KeyValue* KeyValueList::addEntry(KeyValue* entry)
{
    return appendOwned(std::unique_ptr<KeyValue>(entry));
}

KeyValue* KeyValueList::add(const UString& key, const UString& value)
{
    return appendOwned(std::make_unique<KeyValue>(key, value));
}

KeyValue* KeyValueList::add(const char* key, const char* value)
{
    return add(UString(key), UString(value));
}

void KeyValueList::remove(const char* key)
{
    if (KeyValue* entry = find(key))
        deleteItem(entry);
}

void KeyValueList::removeByValue(const UString& value)
{
    std::int32_t i = 0;
    // A deletion moves the next entry to index i, so i advances only when nothing was deleted;
    // otherwise the second of two adjacent matches would be skipped.
    while (i < count()) {
        if (get(i)->value.equals(value))
            deleteAt(i);
        else
            ++i;
    }
}

KeyValue* KeyValueList::find(const UString& key) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        if (get(i)->key.equals(key))
            return get(i);
    }
    return nullptr;
}

KeyValue* KeyValueList::findByKeyPrefix(const UString& prefix) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        if (get(i)->key.startsWith(prefix))
            return get(i);
    }
    return nullptr;
}

KeyValue* KeyValueList::findByValue(const UString& value) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        if (get(i)->value.equals(value))
            return get(i);
    }
    return nullptr;
}

const UString& KeyValueList::valueOf(const UString& key) const
{
    // Static because a reference to it is returned; an ordinary local would be gone before the
    // caller could read it.
    static const UString empty;
    const KeyValue* entry = find(key);
    return entry == nullptr ? empty : entry->value;
}

} // namespace pelrano
