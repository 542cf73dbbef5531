#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/lists/hash_table.h"
#include "core/parsers/json_arena.h"
#include "core/text/ustring.h"

// The members of a JSON read on their way into their tables and lists: the names their entries
// share, the members of one object and the items of one array until they end; and the scan of a
// text's plain bytes. Used by the reader (json_parser.cpp) alone.
namespace pelrano::json {

class NameHold;
class NameRef;

// A member name as the entries of one read share it: decoded once, the key of every entry read
// under it, deleted with the last reference to it. Keys never change, and the name's 8-bit forms
// are fixed when it is made, so the entries' users see the same key as from a name of the
// entry's own, and threads reading keys of one read write nothing. Counted only through the
// read's NameHold and the entries' NameRefs.
class SharedName final : public JSONArenaObject<UString> {
public:
    SharedName(std::u16string units, std::int32_t codePage, std::uint32_t hash)
        : JSONArenaObject<UString>(std::move(units)), m_hash(hash)
    {
        setCodePage(codePage);
        fixEightBitForms();
    }

    // The name an entry of the read was made under, from its key.
    static const SharedName& of(const UString& key) { return static_cast<const SharedName&>(key); }

    // The hash of the decoded text, for the search of names read again in an object.
    std::uint32_t nameHash() const { return m_hash; }

private:
    friend class NameHold;
    friend class NameRef;

    // While the read holds the name, the count holds kHold plus the references given up (as
    // negative steps) and not yet the references lent, which the hold's end adds at once
    // instead of one atomic step per entry; kHold keeps it above 0 until then.
    static constexpr std::int64_t kHold = std::int64_t{1} << 62;

    // Adds `change` to the count; the name is deleted when that leaves none.
    void count(std::int64_t change) const
    {
        if (m_live.fetch_add(change, std::memory_order_acq_rel) + change == 0)
            delete this;
    }

    mutable std::atomic<std::int64_t> m_live{kHold};
    std::uint32_t m_hash;
};

// One reference to a shared name, as each entry made under it holds it: the entry keeps the
// name as its key while it lives (handOver) and takes the reference back when it goes (adopt).
class NameRef {
public:
    NameRef(NameRef&& other) noexcept : m_name(std::exchange(other.m_name, nullptr)) {}
    NameRef(const NameRef&) = delete;
    NameRef& operator=(const NameRef&) = delete;
    NameRef& operator=(NameRef&&) = delete;
    ~NameRef()
    {
        if (m_name != nullptr)
            m_name->count(-1);
    }

    // The reference an entry's key stood for, given back by the entry as it goes.
    static NameRef adopt(const UString& key) { return NameRef(&SharedName::of(key)); }
    // The name, for the key of an entry that keeps the reference from now on.
    const SharedName* handOver() { return std::exchange(m_name, nullptr); }

private:
    friend class NameHold;
    explicit NameRef(const SharedName* name) : m_name(name) {}

    const SharedName* m_name;
};

// The read's hold on a name it made: lends each entry its reference without an atomic step,
// and when the read is over counts the references lent in at once; a name no entry took (or
// whose entries are gone) is deleted then.
class NameHold {
public:
    explicit NameHold(SharedName* name) : m_name(name) {}
    NameHold(NameHold&& other) noexcept
        : m_name(std::exchange(other.m_name, nullptr)), m_lent(std::exchange(other.m_lent, 0))
    {
    }
    NameHold(const NameHold&) = delete;
    NameHold& operator=(const NameHold&) = delete;
    NameHold& operator=(NameHold&&) = delete;
    ~NameHold()
    {
        if (m_name != nullptr)
            m_name->count(m_lent - SharedName::kHold);
    }

    const SharedName& name() const { return *m_name; }
    // A reference for an entry made under the name (on the reading thread, while it holds it).
    NameRef lend()
    {
        ++m_lent;
        return NameRef(m_name);
    }

private:
    const SharedName* m_name;
    std::int64_t m_lent = 0;
};

// The members of one object, kept until the object ends and then stored into its table in the
// order HashTable::put would leave them: a name read again replaces the earlier member and
// moves to the end. The names read again are found once, at the end (pairwise in small
// objects, with one flat open-addressed table in wide ones, sorted instead where names crowd
// its slots), so wide objects stay fast whatever their names, without a rehash per member. The
// lists are lent by the read's PendingStore, so the objects read at one depth share their
// storage instead of allocating it per object. Members not stored when it goes (a failure) are
// deleted.
class PendingMembers {
public:
    struct Lists {
        std::vector<std::unique_ptr<HashTable::Entry>> members;
        std::vector<std::uint32_t> slots; // the search table of keepLatest
    };

    explicit PendingMembers(Lists& lists) : m_members(lists.members), m_slots(lists.slots)
    {
        m_members.clear();
    }
    PendingMembers(const PendingMembers&) = delete;
    PendingMembers& operator=(const PendingMembers&) = delete;
    ~PendingMembers() { m_members.clear(); }

    // A member whose entry is made already (a text or a deferred one).
    void add(std::unique_ptr<HashTable::Entry> entry) { m_members.push_back(std::move(entry)); }

    // Empties each member whose name a later member carries again; answers how many are left.
    std::size_t keepLatest();
    // The members, null where keepLatest emptied one.
    std::vector<std::unique_ptr<HashTable::Entry>>& members() { return m_members; }
    // Moves the members into the table; names it held before are replaced through put.
    void flush(HashTable& out);

private:
    static constexpr std::size_t kSearchBelow = 16;
    static constexpr std::size_t kLongestProbe = 32;

    // keepLatest by a sort of the members left, for names whose hashes crowd the table.
    std::size_t keepLatestSorted();

    const SharedName& nameOf(std::size_t i) const { return SharedName::of(m_members[i]->key()); }
    bool sameName(std::size_t i, std::size_t j) const;
    std::size_t keptCount() const;

    std::vector<std::unique_ptr<HashTable::Entry>>& m_members;
    std::vector<std::uint32_t>& m_slots;
};

// Lists of one read, one per depth, kept from object to object (or array to array) so the
// values read at one depth share their storage.
template <class Lists> class DepthStore {
public:
    Lists& at(std::int32_t depth)
    {
        while (m_levels.size() <= static_cast<std::size_t>(depth))
            m_levels.push_back(std::make_unique<Lists>());
        return *m_levels[static_cast<std::size_t>(depth)];
    }

private:
    std::vector<std::unique_ptr<Lists>> m_levels;
};

// The pending members of the objects being read.
using PendingStore = DepthStore<PendingMembers::Lists>;

using PendingItems = std::vector<std::unique_ptr<CoreClass>>;

// The items of the arrays being read (an array's tables are read a level deeper).
using ItemStore = DepthStore<PendingItems>;

// The first position from `pos` whose byte is a quote or a backslash, or the end, 8 bytes at a
// step (16 where the processor has SSE2); `seen` gets the high bit of a byte at 0x80 or above
// passed over (and may get other bits of them).
std::size_t skipPlainBytes(const unsigned char* text, std::size_t pos, std::size_t size, std::uint64_t& seen);

// A name as its units stand in the text (escapes and all): their first 8 bytes (0 past the
// units) and a hash of them all. The text goes on to `limit`, so a short name is read in one step.
struct NameKey {
    std::uint64_t head = 0;
    std::uint64_t hash = 0;
};

NameKey keyOfUnits(const void* units, std::size_t bytes, const void* limit);

// The names of one read, found by their units in the text: a name read again is decoded once
// and shared by its entries. The table holds every name it made until the read is over. A
// probe goes a few slots at most: a name that finds no free slot by then is not found again,
// so texts made to collide cost no more than distinct names.
template <class Unit> class NameTable {
public:
    NameTable() = default;
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // The hold of the name whose units are [units, units + count), or null.
    NameHold* find(const Unit* units, std::size_t count, const NameKey& key) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = key.hash & mask;
        for (int probe = 0; probe < kProbes; ++probe, at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.name == nullptr)
                return nullptr;
            if (slot.key.hash == key.hash && slot.key.head == key.head && slot.count == count &&
                (count * sizeof(Unit) <= 8 || std::memcmp(slot.units, units, count * sizeof(Unit)) == 0))
                return slot.name;
        }
        return nullptr;
    }

    // Keeps a name made for those units (which stay in place while the read runs); its hold.
    NameHold& add(const Unit* units, std::size_t count, const NameKey& key, NameHold name)
    {
        NameHold& held = m_held.emplace_back(std::move(name));
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        place(Slot{units, count, key, &held});
        return held;
    }

private:
    static constexpr int kProbes = 8;

    struct Slot {
        const Unit* units;
        std::size_t count;
        NameKey key;
        NameHold* name;
    };

    // False when no free slot lies within reach: the name is then not found again.
    bool place(const Slot& entry)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = entry.key.hash & mask;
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
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * m_slots.size()),
                              Slot{nullptr, 0, NameKey{}, nullptr});
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old) {
            if (slot.name != nullptr)
                place(slot);
        }
    }

    // Every name made, in a deque so the slots' pointers stay valid as it grows.
    std::deque<NameHold> m_held;
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace pelrano::json
