#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"
#include "settings/authorisation_info.h"

namespace pelrano {

// The stored OAuth tokens of one mail or cloud account. Stored in the settings file as an object
// of class code 0x626F: the account's kind (int16), host and user name (texts), then the access
// and refresh tokens as protected texts. The run-time state of a token exchange (the times in
// seconds of the manager's clock, 0 = never, and the reason a request was not started) is not
// stored and is zero and empty after reading. Owned by the AuthorisationManager; main thread.
class AuthorisationHolder : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x626F;

    AuthorisationHolder() = default;
    explicit AuthorisationHolder(const AuthorisationInfo& info) : m_info(info) {}

    const AuthorisationInfo& info() const { return m_info; }
    AuthorisationInfo& info() { return m_info; }
    const UString& accessToken() const { return m_accessToken; }
    // False when the token already equals the text (exactly), else assigns it.
    bool setAccessToken(const UString& token);
    const UString& refreshToken() const { return m_refreshToken; }
    bool setRefreshToken(const UString& token);

    // When a browser sign-in was last started for the account.
    double lastRequestTime = 0;
    // When the user last cancelled a sign-in (nothing records that yet: it stays 0).
    double lastCancelTime = 0;
    // When an authorisation code last arrived.
    double codeReceivedTime = 0;

    void markCodeReceived(double now) { codeReceivedTime = now; }
    // Why the last token request was not started, stamped with now.
    void setCancelReason(const UString& reason, double now);
    // The reason when one is set and at most maxAgeSeconds old at now; out is emptied first.
    bool getCancelReason(UString& out, double maxAgeSeconds, double now) const;

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_accessToken;
    UString m_refreshToken;
    AuthorisationInfo m_info;
    double m_cancelReasonTime = 0;
    UString m_cancelReason;
};

} // namespace pelrano
