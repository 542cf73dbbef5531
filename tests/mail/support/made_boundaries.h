#pragma once

#include <string>

namespace pelrano::test {

// The text with the numbers of the boundaries the program made ("=_Part_" seed "_" counter)
// left out, so that two readings of one mail, each making its own, compare alike.
inline std::string withoutMadeBoundaryNumbers(const std::string& text)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t made = text.find("=_Part_"); made != std::string::npos;
         made = text.find("=_Part_", from)) {
        out.append(text, from, made + 7 - from);
        from = made + 7;
        while (from < text.size() && ((text[from] >= '0' && text[from] <= '9') || text[from] == '_'))
            ++from;
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace pelrano::test
