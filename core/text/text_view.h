#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

// Read-only view of a UString's UTF-16 units; valid until the string is changed or destroyed.
inline std::u16string_view textView(const UString& s)
{
    return s.text();
}

// Replaces out's text by the units of `text` (tag 65001 when a unit is above U+00FF, else 0).
inline UString& assignView(UString& out, std::u16string_view text)
{
    out.assignWide(text.data(), static_cast<int>(text.size()));
    return out;
}

// The 8-bit form of `s` in its own code page, with its true byte length (UTF-16 forms hold zeros).
inline std::string bytesOf(const UString& s)
{
    UString copy(s);
    std::int64_t count = 0;
    const char* bytes = copy.toMultiByteSafe(kCodePageOwn, &count);
    return std::string(bytes, static_cast<std::size_t>(count));
}

} // namespace pelrano
