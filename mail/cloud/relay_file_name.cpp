#include "mail/cloud/relay_file_name.h"

#include <string>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"

namespace pelrano {

namespace {

constexpr std::u16string_view kRelayJobPrefix = u"Pelrano Job";
constexpr std::u16string_view kRelayInfoPrefix = u"Pelrano Info";
constexpr std::u16string_view kRelayExtension = u".mevpl";

} // namespace

UString makeRelayFileName(std::int32_t relayNumber, std::int32_t invitationNumber, bool info,
                          double absoluteTime)
{
    DataBuffer id;
    id.appendInt32(relayNumber);
    id.appendInt32(invitationNumber);
    UString idText;
    base64EncodeBuffer(idText, id, nullptr);
    std::u16string idChars = idText.text();
    for (char16_t& c : idChars) {
        if (c == u'/')
            c = u'_';
    }

    UString name(info ? kRelayInfoPrefix.data() : kRelayJobPrefix.data());
    name += u" (";
    name.appendDouble(absoluteTime, 1);
    name += u") [";
    name += idChars.c_str();
    name += u"].mevpl";
    return name;
}

std::optional<RelayFileName> parseRelayFileName(const UString& name)
{
    return parseRelayFileName(std::u16string_view(name.text()));
}

std::optional<RelayFileName> parseRelayFileName(std::u16string_view text)
{
    if (text.size() < kRelayExtension.size() ||
        text.substr(text.size() - kRelayExtension.size()) != kRelayExtension)
        return std::nullopt;
    const std::size_t open = text.find(u'[');
    const std::size_t close = text.find(u']');
    if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open)
        return std::nullopt;

    RelayFileName parsed;
    if (text.substr(0, kRelayJobPrefix.size()) == kRelayJobPrefix)
        parsed.kind = u"job";
    else if (text.substr(0, kRelayInfoPrefix.size()) == kRelayInfoPrefix)
        parsed.kind = u"printerList";
    else
        return std::nullopt;

    // The id is ASCII; any other character decodes as 0, as an unknown Base64 character does.
    std::string id;
    for (const char16_t c : text.substr(open + 1, close - open - 1))
        id.push_back(c == u'_' ? '/' : (c < 0x80 ? static_cast<char>(c) : '\x80'));
    DataBuffer bytes;
    base64Decode(bytes, reinterpret_cast<const std::uint8_t*>(id.data()),
                 static_cast<std::int64_t>(id.size()), nullptr);
    if (bytes.length() < 8)
        return std::nullopt;
    bytes.readInt32At(parsed.relayNumber, 0);
    bytes.readInt32At(parsed.invitationNumber, 4);
    return parsed;
}

} // namespace pelrano
