#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/lists/key_value_list.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

class Preferences;

// One clip receiver found on the network: an app that announces "_dorvathune._tcp" and takes
// "sendClip" requests. Main thread.
class RecipientServer : public CoreClass {
public:
    // The resolved host name until its look-up ends, then the dotted IPv4 address the send
    // connects to.
    UString address;
    // The unescaped service instance name (recipientDisplayName).
    UString name;
    // The TXT key "model" (the receiving app's code); empty without one.
    UString model;
    std::uint16_t port = 0;
    // The announcement it was listed by: the instance name, type and domain the browse reported
    // (see RecipientDiscovery); not compared by isSame.
    std::string instance;

    // Takes the name, host and port, and the value of "model" in `txt` (empty when absent).
    void set(const UString& displayName, const UString& host, std::uint16_t hostOrderPort,
             const KeyValueList& txt);
    // Equal addresses (case counts) and equal ports; name and model are not compared.
    bool isSame(const RecipientServer& other) const;
};

// The entries of a DNS-SD TXT record, read strictly within `length` bytes: each entry is a
// length byte and that many bytes, read as UTF-8 when valid, else one byte per character. An
// entry whose length runs past the record's end ends the reading (it and nothing after it is
// taken). The key is the text before the first '=', the value the text from there to the next
// '=' or the end (empty without '='); an empty key is skipped; a repeated key keeps the last.
void readTxtRecord(const unsigned char* txt, std::size_t length, KeyValueList& out);

// The name to show for a resolved service: the full name's first label (the instance), its
// escapes undone ("\DDD" a decimal byte, "\X" the character X), read as UTF-8 when valid.
UString recipientDisplayName(const char* fullName);

// A receiver's address typed by the user: "host" or "host:port", where the host must hold exactly
// three dots (a dotted IPv4 address, or a name with three dots that the send looks up). The port
// is the text after the first ':' up to the next, read as the C library's atol reads it; empty,
// 0 or no number means 8080. None for a host without exactly three dots or a port outside 1 to
// 65535 (the caller shows "INVALID_TANDRELWICK_IP_ADDRESS").
struct ManualAddress {
    std::string host;
    std::uint16_t port = 0;
};
inline constexpr std::uint16_t kDefaultReceiverPort = 8080;
std::optional<ManualAddress> parseManualAddress(const std::string& text);

// The name under which this computer sends clips: the settings' server name, ".", and the
// four-digit code the settings keep for this computer.
UString clipSenderName(Preferences& settings);

} // namespace pelrano
