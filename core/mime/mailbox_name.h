#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// Mailbox names in the modified UTF-7 of IMAP (RFC 3501 section 5.1.3), converted in place.
// Style 1 is RFC 3501's: "&" is written "&-" and the Base64 alphabet has "," for "/". Style 0
// encodes "&" inside a Base64 run and uses the standard alphabet. Stateless; any thread.

// Encodes the name: printable ASCII stays, runs of other characters become "&", the unpadded
// Base64 of their UTF-16 big-endian units, and "-". A name without "&", without characters above
// 0x7F and tagged 0 is left alone. The tag becomes 0. True when the name changed.
bool encodeMailboxName(UString& name, int style);

// Decodes every "&...-" run ("&-" is "&"); a run that holds "," is read with RFC 3501's alphabet
// and turns the style to 1. A "&" without a later "-" ends decoding. Decoded names are tagged
// 65001. Returns the style, 1 when a run held ",", else as given.
int decodeMailboxName(UString& name, int style);

} // namespace pelrano
