#include "net/deleted_connections.h"

#include <algorithm>
#include <array>

namespace pelrano {

namespace {

constexpr int kSlotCount = 100;
std::array<const void*, kSlotCount> g_slots{};
int g_next = -1;

} // namespace

void initDeletedConnectionTable()
{
    if (g_next >= 0)
        return;
    g_slots.fill(nullptr);
    g_next = 0;
}

void recordDeletedConnection(const void* connection)
{
    initDeletedConnectionTable();
    g_slots[static_cast<std::size_t>(g_next)] = connection;
    g_next = (g_next + 1) % kSlotCount;
}

void forgetDeletedConnection(const void* connection)
{
    initDeletedConnectionTable();
    std::replace(g_slots.begin(), g_slots.end(), connection, static_cast<const void*>(nullptr));
}

bool isDeletedConnection(const void* connection)
{
    if (g_next < 0)
        return false;
    return std::find(g_slots.begin(), g_slots.end(), connection) != g_slots.end();
}

} // namespace pelrano
