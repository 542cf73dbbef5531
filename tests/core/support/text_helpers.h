#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano::test {

// The UTF-8 form of a string, whatever its tag.
inline std::string utf8(const UString& s)
{
    UString copy(s);
    return copy.toMultiByteSafe(kCodePageUTF8);
}

// The UTF-8 form of each string of the list, in order.
inline std::vector<std::string> texts(const StringList& list)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.push_back(utf8(*list.get(i)));
    return out;
}

// A string from UTF-8 bytes, tagged 65001.
inline UString fromUtf8(const std::string& s)
{
    UString text;
    text.assignBytes(s.data(), static_cast<std::int64_t>(s.size()), kCodePageUTF8);
    return text;
}

// A copy of the text and its terminating 0 in a heap block of exactly that size, so that the
// address sanitizer reports any read past the terminator.
template <typename Char> std::unique_ptr<Char[]> exactCopy(const std::basic_string<Char>& text)
{
    auto copy = std::make_unique<Char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), (text.size() + 1) * sizeof(Char));
    return copy;
}

} // namespace pelrano::test
