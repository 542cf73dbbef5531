#include "settings/user_access.h"

#include "core/streams/data_stream.h"

namespace pelrano {

UserAccess::UserAccess(const UString& userName, const UString& password)
    : m_userName(userName), m_password(password)
{
}

int UserAccess::compareByName(UserAccess* a, UserAccess* b, void* /*context*/)
{
    const int order = a->m_userName.compare(b->m_userName, true);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void UserAccess::write(DataStream& stream) const
{
    stream.writeString(m_thirdText);
    stream.writeString(m_userName);
    stream.writeProtectedString(m_password);
}

void UserAccess::read(DataStream& stream)
{
    stream.readString(&m_thirdText);
    stream.readString(&m_userName);
    stream.readProtectedString(&m_password);
}

} // namespace pelrano
