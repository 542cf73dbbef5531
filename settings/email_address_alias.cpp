#include "settings/email_address_alias.h"

#include "core/streams/data_stream.h"

namespace pelrano {

void EmailAddressAlias::write(DataStream& stream) const
{
    stream.writeString(m_address);
    stream.writeString(m_displayName);
    stream.writeString(m_extraText);
}

void EmailAddressAlias::read(DataStream& stream)
{
    stream.readString(&m_address);
    stream.readString(&m_displayName);
    stream.readString(&m_extraText);
}

} // namespace pelrano
