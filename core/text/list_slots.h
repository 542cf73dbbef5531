#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelrano {

// The item array of a List: count pointers in room for more, in storage of its own (allocated
// when first needed) or in storage its list's owner lends and keeps alive as long as the list;
// lent storage is never freed here, and growing past it moves the items to storage of its own.
template <class T> class ListSlots {
public:
    ListSlots() = default;
    ListSlots(const ListSlots&) = delete;
    ListSlots& operator=(const ListSlots&) = delete;
    ~ListSlots() { release(); }

    // Takes the other's items; lent storage is not passed on (its lender stays with the other).
    void takeFrom(ListSlots& other)
    {
        if (other.m_lent) {
            reserve(other.m_count);
            std::copy(other.begin(), other.end(), m_slots);
            m_count = other.m_count;
            other.m_count = 0;
            return;
        }
        release();
        m_slots = other.m_slots;
        m_count = other.m_count;
        m_room = other.m_room;
        other.m_slots = nullptr;
        other.m_count = 0;
        other.m_room = 0;
    }

    // Room for `room` items that the caller keeps alive as long as these slots; only while
    // nothing is held.
    void lend(T** storage, std::size_t room)
    {
        release();
        m_slots = storage;
        m_room = static_cast<std::uint32_t>(room);
        m_lent = 1;
    }

    std::size_t size() const { return m_count; }
    std::size_t room() const { return m_room; }
    // The first n slots of the room hold items.
    void setCount(std::size_t n) { m_count = static_cast<std::uint32_t>(n); }
    bool empty() const { return m_count == 0; }
    T** data() { return m_slots; }
    T* const* data() const { return m_slots; }
    T** begin() { return m_slots; }
    T** end() { return m_slots + m_count; }
    T* const* begin() const { return m_slots; }
    T* const* end() const { return m_slots + m_count; }
    T*& operator[](std::size_t i) { return m_slots[i]; }
    T* operator[](std::size_t i) const { return m_slots[i]; }
    T* back() const { return m_slots[m_count - 1]; }
    operator std::vector<T*>() const { return std::vector<T*>(begin(), end()); } // NOLINT: copies

    // Room for at least n items; raises std::bad_alloc and then changes nothing.
    void reserve(std::size_t n)
    {
        if (n <= m_room)
            return;
        T** fresh = new T*[n];
        std::copy(begin(), end(), fresh);
        release();
        m_slots = fresh;
        m_room = static_cast<std::uint32_t>(n);
    }

    // Gives storage of its own back down to room for n items (at least the count).
    void shrinkTo(std::size_t n)
    {
        if (m_lent || n >= m_room || n < m_count)
            return;
        T** fresh = n == 0 ? nullptr : new T*[n];
        std::copy(begin(), end(), fresh);
        release();
        m_slots = fresh;
        m_room = static_cast<std::uint32_t>(n);
    }

    void push_back(T* item)
    {
        growFor(m_count + 1);
        m_slots[m_count++] = item;
    }
    void pop_back() { --m_count; }
    void clear() { m_count = 0; }
    void erase(T** at)
    {
        std::copy(at + 1, end(), at);
        --m_count;
    }
    void insert(std::size_t index, T* item)
    {
        growFor(m_count + 1);
        std::copy_backward(m_slots + index, end(), end() + 1);
        m_slots[index] = item;
        ++m_count;
    }
    void append(T* const* first, T* const* last)
    {
        const auto n = static_cast<std::size_t>(last - first);
        growFor(m_count + n);
        std::copy(first, last, end());
        m_count += static_cast<std::uint32_t>(n);
    }

private:
    void growFor(std::size_t n)
    {
        if (n > m_room)
            reserve(std::max<std::size_t>(n, 2 * std::size_t{m_room}));
    }

    void release()
    {
        if (!m_lent)
            delete[] m_slots;
        m_slots = nullptr;
        m_room = 0;
        m_lent = 0;
    }

    T** m_slots = nullptr;
    std::uint32_t m_count = 0; // a list holds at most List::kMaxItems
    std::uint32_t m_room : 31 = 0;
    std::uint32_t m_lent : 1 = 0;
};

} // namespace pelrano
