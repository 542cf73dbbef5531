#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// Copies of passwords that are wiped when they go: the 8-bit form handed to PAM and LDAP, and
// the texts a check job carries.

// A std::string that overwrites its bytes with zeros when destroyed.
class SecretBytes {
public:
    SecretBytes() = default;
    // The UTF-8 form of the text, made without any intermediate copy.
    explicit SecretBytes(const UString& text);
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    const char* c_str() const { return m_bytes.c_str(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    char* data() { return m_bytes.data(); }

private:
    std::string m_bytes;
};

// Overwrites every character of the text with zero, then empties it.
void wipeText(UString& text);
// Overwrites the bytes with zeros (not optimised away), then empties the string.
void wipeBytes(std::string& bytes);

} // namespace pelrano
