#include "net/sockets/deleted_connections.h"

#include "net/sockets/recently_deleted.h"

namespace pelrano {

namespace {

RecentlyDeleted& table()
{
    static RecentlyDeleted deleted;
    return deleted;
}

} // namespace

void recordDeletedConnection(const void* connection)
{
    table().record(connection);
}

void forgetDeletedConnection(const void* connection)
{
    table().forget(connection);
}

bool isDeletedConnection(const void* connection)
{
    return table().contains(connection);
}

} // namespace pelrano
