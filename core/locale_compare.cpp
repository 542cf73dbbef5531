/*
 * Orders two texts by the collation of the user's locale and supplies the case folding used for
 * it. Both texts are widened from UTF-16, folded on the way if asked, and then compared by
 * wcscoll_l with a locale object that is created on first use and shared by later calls.
 */
#include "core/locale_compare.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <wchar.h>

#include <string>

#include "core/ustring.h"

namespace pelrano {

namespace {

// The collation of the environment's locale, made once and kept for the life of the process.
locale_t userCollation()
{
    // The static initializer runs once, even with several threads calling, so later changes to the
    // environment have no effect. The empty name asks newlocale for the environment's settings;
    // the other names are tried in turn when that fails.
    static const locale_t collation = [] {
        for (const char* name : {"", "C.UTF-8", "C"}) {
            if (locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
                return l;
        }
        return static_cast<locale_t>(nullptr);
    }();
    return collation;
}

// UTF-16 units as wide characters (UTF-32 on Linux); surrogate pairs are joined, lone
// surrogates kept as they are.
std::wstring toWide(const std::u16string& text, bool fold)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = fold ? foldCase(text[i]) : text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above the base 0x10000: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600.
            const char32_t code =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            out.push_back(static_cast<wchar_t>(code));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out;
}

} // namespace

char16_t foldCase(char16_t unit)
{
    // Leaving surrogates alone lets toWide recognize a pair after folding.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    const UChar32 lower = u_tolower(static_cast<UChar32>(unit));
    // A lower-case form beyond 16 bits would not fit the result, so the unit is returned
    // unchanged.
    return lower > 0xFFFF ? unit : static_cast<char16_t>(lower);
}

char16_t foldCaseByte(char byte)
{
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed.
    return foldCase(static_cast<char16_t>(static_cast<unsigned char>(byte)));
}

std::int32_t compareInLocale(const UString& a, const UString& b, bool ignoreCase)
{
    const std::wstring wa = toWide(a.text(), ignoreCase);
    const std::wstring wb = toWide(b.text(), ignoreCase);
    const locale_t collation = userCollation();
    // Without any locale object the order falls back to plain comparison of the wide characters.
    const int result = collation != nullptr ? wcscoll_l(wa.c_str(), wb.c_str(), collation) : wa.compare(wb);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace pelrano
