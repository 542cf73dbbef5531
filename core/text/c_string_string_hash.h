#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

// An insertion-ordered table from 8-bit keys to owned texts: the translation tables. Keys
// compare exactly, byte by byte; a key may be put more than once and the first entry wins.
// Not locked: one writer at a time, and no reader while it writes.
class CStringStringHash : public CoreClass {
public:
    CStringStringHash() = default;
    CStringStringHash(const CStringStringHash&) = delete;
    CStringStringHash& operator=(const CStringStringHash&) = delete;
    ~CStringStringHash() override = default;

    bool isEmpty() const { return m_values.empty(); }
    std::int32_t count() const { return static_cast<std::int32_t>(m_values.size()); }
    // Empties the table, deleting the texts (references handed out before become invalid).
    void clear();
    // The text of the first entry with the key, owned by the table; null when none (or for a
    // null key).
    UString* get(const char* key) const;
    // Appends the entry without looking for an existing key; the table takes the text over.
    // Returns the stored text.
    UString* put(const char* key, std::unique_ptr<UString> value);
    // The key of the first entry whose text equals `text` exactly; null when none. Valid until
    // the table changes.
    const char* keyOfEqualText(const UString& text) const;

private:
    std::vector<std::string> m_keys;
    std::vector<std::unique_ptr<UString>> m_values;
    std::unordered_map<std::string, std::size_t> m_firstIndex;
};

} // namespace pelrano
