#include "core/parsers/json_parser.h"

#include <algorithm>
#include <atomic>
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

// A member name as the entries of one read share it: decoded once, the key of every entry read
// under it, deleted with the last of them. While the read runs, `uses` counts the entries made
// under it and `live` holds kHold plus the deletions (as negative steps); the read's end adds
// the uses at once (publish), instead of one atomic step per entry. Keys never change, so the
// entries' users see the same key as from a name of the entry's own.
class SharedName : public UString {
public:
    SharedName(std::u16string units, std::int32_t codePage, std::uint32_t hash)
        : UString(std::move(units)), m_hash(hash)
    {
        setCodePage(codePage);
    }

    // The hash of the decoded text, for the search of names read again in an object.
    std::uint32_t nameHash() const { return m_hash; }

    // An entry made under the name (on the reading thread, while the read runs).
    void countUse() { ++m_uses; }
    // The read is over: the entries made count from now on; false when none is left.
    bool publish()
    {
        const std::int64_t change = m_uses - kHold;
        return m_live.fetch_add(change, std::memory_order_acq_rel) + change != 0;
    }
    // An entry under the name is deleted (any thread); false when it was the last one.
    bool drop() { return m_live.fetch_sub(1, std::memory_order_acq_rel) != 1; }

private:
    static constexpr std::int64_t kHold = std::int64_t{1} << 62;

    std::atomic<std::int64_t> m_live{kHold};
    std::int64_t m_uses = 0;
    std::uint32_t m_hash;
};

using JSONName = JSONArenaObject<SharedName>;

void deleteName(SharedName& name)
{
    delete static_cast<JSONName*>(&name);
}

// The entries of a read, carved from its arena, each under a shared name.
class JSONNamedEntry : public JSONArenaObject<HashTable::Entry> {
public:
    JSONNamedEntry(SharedName& name, CoreClass* value) : JSONArenaObject(&name, value, true) { name.countUse(); }
    JSONNamedEntry(const JSONNamedEntry&) = delete;
    JSONNamedEntry& operator=(const JSONNamedEntry&) = delete;
    ~JSONNamedEntry() override
    {
        // The key is the SharedName the entry was made under.
        auto& name = const_cast<SharedName&>(static_cast<const SharedName&>(key()));
        if (!name.drop())
            deleteName(name);
    }
};

class JSONEntry final : public JSONNamedEntry {
public:
    using JSONNamedEntry::JSONNamedEntry;
};

// A text member. The text stays behind the entry, in the same room, one byte per unit when no
// unit is above U+00FF, until its object is asked for: a UString of it is made then (once),
// which the entry owns. getText copies it without making it, so a reader of every text makes
// one object per member.
class JSONTextEntry final : public JSONNamedEntry {
public:
    // The longest text an entry keeps; a longer one is made a UString at once.
    static constexpr std::size_t kLongest = (std::size_t{1} << 30) - 1;

    // The entry, in room carved for it and `tail` bytes behind it, whose first `length` units
    // (bytes when not `wide`) are the text, with the tag 65001 when `utf8` is set, else 0.
    JSONTextEntry(SharedName& name, std::size_t length, bool wide, bool utf8)
        : JSONNamedEntry(name, nullptr), m_length(static_cast<std::uint32_t>(length)), m_wide(wide ? 1 : 0),
          m_utf8(utf8 ? 1 : 0)
    {
        deferObject();
    }

    // Where the text goes in the room carved at `room`.
    static char* textRoom(void* room) { return static_cast<char*>(room) + sizeof(JSONTextEntry); }

protected:
    CoreClass* makeObject() const override
    {
        std::u16string units(m_length, u'\0');
        if (m_wide != 0)
            std::memcpy(units.data(), text(), m_length * sizeof(char16_t));
        else
            std::copy(bytes(), bytes() + m_length, units.begin());
        auto value = std::make_unique<UString>(std::move(units));
        value->setCodePage(tag());
        return value.release();
    }

    // What `out = *makeObject()` leaves: an empty text clears out, tag included.
    bool copyDeferredText(UString& out) const override
    {
        if (m_length == 0) {
            out.clear();
            return true;
        }
        if (m_wide != 0)
            out.assignWide(text(), m_length);
        else
            out.assignLatin1(bytes(), m_length);
        out.setCodePage(tag());
        return true;
    }

private:
    const char* room() const { return textRoom(const_cast<JSONTextEntry*>(this)); }
    const char16_t* text() const { return reinterpret_cast<const char16_t*>(room()); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(room()); }
    std::int32_t tag() const { return m_utf8 != 0 ? kCodePageUTF8 : 0; }

    // In the room the base leaves behind its flags (the text holds no 0 unit).
    std::uint32_t m_length : 30;
    std::uint32_t m_wide : 1;
    std::uint32_t m_utf8 : 1;
};

// A table whose room for its entries lies behind it: `new (arena, room(n)) JSONTable(n)`.
class JSONTable final : public JSONArenaObject<HashTable> {
public:
    static std::size_t room(std::size_t entries) { return entries * sizeof(CoreClass*); }

    explicit JSONTable(std::size_t entries)
    {
        if (entries > 0)
            lendStorage(reinterpret_cast<CoreClass**>(this + 1), static_cast<std::int32_t>(entries));
    }
};

class JSONList final : public JSONArenaObject<List<CoreClass>> {
public:
    JSONList() : JSONArenaObject(true, kDefaultGrowthStep) {}
};

using JSONText = JSONArenaObject<UString>;

static_assert(sizeof(JSONTextEntry) == sizeof(HashTable::Entry), "the text entry's fields fit the base's room");
static_assert(sizeof(JSONTextEntry) % JSONArena::kAlignment == 0 && sizeof(JSONTable) % sizeof(CoreClass*) == 0);
static_assert(alignof(JSONTextEntry) <= JSONArena::kAlignment &&
              alignof(JSONTable) <= JSONArena::kAlignment && alignof(JSONList) <= JSONArena::kAlignment &&
              alignof(JSONName) <= JSONArena::kAlignment);

// The members of one object, kept until the object ends and then stored into its table in the
// order HashTable::put would leave them: a name read again replaces the earlier member and
// moves to the end. The names read again are found once, at the end (pairwise in small
// objects, with one flat open-addressed table in wide ones), so wide objects stay linear
// without a rehash per member. The lists are lent by the read's PendingStore, so the objects
// read at one depth share their storage instead of allocating it per object. Members not
// stored when it goes (a failure) are deleted.
class PendingMembers {
public:
    struct Lists {
        std::vector<std::unique_ptr<HashTable::Entry>> members;
        std::vector<std::uint32_t> slots; // the search table of dropReplaced
    };

    PendingMembers(Lists& lists, JSONArena& arena) : m_members(lists.members), m_slots(lists.slots), m_arena(arena)
    {
        m_members.clear();
    }
    PendingMembers(const PendingMembers&) = delete;
    PendingMembers& operator=(const PendingMembers&) = delete;
    ~PendingMembers() { m_members.clear(); }

    void add(SharedName& name, std::unique_ptr<CoreClass> value)
    {
        add(std::unique_ptr<HashTable::Entry>(new (m_arena) JSONEntry(name, value.get())));
        static_cast<void>(value.release()); // the entry owns it now
    }

    // A member whose entry is made already (a text or a deferred one).
    void add(std::unique_ptr<HashTable::Entry> entry) { m_members.push_back(std::move(entry)); }

    // Moves the members into the table; names it held before are replaced through put. A null
    // table: into a new one, with room for the members behind it. Returns the table.
    HashTable* flush(HashTable* out)
    {
        dropReplaced();
        if (out == nullptr) {
            const auto kept = static_cast<std::size_t>(
                std::count_if(m_members.begin(), m_members.end(), [](const auto& member) { return member != nullptr; }));
            out = new (m_arena, JSONTable::room(kept)) JSONTable(kept);
        }
        // Copies: a put deletes the entry whose name it replaces.
        std::unordered_set<std::u16string> held;
        for (std::int32_t i = 0; i < out->count(); ++i)
            held.insert(out->get(i)->key().text());
        out->ensureSize(static_cast<std::int64_t>(out->count()) + static_cast<std::int64_t>(m_members.size()));
        for (std::unique_ptr<HashTable::Entry>& member : m_members) {
            if (member == nullptr)
                continue;
            if (!held.empty() && held.count(member->key().text()) != 0)
                out->put(std::move(member));
            else
                out->appendOwned(std::move(member));
        }
        m_members.clear();
        return out;
    }

private:
    static constexpr std::size_t kSearchBelow = 16;

    const SharedName& nameOf(std::size_t i) const
    {
        return static_cast<const SharedName&>(m_members[i]->key());
    }

    bool sameName(std::size_t i, std::size_t j) const
    {
        const SharedName& a = nameOf(i);
        const SharedName& b = nameOf(j);
        return &a == &b || (a.nameHash() == b.nameHash() && a.text() == b.text());
    }

    // Empties each member whose name a later member carries again.
    void dropReplaced()
    {
        const std::size_t n = m_members.size();
        if (n < kSearchBelow) {
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = i + 1; j < n; ++j) {
                    if (sameName(i, j)) {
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
            std::size_t slot = nameOf(i).nameHash() & (slots - 1);
            bool replaced = false;
            while (table[slot] != 0) {
                if (sameName(table[slot] - 1, i)) {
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

    std::vector<std::unique_ptr<HashTable::Entry>>& m_members;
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

// The hash of a name as its units stand in the text (escapes and all).
std::uint64_t hashOfUnits(const void* units, std::size_t bytes)
{
    constexpr std::uint64_t kMix = 0xFF51AFD7ED558CCD;
    const auto* at = static_cast<const unsigned char*>(units);
    std::uint64_t hash = 0x9E3779B97F4A7C15 ^ bytes;
    while (bytes >= 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, at, 8);
        hash = (hash ^ block) * kMix;
        hash ^= hash >> 29;
        at += 8;
        bytes -= 8;
    }
    if (bytes > 0) {
        std::uint64_t block = 0;
        std::memcpy(&block, at, bytes);
        hash = (hash ^ block) * kMix;
        hash ^= hash >> 29;
    }
    return hash;
}

// The names of one read, found by their units in the text: a name read again is decoded once
// and shared by its entries. A probe goes a few slots at most: a name that finds no free slot
// by then gets a name of its own, so texts made to collide cost no more than distinct names.
template <class Unit> class NameTable {
public:
    NameTable() = default;
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
    // The read is over: each name now lives as long as its entries.
    ~NameTable()
    {
        for (const Slot& slot : m_slots) {
            if (slot.name != nullptr && !slot.name->publish())
                deleteName(*slot.name);
        }
        for (SharedName* name : m_unlisted) {
            if (!name->publish())
                deleteName(*name);
        }
    }

    // The name whose units are [units, units + count), or null.
    SharedName* find(const Unit* units, std::size_t count, std::uint64_t hash) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = hash & mask;
        for (int probe = 0; probe < kProbes; ++probe, at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.name == nullptr)
                return nullptr;
            if (slot.hash == hash && slot.count == count &&
                std::memcmp(slot.units, units, count * sizeof(Unit)) == 0)
                return slot.name;
        }
        return nullptr;
    }

    // Keeps a name made for those units (which stay in place while the read runs).
    void add(const Unit* units, std::size_t count, std::uint64_t hash, SharedName* name)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        if (!place(Slot{units, count, hash, name}))
            m_unlisted.push_back(name);
    }

private:
    static constexpr int kProbes = 8;

    struct Slot {
        const Unit* units;
        std::size_t count;
        std::uint64_t hash;
        SharedName* name;
    };

    bool place(const Slot& entry)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = entry.hash & mask;
        for (int probe = 0; probe < kProbes; ++probe, at = (at + 1) & mask) {
            if (m_slots[at].name == nullptr) {
                m_slots[at] = entry;
                ++m_used;
                return true;
            }
        }
        return false;
    }

    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * m_slots.size()), Slot{nullptr, 0, 0, nullptr});
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old) {
            if (slot.name != nullptr && !place(slot))
                m_unlisted.push_back(slot.name);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    std::vector<SharedName*> m_unlisted; // names that found no slot, published with the rest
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
template <class Unit> class JSONDeferredEntry final : public JSONNamedEntry {
public:
    JSONDeferredEntry(SharedName& name, std::shared_ptr<const std::vector<Unit>> text, std::size_t start,
                      std::int32_t depth, bool utf8)
        : JSONNamedEntry(name, nullptr), m_text(std::move(text)), m_start(start), m_depth(depth), m_utf8(utf8)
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
    ValueSink(PendingMembers& members, SharedName& name) : m_members(&members), m_name(&name) {}
    explicit ValueSink(std::unique_ptr<CoreClass>& single) : m_single(&single) {}

    void store(std::unique_ptr<CoreClass> value)
    {
        if (m_members != nullptr)
            m_members->add(*m_name, std::move(value));
        else
            *m_single = std::move(value);
    }

    PendingMembers* members() const { return m_members; }
    SharedName& name() const { return *m_name; }

private:
    PendingMembers* m_members = nullptr;
    SharedName* m_name = nullptr;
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
    // Into out, or (out null) into a new table, which is returned; a failure leaves out
    // holding what was read before it, and a new table is not made.
    template <bool kBuild>
    HashTable* readObject(HashTable* out, std::size_t& pos, std::int32_t depth, bool defer)
    {
        if (depth > JSONParser::kMaxDepth)
            throwAppException(
                AppException(kErrUnexpected, "JSON nesting too deep", "JSONParser::parseObject"));
        if constexpr (kBuild) {
            PendingMembers pending(m_store.at(depth), m_arena);
            try {
                readMembers<true>(&pending, pos, depth, defer);
            } catch (...) {
                if (out != nullptr)
                    pending.flush(out);
                throw;
            }
            return pending.flush(out);
        } else {
            readMembers<false>(nullptr, pos, depth, false);
            return nullptr;
        }
    }

    template <bool kBuild>
    void readMembers(PendingMembers* out, std::size_t& pos, std::int32_t depth, bool defer)
    {
        SharedName* name = nullptr;
        bool haveKey = false;
        while (pos < m_size) {
            const Unit c = m_text[pos];
            if (c == '}') {
                ++pos;
                return;
            }
            if (c == '"' && !haveKey) {
                if constexpr (kBuild) {
                    name = &readName(pos);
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
                ValueSink sink(*out, *name);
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
                                sink->name(), sharedText(), start, depth, m_utf8)));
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
                    std::unique_ptr<CoreClass> table(readObject<true>(nullptr, pos, depth + 1, false));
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
        const Unit* from = m_text + start;
        const std::size_t count = end - start;
        if (count > JSONTextEntry::kLongest) {
            decodeText(m_scratch, start, end, false, ascii);
            storeText(&sink, nullptr, m_scratch);
            return;
        }
        const bool bytes = !std::is_same_v<Unit, char16_t> && (ascii || !m_utf8);
        void* room = m_arena.allocate(sizeof(JSONTextEntry) + count * (bytes ? 1 : sizeof(char16_t)));
        char* text = JSONTextEntry::textRoom(room);
        std::size_t n = count;
        bool wide = false;
        bool aboveLatin1 = false;
        if constexpr (std::is_same_v<Unit, char16_t>) {
            n = unitsBeforeZero(from, count, aboveLatin1);
            wide = aboveLatin1;
            if (wide)
                std::memcpy(text, from, n * sizeof(char16_t));
            else
                std::copy(from, from + n, reinterpret_cast<unsigned char*>(text));
        } else if (bytes) {
            // No 0 byte: the text read ends at the first.
            std::memcpy(text, from, count);
        } else {
            auto* units = reinterpret_cast<char16_t*>(text);
            n = decodeUTF8Into(reinterpret_cast<const char*>(from), count, units);
            n = unitsBeforeZero(units, n, aboveLatin1);
            wide = aboveLatin1;
            // Narrowed in place: each byte lands at or before the unit it comes from.
            if (!wide)
                std::copy(units, units + n, reinterpret_cast<unsigned char*>(text));
        }
        m_arena.shrinkLast(room, sizeof(JSONTextEntry) + n * (wide ? sizeof(char16_t) : 1));
        sink.members()->add(std::unique_ptr<HashTable::Entry>(
            ::new (room) JSONTextEntry(sink.name(), n, wide, aboveLatin1)));
    }

    // A member's text of decoded units, in an entry that keeps it.
    void addTextEntry(PendingMembers& members, SharedName& name, const TextValue& text)
    {
        const std::size_t n = text.units.size();
        if (n > JSONTextEntry::kLongest) {
            auto value = std::make_unique<UString>(text.units);
            value->setCodePage(text.codePage);
            members.add(name, std::move(value));
            return;
        }
        const bool wide = std::any_of(text.units.begin(), text.units.end(), [](char16_t c) { return c > 0xFF; });
        void* room = m_arena.allocate(sizeof(JSONTextEntry) + n * (wide ? sizeof(char16_t) : 1));
        char* at = JSONTextEntry::textRoom(room);
        if (wide)
            std::memcpy(at, text.units.data(), n * sizeof(char16_t));
        else
            std::copy(text.units.begin(), text.units.end(), reinterpret_cast<unsigned char*>(at));
        members.add(std::unique_ptr<HashTable::Entry>(
            ::new (room) JSONTextEntry(name, n, wide, text.codePage == kCodePageUTF8)));
    }

    // A text value: an item of the array being read, else the member's value. Its units may
    // be taken. A single text (a deferred value) is not carved: a value made alone would hold
    // a whole block.
    void storeText(ValueSink* sink, CoreClass* array, TextValue& text)
    {
        if (array == nullptr) {
            if (sink->members() != nullptr) {
                addTextEntry(*sink->members(), sink->name(), text);
            } else {
                auto value = std::make_unique<UString>(std::move(text.units));
                value->setCodePage(text.codePage);
                sink->store(std::move(value));
            }
            return;
        }
        std::unique_ptr<CoreClass> item(new (m_arena) JSONText(std::move(text.units)));
        static_cast<UString&>(*item).setCodePage(text.codePage);
        static_cast<List<CoreClass>&>(*array).appendOwned(std::move(item));
    }

    // The shared name of the member name whose opening quote is at pos; pos ends past it.
    SharedName& readName(std::size_t& pos)
    {
        const std::size_t start = pos + 1;
        bool escaped = false;
        std::uint64_t seen = 0;
        const std::size_t stop = stringEnd(pos, escaped, seen);
        const std::size_t end = stop < m_size ? stop : m_size;
        pos = end < m_size ? end + 1 : m_size;
        const Unit* units = m_text + start;
        const std::size_t count = end - start;
        const std::uint64_t hash = hashOfUnits(units, count * sizeof(Unit));
        if (SharedName* known = m_names.find(units, count, hash))
            return *known;
        decodeText(m_scratch, start, end, escaped, (seen & 0x8080808080808080) == 0);
        const std::int32_t codePage = m_scratch.units.empty() ? 0 : m_scratch.codePage;
        const auto nameHash = static_cast<std::uint32_t>(std::hash<std::u16string_view>()(m_scratch.units));
        auto* name = new (m_arena) JSONName(std::move(m_scratch.units), codePage, nameHash);
        m_scratch.units.clear();
        try {
            m_names.add(units, count, hash, name);
        } catch (...) {
            deleteName(*name);
            throw;
        }
        return *name;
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
    // Before the pending lists: a failure's pending entries go first, then the names publish.
    NameTable<Unit> m_names;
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
