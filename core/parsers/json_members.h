#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/lists/hash_table.h"
#include "core/parsers/json_arena.h"
#include "core/text/ustring.h"

// The members of a JSON read on their way into their tables and lists: the names their entries
// share, the members of one object and the items of one array until they end; and the scan of a
// text's plain bytes. Used by the reader (json_parser.cpp) alone.
namespace pelrano::json {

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

// Deletes a name carved as a JSONName.
void deleteName(SharedName& name);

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

    const SharedName& nameOf(std::size_t i) const;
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
    SharedName* find(const Unit* units, std::size_t count, const NameKey& key) const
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

    // Keeps a name made for those units (which stay in place while the read runs).
    void add(const Unit* units, std::size_t count, const NameKey& key, SharedName* name)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        if (!place(Slot{units, count, key, name}))
            m_unlisted.push_back(name);
    }

private:
    static constexpr int kProbes = 8;

    struct Slot {
        const Unit* units;
        std::size_t count;
        NameKey key;
        SharedName* name;
    };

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
            if (slot.name != nullptr && !place(slot))
                m_unlisted.push_back(slot.name);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    std::vector<SharedName*> m_unlisted; // names that found no slot, published with the rest
};

} // namespace pelrano::json
