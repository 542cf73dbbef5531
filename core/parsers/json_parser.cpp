#include "core/parsers/json_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_arena.h"
#include "core/parsers/json_members.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "core/text/list.h"
#include "core/text/utf16_find.h"

namespace pelrano {

namespace {

using json::ItemStore;
using json::keyOfUnits;
using json::NameHold;
using json::NameKey;
using json::NameRef;
using json::NameTable;
using json::PendingItems;
using json::PendingMembers;
using json::PendingStore;
using json::SharedName;
using json::skipPlainBytes;

// The values this reader carves: classes of this file alone.
struct Carved;
template <class Base> using JSONCarved = JSONArenaObject<Base, Carved>;

// A decoded text and its tag, on its way into the UString that takes its units over.
struct TextValue {
    std::u16string units;
    std::int32_t codePage = 0;
};

// The entries of a read, carved from its arena, each under a shared name whose reference it
// keeps as its key.
class JSONNamedEntry : public JSONCarved<HashTable::Entry> {
public:
    JSONNamedEntry(NameRef name, CoreClass* value)
        : JSONCarved<HashTable::Entry>(name.handOver(), value, true)
    {
    }
    JSONNamedEntry(const JSONNamedEntry&) = delete;
    JSONNamedEntry& operator=(const JSONNamedEntry&) = delete;
    ~JSONNamedEntry() override { const NameRef name = NameRef::adopt(key()); }
};

// A member whose value is made already: a table, a list, or a text too long for a text entry.
class JSONEntry final : public JSONNamedEntry {
public:
    JSONEntry(NameRef name, CoreClass* value, ObjectKind kind) : JSONNamedEntry(std::move(name), value)
    {
        setKind(kind);
    }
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
    JSONTextEntry(NameRef name, std::size_t length, bool wide, bool utf8)
        : JSONNamedEntry(std::move(name), nullptr), m_length(static_cast<std::uint32_t>(length)),
          m_wide(wide ? 1 : 0), m_utf8(utf8 ? 1 : 0)
    {
        setKind(ObjectKind::kText);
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

    // The units makeObject makes its text of.
    bool deferredText(KeptText& out) const override
    {
        if (m_wide != 0)
            out.wide = text();
        else
            out.bytes = bytes();
        out.length = m_length;
        out.codePage = tag();
        return true;
    }

private:
    const char* room() const { return reinterpret_cast<const char*>(this) + sizeof(JSONTextEntry); }
    const char16_t* text() const { return reinterpret_cast<const char16_t*>(room()); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(room()); }
    std::int32_t tag() const { return m_utf8 != 0 ? kCodePageUTF8 : 0; }

    // In the room the base leaves behind its flags (the text holds no 0 unit).
    std::uint32_t m_length : 30;
    std::uint32_t m_wide : 1;
    std::uint32_t m_utf8 : 1;
};

// A table whose room for its entries lies behind it: `new (arena, room(n)) JSONTable(...)`.
class JSONTable final : public JSONCarved<HashTable> {
public:
    static std::size_t room(std::size_t entries) { return entries * sizeof(CoreClass*); }

    // Holding the non-null members, in order, as appendOwned would leave a new table after
    // ensureSize(members.size()).
    explicit JSONTable(std::vector<std::unique_ptr<HashTable::Entry>>& members, std::size_t kept)
    {
        ensureSize(static_cast<std::int64_t>(members.size())); // raises before any member moves
        auto** slots = reinterpret_cast<CoreClass**>(this + 1);
        std::size_t n = 0;
        for (std::unique_ptr<HashTable::Entry>& member : members) {
            if (member != nullptr)
                slots[n++] = member.release();
        }
        lendStorage(slots, static_cast<std::int32_t>(kept), static_cast<std::int32_t>(n));
    }
};

// A list whose room for its items lies behind it: `new (arena, room(n)) JSONList(...)`.
class JSONList final : public JSONCarved<List<CoreClass>> {
public:
    static std::size_t room(std::size_t items) { return items * sizeof(CoreClass*); }

    // Holding the items, in order, as appendOwned one by one would leave a new list.
    explicit JSONList(std::vector<std::unique_ptr<CoreClass>>& items)
        : JSONCarved<List<CoreClass>>(true, kDefaultGrowthStep)
    {
        for (std::size_t n = 1; n <= items.size(); ++n)
            ensureSize(static_cast<std::int64_t>(n)); // raises before any item moves
        auto** slots = reinterpret_cast<CoreClass**>(this + 1);
        for (std::size_t i = 0; i < items.size(); ++i)
            slots[i] = items[i].release();
        lendStorage(slots, static_cast<std::int32_t>(items.size()), static_cast<std::int32_t>(items.size()));
        items.clear();
    }
};

using JSONText = JSONCarved<UString>;

// A member's value made already (a UString, a table or a list, as `kind` says), into its
// object's members.
void addMemberValue(PendingMembers& members, JSONArena& arena, NameHold& name,
                    std::unique_ptr<CoreClass> value, ObjectKind kind)
{
    members.add(std::unique_ptr<HashTable::Entry>(new (arena) JSONEntry(name.lend(), value.get(), kind)));
    static_cast<void>(value.release()); // the entry owns it now
}

static_assert(sizeof(JSONTextEntry) == sizeof(HashTable::Entry),
              "the text entry's fields fit the base's room");
static_assert(sizeof(JSONTextEntry) % JSONArena::kAlignment == 0 &&
              sizeof(JSONTable) % sizeof(CoreClass*) == 0);
static_assert(alignof(JSONTextEntry) <= JSONArena::kAlignment &&
              alignof(JSONTable) <= JSONArena::kAlignment && alignof(JSONList) <= JSONArena::kAlignment &&
              alignof(SharedName) <= JSONArena::kAlignment);

template <class Unit> bool isLetterOrDigitUnit(Unit c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Unit> bool isTokenUnit(Unit c)
{
    return isLetterOrDigitUnit(c) || c == '-' || c == '+' || c == '.';
}

template <class Unit> class JSONReader;

// The lock of a deferred entry's reference to its read's text: a few locks that all entries
// share, each held for one copy of a reference or one drop.
std::mutex& deferredTextLock(const void* entry)
{
    static std::array<std::mutex, 16> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(entry) / 64) % locks.size()];
}

// A member whose value is read when it is first asked for, from the read's copy of the text,
// which it keeps until its value is kept. Threads asking for the value at once each read it
// through a reference of their own to the copy, which the entry letting go of its own leaves whole.
template <class Unit> class JSONDeferredEntry final : public JSONNamedEntry {
public:
    // The value that starts at `start` of the text, of that kind.
    JSONDeferredEntry(NameRef name, std::shared_ptr<const std::vector<Unit>> text, std::size_t start,
                      std::int32_t depth, bool utf8, ObjectKind kind)
        : JSONNamedEntry(std::move(name), nullptr), m_text(std::move(text)), m_start(start), m_depth(depth),
          m_utf8(utf8)
    {
        setKind(kind);
        deferObject();
    }

protected:
    CoreClass* makeObject() const override;
    void madeObject() const override
    {
        std::shared_ptr<const std::vector<Unit>> dropped;
        const std::lock_guard<std::mutex> lock(deferredTextLock(this));
        dropped.swap(m_text);
    }

private:
    mutable std::shared_ptr<const std::vector<Unit>> m_text; // under deferredTextLock(this)
    std::size_t m_start;
    std::int32_t m_depth;
    bool m_utf8;
};

// Where a member's value goes: into the pending members of its object under its name, or into
// one object (a deferred value being made).
class ValueSink {
public:
    ValueSink(PendingMembers& members, NameHold& name, JSONArena& arena)
        : m_members(&members), m_name(&name), m_arena(&arena)
    {
    }
    explicit ValueSink(std::unique_ptr<CoreClass>& single) : m_single(&single) {}

    // A table or a list (or, alone, any value), of that kind.
    void store(std::unique_ptr<CoreClass> value, ObjectKind kind)
    {
        if (m_members != nullptr)
            addMemberValue(*m_members, *m_arena, *m_name, std::move(value), kind);
        else
            *m_single = std::move(value);
    }

    PendingMembers* members() const { return m_members; }
    NameHold& name() const { return *m_name; }

private:
    PendingMembers* m_members = nullptr;
    NameHold* m_name = nullptr;
    JSONArena* m_arena = nullptr;
    std::unique_ptr<CoreClass>* m_single = nullptr;
};

// How the reading of a member's value ended.
struct ValueEnd {
    bool stored = false;      // the member got its value
    bool objectEnded = false; // the "}" that ended a token also ended the object
};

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
            PendingMembers pending(m_store.at(depth));
            try {
                readMembers<true>(&pending, pos, depth, defer);
            } catch (...) {
                if (out != nullptr)
                    pending.flush(*out);
                throw;
            }
            if (out != nullptr) {
                pending.flush(*out);
                return out;
            }
            const std::size_t kept = pending.keepLatest();
            auto* table = new (m_arena, JSONTable::room(kept)) JSONTable(pending.members(), kept);
            pending.members().clear();
            return table;
        } else {
            readMembers<false>(nullptr, pos, depth, false);
            return nullptr;
        }
    }

    template <bool kBuild>
    void readMembers(PendingMembers* out, std::size_t& pos, std::int32_t depth, bool defer)
    {
        NameHold* name = nullptr;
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
                ValueSink sink(*out, *name, m_arena);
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
        // The items of the array being read, stored in its list when it ends (dropped when the
        // member ends otherwise).
        PendingItems* items = nullptr;
        const struct DropItems {
            PendingItems*& items;
            ~DropItems()
            {
                if (items != nullptr)
                    items->clear();
            }
        } dropItems{items};
        bool inArray = false;
        while (pos < m_size) {
            const Unit c = m_text[pos];
            if (c == ']' && inArray) {
                ++pos;
                if constexpr (kBuild)
                    sink->store(listOf(*items), ObjectKind::kList);
                return {true, false};
            }
            if constexpr (kBuild) {
                if (defer && !inArray &&
                    (c == '[' || c == '{' || c == '"' || isLetterOrDigitUnit(c) || c == '-')) {
                    const std::size_t start = pos;
                    const ValueEnd end = readValue<false>(nullptr, pos, depth, false);
                    // What a value is follows from its first character: an array is always a
                    // list (an inner one replaces it), a string or a token a text.
                    const ObjectKind kind = c == '{'   ? ObjectKind::kTable
                                            : c == '[' ? ObjectKind::kList
                                                       : ObjectKind::kText;
                    if (end.stored)
                        sink->members()->add(
                            std::unique_ptr<HashTable::Entry>(new (m_arena) JSONDeferredEntry<Unit>(
                                sink->name().lend(), sharedText(), start, depth, m_utf8, kind)));
                    return end;
                }
            }
            if (c == '[') {
                ++pos;
                inArray = true;
                if constexpr (kBuild) {
                    items = &m_items.at(depth);
                    items->clear();
                }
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
                    } else if (!inArray && sink->members() != nullptr &&
                               storeEscapedMemberText(*sink, start, end, ascii)) {
                        // decoded into its entry
                    } else {
                        decodeText(m_scratch, start, end, escaped, ascii);
                        storeText(sink, inArray ? items : nullptr, m_scratch);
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
                        storeText(sink, inArray ? items : nullptr, m_scratch);
                    }
                }
                if (pos < m_size) {
                    const Unit end = m_text[pos++];
                    if (end == '}')
                        return {!inArray, true};
                    if (end == ']' && inArray) {
                        if constexpr (kBuild)
                            sink->store(listOf(*items), ObjectKind::kList);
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
                        addItem(*items, std::move(table));
                    } else {
                        sink->store(std::move(table), ObjectKind::kTable);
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
            ::new (room) JSONTextEntry(sink.name().lend(), n, wide, aboveLatin1)));
    }

    // The text of [start, end), with escapes, as the value of the sink's member, from a buffer
    // read one character per byte: decoded once, as decodeText decodes it, and copied into its
    // entry. False (nothing stored) for another text or one with a character above U+00FF.
    bool storeEscapedMemberText(ValueSink& sink, std::size_t start, std::size_t end, bool ascii)
    {
        if constexpr (std::is_same_v<Unit, unsigned char>) {
            const std::size_t count = end - start;
            if ((!ascii && m_utf8) || count > JSONTextEntry::kLongest)
                return false;
            m_bytes.resize(count);
            const std::ptrdiff_t n = unescapeJSONToLatin1(m_text + start, count, m_bytes.data());
            if (n < 0)
                return false;
            const auto length = static_cast<std::size_t>(n);
            void* room = m_arena.allocate(sizeof(JSONTextEntry) + length);
            std::memcpy(JSONTextEntry::textRoom(room), m_bytes.data(), length);
            // jsonUnescape tags an empty result 65001.
            sink.members()->add(std::unique_ptr<HashTable::Entry>(
                ::new (room) JSONTextEntry(sink.name().lend(), length, false, length == 0)));
            return true;
        } else {
            static_cast<void>(sink);
            static_cast<void>(start);
            static_cast<void>(end);
            static_cast<void>(ascii);
            return false;
        }
    }

    // A member's text of decoded units, in an entry that keeps it.
    void addTextEntry(PendingMembers& members, NameHold& name, const TextValue& text)
    {
        const std::size_t n = text.units.size();
        if (n > JSONTextEntry::kLongest) {
            auto value = std::make_unique<UString>(text.units);
            value->setCodePage(text.codePage);
            addMemberValue(members, m_arena, name, std::move(value), ObjectKind::kText);
            return;
        }
        const bool wide =
            std::any_of(text.units.begin(), text.units.end(), [](char16_t c) { return c > 0xFF; });
        void* room = m_arena.allocate(sizeof(JSONTextEntry) + n * (wide ? sizeof(char16_t) : 1));
        char* at = JSONTextEntry::textRoom(room);
        if (wide)
            std::memcpy(at, text.units.data(), n * sizeof(char16_t));
        else
            std::copy(text.units.begin(), text.units.end(), reinterpret_cast<unsigned char*>(at));
        members.add(std::unique_ptr<HashTable::Entry>(
            ::new (room) JSONTextEntry(name.lend(), n, wide, text.codePage == kCodePageUTF8)));
    }

    // A text value: an item of the array being read, else the member's value. Its units may
    // be taken. A single text (a deferred value) is not carved: a value made alone would hold
    // a whole block.
    void storeText(ValueSink* sink, PendingItems* items, TextValue& text)
    {
        if (items == nullptr) {
            if (sink->members() != nullptr) {
                addTextEntry(*sink->members(), sink->name(), text);
            } else {
                auto value = std::make_unique<UString>(std::move(text.units));
                value->setCodePage(text.codePage);
                sink->store(std::move(value), ObjectKind::kText);
            }
            return;
        }
        std::unique_ptr<CoreClass> item(new (m_arena) JSONText(std::move(text.units)));
        static_cast<UString&>(*item).setCodePage(text.codePage);
        addItem(*items, std::move(item));
    }

    // An item of the array being read; past the most a list holds, what appending it raises.
    static void addItem(PendingItems& items, std::unique_ptr<CoreClass> item)
    {
        if (items.size() >= static_cast<std::size_t>(List<CoreClass>::kMaxItems))
            raiseListSizeError(static_cast<std::int64_t>(items.size()) + 1);
        items.push_back(std::move(item));
    }

    // The list of an array's items, with room for just them.
    std::unique_ptr<CoreClass> listOf(PendingItems& items)
    {
        return std::unique_ptr<CoreClass>(new (m_arena, JSONList::room(items.size())) JSONList(items));
    }

    // The hold of the shared name of the member name whose opening quote is at pos; pos ends
    // past it.
    NameHold& readName(std::size_t& pos)
    {
        const std::size_t start = pos + 1;
        bool escaped = false;
        std::uint64_t seen = 0;
        const std::size_t stop = stringEnd(pos, escaped, seen);
        const std::size_t end = stop < m_size ? stop : m_size;
        pos = end < m_size ? end + 1 : m_size;
        const Unit* units = m_text + start;
        const std::size_t count = end - start;
        const NameKey key = keyOfUnits(units, count * sizeof(Unit), m_text + m_size);
        if (NameHold* known = m_names.find(units, count, key))
            return *known;
        decodeText(m_scratch, start, end, escaped, (seen & 0x8080808080808080) == 0);
        const std::int32_t codePage = m_scratch.units.empty() ? 0 : m_scratch.codePage;
        const auto nameHash = static_cast<std::uint32_t>(std::hash<std::u16string_view>()(m_scratch.units));
        NameHold name(new (m_arena) SharedName(std::move(m_scratch.units), codePage, nameHash));
        m_scratch.units.clear();
        return m_names.add(units, count, key, std::move(name));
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
    ItemStore m_items;
    TextValue m_scratch;                // each text read, until it is stored
    std::vector<unsigned char> m_bytes; // each escaped text decoded to bytes, until it is stored
    std::shared_ptr<const std::vector<Unit>> m_shared;
};

template <class Unit> CoreClass* JSONDeferredEntry<Unit>::makeObject() const
{
    std::shared_ptr<const std::vector<Unit>> text;
    {
        const std::lock_guard<std::mutex> lock(deferredTextLock(this));
        text = m_text;
    }
    if (text == nullptr)
        return nullptr; // kept already
    JSONReader<Unit> reader(text->data(), text->size(), m_utf8);
    return reader.readValueAt(m_start, m_depth);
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
