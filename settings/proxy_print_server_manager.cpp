#include "settings/proxy_print_server_manager.h"

#include "core/streams/data_stream.h"

namespace pelrano {

void ProxyPrintServerManager::write(DataStream& stream) const
{
    stream.writeObjectList(m_invitations);
}

void ProxyPrintServerManager::read(DataStream& stream)
{
    stream.readObjectList(m_invitations);
}

} // namespace pelrano
