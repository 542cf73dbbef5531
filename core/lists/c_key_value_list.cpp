/*
 * Looks up, copies and replaces entries of an owning list by linear search, with both ways of
 * storing a pair ending in replaceWith.
 */
#include "core/lists/c_key_value_list.h"

#include <memory>

namespace pelrano {

CKeyValue* CKeyValueList::find(const char* key) const
{
    for (std::int32_t i = 0; i < count(); ++i) {
        if (get(i)->key.equals(key))
            return get(i);
    }
    return nullptr;
}

void CKeyValueList::appendCopies(const CKeyValueList& other)
{
    // Counted before the first append, so a list appended to itself doubles once and the loop
    // still ends.
    const std::int32_t n = other.count();
    for (std::int32_t i = 0; i < n; ++i)
        appendOwned(std::make_unique<CKeyValue>(other.get(i)->key.c_str(), other.get(i)->value.c_str()));
}

CKeyValue* CKeyValueList::put(CKeyValue* entry)
{
    // Owned before the search, so entry is freed if anything throws; entry must not be null, as
    // its key is read next.
    std::unique_ptr<CKeyValue> owned(entry);
    CKeyValue* existing = find(entry->key.c_str());
    return replaceWith(existing, std::move(owned));
}

CKeyValue* CKeyValueList::add(const char* key, const char* value)
{
    return put(std::make_unique<CKeyValue>(key, value).release());
}

} // namespace pelrano
