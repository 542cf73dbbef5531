/*
 * Keys and texts sit in two parallel vectors, and a hash map from key to first position answers
 * get without a scan.
 */
#include "core/text/c_string_string_hash.h"

namespace pelrano {

void CStringStringHash::clear()
{
    m_firstIndex.clear();
    m_keys.clear();
    m_values.clear();
}

UString* CStringStringHash::get(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const auto found = m_firstIndex.find(key);
    return found == m_firstIndex.end() ? nullptr : m_values[found->second].get();
}

UString* CStringStringHash::put(const char* key, std::unique_ptr<UString> value)
{
    std::string k = key == nullptr ? std::string() : std::string(key);
    // An existing key keeps its older position; the size is the new entry's index only while
    // nothing has been pushed yet.
    m_firstIndex.try_emplace(k, m_values.size());
    m_keys.push_back(std::move(k));
    m_values.push_back(std::move(value));
    return m_values.back().get();
}

const char* CStringStringHash::keyOfEqualText(const UString& text) const
{
    // This direction has no index, so the cost grows with the table.
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i]->text() == text.text())
            return m_keys[i].c_str();
    }
    return nullptr;
}

} // namespace pelrano
