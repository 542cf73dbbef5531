#pragma once

#include <cstdint>
#include <memory>

#include "core/streams/streamable_object.h"

namespace pelrano {

// The records of the settings file by their class codes, for the settings stream's object lists:
// 0x0041 PrinterSettings, 0x0044 ProxyInvite, 0x0048 HelperApp, 0x6137 UserAccess,
// 0x626F AuthorisationHolder, 0x636E EmailAddressAlias, each new and empty; null for any other
// code (the stream's base factory then refuses it).
std::unique_ptr<StreamableObject> createSettingsRecord(std::uint16_t classCode);

} // namespace pelrano
