/*
 * Decides which members of a JSON object remain when names repeat, moves them into the table, and
 * does the byte-level work of reading names and strings. flush runs keepLatest first, which
 * searches pairwise, by hash table or by sorting; each way empties the replaced entries in place,
 * so the rest keep their reading order. The hash table and the sort use m_slots in turn.
 * keyOfUnits and skipPlainBytes keep no state between calls.
 */
#include "core/parsers/json_members.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace pelrano::json {

// Neither member may be emptied yet, since nameOf reads through the pointer. Equal text can sit in
// two SharedName objects, for example when one spelling used an escape, so differing addresses
// don't settle it.
bool PendingMembers::sameName(std::size_t i, std::size_t j) const
{
    const SharedName& a = nameOf(i);
    const SharedName& b = nameOf(j);
    return &a == &b || (a.nameHash() == b.nameHash() && a.text() == b.text());
}

std::size_t PendingMembers::keepLatest()
{
    const std::size_t n = m_members.size();
    if (n < kSearchBelow) {
        // With the hashes copied out and the inner loop looking only forward, an emptied member is
        // not read again. For names a, b, a, index 2 empties index 0 and two are kept.
        std::uint32_t hashes[kSearchBelow];
        for (std::size_t i = 0; i < n; ++i)
            hashes[i] = nameOf(i).nameHash();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                if (hashes[j] == hashes[i] && sameName(i, j)) {
                    m_members[i].reset();
                    break;
                }
            }
        }
        return keptCount();
    }
    // A power of two lets a mask pick the slot, and at least half the slots stay free. For 20
    // members, 16 and 32 are below 40, so 64 are used.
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
        std::size_t probes = 0;
        while (table[slot] != 0) {
            if (sameName(table[slot] - 1, i)) {
                replaced = true;
                break;
            }
            // Names made to share their low hash bits would make each probe walk all of them:
            // past a few steps the rest is sorted instead, whatever the names.
            if (++probes > kLongestProbe)
                return keepLatestSorted();
            slot = (slot + 1) & (slots - 1);
        }
        if (replaced)
            m_members[i].reset();
        else
            table[slot] = static_cast<std::uint32_t>(i + 1);
    }
    return keptCount();
}

std::size_t PendingMembers::keepLatestSorted()
{
    // The members the table emptied already carried a later member's name; the rest are sorted
    // by name, then by position.
    std::vector<std::uint32_t>& order = m_slots;
    // This overwrites the search table; keepLatest returns right after this call, so nothing reads
    // it again.
    order.clear();
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (m_members[i] != nullptr)
            order.push_back(static_cast<std::uint32_t>(i));
    }
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        const SharedName& x = nameOf(a);
        const SharedName& y = nameOf(b);
        if (x.nameHash() != y.nameHash())
            return x.nameHash() < y.nameHash();
        if (&x != &y) {
            const int text = x.text().compare(y.text());
            if (text != 0)
                return text < 0;
        }
        return a < b;
    });
    // In each run of one name the last index is the latest member.
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        // Only the left one of a pair is emptied, so the next step still finds its own left
        // member. A run 2, 5, 9 loses 2 and 5.
        if (sameName(order[k], order[k + 1]))
            m_members[order[k]].reset();
    }
    return keptCount();
}

std::size_t PendingMembers::keptCount() const
{
    return static_cast<std::size_t>(std::count_if(m_members.begin(), m_members.end(),
                                                  [](const auto& member) { return member != nullptr; }));
}

void PendingMembers::flush(HashTable& out)
{
    keepLatest();
    // Copies: a put deletes the entry whose name it replaces.
    std::unordered_set<std::u16string> held;
    // The names held before the flush are enough: keepLatest left the pending names distinct, so
    // appended members can't clash with each other.
    for (std::int32_t i = 0; i < out.count(); ++i)
        held.insert(out.get(i)->key().text());
    out.ensureSize(static_cast<std::int64_t>(out.count()) + static_cast<std::int64_t>(m_members.size()));
    for (std::unique_ptr<HashTable::Entry>& member : m_members) {
        if (member == nullptr)
            continue;
        if (!held.empty() && held.count(member->key().text()) != 0)
            out.put(std::move(member));
        else
            out.appendOwned(std::move(member));
    }
    m_members.clear();
}

NameKey keyOfUnits(const void* units, std::size_t bytes, const void* limit)
{
    constexpr std::uint64_t kMix = 0xFF51AFD7ED558CCD;
    const auto* at = static_cast<const unsigned char*>(units);
    const auto load = [&](std::size_t count) {
        std::uint64_t block = 0;
        if (count >= 8) {
            std::memcpy(&block, at, 8);
        } else if (static_cast<std::size_t>(static_cast<const unsigned char*>(limit) - at) >= 8) {
            // This may read past the name, but not past limit; the mask then clears the extra
            // bytes. A count of 3 keeps the low 24 bits.
            std::memcpy(&block, at, 8);
            block &= (std::uint64_t{1} << (8 * count)) - 1;
        } else {
            std::memcpy(&block, at, count);
        }
        return block;
    };
    NameKey key;
    // Short blocks are filled up with zeros, so the length in the seed tells a name from the same
    // name with a zero byte after it.
    key.hash = 0x9E3779B97F4A7C15 ^ bytes;
    key.head = bytes > 0 ? load(bytes) : 0;
    std::uint64_t block = key.head;
    while (true) {
        key.hash = (key.hash ^ block) * kMix;
        key.hash ^= key.hash >> 29;
        if (bytes <= 8)
            break;
        at += 8;
        bytes -= 8;
        block = load(bytes);
    }
    return key;
}

std::size_t skipPlainBytes(const unsigned char* text, std::size_t pos, std::size_t size, std::uint64_t& seen)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (pos + 16 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
        const auto stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash))));
        auto highs = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (stops != 0) {
            const int plain = __builtin_ctz(stops);
            // Bytes from the stop onwards must not reach seen: a stop at offset 2 gives mask 3,
            // one at offset 0 clears everything.
            highs &= (1U << plain) - 1;
            if (highs != 0)
                seen |= 0x80;
            return pos + static_cast<std::size_t>(plain);
        }
        if (highs != 0)
            seen |= 0x80;
        pos += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    while (pos + 8 <= size) {
        std::uint64_t block = 0;
        std::memcpy(&block, text + pos, 8);
        // The XOR turns a searched byte into 0. A hit doesn't tell where it is, so the block stays
        // out of seen and the byte loop below finds the position.
        if (hasZeroByte(block ^ (kOnes * '"')) || hasZeroByte(block ^ (kOnes * '\\')))
            break;
        seen |= block;
        pos += 8;
    }
    while (pos < size && text[pos] != '"' && text[pos] != '\\')
        seen |= text[pos++];
    return pos;
}

} // namespace pelrano::json
