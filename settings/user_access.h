#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

class CoreClass;

// One user of the custom user list that printer authorisation checks against: user name,
// password and a third text that is only carried. Stored in the settings file (whose body is
// enciphered as a whole) as an object of class code 0x6137: third text and user name as texts,
// the password as a protected text. Owned by the settings' user list; main thread.
class UserAccess : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x6137;

    UserAccess() = default;
    UserAccess(const UString& userName, const UString& password);
    UserAccess(const UserAccess& other) = default;
    UserAccess& operator=(const UserAccess&) = delete;

    // The user names compared in the user's locale ignoring case: -1, 0 or 1 (the user-list
    // dialog sorts with it; the authorisation itself compares exactly).
    static int compareByName(UserAccess* a, UserAccess* b, void* context);

    const UString& thirdText() const { return m_thirdText; }
    void setThirdText(const UString& text) { m_thirdText = text; }
    const UString& userName() const { return m_userName; }
    void setUserName(const UString& name) { m_userName = name; }
    const UString& password() const { return m_password; }
    void setPassword(const UString& password) { m_password = password; }

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_thirdText;
    UString m_userName;
    UString m_password;
};

} // namespace pelrano
