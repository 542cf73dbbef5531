/*
 * Compares and searches NUL-terminated 16-bit texts against a needle of 8-bit or 16-bit units. The
 * public functions wrap the needle in a small view that hides its width and case folding, and pass
 * it to a shared matching routine. Text and needle are only borrowed for the call, and each is
 * measured by a scan for its terminator first.
 */
#include "core/text/wide_text.h"

#include <cstring>
#include <string_view>

#include "core/text/upper_case.h"

namespace pelrano {

namespace {

// A needle of 8-bit or 16-bit units, read as 16-bit characters and optionally lower-cased.
struct Needle {
    // At most one pointer is set, and a set bytes pointer decides how at() reads. The needle does
    // not own its text.
    const char* bytes = nullptr;
    const char16_t* wide = nullptr;
    std::size_t size = 0;
    bool foldCase = false;

    char16_t at(std::size_t i) const
    {
        if (bytes != nullptr) {
            // The byte is lower-cased first and widened afterwards, through unsigned char so that
            // 0x80 to 0xFF become U+0080 to U+00FF.
            const char c = foldCase ? lowerCaseChar(bytes[i]) : bytes[i];
            return static_cast<char16_t>(static_cast<unsigned char>(c));
        }
        return foldCase ? lowerCaseWideChar(wide[i]) : wide[i];
    }
};

std::u16string_view viewOf(const char16_t* text)
{
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

Needle needleOf(const char* text, bool foldCase)
{
    Needle n;
    n.bytes = text;
    n.size = text != nullptr ? std::strlen(text) : 0;
    n.foldCase = foldCase;
    return n;
}

Needle needleOf(const char16_t* text, bool foldCase)
{
    Needle n;
    n.wide = text;
    n.size = viewOf(text).size();
    n.foldCase = foldCase;
    return n;
}

bool needleMatchesAt(std::u16string_view text, std::size_t at, const Needle& needle)
{
    // Testing `at` first keeps the unsigned subtraction from wrapping; comparing with the
    // remaining length also avoids a sum that could overflow.
    if (at > text.size() || needle.size > text.size() - at)
        return false;
    for (std::size_t i = 0; i < needle.size; ++i) {
        // The text is folded here and the needle in at(), so both sides follow the same foldCase
        // flag.
        const char16_t c = needle.foldCase ? lowerCaseWideChar(text[at + i]) : text[at + i];
        if (c != needle.at(i))
            return false;
    }
    return true;
}

std::int64_t find(const char16_t* text, const Needle& needle, std::int64_t start)
{
    const std::u16string_view view = viewOf(text);
    // A start equal to the length passes this check, but the loop then finds no room for a needle
    // and the result is -1. The sign is tested before the cast to unsigned.
    if (needle.size == 0 || start < 0 || static_cast<std::uint64_t>(start) > view.size())
        return -1;
    for (auto i = static_cast<std::size_t>(start); i + needle.size <= view.size(); ++i) {
        if (needleMatchesAt(view, i, needle))
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

bool startsWith(const char16_t* text, const Needle& prefix)
{
    const std::u16string_view view = viewOf(text);
    return !view.empty() && prefix.size > 0 && needleMatchesAt(view, 0, prefix);
}

} // namespace

bool wideStartsWithText(const char16_t* text, const char* prefix)
{
    return startsWith(text, needleOf(prefix, false));
}

bool wideStartsWith(const char16_t* text, const char16_t* prefix)
{
    return startsWith(text, needleOf(prefix, false));
}

bool wideEndsWith(const char16_t* text, const char16_t* suffix)
{
    const std::u16string_view view = viewOf(text);
    const Needle needle = needleOf(suffix, false);
    // The size test must come before the subtraction, which would wrap for a suffix longer than
    // the text.
    return needle.size > 0 && needle.size <= view.size() &&
           needleMatchesAt(view, view.size() - needle.size, needle);
}

std::int64_t wideIndexOfText(const char16_t* text, const char* needle, std::int64_t start)
{
    return find(text, needleOf(needle, false), start);
}

std::int64_t wideIndexOf(const char16_t* text, const char16_t* needle, std::int64_t start)
{
    return find(text, needleOf(needle, false), start);
}

std::int64_t wideIndexOfTextIgnoreCase(const char16_t* text, const char* needle)
{
    return find(text, needleOf(needle, true), 0);
}

std::int64_t wideIndexOfIgnoreCase(const char16_t* text, const char16_t* needle)
{
    return find(text, needleOf(needle, true), 0);
}

} // namespace pelrano
