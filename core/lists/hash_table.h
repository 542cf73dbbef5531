#pragma once

#include <cstdint>

#include "core/lists/key_object_map.h"
#include "core/streams/streamable_object.h"

namespace pelrano {

// A boxed real number, the value kind a HashTable keeps for numbers set with setDouble. In a
// data stream it is one real number of the stream format, class code kClassCode.
class DoubleObject : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x646B;

    explicit DoubleObject(double value = 0.0) : value(value) {}

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    double value;
};

// A typed property bag: texts, booleans, integers, real numbers, nested tables and lists under
// 8-bit text keys, kept in insertion order and searched linearly (no hashing despite the name).
// Texts, booleans ("true"/"false") and integers (decimal) are stored as UString values; real
// numbers as DoubleObject; nested tables as HashTable. The table owns every value; getters that
// return objects return the table's own. Every getter marks its entry used, and answers a
// neutral value (false, 0, 0.0, null or an empty output) for a missing key or a value of
// another kind.
class HashTable : public KeyObjectMap<CoreClass> {
public:
    using KeyObjectMap<CoreClass>::get;

    // Whether a non-null value is stored under key.
    bool contains(const char* key) const { return get(key) != nullptr; }

    void setBool(const char* key, bool flag);
    // A text value's toBool ("true" in any case, or "1"); false for anything else.
    bool getBool(const char* key) const;
    // With a text value: out receives its toBool and the result is true; else out is untouched.
    bool getBool(bool& out, const char* key) const;

    void setString(const char* key, const char* value);
    void setString(const char* key, const UString& value);
    void setString(const char* key, std::int32_t number);
    // The value when it is a text, else null.
    UString* getStringObject(const char* key) const;
    // With a text value: out receives a copy and the result is true; else out is cleared. A
    // text that its entry keeps in another form is copied without making its object
    // (KeyObject::getText).
    bool getString(UString& out, const char* key) const;
    // getString that answers out.
    UString& stringOf(UString& out, const char* key) const;

    // The toLong of a text value; 0 for anything else. As getString, a text that its entry keeps
    // in another form is read without making its object (KeyObject::getInt), and so is getDouble's.
    std::int32_t getInt(const char* key) const;
    // With a text value: out receives its toLong and the result is true; else out is untouched.
    bool getInt(std::int32_t& out, const char* key) const;

    void setDouble(const char* key, double number);
    // A DoubleObject's number, else a text value's toDouble, else 0.0.
    double getDouble(const char* key) const;

    HashTable* getHashTable(const char* key) const;
    // Any List<CoreClass> value (a KeyValueList or a nested map included); a StringList is not one.
    List<CoreClass>* getList(const char* key) const;
    StringList* getStringList(const char* key) const;
};

} // namespace pelrano
