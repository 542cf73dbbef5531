#pragma once

#include <cstdint>

#include "core/lists/key_value_list.h"
#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// The settings kept for one printer the program has dealt with: when it was last found
// installed, its flag word and a carried key/value list. Stored in the settings file as an
// object of class code 0x0041; the flag word is read only from settings of object version 21
// on (older records come back with flags 0). Owned by the settings' printer list; main thread.
class PrinterSettings : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x0041;
    // Not offered to the apps.
    static constexpr std::int16_t kHidden = 0x0001;
    // Print jobs pass the printer authorisation.
    static constexpr std::int16_t kNeedsAuthentication = 0x0002;
    // The apps may keep the password for this printer.
    static constexpr std::int16_t kClientsMaySavePassword = 0x0004;
    // The first settings object version whose records hold the flag word.
    static constexpr std::int16_t kFlagsFromVersion = 21;

    // Last used now, flags 0, empty name and settings.
    PrinterSettings();

    // 1 when any bit of the mask is set, else 0.
    int testFlag(std::int16_t mask) const { return (m_flags & mask) != 0 ? 1 : 0; }
    // Non-zero `on` sets the mask's bits, zero clears exactly them.
    void setFlag(std::int16_t mask, int on);

    double lastUsedTime() const { return m_lastUsedTime; }
    void setLastUsedTime(double time) { m_lastUsedTime = time; }
    const UString& printerName() const { return m_printerName; }
    void setPrinterName(const UString& name) { m_printerName = name; }
    KeyValueList& settings() { return m_settings; }
    const KeyValueList& settings() const { return m_settings; }
    std::int16_t flags() const { return m_flags; }

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    double m_lastUsedTime;
    UString m_printerName;
    KeyValueList m_settings;
    std::int16_t m_flags = 0;
};

} // namespace pelrano
