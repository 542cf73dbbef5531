#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"
#include "settings/authorisation_info.h"

namespace pelrano {

// The stored OAuth tokens of one mail or cloud account. Stored in the settings file as an object
// of class code 0x626F: the account's kind (int16), host and user name (texts), then the access
// and refresh tokens as protected texts. The run-time state of a token exchange is not stored and
// is zero and empty after reading. Owned by the AuthorisationManager; main thread.
class AuthorisationHolder : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x626F;

    AuthorisationHolder() = default;
    explicit AuthorisationHolder(const AuthorisationInfo& info) : m_info(info) {}

    const AuthorisationInfo& info() const { return m_info; }
    AuthorisationInfo& info() { return m_info; }
    const UString& accessToken() const { return m_accessToken; }
    void setAccessToken(const UString& token) { m_accessToken = token; }
    const UString& refreshToken() const { return m_refreshToken; }
    void setRefreshToken(const UString& token) { m_refreshToken = token; }

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_accessToken;
    UString m_refreshToken;
    AuthorisationInfo m_info;
};

} // namespace pelrano
