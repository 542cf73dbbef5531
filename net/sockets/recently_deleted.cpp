#include "net/sockets/recently_deleted.h"

#include <algorithm>

namespace pelrano {

void RecentlyDeleted::record(const void* object)
{
    if (m_next < 0) {
        m_slots.fill(nullptr);
        m_next = 0;
    }
    m_slots[static_cast<std::size_t>(m_next)] = object;
    m_next = (m_next + 1) % kSlotCount;
}

void RecentlyDeleted::forget(const void* object)
{
    if (m_next < 0 || object == nullptr)
        return;
    std::replace(m_slots.begin(), m_slots.end(), object, static_cast<const void*>(nullptr));
}

bool RecentlyDeleted::contains(const void* object) const
{
    if (m_next < 0 || object == nullptr)
        return false;
    return std::find(m_slots.begin(), m_slots.end(), object) != m_slots.end();
}

} // namespace pelrano
