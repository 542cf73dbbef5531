#pragma once

#include <string>

#include "core/ustring.h"

namespace pelrano::test {

// The UTF-8 form of a string, whatever its tag.
inline std::string utf8(const UString& s)
{
    UString copy(s);
    return copy.toMultiByteSafe(kCodePageUTF8);
}

// A string from UTF-8 bytes, tagged 65001.
inline UString fromUtf8(const std::string& s)
{
    UString text;
    text.assignBytes(s.data(), static_cast<std::int64_t>(s.size()), kCodePageUTF8);
    return text;
}

} // namespace pelrano::test
