#include "settings/authorisation_holder.h"

#include "core/streams/data_stream.h"

namespace pelrano {

bool AuthorisationHolder::setAccessToken(const UString& token)
{
    if (m_accessToken.equals(token))
        return false;
    m_accessToken = token;
    return true;
}

bool AuthorisationHolder::setRefreshToken(const UString& token)
{
    if (m_refreshToken.equals(token))
        return false;
    m_refreshToken = token;
    return true;
}

void AuthorisationHolder::setCancelReason(const UString& reason, double now)
{
    m_cancelReason = reason;
    m_cancelReasonTime = now;
}

bool AuthorisationHolder::getCancelReason(UString& out, double maxAgeSeconds, double now) const
{
    out.clear();
    if (m_cancelReasonTime == 0 || m_cancelReason.isEmpty())
        return false;
    if (now - m_cancelReasonTime > maxAgeSeconds)
        return false;
    out = m_cancelReason;
    return true;
}

void AuthorisationHolder::write(DataStream& stream) const
{
    stream.writeInt16(m_info.kind);
    stream.writeString(m_info.host);
    stream.writeString(m_info.account);
    stream.writeProtectedString(m_accessToken);
    stream.writeProtectedString(m_refreshToken);
}

void AuthorisationHolder::read(DataStream& stream)
{
    stream.readInt16(&m_info.kind);
    stream.readString(&m_info.host);
    stream.readString(&m_info.account);
    stream.readProtectedString(&m_accessToken);
    stream.readProtectedString(&m_refreshToken);
}

} // namespace pelrano
