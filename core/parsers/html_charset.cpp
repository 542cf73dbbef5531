/*
 * Finds the charset of a page's content-type meta element by a chain of bounded text searches over
 * its first 4,096 bytes. Each search starts where an earlier one matched, and the first miss ends
 * the work with `out` empty. The bytes from "charset" up to the closing quote then go to
 * readAttributeValue, which fills the result.
 */
#include "core/parsers/html_charset.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/parsers/attribute_value.h"

namespace pelrano {
namespace {

// The first place of `word` in [from, to) of the bytes, ignoring ASCII case; -1 when none.
std::int64_t findWordIgnoringCase(const std::uint8_t* bytes, std::int64_t from, std::int64_t to,
                                  const char* word)
{
    // The word must be given in lower case, since only the page's bytes are lowered before the
    // comparison.
    const std::string needle(word);
    const auto n = static_cast<std::int64_t>(needle.size());
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i + n <= to; ++i) {
        std::int64_t k = 0;
        while (k < n && std::tolower(bytes[i + k]) == needle[static_cast<std::size_t>(k)])
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

} // namespace

bool findHTMLMetaCharset(UString& out, DataSource& page)
{
    out.clear();
    std::vector<std::uint8_t> copy;
    const std::int64_t length = page.length();
    const std::uint8_t* bytes = sourceBytes(page, nullptr, copy);
    // The declaration stands in the head: a few kilobytes are enough to look at.
    const std::int64_t scanned = std::min<std::int64_t>(length, 4096);
    const std::int64_t type =
        findWordIgnoringCase(bytes, 0, std::min<std::int64_t>(scanned, 1024 + 12), "content-type");
    if (type < 0 || type > 1024)
        return false;
    const std::int64_t a = type + 12;
    // The search ends with the "content-type" match, so a "<body" behind it does not matter.
    const std::int64_t body = findWordIgnoringCase(bytes, 0, a, "<body");
    if (body >= 0)
        return false;
    const std::int64_t c = findWordIgnoringCase(bytes, a, std::min(scanned, a + 20 + 9), "text/html");
    if (c < 0)
        return false;
    // The limit counts from the start of "text/html", not from its end, and the 7 is the length of
    // "charset", so the word may begin at c + 20 at the latest.
    const std::int64_t d = findWordIgnoringCase(bytes, c, std::min(scanned, c + 20 + 7), "charset");
    if (d < 0)
        return false;
    std::int64_t quote = d;
    while (quote < scanned && quote <= d + 50 && bytes[quote] != '"')
        ++quote;
    if (quote >= scanned || quote > d + 50)
        return false;
    // The quote itself is left out: for 'charset=utf-8"' it lies at d + 13, and the declaration is
    // the 13 characters "charset=utf-8".
    UString declaration(reinterpret_cast<const char*>(bytes + d), quote - d);
    readAttributeValue(out, declaration, 0, false);
    return !out.isEmpty();
}

} // namespace pelrano
