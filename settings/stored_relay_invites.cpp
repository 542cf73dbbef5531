#include "settings/stored_relay_invites.h"

#include "core/streams/data_stream.h"

namespace pelrano {

void StoredRelayInvites::write(DataStream& stream) const
{
    stream.writeObjectList(m_invitations);
}

void StoredRelayInvites::read(DataStream& stream)
{
    stream.readObjectList(m_invitations);
}

} // namespace pelrano
