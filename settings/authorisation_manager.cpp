#include "settings/authorisation_manager.h"

#include "core/streams/data_stream.h"

namespace pelrano {

AuthorisationHolder* AuthorisationManager::findHolder(const AuthorisationInfo& info) const
{
    for (std::int32_t i = 0; i < m_holders.count(); ++i) {
        AuthorisationHolder* holder = m_holders.get(i);
        if (holder->info().sameAccount(info))
            return holder;
    }
    return nullptr;
}

AuthorisationHolder* AuthorisationManager::holderFor(const AuthorisationInfo& info)
{
    if (AuthorisationHolder* found = findHolder(info))
        return found;
    return m_holders.appendOwned(std::make_unique<AuthorisationHolder>(info));
}

void AuthorisationManager::write(DataStream& stream) const
{
    stream.writeObjectList(m_holders);
}

void AuthorisationManager::read(DataStream& stream)
{
    stream.readObjectList(m_holders);
}

} // namespace pelrano
