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
    const UString* text = getStringObject(key);
    return text == nullptr ? 0 : text->toLong();
}

bool HashTable::getInt(std::int32_t& out, const char* key) const
{
    const UString* text = getStringObject(key);
    if (text == nullptr)
        return false;
    out = text->toLong();
    return true;
}

void HashTable::setDouble(const char* key, double number)
{
    adopt(UString(key), std::make_unique<DoubleObject>(number));
}

double HashTable::getDouble(const char* key) const
{
    CoreClass* value = get(key);
    if (const auto* number = dynamic_cast<const DoubleObject*>(value))
        return number->value;
    if (const auto* text = dynamic_cast<const UString*>(value))
        return text->toDouble();
    return 0.0;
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
