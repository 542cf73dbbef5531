#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// A further sender address of the outgoing mail account: the address, the display name to send
// under (empty: the account's own from name) and an extra text. Stored as an object of class
// code 0x636E: the three texts. Owned by its SMTPAccount; main thread.
class EmailAddressAlias : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x636E;

    EmailAddressAlias() = default;
    explicit EmailAddressAlias(const UString& address, const UString& displayName = UString(),
                               const UString& extraText = UString())
        : m_address(address), m_displayName(displayName), m_extraText(extraText)
    {
    }

    const UString& address() const { return m_address; }
    const UString& displayName() const { return m_displayName; }
    const UString& extraText() const { return m_extraText; }

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_address;
    UString m_displayName;
    UString m_extraText;
};

} // namespace pelrano
