#include "core/parsers/json_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_arena.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "core/text/list.h"
#include "core/text/utf16_find.h"

namespace pelrano {

namespace {

// A decoded text and its tag, on its way into the UString that takes its units over.
struct TextValue {
    std::u16string units;
    std::int32_t codePage = 0;
};

// A member's name. Its units go into the member's entry, with keyCodePage, the tag a copy of
// the name's UString has (0 for an empty name); kept apart, as the units move.
struct MemberName : TextValue {
    std::int32_t keyCodePage = 0;
};

// The values of a read, carved from its arena; each is the class it derives from and nothing
// more.
class JSONEntry final : public JSONArenaObject<HashTable::Entry> {
public:
    JSONEntry(MemberName&& name, CoreClass* value)
        : JSONArenaObject(std::move(name.units), name.keyCodePage, value, true)
    {
    }
};

// A text member. The units of its text stay behind the entry, in the same room, until its
// object is asked for: a UString of them is made then (once), which the entry owns. getText
// copies them without making it, so a reader of every text makes one object per member.
class JSONTextEntry final : public JSONArenaObject<HashTable::Entry> {
public:
    // The room the text takes behind the entry: `new (arena, room(text)) JSONTextEntry`.
    static std::size_t room(const TextValue& text) { return text.units.size() * sizeof(char16_t); }

    JSONTextEntry(MemberName&& name, const TextValue& text)
        : JSONArenaObject(std::move(name.units), name.keyCodePage, nullptr, true),
          m_length(static_cast<std::uint32_t>(text.units.size())), m_codePage(text.codePage)
    {
        std::copy(text.units.begin(), text.units.end(), units());
        deferObject();
    }

    // A text decoded straight into the room behind the entry, which has at least as many units
    // as `decode` writes; decode(units) answers how many it wrote and their tag.
    template <class Decode>
    JSONTextEntry(MemberName&& name, Decode&& decode)
        : JSONArenaObject(std::move(name.units), name.keyCodePage, nullptr, true)
    {
        const std::pair<std::size_t, std::int32_t> written = decode(units());
        m_length = static_cast<std::uint32_t>(written.first);
        m_codePage = written.second;
        deferObject();
    }

protected:
    CoreClass* makeObject() const override
    {
        auto value = std::make_unique<UString>(std::u16string(units(), m_length));
        value->setCodePage(m_codePage);
        return value.release();
    }

    // What `out = *makeObject()` leaves: an empty text clears out, tag included.
    bool copyDeferredText(UString& out) const override
    {
        if (m_length == 0) {
            out.clear();
        } else {
            out.assignWide(units(), m_length);
            out.setCodePage(m_codePage);
        }
        return true;
    }

private:
    char16_t* units() const { return reinterpret_cast<char16_t*>(const_cast<JSONTextEntry*>(this) + 1); }

    std::uint32_t m_length = 0; // the text holds no 0 unit
    std::int32_t m_codePage = 0;
};

using JSONTable = JSONArenaObject<HashTable>;

class JSONList final : public JSONArenaObject<List<CoreClass>> {
public:
    JSONList() : JSONArenaObject(true, kDefaultGrowthStep) {}
};

using JSONText = JSONArenaObject<UString>;

static_assert(sizeof(JSONTextEntry) % alignof(char16_t) == 0);
static_assert(alignof(JSONTextEntry) <= JSONArena::kAlignment &&
              alignof(JSONTable) <= JSONArena::kAlignment && alignof(JSONList) <= JSONArena::kAlignment);

// The members of one object, kept until the object ends and then stored into its table in the
// order HashTable::put would leave them: a name read again replaces the earlier member and
// moves to the end. The names read again are found once, at the end (pairwise in small
// objects, with one flat open-addressed table in wide ones), so wide objects stay linear
// without a rehash per member. The lists are lent by the read's PendingStore, so the objects
// read at one depth share their storage instead of allocating it per object.
class PendingMembers {
public:
    struct Lists {
        std::vector<std::unique_ptr<HashTable::Entry>> members;
        std::vector<std::size_t> hashes;  // of each member's name, in wide objects
        std::vector<std::uint32_t> slots; // the search table of dropReplaced
    };

    PendingMembers(HashTable& out, Lists& lists, JSONArena& arena)
        : m_out(out), m_members(lists.members), m_hashes(lists.hashes), m_slots(lists.slots), m_arena(arena)
    {
        m_members.clear();
        m_hashes.clear();
    }

    void add(MemberName&& name, std::unique_ptr<CoreClass> value)
    {
        add(std::unique_ptr<HashTable::Entry>(new (m_arena) JSONEntry(std::move(name), value.get())));
        static_cast<void>(value.release()); // the entry owns it now
    }

    // A member whose entry is made already (a deferred one).
    void add(std::unique_ptr<HashTable::Entry> entry)
    {
        m_members.push_back(std::move(entry));
        hashNames();
    }

    // A text member, its value's units kept behind the entry.
    void addText(MemberName&& name, const TextValue& text)
    {
        m_members.emplace_back(new (m_arena, JSONTextEntry::room(text)) JSONTextEntry(std::move(name), text));
        hashNames();
    }

    // A text member whose value of at most `most` units is decoded into the entry's room.
    template <class Decode> void addText(MemberName&& name, std::size_t most, Decode&& decode)
    {
        m_members.emplace_back(new (m_arena, most * sizeof(char16_t))
                                   JSONTextEntry(std::move(name), std::forward<Decode>(decode)));
        hashNames();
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
    static constexpr std::size_t kSearchBelow = 16;

    const std::u16string& nameOf(std::size_t i) const { return m_members[i]->key().text(); }

    // Wide objects hash each name as it comes, while its entry is in the cache; the end
    // compares hashes first.
    void hashNames()
    {
        if (m_members.size() < kSearchBelow)
            return;
        while (m_hashes.size() < m_members.size())
            m_hashes.push_back(std::hash<std::u16string_view>()(nameOf(m_hashes.size())));
    }

    // Empties each member whose name a later member carries again.
    void dropReplaced()
    {
        const std::size_t n = m_members.size();
        if (n < kSearchBelow) {
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = i + 1; j < n; ++j) {
                    if (nameOf(j) == nameOf(i)) {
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
                if (m_hashes[other] == hash && nameOf(other) == nameOf(i)) {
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
    JSONArena& m_arena;
};

// The pending lists of one read, one set per depth, kept from object to object.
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

template <class Unit> bool isLetterOrDigitUnit(Unit c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Unit> bool isTokenUnit(Unit c)
{
    return isLetterOrDigitUnit(c) || c == '-' || c == '+' || c == '.';
}

template <class Unit> class JSONReader;

// A member whose value is read when it is first asked for, from the read's copy of the text,
// which it keeps until then.
template <class Unit> class JSONDeferredEntry final : public JSONArenaObject<HashTable::Entry> {
public:
    JSONDeferredEntry(MemberName&& name, std::shared_ptr<const std::vector<Unit>> text, std::size_t start,
                      std::int32_t depth, bool utf8)
        : JSONArenaObject(std::move(name.units), name.keyCodePage, nullptr, true), m_text(std::move(text)),
          m_start(start), m_depth(depth), m_utf8(utf8)
    {
        deferObject();
    }

protected:
    CoreClass* makeObject() const override;

private:
    mutable std::shared_ptr<const std::vector<Unit>> m_text;
    std::size_t m_start;
    std::int32_t m_depth;
    bool m_utf8;
};

// Where a member's value goes: into the pending members of its object under its name, or into
// one object (a deferred value being made).
class ValueSink {
public:
    // The name's units go into the entry the value is stored in.
    ValueSink(PendingMembers& members, MemberName& name) : m_members(&members), m_name(&name) {}
    explicit ValueSink(std::unique_ptr<CoreClass>& single) : m_single(&single) {}

    // A string or token value; its units may be taken. A single text is not carved: a value
    // made alone would hold a whole block.
    void storeText(TextValue& text)
    {
        if (m_members != nullptr) {
            m_members->addText(std::move(*m_name), text);
        } else {
            auto value = std::make_unique<UString>(std::move(text.units));
            value->setCodePage(text.codePage);
            *m_single = std::move(value);
        }
    }

    void store(std::unique_ptr<CoreClass> value)
    {
        if (m_members != nullptr)
            m_members->add(std::move(*m_name), std::move(value));
        else
            *m_single = std::move(value);
    }

    PendingMembers* members() const { return m_members; }
    MemberName& name() const { return *m_name; }

private:
    PendingMembers* m_members = nullptr;
    MemberName* m_name = nullptr;
    std::unique_ptr<CoreClass>* m_single = nullptr;
};

// How the reading of a member's value ended.
struct ValueEnd {
    bool stored = false;      // the member got its value
    bool objectEnded = false; // the "}" that ended a token also ended the object
};

// The first position from `pos` whose byte is a quote or a backslash, or the end, 8 bytes at a
// step; `seen` collects the bits of the bytes passed over.
std::size_t skipPlainBytes(const unsigned char* text, std::size_t pos, std::size_t size, std::uint64_t& seen)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    while (pos + 8 <= size) {
        std::uint64_t block = 0;
        std::memcpy(&block, text + pos, 8);
        if (hasZeroByte(block ^ (kOnes * '"')) || hasZeroByte(block ^ (kOnes * '\\')))
            break;
        seen |= block;
        pos += 8;
    }
    while (pos < size && text[pos] != '"' && text[pos] != '\\')
        seen |= text[pos++];
    return pos;
}

// Reads the JSON of a text of Units: the UTF-16 units of a UString, or the bytes of a buffer,
// decoded as UTF-8 or one character per byte. Every structural character is ASCII, so the two
// kinds walk alike; only the texts of names and values are decoded.
//
// Each step comes in two forms: kBuild makes the values, the other only walks past them (to
// find where a deferred value ends, raising what reading it would raise). When `defer` is on,
// the values of the members of the object read are walked past and stored as deferred
// entries, read when first asked for; the objects inside are made whole then.
template <class Unit> class JSONReader {
public:
    JSONReader(const Unit* text, std::size_t size, bool utf8) : m_text(text), m_size(size), m_utf8(utf8) {}

    // Reads the members of the object whose "{" precedes pos into out.
    void readObject(HashTable& out, std::size_t& pos, bool defer) { readObject<true>(&out, pos, 1, defer); }

    // The value of a member, read from its start (a deferred entry's).
    CoreClass* readValueAt(std::size_t pos, std::int32_t depth)
    {
        std::unique_ptr<CoreClass> value;
        ValueSink sink(value);
        readValue<true>(&sink, pos, depth, false);
        return value.release();
    }

private:
    template <bool kBuild> void readObject(HashTable* out, std::size_t& pos, std::int32_t depth, bool defer)
    {
        if (depth > JSONParser::kMaxDepth)
            throwAppException(
                AppException(kErrUnexpected, "JSON nesting too deep", "JSONParser::parseObject"));
        if constexpr (kBuild) {
            PendingMembers pending(*out, m_store.at(depth), m_arena);
            try {
                readMembers<true>(&pending, pos, depth, defer);
            } catch (...) {
                pending.flush();
                throw;
            }
            pending.flush();
        } else {
            readMembers<false>(nullptr, pos, depth, false);
        }
    }

    template <bool kBuild>
    void readMembers(PendingMembers* out, std::size_t& pos, std::int32_t depth, bool defer)
    {
        MemberName name;
        bool haveKey = false;
        while (pos < m_size) {
            const Unit c = m_text[pos];
            if (c == '}') {
                ++pos;
                return;
            }
            if (c == '"' && !haveKey) {
                if constexpr (kBuild) {
                    readString(pos, name);
                    name.keyCodePage = name.units.empty() ? 0 : name.codePage;
                } else {
                    skipString(pos);
                }
                haveKey = true;
                continue;
            }
            ++pos;
            if (c != ':' || !haveKey)
                continue;
            haveKey = false;
            ValueEnd end;
            if constexpr (kBuild) {
                ValueSink sink(*out, name);
                end = readValue<true>(&sink, pos, depth, defer);
            } else {
                end = readValue<false>(nullptr, pos, depth, false);
            }
            if (end.objectEnded)
                return;
        }
    }

    // Reads a member's value from pos (after its ":") up to where the member is stored: a text,
    // token or object, or an array up to its "]". An array inside an array replaces it; a "}"
    // ending a token ends the object too (an array being read is then dropped).
    template <bool kBuild>
    ValueEnd readValue(ValueSink* sink, std::size_t& pos, std::int32_t depth, bool defer)
    {
        std::unique_ptr<CoreClass> array;
        bool inArray = false;
        while (pos < m_size) {
            const Unit c = m_text[pos];
            if (c == ']' && inArray) {
                ++pos;
                if constexpr (kBuild)
                    sink->store(std::move(array));
                return {true, false};
            }
            if constexpr (kBuild) {
                if (defer && !inArray &&
                    (c == '[' || c == '{' || c == '"' || isLetterOrDigitUnit(c) || c == '-')) {
                    const std::size_t start = pos;
                    const ValueEnd end = readValue<false>(nullptr, pos, depth, false);
                    if (end.stored)
                        sink->members()->add(
                            std::unique_ptr<HashTable::Entry>(new (m_arena) JSONDeferredEntry<Unit>(
                                std::move(sink->name()), sharedText(), start, depth, m_utf8)));
                    return end;
                }
            }
            if (c == '[') {
                ++pos;
                inArray = true;
                if constexpr (kBuild)
                    array.reset(new (m_arena) JSONList);
            } else if (c == '"') {
                if constexpr (kBuild) {
                    const std::size_t start = pos + 1;
                    bool escaped = false;
                    std::uint64_t seen = 0;
                    const std::size_t end = std::min(stringEnd(pos, escaped, seen), m_size);
                    pos = end < m_size ? end + 1 : m_size;
                    const bool ascii = (seen & 0x8080808080808080) == 0;
                    if (!inArray && !escaped && sink->members() != nullptr) {
                        storeMemberText(*sink, start, end, ascii);
                    } else {
                        decodeText(m_scratch, start, end, escaped, ascii);
                        storeText(sink, inArray ? array.get() : nullptr, m_scratch);
                    }
                } else
                    skipString(pos);
                if (!inArray)
                    return {true, false};
            } else if (isLetterOrDigitUnit(c) || c == '-') {
                const std::size_t start = pos;
                while (pos < m_size && isTokenUnit(m_text[pos]))
                    ++pos;
                if constexpr (kBuild) {
                    if (!inArray && sink->members() != nullptr) {
                        storeMemberText(*sink, start, pos, true);
                    } else {
                        decodeText(m_scratch, start, pos, false, true);
                        storeText(sink, inArray ? array.get() : nullptr, m_scratch);
                    }
                }
                if (pos < m_size) {
                    const Unit end = m_text[pos++];
                    if (end == '}')
                        return {!inArray, true};
                    if (end == ']' && inArray) {
                        if constexpr (kBuild)
                            sink->store(std::move(array));
                        return {true, false};
                    }
                }
                if (!inArray)
                    return {true, false};
            } else if (c == '{') {
                ++pos;
                if constexpr (kBuild) {
                    std::unique_ptr<CoreClass> table(new (m_arena) JSONTable);
                    readObject<true>(static_cast<JSONTable*>(table.get()), pos, depth + 1, false);
                    if (inArray) {
                        static_cast<List<CoreClass>&>(*array).appendOwned(std::move(table));
                    } else {
                        sink->store(std::move(table));
                        return {true, false};
                    }
                } else {
                    readObject<false>(nullptr, pos, depth + 1, false);
                    if (!inArray)
                        return {true, false};
                }
            } else {
                ++pos;
            }
        }
        return {};
    }

    // The text of [start, end), without escapes, as the value of the sink's member: decoded
    // once, into its entry, as decodeText decodes it.
    void storeMemberText(ValueSink& sink, std::size_t start, std::size_t end, bool ascii)
    {
        sink.members()->addText(std::move(sink.name()), end - start, [&](char16_t* out) {
            const Unit* from = m_text + start;
            const std::size_t count = end - start;
            bool aboveLatin1 = false;
            std::size_t n = count;
            if constexpr (std::is_same_v<Unit, char16_t>) {
                n = unitsBeforeZero(from, count, aboveLatin1);
                std::copy(from, from + n, out);
            } else if (ascii || !m_utf8) {
                // No 0 byte: the text read ends at the first.
                std::copy(from, from + count, out);
            } else {
                n = decodeUTF8Into(reinterpret_cast<const char*>(from), count, out);
                n = unitsBeforeZero(out, n, aboveLatin1);
            }
            return std::make_pair(n, aboveLatin1 ? kCodePageUTF8 : 0);
        });
    }

    // A text value: an item of the array being read, else the member's value. Its units may
    // be taken.
    void storeText(ValueSink* sink, CoreClass* array, TextValue& text)
    {
        if (array == nullptr) {
            sink->storeText(text);
            return;
        }
        std::unique_ptr<CoreClass> item(new (m_arena) JSONText(std::move(text.units)));
        static_cast<UString&>(*item).setCodePage(text.codePage);
        static_cast<List<CoreClass>&>(*array).appendOwned(std::move(item));
    }

    // The text's copy that deferred entries read from, made once per read.
    std::shared_ptr<const std::vector<Unit>> sharedText()
    {
        if (m_shared == nullptr)
            m_shared = std::make_shared<const std::vector<Unit>>(m_text, m_text + m_size);
        return m_shared;
    }

    // The end of the string whose opening quote is at pos: just after the closing quote (a
    // quote after a backslash does not close it), or the end of the text. `escaped` tells
    // whether it holds a backslash, `seen` collects the bits of its units.
    std::size_t stringEnd(std::size_t pos, bool& escaped, std::uint64_t& seen) const
    {
        ++pos;
        while (true) {
            if constexpr (std::is_same_v<Unit, unsigned char>) {
                pos = skipPlainBytes(m_text, pos, m_size, seen);
            } else {
                while (pos < m_size && m_text[pos] != u'"' && m_text[pos] != u'\\')
                    ++pos;
            }
            if (pos >= m_size || m_text[pos] == '"')
                return pos;
            escaped = true;
            if (pos + 1 < m_size)
                seen |= m_text[pos + 1];
            pos += 2;
        }
    }

    void skipString(std::size_t& pos)
    {
        bool escaped = false;
        std::uint64_t seen = 0;
        const std::size_t end = stringEnd(pos, escaped, seen);
        pos = end < m_size ? end + 1 : m_size;
    }

    // text = the decoded text of the string whose opening quote is at pos; pos ends past it.
    void readString(std::size_t& pos, TextValue& text)
    {
        const std::size_t start = pos + 1;
        bool escaped = false;
        std::uint64_t seen = 0;
        const std::size_t stop = stringEnd(pos, escaped, seen);
        const std::size_t end = stop < m_size ? stop : m_size;
        pos = end < m_size ? end + 1 : m_size;
        decodeText(text, start, end, escaped, (seen & 0x8080808080808080) == 0);
    }

    // text = the text of [start, end) with the tag UString::assignWide gives it, or with its
    // escapes decoded and the tag of jsonUnescape. `ascii` tells that no unit is above U+007F.
    // A buffer's text is decoded straight into the storage its UString takes over.
    void decodeText(TextValue& text, std::size_t start, std::size_t end, bool escaped, bool ascii) const
    {
        text.units.clear();
        const std::size_t count = end - start;
        bool aboveLatin1 = false;
        if constexpr (std::is_same_v<Unit, char16_t>) {
            if (escaped) {
                aboveLatin1 = appendJSONUnescaped(text.units, std::u16string_view(m_text + start, count));
            } else {
                // Up to a 0 unit, as assignWide copies.
                const std::size_t n = unitsBeforeZero(m_text + start, count, aboveLatin1);
                text.units.assign(m_text + start, n);
            }
        } else if (ascii || !m_utf8) {
            // One character per byte, none above U+00FF (but what a \u escape makes). The read
            // ends at the first 0 byte.
            if (escaped) {
                aboveLatin1 = appendJSONUnescaped(text.units, m_text + start, count);
            } else {
                text.units.resize(count);
                std::copy(m_text + start, m_text + end, text.units.begin());
            }
        } else {
            std::u16string units = decodeToWide(reinterpret_cast<const char*>(m_text + start),
                                                static_cast<std::int64_t>(count), kCodePageUTF8);
            if (escaped) {
                aboveLatin1 = appendJSONUnescaped(text.units, units);
            } else {
                units.resize(unitsBeforeZero(units.data(), units.size(), aboveLatin1));
                text.units = std::move(units);
            }
        }
        // jsonUnescape tags an empty result 65001 too.
        text.codePage = aboveLatin1 || (escaped && text.units.empty()) ? kCodePageUTF8 : 0;
        // Every UString made of the units ends at a \u0000 (the tag stays that of the whole).
        if (escaped)
            text.units.resize(static_cast<std::size_t>(
                std::find(text.units.begin(), text.units.end(), u'\0') - text.units.begin()));
    }

    const Unit* m_text;
    std::size_t m_size;
    bool m_utf8; // bytes above 0x7F are UTF-8, else each byte is one character
    JSONArena m_arena;
    PendingStore m_store;
    TextValue m_scratch; // each text read, until it is stored
    std::shared_ptr<const std::vector<Unit>> m_shared;
};

template <class Unit> CoreClass* JSONDeferredEntry<Unit>::makeObject() const
{
    JSONReader<Unit> reader(m_text->data(), m_text->size(), m_utf8);
    CoreClass* value = reader.readValueAt(m_start, m_depth);
    m_text.reset();
    return value;
}

} // namespace

bool JSONParser::parse(HashTable& out, const UString& text, Values values) const
{
    const std::int64_t brace = text.indexOfChar(u'{', 0, -1);
    if (brace < 0)
        return false;
    std::int64_t pos = brace + 1;
    parseObject(out, text, pos, values);
    return !out.isEmpty();
}

bool JSONParser::parse(HashTable& out, DataSource& source, Values values) const
{
    const std::int64_t length = source.length();
    // A buffer's own bytes; a class derived from it may read differently.
    auto* buffer = typeid(source) == typeid(DataBuffer) ? static_cast<DataBuffer*>(&source) : nullptr;
    int mark = 0;
    int markPage = 0;
    const char* bytes = buffer == nullptr ? nullptr : reinterpret_cast<const char*>(buffer->data());
    if (bytes != nullptr && length > 0)
        detectBOM(bytes, length, &mark, &markPage);
    if (bytes == nullptr || length <= 0 || length > std::numeric_limits<std::int32_t>::max() ||
        (mark != 0 && markPage != kCodePageUTF8)) {
        // Other sources and other encodings through their decoded text.
        UString text;
        if (length > 0)
            source.getString(text, 0, static_cast<std::int32_t>(length));
        return parse(out, text, values);
    }
    const bool utf8 = mark != 0 || detectUTF8(bytes, length, nullptr, false);
    const char* begin = bytes + mark;
    auto size = static_cast<std::size_t>(length - mark);
    if (const void* zero = std::memchr(begin, 0, size))
        size = static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
    const void* brace = std::memchr(begin, '{', size);
    if (brace == nullptr)
        return false;
    std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(brace) - begin) + 1;
    JSONReader<unsigned char> reader(reinterpret_cast<const unsigned char*>(begin), size, utf8);
    reader.readObject(out, pos, values == Values::kWhenAskedFor);
    return !out.isEmpty();
}

void JSONParser::parseObject(HashTable& out, const UString& text, std::int64_t& pos, Values values) const
{
    const std::u16string& units = text.text();
    std::size_t p = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    JSONReader<char16_t> reader(units.data(), units.size(), false);
    reader.readObject(out, p, values == Values::kWhenAskedFor);
    pos = static_cast<std::int64_t>(p);
}

} // namespace pelrano
