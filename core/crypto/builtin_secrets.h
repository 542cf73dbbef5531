#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The one place that holds the program's built-in secret texts. Each is a setting with a
// built-in default: the settings hand a stored value to `setBuiltinSecret` at start-up, and
// every user of a secret reads it through `builtinSecret`. No other file embeds the defaults.
//
// Values are program-wide, guarded by a lock; set them at start-up, before workers run.
enum class BuiltinSecret {
    // The material of the pass phrase of enciphered data streams (the settings file). Its stored
    // form starts with a marker character that DataStream replaces once (see data_stream.h).
    StreamKeyText,
    // The key text of the relay invitations stored in the settings file; the settings object
    // completes it at start-up (see completeInvitationKeyText) and uses it as the pass phrase.
    InvitationKeyText,
};

// The built-in default of a secret.
UString builtinSecretDefault(BuiltinSecret secret);

// The value in force: the one last set, else the default.
UString builtinSecret(BuiltinSecret secret);

// Replaces the value in force (the settings call it with their stored value).
void setBuiltinSecret(BuiltinSecret secret, const UString& value);

// Returns every secret to its default.
void resetBuiltinSecrets();

} // namespace pelrano
