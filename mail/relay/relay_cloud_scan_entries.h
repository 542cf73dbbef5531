#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

// The files of a cloud relay listing that the relay scan looks at, taken one by one as the
// listing is read: the relay files (parseRelayFileName) of one relay number, each by its name (the
// last non-empty "/"-separated part of its path) and its place among the listed files. Every
// other file is only counted.
//
// A listing of a million relay files is held as little more than their names: the names lie end
// to end, one byte per character when every character fits (two otherwise), in pieces of memory
// that never move, so the store never holds its names twice while it grows.
//
// One thread at a time.
class RelayCloudScanEntries {
public:
    // Counts the listed file and keeps it when its name is a relay file's for relayNumber.
    void offer(std::u16string_view path, std::int32_t relayNumber);
    // The files offered so far, and how many of them were kept.
    std::size_t listed() const { return m_listed; }
    std::size_t count() const { return m_entries.size(); }
    // The kept file `index` (below count()): its name, and its place among the offered files.
    UString name(std::size_t index) const;
    std::size_t place(std::size_t index) const { return static_cast<std::size_t>(m_entries[index].place); }
    // Forgets everything, the memory included.
    void clear();

private:
    struct Entry {
        // Where the name's bytes start; the top bit marks a name held in two bytes per unit.
        std::uint64_t start;
        std::uint64_t place;
    };
    std::size_t end(std::size_t index) const;

    std::deque<char> m_names;
    std::deque<Entry> m_entries;
    std::size_t m_listed = 0;
};

} // namespace pelrano
