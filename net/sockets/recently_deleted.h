#pragma once

#include <array>

namespace pelrano {

// A ring of the addresses of the last 100 destroyed objects of one kind (protocol talkers).
// Code that has called out into something that may have destroyed an object asks `contains`
// before it touches the object again. Addresses are only compared, never dereferenced; one is
// reported until 100 further objects have been recorded or a new object is built at it.
//
// Thread: the loop thread of the objects it records (no lock).
class RecentlyDeleted {
public:
    static constexpr int kSlotCount = 100;

    // Stores the address in the next slot; the 101st record overwrites the oldest.
    void record(const void* object);
    // Forgets every slot holding the address (a new object built where a destroyed one was).
    // Nothing while the table was never used.
    void forget(const void* object);
    // False while the table was never used; else whether a slot holds the address.
    bool contains(const void* object) const;
    bool wasUsed() const { return m_next >= 0; }

private:
    std::array<const void*, kSlotCount> m_slots{};
    int m_next = -1;
};

} // namespace pelrano
