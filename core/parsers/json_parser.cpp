#include "core/parsers/json_parser.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/bytes/data_source.h"
#include "core/lists/hash_table.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/list.h"

namespace pelrano {

// The members of one object, kept until the object ends and then stored into its table in the
// order HashTable::put would leave them: a name read again replaces the earlier member and
// moves to the end. Members are only collected while reading; the names read again are found
// once, at the end, with one flat open-addressed table, so wide objects stay linear without a
// node allocation or a rehash per member. The lists are lent by the parse's PendingStore, so
// the objects read at one depth share their storage instead of allocating it per object.
class PendingMembers {
public:
    struct Lists {
        std::vector<std::unique_ptr<HashTable::Entry>> members;
        std::vector<std::size_t> hashes;  // of each member's name, in the same order
        std::vector<std::uint32_t> slots; // the search table of dropReplaced
    };

    PendingMembers(HashTable& out, Lists& lists)
        : m_out(out), m_members(lists.members), m_hashes(lists.hashes), m_slots(lists.slots)
    {
        m_members.clear();
        m_hashes.clear();
    }

    void add(const UString& key, std::unique_ptr<CoreClass> value)
    {
        auto entry = std::make_unique<HashTable::Entry>(key, value.get(), true);
        value.release();
        add(std::move(entry));
    }

    // A text member, its value kept inside the entry; the caller fills the answered text.
    UString& addText(const UString& key)
    {
        auto entry = std::make_unique<JSONTextEntry>(key);
        UString& value = entry->value();
        add(std::move(entry));
        return value;
    }

    // Moves the members into the table; names it held before are replaced through put.
    void flush()
    {
        dropReplaced();
        // Copies: a put deletes the entry whose name it replaces.
        std::unordered_set<std::u16string> held;
        for (std::int32_t i = 0; i < m_out.count(); ++i)
            held.insert(m_out.get(i)->key().text());
        m_out.ensureSize(static_cast<std::int64_t>(m_out.count()) +
                         static_cast<std::int64_t>(m_members.size()));
        for (std::unique_ptr<HashTable::Entry>& member : m_members) {
            if (member == nullptr)
                continue;
            if (!held.empty() && held.count(member->key().text()) != 0)
                m_out.put(std::move(member));
            else
                m_out.appendOwned(std::move(member));
        }
        m_members.clear();
        m_hashes.clear();
    }

private:
    // An entry that holds its text value itself: one block per text member instead of two. The
    // value lives and dies with the entry, as an owned value does.
    class JSONTextEntry : public HashTable::Entry {
    public:
        explicit JSONTextEntry(const UString& key) : HashTable::Entry(key, &m_value, false) {}
        UString& value() { return m_value; }

    private:
        UString m_value;
    };

    static constexpr std::size_t kSearchBelow = 8;

    void add(std::unique_ptr<HashTable::Entry> entry)
    {
        // Hashed now, while the name is in the cache; the end compares hashes first.
        m_hashes.push_back(std::hash<std::u16string_view>()(entry->key().text()));
        m_members.push_back(std::move(entry));
    }

    // Empties each member whose name a later member carries again.
    void dropReplaced()
    {
        const std::size_t n = m_members.size();
        if (n < kSearchBelow) {
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = i + 1; j < n; ++j) {
                    if (m_members[j]->key().text() == m_members[i]->key().text()) {
                        m_members[i].reset();
                        break;
                    }
                }
            }
            return;
        }
        std::size_t slots = 16;
        while (slots < 2 * n)
            slots *= 2;
        // Each slot holds a member's index + 1 (0: free); the last members go in first, so a
        // name found already belongs to a later member.
        std::vector<std::uint32_t>& table = m_slots;
        table.assign(slots, 0);
        for (std::size_t i = n; i-- > 0;) {
            const std::size_t hash = m_hashes[i];
            std::size_t slot = hash & (slots - 1);
            bool replaced = false;
            while (table[slot] != 0) {
                const std::size_t other = table[slot] - 1;
                if (m_hashes[other] == hash && m_members[other]->key().text() == m_members[i]->key().text()) {
                    replaced = true;
                    break;
                }
                slot = (slot + 1) & (slots - 1);
            }
            if (replaced)
                m_members[i].reset();
            else
                table[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    HashTable& m_out;
    std::vector<std::unique_ptr<HashTable::Entry>>& m_members;
    std::vector<std::size_t>& m_hashes;
    std::vector<std::uint32_t>& m_slots;
};

// The pending lists of one parse, one pair per depth, kept from object to object.
class PendingStore {
public:
    PendingMembers::Lists& at(std::int32_t depth)
    {
        while (m_levels.size() <= static_cast<std::size_t>(depth))
            m_levels.push_back(std::make_unique<PendingMembers::Lists>());
        return *m_levels[static_cast<std::size_t>(depth)];
    }

private:
    std::vector<std::unique_ptr<PendingMembers::Lists>> m_levels;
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
    bool escaped = false;
    while (pos < text.size() && text[pos] != u'"') {
        if (text[pos] == u'\\') {
            escaped = true;
            pos += 2;
        } else {
            ++pos;
        }
    }
    const std::size_t end = pos < text.size() ? pos : text.size();
    pos = end < text.size() ? end + 1 : text.size();
    // Without a backslash jsonUnescape copies the text as it is.
    if (!escaped) {
        out.assignWide(text.data() + start, static_cast<std::int64_t>(end - start));
        return;
    }
    jsonUnescape(out, std::u16string_view(text.data() + start, end - start));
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

    // The text to read the next string or token value into: a new item of the array being
    // read, or the value of a new member.
    UString& newText(PendingMembers& out)
    {
        if (array != nullptr) {
            auto value = std::make_unique<UString>();
            UString& text = *value;
            array->appendOwned(std::move(value));
            return text;
        }
        UString& text = out.addText(key);
        reset();
        return text;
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
    PendingStore store;
    parseObject(out, chars, p, 1, store);
    pos = static_cast<std::int64_t>(p);
}

void JSONParser::parseObject(HashTable& out, const std::u16string& text, std::size_t& pos, std::int32_t depth,
                             PendingStore& store) const
{
    if (depth > kMaxDepth)
        throwAppException(AppException(kErrUnexpected, "JSON nesting too deep", "JSONParser::parseObject"));
    PendingMembers pending(out, store.at(depth));
    try {
        readMembers(pending, text, pos, depth, store);
    } catch (...) {
        pending.flush();
        throw;
    }
    pending.flush();
}

void JSONParser::readMembers(PendingMembers& out, const std::u16string& text, std::size_t& pos,
                             std::int32_t depth, PendingStore& store) const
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
            readString(text, pos, member.newText(out));
        } else if (isLetterOrDigit(c) || c == u'-') {
            const std::size_t start = pos;
            while (pos < text.size() && isTokenChar(text[pos]))
                ++pos;
            member.newText(out).assignWide(text.data() + start, static_cast<std::int64_t>(pos - start));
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
            parseObject(*table, text, pos, depth + 1, store);
            member.store(out, std::move(table));
        } else {
            ++pos;
        }
    }
}

} // namespace pelrano
