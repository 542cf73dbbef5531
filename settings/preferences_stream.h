#pragma once

#include <cstdint>
#include <memory>

#include "core/data_stream.h"
#include "settings/preferences.h"

namespace pelrano {

// The stream of the settings file: object version 27, enciphered. Its factory makes the records
// that the settings keep in object lists; any other class code goes to the base factory, which
// raises 115.
class PreferencesStream : public DataStream {
public:
    PreferencesStream() : DataStream(Preferences::kObjectVersion, true) {}

    // A new, empty record for the class code, owned by the caller.
    std::unique_ptr<StreamableObject> createObject(std::uint16_t classCode) override;
};

} // namespace pelrano
