#include "core/parsers/attribute_value.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "core/text/char_string.h"
#include "core/text/text_scan.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

enum class Quote { None, Single, Double };

// Where the walk over a value stopped, and what it found.
struct ValueWalk {
    std::int64_t value = -1;
    std::int64_t valueEnd = -1;
    std::int64_t raw = -1;
    std::int64_t rawEnd = -1;
    std::int64_t stop = -1; // the value is [value, stop)
};

// One walk serves the 16-bit and the 8-bit form. `lineEndsSeparate`: before the content a CR
// or LF is a separator and the walk goes on (the 8-bit form, for folded header lines);
// otherwise a line end always ends the walk.
template <typename Char>
bool walkValue(std::basic_string_view<Char> text, std::int64_t from, bool singleQuotesOff,
               bool lineEndsSeparate, ValueWalk& walk)
{
    const auto length = static_cast<std::int64_t>(text.size());
    const auto at = [&](std::int64_t i) {
        const Char c = text[static_cast<std::size_t>(i)];
        if constexpr (sizeof(Char) == 1)
            return static_cast<char16_t>(static_cast<unsigned char>(c));
        else
            return static_cast<char16_t>(c);
    };
    const auto isSeparator = [&](char16_t c) {
        return c == u' ' || c == u'\t' || c == u',' || (lineEndsSeparate && (c == u'\r' || c == u'\n'));
    };
    // A NUL ends the text as its size does (the 8-bit form reads C strings).
    const auto ends = [&](std::int64_t i) { return i >= length || at(i) == 0; };
    if (from < 0)
        return false;
    std::int64_t i = from;
    while (!ends(i) && at(i) != u'=') {
        if (at(i) == u'>')
            return false;
        ++i;
    }
    if (ends(i))
        return false;
    ++i;
    if (!ends(i) && at(i) == u' ')
        ++i;
    std::int64_t v = i;
    std::int64_t raw = i;
    std::int64_t rawEnd = i;
    std::int64_t valueEnd = i;
    Quote quote = Quote::None;
    bool content = false;
    while (!ends(i)) {
        const char16_t c = at(i);
        if (c == u'>' || ((c == u'\r' || c == u'\n') && (content || !lineEndsSeparate)))
            break;
        if (c == u' ' && i == raw) {
            ++i;
            ++raw;
        } else if (c == u'\'' && !singleQuotesOff && quote != Quote::Double) {
            if (quote == Quote::Single || content) {
                rawEnd = i + 1;
                break;
            }
            v = ++i;
            quote = Quote::Single;
        } else if (c == u'"' && quote != Quote::Single) {
            if (quote == Quote::Double || content) {
                rawEnd = i + 1;
                break;
            }
            v = ++i;
            quote = Quote::Double;
        } else if (c == u';' && quote == Quote::None && i > v) {
            rawEnd = i + 1;
            break;
        } else if (quote == Quote::None && content && isSeparator(c)) {
            break;
        } else {
            if (!isSeparator(c))
                content = true;
            ++i;
        }
        valueEnd = i;
        rawEnd = i;
    }
    // An unquoted value starts at its content, not at the separators written before it.
    if (quote == Quote::None) {
        while (v < i && isSeparator(at(v)))
            ++v;
    }
    walk.value = v;
    walk.valueEnd = valueEnd;
    walk.raw = raw;
    walk.rawEnd = rawEnd;
    walk.stop = i;
    return true;
}

void setValueFields(AttributeRange* range, const ValueWalk& walk)
{
    if (range == nullptr)
        return;
    range->valueStart = walk.value;
    range->valueEnd = walk.valueEnd;
    range->rawStart = walk.raw;
    range->rawEnd = walk.rawEnd;
}

bool isAttributeSpace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

} // namespace

std::int64_t findAttributeName(const UString& text, const char* name, std::int64_t from, std::int64_t to)
{
    if (isEmptyText(name))
        return -1;
    const auto nameLength = static_cast<std::int64_t>(std::strlen(name));
    if (to < 0 || to > text.length())
        to = text.length();
    std::int64_t start = from;
    for (;;) {
        const std::int64_t hit = text.indexOfIgnoreCase(name, start, to);
        if (hit <= 0)
            return -1;
        const std::int64_t equals = text.indexOf("=", hit, to);
        if (equals < 0)
            return -1;
        std::int64_t i = hit + nameLength;
        while (i < equals && isAttributeSpace(text.text()[static_cast<std::size_t>(i)]))
            ++i;
        if (i >= equals)
            return hit;
        // Something other than white space lies between: the hit was part of another word or
        // of a value, and the name may still stand before that "=" (alt="src" src=...).
        start = hit + 1;
    }
}

bool getAttributeValue(UString& value, const UString& text, const char* name, bool singleQuotesOff,
                       AttributeRange* range)
{
    if (range != nullptr)
        *range = AttributeRange();
    value.clear();
    const std::int64_t hit = findAttributeName(text, name, 0, -1);
    if (hit < 0)
        return false;
    if (range != nullptr) {
        range->nameStart = hit;
        range->nameEnd = hit + static_cast<std::int64_t>(std::strlen(name));
    }
    return readAttributeValue(value, text, hit, singleQuotesOff, range);
}

bool readAttributeValue(UString& value, const UString& text, std::int64_t from, bool singleQuotesOff,
                        AttributeRange* range)
{
    ValueWalk walk;
    value.clear();
    const bool found = walkValue(std::u16string_view(text.text()), from, singleQuotesOff, false, walk);
    setValueFields(range, walk);
    if (found)
        text.substring(value, walk.value, walk.stop);
    return found;
}

bool readAttributeValue(CharString& value, std::string_view text, std::int64_t from, bool singleQuotesOff,
                        AttributeRange* range)
{
    ValueWalk walk;
    value.clear();
    const bool found = walkValue(text, from, singleQuotesOff, true, walk);
    setValueFields(range, walk);
    if (found)
        value.assignBytes(text.data() + walk.value, static_cast<std::int32_t>(walk.stop - walk.value));
    return found;
}

bool readAttributeValue(CharString& value, const char* text, std::int64_t from, bool singleQuotesOff,
                        AttributeRange* range)
{
    // CharString counts in 32 bits: a longer text is read up to that size.
    const std::size_t length =
        text == nullptr ? 0
                        : strnlen(text, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    return readAttributeValue(value, std::string_view(text != nullptr ? text : "", length), from,
                              singleQuotesOff, range);
}

} // namespace pelrano
