/*
 * Reads JSON text into a HashTable: strings, numbers and words become UString values, objects
 * become nested tables and arrays become lists. parseObject scans forward once and calls itself
 * for a nested object, with all levels advancing the same position; a Member holds the key, the
 * state and the open list until a value can be stored. The scan is lenient: characters that fit
 * nowhere are skipped, and text that ends early leaves what was read so far in the table without
 * an error.
 */
#include "core/json_parser.h"

#include <memory>

#include "core/app_exception.h"
#include "core/data_source.h"
#include "core/hash_table.h"
#include "core/list.h"
#include "core/xml_text.h"

namespace pelrano {

namespace {

bool isLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isTokenChar(char16_t c)
{
    return isLetterOrDigit(c) || c == u'-' || c == u'+' || c == u'.';
}

// The decoded text of the string whose opening quote is at pos; pos ends just after the closing
// quote (a quote after a backslash does not close it), or at the end of the text.
UString readString(const std::u16string& text, std::size_t& pos)
{
    const std::size_t start = ++pos;
    // A backslash takes the next character with it: in "a\"b" the inner quote is passed over and
    // the last one closes the string.
    while (pos < text.size() && text[pos] != u'"')
        pos += text[pos] == u'\\' ? 2 : 1;
    // A backslash as the last character moves pos one past the end, so the end is held to the size
    // before the length is taken.
    const std::size_t end = pos < text.size() ? pos : text.size();
    pos = end < text.size() ? end + 1 : text.size();
    UString raw;
    raw.assignWide(text.data() + start, static_cast<std::int64_t>(end - start));
    UString decoded;
    jsonUnescape(decoded, raw);
    return decoded;
}

// The members being read of one object.
struct Member {
    UString key;
    bool haveKey = false;
    bool expectingValue = false;
    std::unique_ptr<List<CoreClass>> array;

    void reset()
    {
        key.clear();
        haveKey = false;
        expectingValue = false;
    }

    void store(HashTable& out, std::unique_ptr<CoreClass> value)
    {
        // With a list open the value joins it, and key and expectingValue stay set, so the next
        // item is read as a value again.
        if (array != nullptr) {
            array->appendOwned(std::move(value));
            return;
        }
        out.adopt(key, std::move(value));
        reset();
    }

    void storeArray(HashTable& out)
    {
        // Releasing leaves array null, so later values go to the table again.
        std::unique_ptr<CoreClass> list(array.release());
        out.adopt(key, std::move(list));
        reset();
    }
};

} // namespace

bool JSONParser::parse(HashTable& out, const UString& text) const
{
    const std::int64_t brace = text.indexOfChar(u'{', 0, -1);
    if (brace < 0)
        return false;
    std::int64_t pos = brace + 1;
    parseObject(out, text, pos);
    // For a table that was empty on entry, "{}" gives false, the same as text without a brace.
    return !out.isEmpty();
}

bool JSONParser::parse(HashTable& out, DataSource& source) const
{
    UString text;
    const std::int64_t length = source.length();
    if (length > 0)
        source.getString(text, 0, static_cast<std::int32_t>(length));
    return parse(out, text);
}

void JSONParser::parseObject(HashTable& out, const UString& text, std::int64_t& pos) const
{
    const std::u16string& chars = text.text();
    std::size_t p = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    parseObject(out, chars, p, 1);
    pos = static_cast<std::int64_t>(p);
}

void JSONParser::parseObject(HashTable& out, const std::u16string& text, std::size_t& pos,
                             std::int32_t depth) const
{
    // Only a nested object adds depth, as lists are read within the same call; the limit bounds
    // the recursion.
    if (depth > kMaxDepth)
        throwAppException(AppException(kErrUnexpected, "JSON nesting too deep", "JSONParser::parseObject"));
    Member member;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        if (!member.expectingValue) {
            if (c == u'}') {
                ++pos;
                return;
            }
            if (c == u'"' && !member.haveKey) {
                member.key = readString(text, pos);
                member.haveKey = true;
                continue;
            }
            if (c == u':' && member.haveKey)
                member.expectingValue = true;
            ++pos;
            continue;
        }

        if (c == u']' && member.array != nullptr) {
            ++pos;
            member.storeArray(out);
        } else if (c == u'[') {
            ++pos;
            member.array = std::make_unique<List<CoreClass>>(true, List<CoreClass>::kDefaultGrowthStep);
        } else if (c == u'"') {
            member.store(out, std::make_unique<UString>(readString(text, pos)));
        } else if (isLetterOrDigit(c) || c == u'-') {
            // Tokens are kept as text without conversion, so -1.5, true and null become the
            // strings "-1.5", "true" and "null".
            const std::size_t start = pos;
            while (pos < text.size() && isTokenChar(text[pos]))
                ++pos;
            auto token = std::make_unique<UString>();
            token->assignWide(text.data() + start, static_cast<std::int64_t>(pos - start));
            member.store(out, std::move(token));
            if (pos < text.size()) {
                // The character that ends the token is consumed here, so a closing one must be
                // acted on at once. In {"a":[1,2]} the comma after 1 is dropped, and the bracket
                // after 2 stores the list.
                const char16_t end = text[pos++];
                if (end == u'}')
                    return;
                if (end == u']' && member.array != nullptr)
                    member.storeArray(out);
            }
        } else if (c == u'{') {
            ++pos;
            auto table = std::make_unique<HashTable>();
            parseObject(*table, text, pos, depth + 1);
            member.store(out, std::move(table));
        } else {
            ++pos;
        }
    }
}

} // namespace pelrano
