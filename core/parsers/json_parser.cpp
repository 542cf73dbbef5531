#include "core/parsers/json_parser.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/bytes/data_source.h"
#include "core/lists/hash_table.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/list.h"
#include "core/text/utf16_find.h"

namespace pelrano {

// The members of one object, kept until the object ends and then stored into its table in the
// order HashTable::put would leave them: a name read again replaces the earlier member and
// moves to the end. Finding the earlier member here keeps wide objects linear, where a put per
// member would search the whole table each time; small objects are searched, larger ones indexed.
class PendingMembers {
public:
    explicit PendingMembers(HashTable& out) : m_out(out) {}

    void add(const UString& key, std::unique_ptr<CoreClass> value)
    {
        auto entry = std::make_unique<HashTable::Entry>(key, value.get(), true);
        value.release();
        const std::u16string_view name = entry->key().text();
        if (m_index.empty() && m_members.size() < kIndexFrom) {
            for (std::unique_ptr<HashTable::Entry>& earlier : m_members) {
                if (earlier != nullptr && earlier->key().text() == name) {
                    earlier.reset();
                    break;
                }
            }
        } else {
            if (m_index.empty())
                buildIndex();
            // The index's names live in the entries, so a replaced entry leaves the index first.
            const auto found = m_index.find(name);
            if (found != m_index.end()) {
                const std::size_t earlier = found->second;
                m_index.erase(found);
                m_members[earlier].reset();
            }
            m_index.emplace(name, m_members.size());
        }
        m_members.push_back(std::move(entry));
    }

    // Moves the members into the table; names it held before are replaced through put.
    void flush()
    {
        m_index.clear();
        std::unordered_set<std::u16string> held;
        for (std::int32_t i = 0; i < m_out.count(); ++i)
            held.insert(m_out.get(i)->key().text());
        for (std::unique_ptr<HashTable::Entry>& member : m_members) {
            if (member == nullptr)
                continue;
            if (held.count(member->key().text()) != 0)
                m_out.put(std::move(member));
            else
                m_out.appendOwned(std::move(member));
        }
        m_members.clear();
    }

private:
    static constexpr std::size_t kIndexFrom = 8;

    void buildIndex()
    {
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            if (m_members[i] != nullptr)
                m_index.emplace(m_members[i]->key().text(), i);
        }
    }

    HashTable& m_out;
    std::vector<std::unique_ptr<HashTable::Entry>> m_members; // null once a later member took the name
    std::unordered_map<std::u16string_view, std::size_t> m_index;
};

namespace {

bool isLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isTokenChar(char16_t c)
{
    return isLetterOrDigit(c) || c == u'-' || c == u'+' || c == u'.';
}

// out = the decoded text of the string whose opening quote is at pos; pos ends just after the
// closing quote (a quote after a backslash does not close it), or at the end of the text.
void readString(const std::u16string& text, std::size_t& pos, UString& out)
{
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] != u'"')
        pos += text[pos] == u'\\' ? 2 : 1;
    const std::size_t end = pos < text.size() ? pos : text.size();
    pos = end < text.size() ? end + 1 : text.size();
    // Without a backslash jsonUnescape copies the text as it is.
    if (findUnit(text.data() + start, end - start, u'\\') == nullptr) {
        out.assignWide(text.data() + start, static_cast<std::int64_t>(end - start));
        return;
    }
    UString raw;
    raw.assignWide(text.data() + start, static_cast<std::int64_t>(end - start));
    jsonUnescape(out, raw);
}

// The member being read of one object.
struct Member {
    UString key;
    bool haveKey = false;
    bool expectingValue = false;
    std::unique_ptr<List<CoreClass>> array;

    // The key keeps its storage for the next one, which always replaces it before a store.
    void reset()
    {
        haveKey = false;
        expectingValue = false;
    }

    void store(PendingMembers& out, std::unique_ptr<CoreClass> value)
    {
        if (array != nullptr) {
            array->appendOwned(std::move(value));
            return;
        }
        out.add(key, std::move(value));
        reset();
    }

    void storeArray(PendingMembers& out)
    {
        std::unique_ptr<CoreClass> list(array.release());
        out.add(key, std::move(list));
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
    if (depth > kMaxDepth)
        throwAppException(AppException(kErrUnexpected, "JSON nesting too deep", "JSONParser::parseObject"));
    PendingMembers pending(out);
    try {
        readMembers(pending, text, pos, depth);
    } catch (...) {
        pending.flush();
        throw;
    }
    pending.flush();
}

void JSONParser::readMembers(PendingMembers& out, const std::u16string& text, std::size_t& pos,
                             std::int32_t depth) const
{
    Member member;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        if (!member.expectingValue) {
            if (c == u'}') {
                ++pos;
                return;
            }
            if (c == u'"' && !member.haveKey) {
                readString(text, pos, member.key);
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
            auto value = std::make_unique<UString>();
            readString(text, pos, *value);
            member.store(out, std::move(value));
        } else if (isLetterOrDigit(c) || c == u'-') {
            const std::size_t start = pos;
            while (pos < text.size() && isTokenChar(text[pos]))
                ++pos;
            auto token = std::make_unique<UString>();
            token->assignWide(text.data() + start, static_cast<std::int64_t>(pos - start));
            member.store(out, std::move(token));
            if (pos < text.size()) {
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
