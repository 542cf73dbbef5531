/*
 * Converts between typed values and the objects a string-keyed map stores: setters box a value and
 * hand it to adopt, getters find the entry and either cast its object or let the entry read its
 * text. Since adopt goes through put, setting an existing key deletes the old object, whatever its
 * kind, and pointers a getter returned for it earlier then dangle.
 */
#include "core/lists/hash_table.h"

#include "core/streams/data_stream.h"

#include <memory>

namespace pelrano {

void DoubleObject::write(DataStream& stream) const
{
    stream.writeDouble(value);
}

void DoubleObject::read(DataStream& stream)
{
    stream.readDouble(&value);
}

void HashTable::setBool(const char* key, bool flag)
{
    setString(key, flag ? "true" : "false");
}

bool HashTable::getBool(const char* key) const
{
    // Goes through the object itself, so a deferred entry makes its object here, unlike getString
    // and getInt.
    const UString* text = getStringObject(key);
    return text != nullptr && text->toBool();
}

bool HashTable::getBool(bool& out, const char* key) const
{
    const UString* text = getStringObject(key);
    if (text == nullptr)
        return false;
    out = text->toBool();
    return true;
}

void HashTable::setString(const char* key, const char* value)
{
    adopt(UString(key), std::make_unique<UString>(value));
}

void HashTable::setString(const char* key, const UString& value)
{
    adopt(UString(key), std::make_unique<UString>(value));
}

void HashTable::setString(const char* key, std::int32_t number)
{
    adopt(UString(key), std::make_unique<UString>(number));
}

UString* HashTable::getStringObject(const char* key) const
{
    return dynamic_cast<UString*>(get(key));
}

bool HashTable::getString(UString& out, const char* key) const
{
    // Asks the entry and not getStringObject, so text kept in another form is copied without
    // making the object.
    const Entry* entry = findEntry(UString(key));
    if (entry == nullptr) {
        out.clear();
        return false;
    }
    return entry->getText(out);
}

UString& HashTable::stringOf(UString& out, const char* key) const
{
    getString(out, key);
    return out;
}

std::int32_t HashTable::getInt(const char* key) const
{
    std::int32_t number = 0;
    return getInt(number, key) ? number : 0;
}

bool HashTable::getInt(std::int32_t& out, const char* key) const
{
    const Entry* entry = findEntry(UString(key));
    return entry != nullptr && entry->getInt(out);
}

void HashTable::setDouble(const char* key, double number)
{
    adopt(UString(key), std::make_unique<DoubleObject>(number));
}

double HashTable::getDouble(const char* key) const
{
    const Entry* entry = findEntry(UString(key));
    if (entry == nullptr)
        return 0.0;
    double number = 0.0;
    // Text is tried first because the entry can read it without making an object. A value from
    // setDouble, say 2.5, is no text, so this fails and the cast below finds it.
    if (entry->getDouble(number))
        return number;
    const auto* boxed = dynamic_cast<const DoubleObject*>(entry->object());
    return boxed == nullptr ? 0.0 : boxed->value;
}

HashTable* HashTable::getHashTable(const char* key) const
{
    return dynamic_cast<HashTable*>(get(key));
}

List<CoreClass>* HashTable::getList(const char* key) const
{
    return dynamic_cast<List<CoreClass>*>(get(key));
}

StringList* HashTable::getStringList(const char* key) const
{
    return dynamic_cast<StringList*>(get(key));
}

} // namespace pelrano
