#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The cloud account link: the cloud relay account (its identifier and password) packed into one
// line that the user hands to an app, "plcloud://a/" and a body. The body is the account text
// (identifier, TAB, password) enciphered with AES-128 (key MD5 of the pass phrase, CBC, zero
// IV, PKCS#7) under the link key text followed by 4 random characters, in standard Base64; the
// 4 random characters are inserted at index p = (code of the Base64 text's second character
// mod 16) + 6, and the "=" padding is dropped.
//
// The link carries the account's password: nothing here logs it, nor the random characters.
// Free functions without state; any thread.

inline constexpr char kCloudAccountLinkScheme[] = "plcloud://a/";

// A new link for the account under the link key of the envelope keys (envelope_keys.h, key 4);
// the 4 random characters are the first 4 of the Base64 form of random characters from the
// system's secure source (getrandom). Raises what the key builder and the cipher raise.
UString makeCloudAccountLink(const UString& relayIdentifier, const UString& relayPassword);
// The same with the key text and the 4 random characters given (tests and tools).
UString makeCloudAccountLinkWith(const UString& relayIdentifier, const UString& relayPassword,
                                 const UString& keyText, const UString& randomPart);

// The characters at positions 1, 3, 5 ... of the text: the account id the settings show.
UString everySecondCharacter(const UString& source);

} // namespace pelrano
