#include "server/client/recipient_server.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "net/http/http_text.h"
#include "settings/preferences.h"

namespace pelrano {

void RecipientServer::set(const UString& displayName, const UString& host, std::uint16_t hostOrderPort,
                          const KeyValueList& txt)
{
    address = host;
    port = hostOrderPort;
    name = displayName;
    model = txt.valueOf("model");
}

bool RecipientServer::isSame(const RecipientServer& other) const
{
    return port == other.port && address == other.address;
}

void readTxtRecord(const unsigned char* txt, std::size_t length, KeyValueList& out)
{
    std::size_t position = 0;
    while (position < length) {
        const std::size_t entryLength = txt[position];
        if (entryLength > length - position - 1)
            return;
        const std::string entry(reinterpret_cast<const char*>(txt) + position + 1, entryLength);
        position += 1 + entryLength;
        const std::size_t equals = entry.find('=');
        if (equals == 0 || entry.empty())
            continue;
        std::string value;
        if (equals != std::string::npos) {
            const std::size_t next = entry.find('=', equals + 1);
            value =
                entry.substr(equals + 1, next == std::string::npos ? std::string::npos : next - equals - 1);
        }
        out.put(textFromBytes(entry.substr(0, equals)), textFromBytes(value));
    }
}

UString recipientDisplayName(const char* fullName)
{
    // The instance is the full name's first label; "\DDD" (a decimal byte) and "\X" (the
    // character X) are its escapes, and its bytes are UTF-8 as the announcer wrote them.
    std::string bytes;
    for (const char* at = fullName != nullptr ? fullName : ""; *at != '\0' && *at != '.'; ++at) {
        if (*at != '\\' || at[1] == '\0') {
            bytes += *at;
            continue;
        }
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (digit(at[1]) && digit(at[2]) && digit(at[3])) {
            const int value = (at[1] - '0') * 100 + (at[2] - '0') * 10 + (at[3] - '0');
            if (value <= 255) {
                bytes += static_cast<char>(value);
                at += 3;
                continue;
            }
        }
        bytes += at[1];
        ++at;
    }
    return textFromBytes(bytes);
}

std::optional<ManualAddress> parseManualAddress(const std::string& text)
{
    if (std::count(text.begin(), text.end(), '.') != 3)
        return std::nullopt;
    const std::size_t colon = text.find(':');
    ManualAddress address;
    address.host = text.substr(0, colon);
    std::string portText;
    if (colon != std::string::npos) {
        const std::size_t next = text.find(':', colon + 1);
        portText = text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    }
    // strtoll rather than atol, so that a long run of digits cannot overflow into a valid port.
    const long long value = std::strtoll(portText.c_str(), nullptr, 10);
    if (value == 0) {
        address.port = kDefaultReceiverPort;
        return address;
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

UString clipSenderName(Preferences& settings)
{
    UString name = settings.getServerName();
    name += ".";
    name += settings.clipIdentityCode;
    return name;
}

} // namespace pelrano
