#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The client's answer to a CRAM-MD5 challenge (RFC 2195): Base64, without line breaks, of the UTF-8
// of user + " " + the lowercase hex HMAC-MD5 (RFC 2104) of the challenge keyed with the password.
// The password and the challenge (already decoded from the server's Base64) count as the bytes of
// their 8-bit forms in their own code pages. Returns out.
UString& cramMD5Response(UString& out, const UString& user, const UString& password,
                         const UString& challenge);

// The client's XOAUTH2 answer (the SASL mechanism of RFC 7628's OAUTHBEARER family that mail
// servers take): Base64, without line breaks, of "user=" + user + Ctrl-A + "auth=Bearer " +
// token + Ctrl-A + Ctrl-A, both texts in UTF-8. Returns out.
UString& xoauth2Response(UString& out, const UString& user, const UString& token);

} // namespace pelrano
