#include "settings/authorisation_holder.h"

#include "core/streams/data_stream.h"

namespace pelrano {

void AuthorisationHolder::write(DataStream& stream) const
{
    stream.writeInt16(m_info.kind);
    stream.writeString(m_info.host);
    stream.writeString(m_info.userName);
    stream.writeProtectedString(m_accessToken);
    stream.writeProtectedString(m_refreshToken);
}

void AuthorisationHolder::read(DataStream& stream)
{
    stream.readInt16(&m_info.kind);
    stream.readString(&m_info.host);
    stream.readString(&m_info.userName);
    stream.readProtectedString(&m_accessToken);
    stream.readProtectedString(&m_refreshToken);
}

} // namespace pelrano
