#include "core/crypto/builtin_secrets.h"

#include <map>
#include <mutex>
#include <string_view>

namespace pelrano {

namespace {

// Stored form of the stream key text: 34 printable characters whose first one is the marker
// that DataStream edits away. Settings files written with another value cannot be read back.
constexpr std::string_view kStreamKeyTextDefault = "#sVq7Zr2Pw9Lm4Xv8Ns3Bt6Hd1Fg5Jc0Yu";
static_assert(kStreamKeyTextDefault.size() == 34);

// Stored form of the invitation key text: its characters pairwise exchanged.
constexpr std::string_view kInvitationKeyTextDefault = "Q7wdK2pz8ThN4vmX6cyRb3Lf9GsJ5nEa1u";
static_assert(kInvitationKeyTextDefault.size() == 34);

std::mutex g_lock;
std::map<BuiltinSecret, UString>& overrides()
{
    static std::map<BuiltinSecret, UString> values;
    return values;
}

} // namespace

UString builtinSecretDefault(BuiltinSecret secret)
{
    switch (secret) {
    case BuiltinSecret::StreamKeyText:
        return UString(kStreamKeyTextDefault.data(), static_cast<std::int64_t>(kStreamKeyTextDefault.size()));
    case BuiltinSecret::InvitationKeyText:
        return UString(kInvitationKeyTextDefault.data(),
                       static_cast<std::int64_t>(kInvitationKeyTextDefault.size()));
    }
    return UString();
}

UString builtinSecret(BuiltinSecret secret)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = overrides().find(secret);
    return found != overrides().end() ? found->second : builtinSecretDefault(secret);
}

void setBuiltinSecret(BuiltinSecret secret, const UString& value)
{
    std::lock_guard<std::mutex> guard(g_lock);
    overrides()[secret] = value;
}

void resetBuiltinSecrets()
{
    std::lock_guard<std::mutex> guard(g_lock);
    overrides().clear();
}

} // namespace pelrano
